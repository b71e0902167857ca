#pragma once

// The days of the time grid's columns. Columns are numbered by an integer index, negative ones
// included; in the work week, columns skip the weekend days of the user's calendar.

#include "UI/DayCalendar.h"

#include <QDateTime>
#include <QList>

struct TimeGridDays {
    // How many work days the current week has: the work-week mode's title and symbol show it.
    [[nodiscard]] static int workDaysPerWeek(const DayCalendar &calendar,
                                             const QDateTime &now = QDateTime::currentDateTime());
    // The offsets, in days from `weekStart`, of the week's days that are not weekend days,
    // ascending. A calendar that counts every day as weekend gets all seven, so a week never
    // has zero columns.
    [[nodiscard]] static QList<int> workDayOffsets(const DayCalendar &calendar,
                                                   const QDateTime &weekStart);
    // Noon of the day of `instant`: day steps start there so 23- and 25-hour days never move a
    // result onto the wrong day.
    [[nodiscard]] static QDateTime noon(const QDateTime &instant, const DayCalendar &calendar);
    // Integer division rounding towards minus infinity, for a positive divisor.
    [[nodiscard]] static int floorDiv(int dividend, int divisor);
};
