/*
 * Reads from a libical component the facts that rank copies of a VEVENT and those that place an
 * alarm in time. Dates go through one helper that turns them into plain wall seconds without
 * applying a zone, so no result depends on the zone of the machine. The two public functions share
 * no state and change nothing in the component.
 */
#include "ItemReadings.h"

#include "CivilTime.h"
#include "IcalHandles.h"

#include <algorithm>

namespace caldb::readings {

namespace {

// The wall seconds of a DATE or DATE-TIME (a leap second reads as the second before it);
// nothing for a day that does not exist.
std::optional<qint64> wallOf(const icaltimetype &time)
{
    if (icaltime_is_null_time(time) || !civil::isValidDate(time.year, time.month, time.day))
        return std::nullopt;
    return civil::wallSeconds(
        {{time.year, time.month, time.day}, time.hour, time.minute, std::min(time.second, 59)});
}

} // namespace

Revision revisionOf(icalcomponent *vevent)
{
    Revision revision;
    icalproperty *sequence = icalcomponent_get_first_property(vevent, ICAL_SEQUENCE_PROPERTY);
    if (icalvalue *value = ical::valueOfKind(sequence, ICAL_INTEGER_VALUE))
        revision.sequence = icalvalue_get_integer(value);
    icalproperty *stamp = icalcomponent_get_first_property(vevent, ICAL_DTSTAMP_PROPERTY);
    icalvalue *value = ical::valueOfKind(stamp, ICAL_DATETIME_VALUE);
    // DATE-TIME is tried first; a stamp written as a bare date still counts.
    if (!value)
        value = ical::valueOfKind(stamp, ICAL_DATE_VALUE);
    if (value) {
        // A date that does not exist leaves the stamp at min, which ranks below a readable one
        // with the same SEQUENCE.
        if (const std::optional<qint64> wall = wallOf(icalvalue_get_datetime(value)))
            revision.stamp = *wall;
    }
    return revision;
}

std::optional<Trigger> triggerOf(icalcomponent *valarm)
{
    icalproperty *property = icalcomponent_get_first_property(valarm, ICAL_TRIGGER_PROPERTY);
    if (!ical::valueOfKind(property, ICAL_TRIGGER_VALUE)
        && !ical::valueOfKind(property, ICAL_DATETIME_VALUE)
        && !ical::valueOfKind(property, ICAL_DURATION_VALUE))
        return std::nullopt;
    const icaltriggertype value = icalproperty_get_trigger(property);
    Trigger trigger;
    // A time that is not null marks an absolute trigger; otherwise the duration holds the offset.
    if (!icaltime_is_null_time(value.time)) {
        const std::optional<qint64> wall = wallOf(value.time);
        if (!wall)
            return std::nullopt;
        trigger.anchor = Trigger::Anchor::Time;
        trigger.wall = *wall;
        trigger.utc = icaltime_is_utc(value.time);
        return trigger;
    }
    if (icaldurationtype_is_bad_duration(value.duration))
        return std::nullopt;
    icalparameter *related = icalproperty_get_first_parameter(property, ICAL_RELATED_PARAMETER);
    // Without RELATED the offset counts from the start.
    const bool fromEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
    trigger.anchor = fromEnd ? Trigger::Anchor::End : Trigger::Anchor::Start;
    // The sign is kept: -PT15M gives -900, fifteen minutes before the anchor.
    trigger.offset = icaldurationtype_as_int(value.duration);
    return trigger;
}

} // namespace caldb::readings
