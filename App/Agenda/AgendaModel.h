#pragma once

// What the agenda shows, as values and free functions with no widget: the window of days it
// covers and how that window grows, which days are listed and which carry a month header,
// where a jump to a date lands, and how an event row reads (its time text, opacity, tint).
//
// Days are local days in the current calendar (the process's local time zone); "day" below
// always means the local start of a day.

#include "CalEvent.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Agenda {

// The window's first size, and its steps: forward as the end of the list comes into view,
// back for "Show Earlier", and past an anchor that moves beyond its end.
inline constexpr int kInitialDays = 120;
inline constexpr int kForwardDays = 90;
inline constexpr int kBackDays = 60;

// The local start of the day holding `instant`.
[[nodiscard]] QDateTime startOfDay(const QDateTime &instant);

// The days the agenda covers: from `start` (a day, inclusive) to `end` (exclusive; not
// necessarily a day's start). `start` only moves back and `end` only forward, except when an
// anchor far away starts a new window.
struct Window {
    QDateTime start;
    QDateTime end;

    // [the anchor's day, that day + kInitialDays).
    [[nodiscard]] static Window around(const QDateTime &anchor);
    // kBackDays earlier.
    [[nodiscard]] Window extendedBack() const;
    // kForwardDays further, when the end of the list comes into view.
    [[nodiscard]] Window extendedForward() const;
    // The window once the anchor moved to `anchor`: the start moves back to the anchor's day
    // when it lies before the window, the end to the anchor + kForwardDays when it lies at or
    // after the end. An anchor more than the window's length (in days) away from it gives a fresh
    // window around the anchor instead, so a jump of years does not load every month
    // between.
    [[nodiscard]] Window movedTo(const QDateTime &anchor) const;

    friend bool operator==(const Window &, const Window &) = default;
};

// Tells when the foot of the list comes into view: a rise from hidden to shown, never the
// continuing presence (a short list that shows its foot would otherwise grow forever).
class FootWatch {
public:
    // Whether the foot has just come into view.
    [[nodiscard]] bool update(bool visible)
    {
        const bool entered = visible && !m_visible;
        m_visible = visible;
        return entered;
    }
    [[nodiscard]] bool isVisible() const { return m_visible; }

private:
    bool m_visible = false;
};

using Day = std::pair<QDateTime, QList<CalEvent>>;

struct ListedDay {
    QDateTime day;
    QList<CalEvent> events;
    bool showMonth = false; // a month header goes above the day

    friend bool operator==(const ListedDay &, const ListedDay &) = default;
};

// The days with events, today and the window's first day, in order; the first listed day and
// each one in another month than the listed day before it get a month header.
[[nodiscard]] QList<ListedDay> listedDays(const QList<Day> &days, const QDateTime &windowStart,
                                          const QDateTime &today);

// Where a jump may land: the days with events, and today.
[[nodiscard]] QList<QDateTime> targetDays(const QList<Day> &days, const QDateTime &today);

// The first of `days` (ascending) at or after the day of `date`, else the last one; nothing
// for an empty list.
[[nodiscard]] std::optional<QDateTime> target(const QDateTime &date, const QList<QDateTime> &days);

// The time text of an event's row on `day` (a day's start): "All day", "9:00 AM – 10:00 AM",
// "10:00 PM →" on the first of several days, "→ 2:00 AM" on the last, "All day" on the days
// between.
[[nodiscard]] QString timeText(const CalEvent &event, const QDateTime &day);

// Declined events fade most, then timed events that have ended.
inline constexpr qreal kDeclinedOpacity = 0.45;
inline constexpr qreal kPastOpacity = 0.55;
[[nodiscard]] qreal opacity(const CalEvent &event, const QDateTime &now);

// The row's background: the first calendar's colour, stronger for all-day events.
inline constexpr qreal kAllDayTint = 0.18;
inline constexpr qreal kTimedTint = 0.08;
[[nodiscard]] QColor tint(const CalEvent &event);
// The dashed border of a tentative event.
inline constexpr qreal kTentativeBorderAlpha = 0.6;
[[nodiscard]] QColor tentativeBorder(const CalEvent &event);

} // namespace Agenda
