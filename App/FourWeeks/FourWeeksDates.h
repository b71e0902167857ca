#pragma once

// The dates of the four-weeks mode: the week that holds a day, and the four weeks the mode
// shows for an anchor. Plain functions of a day calendar, so navigation and the grid count
// weeks alike.

#include "UI/DayCalendar.h"

#include <QDateTime>

// A span of time from `start` (inclusive) to `end` (exclusive).
struct DateInterval {
    QDateTime start;
    QDateTime end;

    friend bool operator==(const DateInterval &, const DateInterval &) = default;
};

namespace FourWeeks {

// How many weeks the mode shows at once.
inline constexpr int kWeeks = 4;

// The start of the week holding `day`, after the calendar's first day of the week; the start
// of `day`'s own day when that week cannot be reckoned (it begins before year 1).
[[nodiscard]] QDateTime weekStart(const QDateTime &day, const DayCalendar &calendar);

// The four weeks from the week start of `anchor`. When the calendar cannot reach their end
// (past year 9999), the interval ends where it starts.
[[nodiscard]] DateInterval interval(const QDateTime &anchor, const DayCalendar &calendar);

} // namespace FourWeeks
