/*
 * Starts from the given hours and moves each bound outward to the whole hours that the timed
 * segments touch, then clamps the result.
 */
#include "TimeGridHours.h"

#include "TimeGridSegment.h"

#include <algorithm>
#include <cmath>

namespace TimeGridHours {
namespace {

constexpr qint64 kSecondsPerDay = 86'400;
constexpr double kMinutesPerDay = 1440;

} // namespace

TimeGridHourRange range(const QList<std::pair<QDateTime, QList<CalEvent>>> &days,
                        TimeGridHourRange hours, const DayCalendar &calendar)
{
    int lo = hours.lower;
    int hi = hours.upper;
    for (const auto &[day, events] : days) {
        for (const TimeGridSegment &segment : TimeGridSegment::segments(events, day, calendar)) {
            const bool wholeDay = segment.startMinute <= 0 && segment.endMinute >= kMinutesPerDay;
            // A middle day of a long event passes the first test; the duration test also drops its
            // partial first and last days.
            if (wholeDay || segment.event.start.secsTo(segment.event.end) >= kSecondsPerDay)
                continue;
            lo = std::min(lo, static_cast<int>(std::floor(segment.startMinute / 60)));
            // Ends count as at least a minute past the start: 1080 to 1080 gives ceil(1081 / 60) =
            // 19.
            hi = std::max(hi, static_cast<int>(std::ceil(
                                  std::max(segment.endMinute, segment.startMinute + 1) / 60)));
        }
    }
    lo = std::clamp(lo, 0, 23);
    hi = std::clamp(hi, lo + 1, 24);
    return {lo, hi};
}

} // namespace TimeGridHours
