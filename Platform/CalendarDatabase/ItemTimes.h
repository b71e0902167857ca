#pragma once

// The forms in which an item file writes a point in time (DATE, floating, UTC or TZID
// wall-clock), and the conversions between our instants and libical's wall-clock values.
// Private to the item writer.

#include "ZoneResolver.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <libical/ical.h>

#include <optional>

namespace caldb::ItemTimes {

struct TimeForm {
    enum class Kind { Date, Floating, Utc, Zoned };

    Kind kind = Kind::Floating;
    // Zoned only: the TZID parameter as written, and the zone it names by the reader's
    // rule. Without a zone (an unknown TZID) the times are local wall-clock times, as the
    // reader reads them, and are written back in the same form.
    QByteArray tzid;
    ZonePtr zone;
};

// The DATE or DATE-TIME value of a property; a null time for other values.
[[nodiscard]] icaltimetype valueOf(const icalproperty *property);

// The form a property is written in. `zones` are the file's TZIDs.
[[nodiscard]] TimeForm formOf(icalproperty *property, zones::FileZones &zones);

// The form for an event's own times: DATE when all-day, else its zone: TZID wall-clock
// when libical knows the zone (adding its VTIMEZONE to `calendar` and `zones` when the file
// lacks one, truncated to start at `from`), "Z" for UTC and for zones libical does not
// know, floating without a zone.
[[nodiscard]] TimeForm eventForm(bool allDay, const std::optional<QTimeZone> &zone,
                                 icalcomponent *calendar, zones::FileZones &zones,
                                 const QDateTime &from);

// `instant` written in `form`: the local day for DATE, the wall-clock time otherwise.
[[nodiscard]] icaltimetype valueAt(const TimeForm &form, const QDateTime &instant);

// The instant (UTC) that `value` stands for in `form`; DATE values start at local midnight.
// Invalid for a value that names no real day.
[[nodiscard]] QDateTime instantOf(const TimeForm &form, const icaltimetype &value);

// The instant a DATE or DATE-TIME property stands for; invalid for anything else.
[[nodiscard]] QDateTime instantOf(icalproperty *property, zones::FileZones &zones);

// Replaces the value of `property` with `value` in `form`, with the VALUE and TZID
// parameters that form needs.
void setValue(icalproperty *property, const TimeForm &form, icaltimetype value);

// A new property of `kind` holding `value` in `form`.
[[nodiscard]] icalproperty *newProperty(icalproperty_kind kind, const TimeForm &form,
                                        const icaltimetype &value);

// The current time, as a UTC DATE-TIME (for DTSTAMP, CREATED, LAST-MODIFIED).
[[nodiscard]] icaltimetype utcNow();

} // namespace caldb::ItemTimes
