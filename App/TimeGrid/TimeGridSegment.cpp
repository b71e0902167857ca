#include "TimeGridSegment.h"

#include <algorithm>

namespace {

constexpr double kMinutesPerDay = 1440;

double wallMinute(const QDateTime &instant, const DayCalendar &calendar)
{
    const QTime time = calendar.local(instant).time();
    return time.hour() * 60.0 + time.minute() + time.second() / 60.0;
}

// One day as instants. Converting an instant to local time costs a look at the zone's rules
// (a system call for the system's zone), too much for every event of every column: on a day
// whose UTC offset does not change, the wall clock simply runs with the elapsed time, and only
// the day's own bounds are converted.
struct DayBounds {
    qint64 startMSecs = 0;
    qint64 endMSecs = 0;
    double startMinute = 0; // the wall-clock minute at which the day starts (00:00 nearly always)
    bool steady = true;     // the UTC offset is the same all day

    DayBounds(const QDateTime &start, const QDateTime &end, const DayCalendar &calendar)
        : startMSecs(start.toMSecsSinceEpoch())
        , endMSecs(end.toMSecsSinceEpoch())
        , startMinute(wallMinute(start, calendar))
        , steady(calendar.local(start).offsetFromUtc() == calendar.local(end).offsetFromUtc())
    {}

    // The minute of an instant of the day (`msecs` since 1970); seconds count, milliseconds
    // do not.
    [[nodiscard]] double minute(const QDateTime &instant, qint64 msecs,
                                const DayCalendar &calendar) const
    {
        if (!steady)
            return wallMinute(instant, calendar);
        return startMinute + double((msecs - startMSecs) / 1000) / 60;
    }
};

} // namespace

QList<TimeGridSegment> TimeGridSegment::segments(const QList<CalEvent> &events,
                                                 const QDateTime &day, const DayCalendar &calendar)
{
    const QDateTime dayStart = calendar.startOfDay(day);
    // The day after the last one the calendar shows still ends it: counted without the
    // calendar's bounds.
    const QDateTime dayEnd = calendar.startOfDay(calendar.date(day).addDays(1));
    if (!dayStart.isValid() || !dayEnd.isValid() || dayEnd <= dayStart)
        return {};
    const DayBounds bounds(dayStart, dayEnd, calendar);

    QList<TimeGridSegment> result;
    for (const CalEvent &event : events) {
        if (event.isAllDay)
            continue;
        const qint64 start = event.start.toMSecsSinceEpoch();
        const qint64 end = event.end.toMSecsSinceEpoch();
        // A zero-length event counts on the day in which it lies.
        if (!(start < bounds.endMSecs)
            || !(end > bounds.startMSecs || (end == start && start >= bounds.startMSecs)))
            continue;
        TimeGridSegment segment{event};
        segment.continuesBefore = start < bounds.startMSecs;
        segment.continuesAfter = end > bounds.endMSecs;
        segment.startMinute =
            segment.continuesBefore ? 0 : bounds.minute(event.start, start, calendar);
        segment.endMinute =
            end >= bounds.endMSecs ? kMinutesPerDay : bounds.minute(event.end, end, calendar);
        segment.endMinute = std::max(segment.endMinute, segment.startMinute);
        result.append(std::move(segment));
    }
    return result;
}
