#pragma once

// Duplicate merging. One event often reaches the user through several calendars, once per
// calendar that carries it. Copies are looked for only among events of the same time slot:
// two display events of one slot with an equal non-empty external identifier (UID) or an
// equal non-empty normalized title are copies of one event, whatever calendars they lie on.
// Mirror groups only decide which copy is shown and which calendars the merged event lists
// (the members of one group count as one calendar).
//
// Days are Gregorian days in the process's local time zone. All functions are pure and may
// run on any thread.

#include "CalEvent.h"
#include "CalendarMirrors.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <vector>

namespace Dedup {

// The time bucket in which copies of one event are looked for.
struct Slot {
    bool allDay = false;
    // All-day: the local start of the first day, in whole seconds since 1970 (UTC).
    // Timed: the start in minutes since 1970, rounded to the nearest minute (halves away from
    // zero), so copies whose producers disagree by a few seconds still meet.
    qint64 start = 0;
    // All-day: the local start of the day of the last instant (one second before the end),
    // in whole seconds. Timed: the end in rounded minutes.
    qint64 end = 0;

    friend bool operator==(const Slot &, const Slot &) = default;
};

[[nodiscard]] size_t qHash(const Slot &slot, size_t seed = 0) noexcept;

// The form in which titles are matched: case, accents and width folded away, then only
// letters, marks and numbers kept ("Team Sync!" and "team sync" both give "teamsync"). A
// title without letters or digits (only emoji, only punctuation) gives "".
[[nodiscard]] QString normalize(QStringView title);

// The event's slot. An all-day event from Monday 00:00 to Wednesday 00:00 spans the starts
// of Monday and Tuesday; an all-day and a timed event never share a slot.
[[nodiscard]] Slot slot(const CalEvent &event);
// The slots of many events, in their order; cheaper than slot() one by one, since the local
// zone is looked up once.
[[nodiscard]] std::vector<Slot> slots(const QList<CalEvent> &events);

// One display event per set of copies, in display order. Copies are joined transitively (A
// and B share a UID, B and C a title: one event). A list of fewer than two events comes back
// as it is, not re-sorted. Every event is expected to carry at least one calendar. Linear in
// the events, apart from sorting; a slot holding many copies costs two hash look-ups per
// copy.
// Hand the list over (std::move) when it is not needed afterwards: its events are then
// moved rather than copied.
[[nodiscard]] QList<CalEvent> merge(QList<CalEvent> events, const CalendarMirrors &mirrors);

// The one display event that stands for a set of copies: the copy to show is the richest,
// then one not declined, then the one whose calendar ranks first in its mirror group, then
// the lowest calendar identifier. It keeps that copy's fields and gains the calendar of each
// further mirror group (or lone calendar) among the copies, the first location any copy has
// when it has none, every other copy's identifiers in duplicateIDs and the sum of copies.
// It is declined only when every copy is. A set of one comes back unchanged; an empty set
// gives a default CalEvent.
[[nodiscard]] CalEvent combine(const QList<CalEvent> &copies, const CalendarMirrors &mirrors);

// Display order: all-day events first, then earlier starts, then later ends (longer events
// first), then titles in the user's standard order (numbers by value, case ignored), then
// the lower id in plain order.
[[nodiscard]] bool inDisplayOrder(const CalEvent &a, const CalEvent &b);
// Sorts stably in display order. Prefer it to sorting with inDisplayOrder(): it converts
// each event's instants once rather than at every comparison.
void sortInDisplayOrder(QList<CalEvent> &events);

} // namespace Dedup

template <> struct std::hash<Dedup::Slot> {
    size_t operator()(const Dedup::Slot &slot) const noexcept { return Dedup::qHash(slot); }
};
