#pragma once

// The display event: what every view, the event detail and the widgets show. It is a plain
// value built from one event of the calendar database and copied freely; it holds no link to
// the database, so whoever must edit, reply to or delete the real event fetches it again by
// its identifier. Duplicate merging turns several display events into one.

#include <QColor>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>

namespace caldb {
class Event;
} // namespace caldb

// A calendar colour as sRGB components from 0 to 1.
struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;

    // The colour shown for a calendar without a usable colour of its own.
    [[nodiscard]] static constexpr RGB fallback() { return {0.3, 0.5, 0.9}; }

    // The sRGB components of a calendar's colour, alpha dropped; fallback() when there is
    // none or it is not a valid colour.
    [[nodiscard]] static RGB from(const std::optional<QColor> &color);

    // The colour itself, opaque.
    [[nodiscard]] QColor toColor() const { return QColor::fromRgbF(float(r), float(g), float(b)); }

    // Components compare exactly.
    friend bool operator==(const RGB &, const RGB &) = default;
};

// Equal colours hash alike, +0 and -0 included.
[[nodiscard]] size_t qHash(const RGB &rgb, size_t seed = 0) noexcept;

// A calendar as shown with an event.
struct CalendarRef {
    QString id;    // the calendar identifier; "?" for an event without a calendar
    QString title; // "" for an event without a calendar
    RGB rgb;

    friend bool operator==(const CalendarRef &, const CalendarRef &) = default;
};

[[nodiscard]] size_t qHash(const CalendarRef &calendar, size_t seed = 0) noexcept;

struct CalEvent {
    // "<eventIdentifier>|<start as whole seconds since 1970 UTC, truncated toward zero>";
    // a fresh UUID stands in for an event without an identifier. Occurrences of one series
    // share the identifier and differ in the seconds.
    QString id;
    QString eventIdentifier;           // "" for an event without one
    std::optional<QString> externalID; // the UID; absent when it is missing or empty
    QString title;                     // trimmed; "(No title)" when that leaves nothing
    std::optional<QString> location;   // trimmed; absent when that leaves nothing
    QDateTime start;
    QDateTime end; // never before start
    bool isAllDay = false;
    bool isDeclined = false;  // the current user declined
    bool isTentative = false; // the current user replied tentatively or has not replied
    bool isCanceled = false;
    // The calendar of the copy shown first, then one calendar for each other mirror group
    // (or lone calendar) among the merged copies. Never empty.
    QList<CalendarRef> calendars;
    qint64 copies = 1;        // how many database events this display event stands for
    qint64 richness = 0;      // picks the copy of a duplicate set that is shown, from -4 to 17
    QStringList duplicateIDs; // event identifiers of the other copies merged into this one

    // The display event of one database event (an occurrence of a series included).
    [[nodiscard]] static CalEvent from(const caldb::Event &event);

    // The start-of-day instants, in local time, of the days the event touches that overlap
    // [rangeStart, rangeEnd), ascending. The walk is bounded by the range, so an event that
    // runs for centuries costs no more than the range. An event ending exactly at midnight
    // does not touch the day that begins there; an event of zero length touches one day.
    // Days are Gregorian days in the process's local time zone.
    [[nodiscard]] QList<QDateTime> days(const QDateTime &rangeStart,
                                        const QDateTime &rangeEnd) const;

    // Instants compare as instants, lists element by element, all fifteen fields.
    friend bool operator==(const CalEvent &, const CalEvent &) = default;
};

[[nodiscard]] size_t qHash(const CalEvent &event, size_t seed = 0) noexcept;

// The colours of an event's calendars, in order: what its multi-calendar stripe shows.
[[nodiscard]] inline QList<QColor> calendarColors(const CalEvent &event)
{
    QList<QColor> colors;
    colors.reserve(event.calendars.size());
    for (const CalendarRef &calendar : event.calendars)
        colors.append(calendar.rgb.toColor());
    return colors;
}

template <> struct std::hash<RGB> {
    size_t operator()(const RGB &rgb) const noexcept { return qHash(rgb); }
};

template <> struct std::hash<CalendarRef> {
    size_t operator()(const CalendarRef &calendar) const noexcept { return qHash(calendar); }
};

template <> struct std::hash<CalEvent> {
    size_t operator()(const CalEvent &event) const noexcept { return qHash(event); }
};
