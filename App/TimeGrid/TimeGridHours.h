#pragma once

// The hours that "fit hours to the screen" shows: the user's setting, widened so that every
// timed event of the page shows.

#include "CalEvent.h"
#include "UI/DayCalendar.h"

#include <QDateTime>
#include <QList>

#include <utility>

struct TimeGridHourRange {
    int lower = 0;  // the first hour shown
    int upper = 24; // the hour at which the grid ends

    friend bool operator==(const TimeGridHourRange &, const TimeGridHourRange &) = default;
};

namespace TimeGridHours {

// At least `hours`, widened to the timed events of the days. Events that cover a whole day or
// last 24 hours or more do not widen it: they would always fill the screen. The result lies
// within 0 … 24 and holds at least one hour.
[[nodiscard]] TimeGridHourRange range(const QList<std::pair<QDateTime, QList<CalEvent>>> &days,
                                      TimeGridHourRange hours, const DayCalendar &calendar);

} // namespace TimeGridHours
