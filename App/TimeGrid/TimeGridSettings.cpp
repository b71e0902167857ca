/*
 * Reads the stored grid settings as they are, with defaults for missing ones, and leaves it to
 * fitHours() and hourHeight() to turn them into usable values.
 */
#include "TimeGridSettings.h"

#include "Defaults/UserDefaults.h"

#include <algorithm>

namespace TimeGridSettings {

Values read(const UserDefaults &defaults)
{
    Values values;
    values.hourHeight = defaults.doubleValue(kHourHeightKey).value_or(0);
    values.fitHours = defaults.boolValue(kFitHoursKey).value_or(kDefaultFitHours);
    values.fitStart = defaults.integer(kFitStartKey).value_or(kDefaultFitStart);
    values.fitEnd = defaults.integer(kFitEndKey).value_or(kDefaultFitEnd);
    return values;
}

TimeGridHourRange clamped(qint64 start, qint64 end)
{
    // The start wins over the end: 20 and 8 become 20 and 21. Clamping before the cast keeps huge
    // stored numbers from wrapping.
    const int lower = int(std::clamp<qint64>(start, 0, 23));
    const int upper = int(std::clamp<qint64>(end, lower + 1, 24));
    return {lower, upper};
}

std::optional<TimeGridHourRange> fitHours(const Values &values)
{
    if (!values.fitHours)
        return std::nullopt;
    return clamped(values.fitStart, values.fitEnd);
}

std::optional<double> hourHeight(const Values &values)
{
    // Written as a negation so that NaN counts as not chosen, too.
    if (!(values.hourHeight > 0))
        return std::nullopt;
    return values.hourHeight;
}

Notifier &Notifier::instance()
{
    static Notifier notifier;
    return notifier;
}

} // namespace TimeGridSettings
