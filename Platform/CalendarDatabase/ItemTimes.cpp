#include "ItemTimes.h"

#include <algorithm>
#include <array>

namespace caldb::ItemTimes {

namespace {

using Kind = TimeForm::Kind;

bool isUtcZone(const QTimeZone &zone)
{
    static constexpr std::array<const char *, 10> kUtcIds = {
        "UTC",           "Etc/UTC", "UCT",      "Etc/UCT", "Universal",
        "Etc/Universal", "Zulu",    "Etc/Zulu", "GMT",     "Etc/GMT"};
    const QByteArray id = zone.id();
    return std::any_of(kUtcIds.cbegin(), kUtcIds.cend(),
                       [&](const char *utcId) { return id == utcId; });
}

icaltimetype dateValue(const QDate &day)
{
    icaltimetype value = icaltime_null_date();
    value.year = day.year();
    value.month = day.month();
    value.day = day.day();
    return value;
}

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
void ensureTimeZoneComponent(icalcomponent *calendar, const QByteArray &tzid, icaltimezone *rules,
                             const QDateTime &from)
{
    if (icalcomponent_get_timezone(calendar, tzid.constData()))
        return;
    icalcomponent *source = icaltimezone_get_component(rules);
    if (!source)
        return;
    icalcomponent *vtimezone = icalcomponent_new_clone(source);
    if (from.isValid())
        icaltimezone_truncate_vtimezone(vtimezone, utcValue(from), icaltime_null_time(), 1);
    // libical names its zones "/freeassociation.sourceforge.net/<id>"; other programs
    // expect the plain IANA name.
    if (icalproperty *name = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(name, tzid.constData());
    icalcomponent_add_component(calendar, vtimezone);
}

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
    case ICAL_DATETIMEDATE_VALUE:
        return icalvalue_get_datetimedate(value);
    default:
        return icaltime_null_time();
    }
}

TimeForm formOf(icalproperty *property, icalcomponent *calendar)
{
    const icaltimetype value = valueOf(property);
    if (value.is_date)
        return {Kind::Date, {}, nullptr, std::nullopt};
    if (icaltime_is_utc(value))
        return {Kind::Utc, {}, nullptr, std::nullopt};
    const icalparameter *parameter =
        icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char *tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    if (!tzid || !*tzid)
        return {Kind::Floating, {}, nullptr, std::nullopt};

    // The file's own VTIMEZONE first, then the system's zone database.
    TimeForm form{Kind::Zoned, QByteArray(tzid), nullptr, std::nullopt};
    if (calendar)
        form.icalZone = icalcomponent_get_timezone(calendar, tzid);
    if (!form.icalZone) {
        const QTimeZone system(form.tzid);
        if (system.isValid())
            form.qtZone = system;
        else
            form.icalZone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    }
    return form;
}

TimeForm eventForm(bool allDay, const std::optional<QTimeZone> &zone, icalcomponent *calendar,
                   const QDateTime &from)
{
    if (allDay)
        return {Kind::Date, {}, nullptr, std::nullopt};
    if (!zone || !zone->isValid())
        return {Kind::Floating, {}, nullptr, std::nullopt};
    if (isUtcZone(*zone))
        return {Kind::Utc, {}, nullptr, std::nullopt};
    const QByteArray tzid = zone->id();
    icaltimezone *rules = icaltimezone_get_builtin_timezone(tzid.constData());
    if (!rules)
        return {Kind::Utc, {}, nullptr, std::nullopt};
    ensureTimeZoneComponent(calendar, tzid, rules, from);
    return {Kind::Zoned, tzid, nullptr, zone};
}

icaltimetype valueAt(const TimeForm &form, const QDateTime &instant)
{
    switch (form.kind) {
    case Kind::Date:
        return dateValue(instant.toLocalTime().date());
    case Kind::Utc:
        return wallClock(instant.toUTC());
    case Kind::Floating:
        return wallClock(instant.toLocalTime());
    case Kind::Zoned:
        break;
    }
    if (form.qtZone)
        return wallClock(instant.toTimeZone(*form.qtZone));
    if (form.icalZone) {
        icaltimetype value = icaltime_from_timet_with_zone(
            static_cast<time_t>(instant.toSecsSinceEpoch()), 0, form.icalZone);
        value.zone = nullptr;
        return value;
    }
    return wallClock(instant.toLocalTime());
}

QDateTime instantOf(const TimeForm &form, const icaltimetype &value)
{
    if (icaltime_is_null_time(value))
        return {};
    const QDate day(value.year, value.month, value.day);
    if (!day.isValid())
        return {};
    if (value.is_date || form.kind == Kind::Date)
        return QDateTime(day, QTime(0, 0), Qt::LocalTime).toUTC();
    // A leap second (":60") counts as the second before it.
    const QTime clock(value.hour, value.minute, std::min(value.second, 59));
    if (!clock.isValid())
        return {};
    if (icaltime_is_utc(value) || form.kind == Kind::Utc)
        return QDateTime(day, clock, Qt::UTC);
    if (form.kind == Kind::Zoned && form.qtZone)
        return QDateTime(day, clock, *form.qtZone).toUTC();
    if (form.kind == Kind::Zoned && form.icalZone) {
        icaltimetype wall = value;
        wall.zone = nullptr;
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(wall, form.icalZone),
                                             Qt::UTC);
    }
    return QDateTime(day, clock, Qt::LocalTime).toUTC();
}

QDateTime instantOf(icalproperty *property, icalcomponent *calendar)
{
    return instantOf(formOf(property, calendar), valueOf(property));
}

void setValue(icalproperty *property, const TimeForm &form, icaltimetype value)
{
    icalproperty_remove_parameter_by_kind(property, ICAL_VALUE_PARAMETER);
    icalproperty_remove_parameter_by_kind(property, ICAL_TZID_PARAMETER);
    icalproperty_set_value(property, newValue(form, value));
    if (form.kind == Kind::Zoned)
        icalproperty_add_parameter(property, icalparameter_new_tzid(form.tzid.constData()));
}

icalproperty *newProperty(icalproperty_kind kind, const TimeForm &form, const icaltimetype &value)
{
    icalproperty *property = icalproperty_new(kind);
    setValue(property, form, value);
    return property;
}

icaltimetype utcNow()
{
    return icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
}

} // namespace caldb::ItemTimes
