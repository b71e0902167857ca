#include "FourWeeksDates.h"

namespace FourWeeks {

QDateTime weekStart(const QDateTime &day, const DayCalendar &calendar)
{
    const QDateTime start = calendar.startOfDay(calendar.weekStart(calendar.date(day)));
    if (start.isValid() && calendar.date(start).year() >= 1)
        return start;
    return calendar.startOfDay(day);
}

DateInterval interval(const QDateTime &anchor, const DayCalendar &calendar)
{
    const QDateTime start = weekStart(anchor, calendar);
    // Counted from the week's first day, so a day that starts after a daylight-saving gap
    // still ends the interval at its own start.
    const std::optional<QDateTime> later = calendar.addDays(start, 7 * kWeeks);
    return {start, later ? calendar.startOfDay(*later) : start};
}

} // namespace FourWeeks
