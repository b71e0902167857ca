#pragma once

// How Google's calendars show in the identifiers and names that reach the database. A Google
// account synced as plain CalDAV says nothing of Google in its type, so these texts are what
// tell it apart: account detection, an event's details and the links to Google Calendar all
// read them from here.

#include <QLatin1StringView>
#include <QStringView>

#include <array>

namespace GoogleIdentifiers {

// Google names its events "<id>@google.com".
inline constexpr QLatin1StringView kEventUIDSuffix("@google.com");

// Calendars of a Google account are titled with the owner's address or, for secondary
// calendars, "<id>@group.calendar.google.com".
inline constexpr std::array<QLatin1StringView, 3> kCalendarTitleSuffixes = {
    QLatin1StringView("@gmail.com"),
    QLatin1StringView("@googlemail.com"),
    QLatin1StringView("calendar.google.com"),
};

// Whether an event's UID is one Google gave it (the suffix in any case).
[[nodiscard]] bool isGoogleEventUID(QStringView uid);

// Whether a calendar's title is one Google gives its calendars (a suffix in any case).
[[nodiscard]] bool isGoogleCalendarTitle(QStringView title);

} // namespace GoogleIdentifiers
