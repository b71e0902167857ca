#include "FourWeeksDates.h"

namespace FourWeeks {

namespace {
constexpr int kDaysPerWeek = 7;
}

QDateTime weekStart(const QDateTime &day, const DayCalendar &calendar)
{
    const QDate date = calendar.date(day);
    const QDateTime start = calendar.startOfDay(calendar.weekStart(date));
    return start.isValid() ? start : calendar.startOfDay(date);
}

DateInterval interval(const QDateTime &anchor, const DayCalendar &calendar)
{
    const QDateTime start = weekStart(anchor, calendar);
    const std::optional<QDateTime> later = calendar.addDays(start, kPageWeeks * kDaysPerWeek);
    // Counted from the wall time of the start, which a day beginning after a midnight gap
    // shifts; the page ends at the very start of its last day's successor.
    const QDateTime end = later ? calendar.startOfDay(*later) : start;
    return {start, end.isValid() ? end : start};
}

} // namespace FourWeeks
