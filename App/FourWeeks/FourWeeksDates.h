#pragma once

// The dates of the four-week grid that the rest of the application needs too: where a
// week starts and which four weeks a page shows. The navigation rules ask for the page's
// interval to decide whether a day is on screen.

#include "UI/DayCalendar.h"

#include <QDateTime>

// A span of time from `start` (included) to `end` (excluded).
struct DateInterval {
    QDateTime start;
    QDateTime end;

    // Whether `instant` lies in the span: start <= instant < end. An empty span holds nothing.
    [[nodiscard]] bool contains(const QDateTime &instant) const
    {
        return start <= instant && instant < end;
    }
};

namespace FourWeeks {

// The weeks a page shows.
inline constexpr int kPageWeeks = 4;

// The start of the first day of the week (after the calendar's first day of the week) that
// holds `day`; the start of `day`'s own day when that week would begin before the first year
// the calendar handles.
[[nodiscard]] QDateTime weekStart(const QDateTime &day, const DayCalendar &calendar);

// The four weeks from the week start of `anchor`. When the calendar cannot count that far
// (past the year 9999) the interval ends where it starts.
[[nodiscard]] DateInterval interval(const QDateTime &anchor, const DayCalendar &calendar);

} // namespace FourWeeks
