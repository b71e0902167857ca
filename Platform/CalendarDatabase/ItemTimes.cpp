/*
 * Converts between instants and the date-time values of an item file. A TimeForm, taken from an
 * existing property or chosen for an event, decides both how an instant becomes wall-clock fields
 * and how those fields are written. Values pass between the functions as bare fields; setValue()
 * makes the date flag and zone agree with the form at the end. Choosing a form can change the
 * calendar, because a zone that the file does not define is added to it.
 */
#include "ItemTimes.h"

#include "CalendarTypes.h"
#include "CivilTime.h"
#include "IcalHandles.h"

#include <algorithm>

namespace caldb::ItemTimes {

namespace {

using Kind = TimeForm::Kind;

icaltimetype dateValue(const QDate &day)
{
    icaltimetype value = icaltime_null_date();
    value.year = day.year();
    value.month = day.month();
    value.day = day.day();
    return value;
}

// Copies the fields as they read in the zone of `dateTime`, so callers convert first. The result
// carries no zone; newValue() sets one for UTC.
icaltimetype wallClock(const QDateTime &dateTime)
{
    icaltimetype value = icaltime_null_time();
    const QDate day = dateTime.date();
    const QTime clock = dateTime.time();
    value.year = day.year();
    value.month = day.month();
    value.day = day.day();
    value.hour = clock.hour();
    value.minute = clock.minute();
    value.second = clock.second();
    return value;
}

icaltimetype utcValue(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(static_cast<time_t>(instant.toSecsSinceEpoch()), 0,
                                         icaltimezone_get_utc_timezone());
}

// Gives `calendar` a VTIMEZONE named `tzid` made from libical's copy of the system rules.
// The copy starts at `from`: libical's full history reaches back to the 1880s and would
// make every item several kilobytes long.
void ensureTimeZoneComponent(icalcomponent *calendar, zones::FileZones &zones,
                             const QByteArray &tzid, icaltimezone *rules, const QDateTime &from)
{
    // A zone the file already defines is left alone, so its own rules go on applying to its times.
    if (zones.find(tzid))
        return;
    icalcomponent *source = icaltimezone_get_component(rules);
    if (!source)
        return;
    // The source belongs to libical's built-in zone, so the clone is what gets truncated, renamed
    // and handed to the calendar.
    icalcomponent *vtimezone = icalcomponent_new_clone(source);
    // An invalid `from` keeps the full history.
    if (from.isValid())
        icaltimezone_truncate_vtimezone(vtimezone, utcValue(from), icaltime_null_time(), 1);
    // libical names its zones "/freeassociation.sourceforge.net/<id>"; other programs
    // expect the plain IANA name.
    if (icalproperty *name = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(name, tzid.constData());
    icalcomponent_add_component(calendar, vtimezone);
    // The text is made after truncation and renaming, so that `zones` learns the same rules and
    // name that the calendar now holds.
    const ical::StringPtr text(icalcomponent_as_ical_string_r(vtimezone));
    if (text)
        zones.add(zones::fromVtimezone(QByteArrayView(text.get())));
}

icaltimetype fromWallSeconds(qint64 wall)
{
    const civil::DateTime t = civil::fromWallSeconds(wall);
    icaltimetype value = icaltime_null_time();
    value.year = t.date.year;
    value.month = t.date.month;
    value.day = t.date.day;
    value.hour = t.hour;
    value.minute = t.minute;
    value.second = t.second;
    return value;
}

// The form overrides whatever date flag and zone the value came with. A zoned value gets no zone
// here, since setValue() names it in the TZID parameter; the UTC zone is what makes libical write
// the "Z".
icalvalue *newValue(const TimeForm &form, icaltimetype value)
{
    if (form.kind == Kind::Date) {
        value.is_date = 1;
        value.hour = value.minute = value.second = 0;
        value.zone = nullptr;
        return icalvalue_new_date(value);
    }
    value.is_date = 0;
    value.zone = form.kind == Kind::Utc ? icaltimezone_get_utc_timezone() : nullptr;
    return icalvalue_new_datetime(value);
}

} // namespace

icaltimetype valueOf(const icalproperty *property)
{
    const icalvalue *value = icalproperty_get_value(property);
    if (!value)
        return icaltime_null_time();
    switch (icalvalue_isa(value)) {
    case ICAL_DATE_VALUE:
        return icalvalue_get_date(value);
    case ICAL_DATETIME_VALUE:
        return icalvalue_get_datetime(value);
    // The kind libical uses for a value that may be either a DATE or a DATE-TIME.
    case ICAL_DATETIMEDATE_VALUE:
        return icalvalue_get_datetimedate(value);
    default:
        return icaltime_null_time();
    }
}

TimeForm formOf(icalproperty *property, zones::FileZones &zones)
{
    const icaltimetype value = valueOf(property);
    if (value.is_date)
        return {Kind::Date, {}, nullptr};
    // Tested before TZID, so a value ending in "Z" is UTC even when the property also names a
    // zone.
    if (icaltime_is_utc(value))
        return {Kind::Utc, {}, nullptr};
    const icalparameter *parameter =
        icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char *tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    if (!tzid || !*tzid)
        return {Kind::Floating, {}, nullptr};
    return {Kind::Zoned, QByteArray(tzid), zones.resolve(tzid)};
}

TimeForm eventForm(bool allDay, const std::optional<QTimeZone> &zone, icalcomponent *calendar,
                   zones::FileZones &zones, const QDateTime &from)
{
    if (allDay)
        return {Kind::Date, {}, nullptr};
    if (!zone || !zone->isValid())
        return {Kind::Floating, {}, nullptr};
    if (isUtcZone(*zone))
        return {Kind::Utc, {}, nullptr};
    const QByteArray tzid = zone->id();
    icaltimezone *rules = icaltimezone_get_builtin_timezone(tzid.constData());
    // Without rules there is no VTIMEZONE to write, so the event falls back to UTC, which keeps
    // its instant.
    if (!rules)
        return {Kind::Utc, {}, nullptr};
    // Has to run before resolve(), which can then find a zone that was only just added.
    ensureTimeZoneComponent(calendar, zones, tzid, rules, from);
    ZonePtr resolved = zones.resolve(tzid);
    if (!resolved)
        return {Kind::Utc, {}, nullptr};
    return {Kind::Zoned, tzid, std::move(resolved)};
}

icaltimetype valueAt(const TimeForm &form, const QDateTime &instant)
{
    switch (form.kind) {
    case Kind::Date:
        // The day is the local one: with a local zone two hours ahead of UTC, 22:30 UTC on 4 March
        // gives 5 March.
        return dateValue(instant.toLocalTime().date());
    case Kind::Utc:
        return wallClock(instant.toUTC());
    case Kind::Floating:
        return wallClock(instant.toLocalTime());
    case Kind::Zoned:
        break;
    }
    // A TZID that resolved to no zone falls through to local time, matching how instantOf() reads
    // it.
    if (form.zone)
        return fromWallSeconds(form.zone->toWall(instant.toSecsSinceEpoch()));
    return wallClock(instant.toLocalTime());
}

QDateTime instantOf(const TimeForm &form, const icaltimetype &value)
{
    if (icaltime_is_null_time(value))
        return {};
    const QDate day(value.year, value.month, value.day);
    // Rejects days such as 30 February before a QDateTime is built from them.
    if (!day.isValid())
        return {};
    // A date on either side is enough: a DATE-TIME value read in a Date form loses its clock time.
    if (value.is_date || form.kind == Kind::Date)
        return QDateTime(day, QTime(0, 0), Qt::LocalTime).toUTC();
    // A leap second (":60") counts as the second before it.
    const QTime clock(value.hour, value.minute, std::min(value.second, 59));
    if (!clock.isValid())
        return {};
    // A "Z" on the value outweighs a zoned or floating form.
    if (icaltime_is_utc(value) || form.kind == Kind::Utc)
        return QDateTime(day, clock, Qt::UTC);
    if (form.kind == Kind::Zoned && form.zone) {
        const qint64 wall = civil::wallSeconds(
            {{value.year, value.month, value.day}, clock.hour(), clock.minute(), clock.second()});
        return QDateTime::fromSecsSinceEpoch(form.zone->toUtc(wall), Qt::UTC);
    }
    // Floating times, and zoned ones whose TZID is unknown, are read in the local zone.
    return QDateTime(day, clock, Qt::LocalTime).toUTC();
}

QDateTime instantOf(icalproperty *property, zones::FileZones &zones)
{
    return instantOf(formOf(property, zones), valueOf(property));
}

void setValue(icalproperty *property, const TimeForm &form, icaltimetype value)
{
    // Both parameters go first, or a property changed from zoned to UTC would keep its old TZID.
    // VALUE is not added back here because libical writes it from the kind of the value.
    icalproperty_remove_parameter_by_kind(property, ICAL_VALUE_PARAMETER);
    icalproperty_remove_parameter_by_kind(property, ICAL_TZID_PARAMETER);
    // The property takes ownership of the new value.
    icalproperty_set_value(property, newValue(form, value));
    // The name goes back as it was written, even when no zone was found for it.
    if (form.kind == Kind::Zoned)
        icalproperty_add_parameter(property, icalparameter_new_tzid(form.tzid.constData()));
}

icalproperty *newProperty(icalproperty_kind kind, const TimeForm &form, const icaltimetype &value)
{
    // The caller owns the property until it is added to a component.
    icalproperty *property = icalproperty_new(kind);
    setValue(property, form, value);
    return property;
}

icaltimetype utcNow()
{
    return icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
}

} // namespace caldb::ItemTimes
