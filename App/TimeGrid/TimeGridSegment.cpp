#include "TimeGridSegment.h"

#include <algorithm>

namespace {

constexpr double kMinutesPerDay = 1440;

double minuteOfDay(const QDateTime &instant, const DayCalendar &calendar)
{
    const QTime time = calendar.local(instant).time();
    return time.hour() * 60.0 + time.minute() + time.second() / 60.0;
}

} // namespace

QList<TimeGridSegment> TimeGridSegment::segments(const QList<CalEvent> &events,
                                                 const QDateTime &day, const DayCalendar &calendar)
{
    const QDateTime dayStart = calendar.startOfDay(day);
    const auto nextDay = calendar.addDays(dayStart, 1);
    if (!dayStart.isValid() || !nextDay)
        return {};
    const QDateTime dayEnd = calendar.startOfDay(*nextDay);

    QList<TimeGridSegment> result;
    for (const CalEvent &event : events) {
        if (event.isAllDay || !(event.start < dayEnd))
            continue;
        const bool zeroLength = event.end == event.start;
        if (!(event.end > dayStart || (zeroLength && event.start >= dayStart)))
            continue;
        TimeGridSegment segment{event};
        segment.continuesBefore = event.start < dayStart;
        segment.continuesAfter = event.end > dayEnd;
        segment.startMinute = segment.continuesBefore ? 0 : minuteOfDay(event.start, calendar);
        segment.endMinute = event.end >= dayEnd ? kMinutesPerDay : minuteOfDay(event.end, calendar);
        segment.endMinute = std::max(segment.endMinute, segment.startMinute);
        result.append(std::move(segment));
    }
    return result;
}
