#pragma once

// Owning handles for what libical hands out, so that every path frees it.

#include "CivilTime.h"

#include <libical/ical.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace caldb::ical {

struct ComponentDeleter {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Strings from libical's `_r` functions are the caller's to free.
struct StringDeleter {
    void operator()(char *text) const { icalmemory_free_buffer(text); }
};
using StringPtr = std::unique_ptr<char, StringDeleter>;

// A property's value when it is of `kind`. A VALUE= parameter can give any property any kind,
// and libical's typed getters read whatever the value holds, so check before reading.
inline icalvalue *valueOfKind(icalproperty *property, icalvalue_kind kind)
{
    icalvalue *value = property ? icalproperty_get_value(property) : nullptr;
    return value && icalvalue_isa(value) == kind ? value : nullptr;
}

// The text of a property whose value is text of some kind; nullptr otherwise.
inline const char *stringValue(icalproperty *property)
{
    icalvalue *value = property ? icalproperty_get_value(property) : nullptr;
    switch (value ? icalvalue_isa(value) : ICAL_NO_VALUE) {
    case ICAL_TEXT_VALUE:
        return icalvalue_get_text(value);
    case ICAL_URI_VALUE:
        return icalvalue_get_uri(value);
    case ICAL_CALADDRESS_VALUE:
        return icalvalue_get_caladdress(value);
    case ICAL_X_VALUE:
        return icalvalue_get_x(value);
    default:
        return nullptr;
    }
}

// libical walks children with a cursor kept inside the parent, which removing a child or a
// nested walk would disturb; these take a snapshot first.
inline std::vector<icalcomponent *> children(icalcomponent *parent, icalcomponent_kind kind)
{
    std::vector<icalcomponent *> found;
    for (icalcomponent *child = icalcomponent_get_first_component(parent, kind); child;
         child = icalcomponent_get_next_component(parent, kind))
        found.push_back(child);
    return found;
}

inline std::vector<icalproperty *> properties(icalcomponent *component, icalproperty_kind kind)
{
    std::vector<icalproperty *> found;
    for (icalproperty *property = icalcomponent_get_first_property(component, kind); property;
         property = icalcomponent_get_next_property(component, kind))
        found.push_back(property);
    return found;
}

// The libical value of a wall time in seconds (see CivilTime.h): a DATE when `isDate`, else a
// DATE-TIME without a zone of its own.
inline icaltimetype wallTimeValue(qint64 wall, bool isDate)
{
    const civil::DateTime t = civil::fromWallSeconds(wall);
    icaltimetype value = icaltime_null_time();
    value.year = t.date.year;
    value.month = t.date.month;
    value.day = t.date.day;
    value.is_date = isDate ? 1 : 0;
    if (!isDate) {
        value.hour = t.hour;
        value.minute = t.minute;
        value.second = t.second;
    }
    return value;
}

// libical sets up its time-zone table on first use without a lock that covers every reader;
// call this once before parsing on several threads (it is cheap after the first call).
void ensureInitialized();

} // namespace caldb::ical
