#include "TimeGridDays.h"

namespace {
constexpr int kDaysPerWeek = 7;
}

int TimeGridDays::workDaysPerWeek(const DayCalendar &calendar, const QDateTime &now)
{
    const QDateTime weekStart = calendar.startOfDay(calendar.weekStart(calendar.date(now)));
    return static_cast<int>(workDayOffsets(calendar, weekStart.isValid() ? weekStart : now).size());
}

QList<int> TimeGridDays::workDayOffsets(const DayCalendar &calendar, const QDateTime &weekStart)
{
    const QDateTime firstNoon = noon(calendar.startOfDay(weekStart), calendar);
    QList<int> offsets;
    for (int offset = 0; offset < kDaysPerWeek; ++offset) {
        const QDateTime day = calendar.addDays(firstNoon, offset).value_or(firstNoon);
        if (!calendar.isWeekend(calendar.date(day)))
            offsets.append(offset);
    }
    if (offsets.isEmpty())
        offsets = {0, 1, 2, 3, 4, 5, 6};
    return offsets;
}

QDateTime TimeGridDays::noon(const QDateTime &instant, const DayCalendar &calendar)
{
    const QDateTime result = calendar.noon(instant);
    return result.isValid() ? result : instant;
}

int TimeGridDays::floorDiv(int dividend, int divisor)
{
    const int remainder = ((dividend % divisor) + divisor) % divisor;
    return (dividend - remainder) / divisor;
}
