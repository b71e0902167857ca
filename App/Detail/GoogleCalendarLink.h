#pragma once

// Links into Google Calendar's web pages: a day's page, and an event's page, whose address
// names the event by an "eid" token made of the event's Google id and its calendar's id. The
// pieces here are pure; the store gathers an event's copies and their calendars' details and
// hands them to link().
//
// A "calendar" here is the Gregorian calendar in a time zone, as in ICSExport.h: days are
// reckoned in it. Pass QTimeZone::systemTimeZone() for the user's own.

#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <optional>

namespace GoogleCalendarLink {

inline constexpr QLatin1StringView kHost("calendar.google.com");

// https://calendar.google.com/calendar/r/day/<year>/<month>/<day>, the numbers without
// leading zeros, for the day that holds `date` in `zone`.
[[nodiscard]] QUrl dayURL(const QDateTime &date, const QTimeZone &zone);

// Base64 (standard alphabet) of the UTF-8 of "<eventID> <calendarID>", trailing "=" removed.
[[nodiscard]] QString eid(QStringView eventID, QStringView calendarID);

// https://calendar.google.com/calendar/event?eid=<token>: the token is eid() with "+" and "/"
// written as "%2B" and "%2F", so the query holds only letters, digits and escapes.
[[nodiscard]] QUrl eventURL(QStringView eventID, QStringView calendarID);

// Whether the whole text has the form of an e-mail address: characters other than "@" and
// whitespace, "@", more of them, ".", more of them. Google names a calendar by such an id.
[[nodiscard]] bool looksLikeAddress(QStringView text);

// The id Google knows an event's calendar by: the calendar's title when it is an address (a
// Google calendar is titled with its id), else the user's own address on the event when that
// is one. Nothing when neither is.
[[nodiscard]] std::optional<QString> calendarID(QStringView calendarTitle,
                                                const std::optional<QString> &ownAddress);

// The Google id of an event from its UID: the UID without Google's suffix (which may be in
// any case; the id keeps its own). Nothing when the suffix is missing or the id is empty or
// holds whitespace.
[[nodiscard]] std::optional<QString> baseEventID(QStringView uid);

// Google names one occurrence of a series "<base>_<date>": YYYYMMDD in `zone` for an all-day
// event, YYYYMMDDTHHMMSSZ in UTC for a timed one.
[[nodiscard]] QString occurrenceEventID(QStringView baseID, const QDateTime &occurrence,
                                        bool isAllDay, const QTimeZone &zone);

// One copy of an event that lives in a Google account, as far as its link needs.
struct Copy {
    QString uid;          // the external identifier; empty when it has none
    QDateTime start;      // invalid when the copy has no start
    QDateTime occurrence; // the occurrence's original start; invalid when none
    bool isAllDay = false;
    bool isRecurring = false; // repeats, or is a detached occurrence
    bool hasCalendar = false;
    QString calendarTitle;
    std::optional<QString> ownAddress; // the user's own address on the event, if any
};

// The page of the event the copies stand for: the event link of the first copy that can form
// one (it needs a start, a calendar with an id and a Google UID), else the day page of the
// first copy's start. Nothing when there is no copy or the first has no start.
[[nodiscard]] std::optional<QUrl> link(const QList<Copy> &googleCopies, const QTimeZone &zone);

// How a link is opened: first by an installed application that claims it (Google's own
// calendar application, where one is installed), else in the desktop's ordinary way (the
// browser). Tests give their own.
struct Opener {
    // Hands the link to an application that claims it; false when none took it.
    std::function<bool(const QUrl &)> inApplication;
    // Opens the link with the desktop's default handler; its outcome is not looked at.
    std::function<void(const QUrl &)> byDefault;
};

// The desktop's opener. No Linux application claims Google Calendar's web pages as its own
// links, so it hands every link to the default handler.
[[nodiscard]] Opener desktopOpener();

// Opens the link in an application that claims it, else in the ordinary way. Failures are
// silent. Main thread.
void open(const QUrl &url, const Opener &opener = desktopOpener());

} // namespace GoogleCalendarLink
