/*
 * Merges copies of one event into a single display event and puts the results in display order.
 * merge() converts each start and end once, gives each event a slot built from its all-day flag
 * and coarsened times, and sorts positions so that equal slots become neighbours. Within a slot,
 * mergeSlot() joins events by external identifier or normalized title, and combineAt() folds each
 * set into its preferred copy. Until the final sort is done, the work runs on positions and
 * pointers into the list, so the list must stay unchanged up to then.
 */
#include "Dedup.h"

#include "Partition.h"

#include "LocalZone.h"

#include "Text/TextCompare.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <numeric>
#include <vector>

namespace Dedup {

namespace {

constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kMsPerMinute = 60 * kMsPerSecond;

// Rounds to the nearest minute, halves away from zero, so that copies a few seconds apart can
// share a slot: 89999 ms gives 1, 90000 ms gives 2 and -30000 ms gives -1.
qint64 roundedMinutes(qint64 ms)
{
    // The marker must be caught before the division, or it would be rounded like a real time.
    if (ms == LocalZone::kInvalid)
        return 0;
    qint64 minutes = ms / kMsPerMinute; // truncated toward zero
    const qint64 rest = ms % kMsPerMinute;
    if (rest >= kMsPerMinute / 2)
        ++minutes;
    else if (rest <= -kMsPerMinute / 2)
        --minutes;
    return minutes;
}

// Whole seconds, the fraction cut off toward zero.
qint64 wholeSeconds(qint64 ms)
{
    return ms == LocalZone::kInvalid ? 0 : ms / kMsPerSecond;
}

// An event's instants, converted once.
struct Instants {
    qint64 start = 0;
    qint64 end = 0;
};

Instants instantsOf(const CalEvent &event, const LocalZone &zone)
{
    return {zone.msecs(event.start), zone.msecs(event.end)};
}

// Timed events are keyed by rounded minutes, all-day events by the local days of their first and
// last instants. All-day copies that end at midnight and at 23:59:59 just before it therefore
// share a slot.
Slot slotOf(bool allDay, const Instants &instants, LocalZone &zone)
{
    if (!allDay)
        return {false, roundedMinutes(instants.start), roundedMinutes(instants.end)};
    if (instants.start == LocalZone::kInvalid)
        return {true, 0, 0};
    // Stepping back one second keeps an end at midnight out of the day that begins there: from
    // 00:00 on the 1st to 00:00 on the 3rd, the last day is the 2nd. An end that is not after the
    // start counts as the start.
    const qint64 lastInstant =
        instants.end > instants.start ? instants.end - kMsPerSecond : instants.start;
    return {true, wholeSeconds(zone.startOfDay(instants.start)),
            wholeSeconds(zone.startOfDay(lastInstant))};
}

// The first calendar stands for the whole copy in mirror lookups and in the last tie-break.
QString firstCalendarId(const CalEvent &event)
{
    return event.calendars.isEmpty() ? QString() : event.calendars.first().id;
}

// Joins `member` with the first earlier member filed under `key`, or files it there.
void joinOrFile(QHash<QString, qsizetype> &firstByKey, const QString &key, qsizetype member,
                Partition &partition)
{
    const auto found = firstByKey.constFind(key);
    if (found != firstByKey.constEnd())
        partition.join(member, *found);
    else
        firstByKey.insert(key, member);
}

// The order in which copies are considered: the first one is shown.
struct CopyKey {
    qsizetype position = 0; // in the events given
    qsizetype rank = 0;
    QString calendarId;
};

// The display event for the copies at `positions` (at least one), and the position of the
// copy it shows.
std::pair<CalEvent, qsizetype> combineAt(const QList<CalEvent> &events,
                                         const std::vector<qsizetype> &positions,
                                         const CalendarMirrors &mirrors)
{
    // A lone copy passes through unchanged, with the count and duplicates it already carries.
    if (positions.size() == 1)
        return {events[positions.front()], positions.front()};

    std::vector<CopyKey> order;
    order.reserve(positions.size());
    for (const qsizetype position : positions) {
        const QString calendarId = firstCalendarId(events[position]);
        order.push_back({position, mirrors.rank(calendarId), calendarId});
    }
    // Richness decides first, so a declined copy with 7 points still precedes an accepted one with
    // 5. Ties go to the copy not declined, then to the lower mirror rank, then to the smaller
    // calendar identifier; full ties keep the order of `positions`. An ungrouped calendar has rank
    // 0 and so ties with the key of a group.
    std::stable_sort(order.begin(), order.end(), [&](const CopyKey &a, const CopyKey &b) {
        const CalEvent &first = events[a.position];
        const CalEvent &second = events[b.position];
        if (first.richness != second.richness)
            return first.richness > second.richness;
        if (first.isDeclined != second.isDeclined)
            return !first.isDeclined;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.calendarId < b.calendarId;
    });

    // The preferred copy is the base: its identifier, title, times, and tentative and canceled
    // flags survive as they are. The loop below only fills in or accumulates the other fields.
    CalEvent merged = events[order.front().position];
    // Holds the mirror groups already represented, so mirrored calendars add one entry between
    // them. If a and b mirror each other and c stands alone, copies in a, b and c, in that order,
    // list the calendars a and c.
    QSet<QString> representedGroups{mirrors.key(order.front().calendarId)};
    qint64 totalCopies = merged.copies;
    bool allDeclined = merged.isDeclined;
    for (auto it = order.cbegin() + 1; it != order.cend(); ++it) {
        const CalEvent &copy = events[it->position];
        if (!copy.calendars.isEmpty()) {
            const QString group = mirrors.key(it->calendarId);
            if (!representedGroups.contains(group)) {
                representedGroups.insert(group);
                merged.calendars.append(copy.calendars.first());
            }
        }
        // The first copy in preference order that has a location fills the gap; a location already
        // present is kept.
        if (!merged.location)
            merged.location = copy.location;
        // A copy may itself come from an earlier merge, so its own duplicates and count carry
        // over: copies that stand for 2 and 1 events add up to 3.
        merged.duplicateIDs.append(copy.eventIdentifier);
        merged.duplicateIDs.append(copy.duplicateIDs);
        totalCopies += copy.copies;
        allDeclined = allDeclined && copy.isDeclined;
    }
    merged.copies = totalCopies;
    // One copy that is not declined is enough to keep the merged event from showing as declined.
    merged.isDeclined = allDeclined;
    return {std::move(merged), order.front().position};
}

// A display event on its way out of merge(), with the instants its order needs: one of the
// events given (at `position`), or a merged one kept aside (`merged`).
struct Contribution {
    // `event` serves the sorting only. The final step takes the event from the list when
    // `position` is not negative, and through `merged` otherwise, so one of the two must be set.
    const CalEvent *event = nullptr;
    Instants instants;
    qsizetype position = -1;
    CalEvent *merged = nullptr;
};

// Adds one contribution per set of copies among the events at `positions` (one slot, in
// input order).
void mergeSlot(const QList<CalEvent> &events, const std::vector<Instants> &instants,
               const std::vector<qsizetype> &positions, const CalendarMirrors &mirrors,
               std::deque<CalEvent> &merged, std::vector<Contribution> &out)
{
    // The usual case, the copies of one event with one UID, is one set whatever the titles.
    const CalEvent &first = events[positions.front()];
    const bool oneExternalID =
        first.externalID && !first.externalID->isEmpty()
        && std::all_of(positions.cbegin() + 1, positions.cend(), [&](qsizetype position) {
               return events[position].externalID == first.externalID;
           });
    if (oneExternalID) {
        auto [combined, shown] = combineAt(events, positions, mirrors);
        merged.push_back(std::move(combined));
        // The merged event keeps the times of the copy shown, so that copy's instants can be
        // reused for sorting.
        out.push_back({&merged.back(), instants[size_t(shown)], -1, &merged.back()});
        return;
    }

    const auto count = qsizetype(positions.size());
    // Members are indexes into `positions`, not into the list. Joins chain: if A and B share an
    // external identifier, and B and C a title, all three end up in one set.
    Partition partition(count);
    QHash<QString, qsizetype> firstByExternalID;
    QHash<QString, qsizetype> firstByTitle;
    firstByExternalID.reserve(count);
    firstByTitle.reserve(count);
    for (qsizetype k = 0; k < count; ++k) {
        const CalEvent &event = events[positions[size_t(k)]];
        if (event.externalID && !event.externalID->isEmpty())
            joinOrFile(firstByExternalID, *event.externalID, k, partition);
        // A title with nothing left after normalizing, such as "!!!", is not filed; otherwise
        // unrelated events with such titles would merge.
        const QString title = normalize(event.title);
        if (!title.isEmpty())
            joinOrFile(firstByTitle, title, k, partition);
    }

    // The sets in order of their first member, members in slot order.
    std::vector<qsizetype> setOfRoot(size_t(count), -1);
    std::vector<std::vector<qsizetype>> sets;
    for (qsizetype k = 0; k < count; ++k) {
        // Holds the set number for this root, or -1 until its first member turns up. If members 0
        // and 2 share a root and 1 is alone, the sets hold members 0 and 2, then 1.
        qsizetype &set = setOfRoot[size_t(partition.root(k))];
        if (set < 0) {
            set = qsizetype(sets.size());
            sets.emplace_back();
        }
        sets[size_t(set)].push_back(positions[size_t(k)]);
    }
    for (const std::vector<qsizetype> &set : sets) {
        if (set.size() == 1) {
            // A lone event is only pointed at, which spares a copy.
            out.push_back({&events[set.front()], instants[size_t(set.front())], set.front()});
            continue;
        }
        auto [combined, shown] = combineAt(events, set, mirrors);
        merged.push_back(std::move(combined));
        out.push_back({&merged.back(), instants[size_t(shown)], -1, &merged.back()});
    }
}

struct SlottedPosition {
    Slot slot;
    qsizetype position = 0;
};

// merge() needs equal slots side by side. std::sort is not stable, so the position as last key is
// what keeps input order within a slot.
bool bySlotThenPosition(const SlottedPosition &a, const SlottedPosition &b)
{
    if (a.slot.allDay != b.slot.allDay)
        return a.slot.allDay < b.slot.allDay;
    if (a.slot.start != b.slot.start)
        return a.slot.start < b.slot.start;
    if (a.slot.end != b.slot.end)
        return a.slot.end < b.slot.end;
    return a.position < b.position;
}

// Display order once all-day flags, starts and ends are equal.
bool titleThenIdBefore(const CalEvent &a, const CalEvent &b)
{
    if (a.title != b.title)
        return textcompare::localizedStandardCompare(a.title, b.title) < 0;
    return a.id < b.id;
}

// All-day events come first, then earlier starts; for equal starts the later end wins, so a longer
// event precedes a shorter one. This must stay in step with inDisplayOrder(), which applies the
// same order to the date values themselves.
bool keyedBefore(const CalEvent &a, const Instants &ai, const CalEvent &b, const Instants &bi)
{
    if (a.isAllDay != b.isAllDay)
        return a.isAllDay;
    if (ai.start != bi.start)
        return ai.start < bi.start;
    if (ai.end != bi.end)
        return ai.end > bi.end;
    return titleThenIdBefore(a, b);
}

} // namespace

size_t qHash(const Slot &slot, size_t seed) noexcept
{
    return qHashMulti(seed, slot.allDay, slot.start, slot.end);
}

// Builds the key by which titles are matched: "Team Sync!" and "team-sync" both give "teamsync". A
// title with one non-ASCII dash takes the slower path yet is compared with keys from the fast one,
// so both must produce the same form.
QString normalize(QStringView title)
{
    // Most titles are plain ASCII: lower-case letters and digits are all that remain.
    const bool ascii =
        std::all_of(title.begin(), title.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Sized for the longest possible outcome; truncate() cuts off the tail that was never
        // written.
        QString result(title.size(), Qt::Uninitialized);
        QChar *out = result.data();
        for (const QChar c : title) {
            const char16_t unit = c.unicode();
            if (unit >= u'A' && unit <= u'Z')
                *out++ = QChar(char16_t(unit + (u'a' - u'A')));
            else if ((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9'))
                *out++ = c;
        }
        result.truncate(out - result.constData());
        return result;
    }

    const QString folded = textcompare::fold(title);
    QString result;
    result.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar unit = folded[i];
        // A surrogate pair is tested as one code point and kept or dropped whole, and the extra
        // increment steps over its low half. An unpaired surrogate falls through to the test for
        // single units.
        if (unit.isHighSurrogate() && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            const QChar low = folded[i + 1];
            if (textcompare::isLetterMarkOrNumber(QChar::surrogateToUcs4(unit, low))) {
                result.append(unit);
                result.append(low);
            }
            ++i;
        } else if (textcompare::isLetterMarkOrNumber(unit.unicode())) {
            result.append(unit);
        }
    }
    return result;
}

Slot slot(const CalEvent &event)
{
    LocalZone zone;
    return slotOf(event.isAllDay, instantsOf(event, zone), zone);
}

// Entry i is the slot of event i.
std::vector<Slot> slots(const QList<CalEvent> &events)
{
    LocalZone zone;
    std::vector<Slot> result;
    result.reserve(size_t(events.size()));
    for (const CalEvent &event : events)
        result.push_back(slotOf(event.isAllDay, instantsOf(event, zone), zone));
    return result;
}

// Events in different slots are never merged, even under one external identifier, which keeps
// occurrences of a series at different times apart.
QList<CalEvent> merge(QList<CalEvent> list, const CalendarMirrors &mirrors)
{
    if (list.size() < 2)
        return list;
    // Read-only access until the end, so a list shared with the caller is not copied early.
    const QList<CalEvent> &events = std::as_const(list);

    LocalZone zone;
    std::vector<Instants> instants;
    instants.reserve(size_t(events.size()));
    // Sorting positions by slot gathers each slot's events in input order without a hash
    // bucket per slot.
    std::vector<SlottedPosition> slotted;
    slotted.reserve(size_t(events.size()));
    for (qsizetype i = 0; i < events.size(); ++i) {
        // Indexed by list position from here on; only `slotted` is reordered.
        instants.push_back(instantsOf(events[i], zone));
        slotted.push_back({slotOf(events[i].isAllDay, instants.back(), zone), i});
    }
    std::sort(slotted.begin(), slotted.end(), bySlotThenPosition);

    // Contributions hold pointers to these elements, which a growing vector could leave dangling.
    std::deque<CalEvent> merged; // stays in place as it grows
    std::vector<Contribution> contributions;
    contributions.reserve(size_t(events.size()));
    std::vector<qsizetype> positions;
    for (auto begin = slotted.cbegin(); begin != slotted.cend();) {
        const auto end = std::find_if(begin, slotted.cend(), [&](const SlottedPosition &s) {
            return !(s.slot == begin->slot);
        });
        if (end - begin == 1) {
            contributions.push_back(
                {&events[begin->position], instants[size_t(begin->position)], begin->position});
        } else {
            positions.clear();
            for (auto it = begin; it != end; ++it)
                positions.push_back(it->position);
            mergeSlot(events, instants, positions, mirrors, merged, contributions);
        }
        begin = end;
    }

    // This has to finish before any event is moved out, because the comparison still reads titles
    // and identifiers through `event`.
    std::stable_sort(contributions.begin(), contributions.end(),
                     [](const Contribution &a, const Contribution &b) {
                         return keyedBefore(*a.event, a.instants, *b.event, b.instants);
                     });
    // Events pass through by moving when the caller handed the list over; a list the caller
    // still shares is copied here, once.
    CalEvent *own = list.data();
    QList<CalEvent> result;
    result.reserve(qsizetype(contributions.size()));
    // data() may have given the list new storage, so the `event` pointers are no longer used here.
    // Each position appears in at most one contribution, so no event is moved twice.
    for (const Contribution &contribution : contributions) {
        if (contribution.position >= 0)
            result.append(std::move(own[contribution.position]));
        else
            result.append(std::move(*contribution.merged));
    }
    return result;
}

// Treats all the copies as one set without comparing slots, identifiers or titles; choosing them
// is up to the caller. An empty list gives a default event, whose calendar list is empty.
CalEvent combine(const QList<CalEvent> &copies, const CalendarMirrors &mirrors)
{
    if (copies.isEmpty())
        return {};
    std::vector<qsizetype> positions(size_t(copies.size()));
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    return combineAt(copies, positions, mirrors).first;
}

// Compares two events without converted instants, in the order keyedBefore() uses.
bool inDisplayOrder(const CalEvent &a, const CalEvent &b)
{
    if (a.isAllDay != b.isAllDay)
        return a.isAllDay;
    if (a.start != b.start)
        return a.start < b.start;
    if (a.end != b.end)
        return a.end > b.end;
    return titleThenIdBefore(a, b);
}

// Sorts small keys and then moves each event once, instead of shifting whole events during the
// sort.
void sortInDisplayOrder(QList<CalEvent> &events)
{
    const LocalZone zone;
    std::vector<std::pair<Instants, qsizetype>> keys;
    keys.reserve(size_t(events.size()));
    for (qsizetype i = 0; i < events.size(); ++i)
        keys.push_back({instantsOf(std::as_const(events)[i], zone), i});
    const auto before = [&](const std::pair<Instants, qsizetype> &a,
                            const std::pair<Instants, qsizetype> &b) {
        return keyedBefore(std::as_const(events)[a.second], a.first,
                           std::as_const(events)[b.second], b.first);
    };
    // Leaving early for a sorted list also spares the copy that data() would make of a shared one.
    if (std::is_sorted(keys.cbegin(), keys.cend(), before))
        return;
    std::stable_sort(keys.begin(), keys.end(), before);
    // Moving out needs the list's own copy of the events (it may share them).
    CalEvent *own = events.data();
    QList<CalEvent> sorted;
    sorted.reserve(events.size());
    for (const auto &key : keys)
        sorted.append(std::move(own[key.second]));
    events = std::move(sorted);
}

} // namespace Dedup
