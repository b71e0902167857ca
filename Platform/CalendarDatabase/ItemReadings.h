#pragma once

// The readings of an item file's components that the reader (ItemFile) and the editor
// (ItemEditor) share, so that the event a user sees and the lines a save changes are the
// same: which copy of a repeated component stands, and when an alarm goes off. Private to
// the calendar database.

#include <QtGlobal>

#include <libical/ical.h>

#include <compare>
#include <limits>
#include <optional>

namespace caldb::readings {

// What tells apart several copies of one component in a file (a master, or the override of
// one occurrence): scheduling peers keep the highest SEQUENCE, then the latest DTSTAMP.
struct Revision {
    qint64 sequence = 0;
    // DTSTAMP as UTC seconds, min when absent or unreadable. The stamp is UTC by definition;
    // a stamp written without "Z" is read as UTC all the same, so that the copy that stands
    // does not depend on the zone the file is read in.
    qint64 stamp = std::numeric_limits<qint64>::min();

    friend auto operator<=>(const Revision &, const Revision &) = default;
};

// The revision of a VEVENT: SEQUENCE (0 when absent or not an integer) and DTSTAMP.
[[nodiscard]] Revision revisionOf(icalcomponent *vevent);

// Whether the copy `candidate`, found later in the file than `standing`, replaces it as the
// copy that counts: on a full tie the later copy stands.
[[nodiscard]] inline bool supersedes(const Revision &candidate, const Revision &standing)
{
    return candidate >= standing;
}

// When a VALARM goes off, as its TRIGGER says.
struct Trigger {
    enum class Anchor {
        Start, // `offset` seconds after the event's start (negative: before)
        End,   // `offset` seconds after the event's end
        Time,  // at the date-time `wall`: UTC seconds when `utc`, else a floating local time
    };

    Anchor anchor = Anchor::Start;
    qint64 offset = 0;
    qint64 wall = 0;
    bool utc = false;
};

// The trigger of `valarm`; nothing when it has none or one that names no time (a duration
// libical cannot read, a date that does not exist).
[[nodiscard]] std::optional<Trigger> triggerOf(icalcomponent *valarm);

} // namespace caldb::readings
