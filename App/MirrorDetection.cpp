#include "MirrorDetection.h"

#include "Dedup.h"
#include "Partition.h"

#include "CalendarDatabase/EventStore.h"
#include "Text/TextCompare.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace MirrorDetection {

namespace {

// Events without a UID of one calendar share a series by their normalized title.
const QString kTitleSeriesPrefix = QStringLiteral("title:");

// One event occurrence taken into the comparison.
struct Occurrence {
    int calendar = 0;   // position in the CalendarInfo list
    QString series;     // the UID, else "title:" + normalized title
    QString externalID; // empty when the event has none
    QString title;      // normalized; may be empty
};

// Per calendar position: series key -> number of its occurrences in the window.
using SeriesCounts = std::vector<QHash<QString, int>>;
// For an ordered pair of calendar positions (a, b): series key of a -> how many of its
// occurrences on a found a partner on b in the same slot.
using MatchCounts = std::map<std::pair<int, int>, QHash<QString, int>>;

struct Collected {
    std::vector<Occurrence> occurrences;
    std::vector<std::pair<Dedup::Slot, int>> slots; // (slot, occurrence number)
    SeriesCounts seriesCounts;
};

QHash<QString, int> positionTable(const QList<CalendarInfo> &calendars)
{
    QHash<QString, int> positions;
    for (int i = 0; i < int(calendars.size()); ++i)
        positions.insert(calendars[i].id, i); // a repeated identifier takes its later position
    return positions;
}

Collected collect(const QList<CalEvent> &events, const QList<CalendarInfo> &calendars)
{
    const QHash<QString, int> positions = positionTable(calendars);
    const std::vector<Dedup::Slot> slots = Dedup::slots(events);
    Collected collected;
    collected.seriesCounts.resize(size_t(calendars.size()));
    collected.occurrences.reserve(size_t(events.size()));
    collected.slots.reserve(size_t(events.size()));
    for (qsizetype i = 0; i < events.size(); ++i) {
        const CalEvent &event = events[i];
        if (event.calendars.isEmpty())
            continue;
        const auto position = positions.constFind(event.calendars.first().id);
        if (position == positions.constEnd())
            continue;
        Occurrence occurrence;
        occurrence.calendar = *position;
        occurrence.title = Dedup::normalize(event.title);
        if (event.externalID && !event.externalID->isEmpty()) {
            occurrence.externalID = *event.externalID;
            occurrence.series = occurrence.externalID;
        } else {
            occurrence.series = kTitleSeriesPrefix + occurrence.title;
        }
        ++collected.seriesCounts[size_t(occurrence.calendar)][occurrence.series];
        collected.slots.emplace_back(slots[size_t(i)], int(collected.occurrences.size()));
        collected.occurrences.push_back(std::move(occurrence));
    }
    return collected;
}

bool bySlotThenOccurrence(const std::pair<Dedup::Slot, int> &a,
                          const std::pair<Dedup::Slot, int> &b)
{
    if (a.first.allDay != b.first.allDay)
        return a.first.allDay < b.first.allDay;
    if (a.first.start != b.first.start)
        return a.first.start < b.first.start;
    if (a.first.end != b.first.end)
        return a.first.end < b.first.end;
    return a.second < b.second;
}

// key -> the distinct calendar positions of a slot's occurrences that carry it.
using CalendarsByKey = QHash<QString, std::vector<int>>;

void makeDistinct(CalendarsByKey &table)
{
    for (std::vector<int> &positions : table) {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
}

// Counts, for each occurrence of one slot, the other calendars that hold a matching
// occurrence there (same UID, or same non-empty normalized title). A calendar counts once
// per occurrence, however many of its occurrences match. Looking partners up by key keeps a
// slot of many copies (a holiday on many calendars) linear in its occurrences.
void countSlotMatches(const std::vector<Occurrence> &occurrences, const std::vector<int> &members,
                      std::vector<int> &lastCountedFor, MatchCounts &matches)
{
    CalendarsByKey byExternalID;
    CalendarsByKey byTitle;
    for (const int number : members) {
        const Occurrence &occurrence = occurrences[size_t(number)];
        if (!occurrence.externalID.isEmpty())
            byExternalID[occurrence.externalID].push_back(occurrence.calendar);
        if (!occurrence.title.isEmpty())
            byTitle[occurrence.title].push_back(occurrence.calendar);
    }
    makeDistinct(byExternalID);
    makeDistinct(byTitle);

    const auto countPartners = [&](const Occurrence &o, int number, const std::vector<int> &cals) {
        for (const int calendar : cals) {
            if (calendar == o.calendar || lastCountedFor[size_t(calendar)] == number)
                continue;
            lastCountedFor[size_t(calendar)] = number;
            ++matches[{o.calendar, calendar}][o.series];
        }
    };
    for (const int number : members) {
        const Occurrence &o = occurrences[size_t(number)];
        if (!o.externalID.isEmpty())
            countPartners(o, number, byExternalID.value(o.externalID));
        if (!o.title.isEmpty())
            countPartners(o, number, byTitle.value(o.title));
    }
}

MatchCounts countMatches(Collected &collected, int calendarCount)
{
    std::sort(collected.slots.begin(), collected.slots.end(), bySlotThenOccurrence);
    MatchCounts matches;
    std::vector<int> lastCountedFor(size_t(calendarCount), -1);
    std::vector<int> members;
    for (auto begin = collected.slots.cbegin(); begin != collected.slots.cend();) {
        const auto end = std::find_if(begin, collected.slots.cend(), [&](const auto &entry) {
            return !(entry.first == begin->first);
        });
        if (end - begin > 1) {
            members.clear();
            for (auto it = begin; it != end; ++it)
                members.push_back(it->second);
            countSlotMatches(collected.occurrences, members, lastCountedFor, matches);
        }
        begin = end;
    }
    return matches;
}

// The share of a calendar's series of which at least half the occurrences found a partner.
double share(const QHash<QString, int> &seriesCounts, const QHash<QString, int> &matched)
{
    if (seriesCounts.isEmpty())
        return 0;
    qsizetype shared = 0;
    for (auto it = seriesCounts.cbegin(); it != seriesCounts.cend(); ++it) {
        if (2 * matched.value(it.key(), 0) >= it.value())
            ++shared;
    }
    return double(shared) / double(seriesCounts.size());
}

bool passes(int a, int b, const QList<CalendarInfo> &calendars, const SeriesCounts &seriesCounts,
            const MatchCounts &matches, const Rules &rules)
{
    const QString titleA = Dedup::normalize(calendars[a].title);
    const bool sameTitle = !titleA.isEmpty() && titleA == Dedup::normalize(calendars[b].title);
    const int minSeries = sameTitle ? rules.minSeriesSameTitle : rules.minSeries;
    const double minShare = sameTitle ? rules.minShareSameTitle : rules.minShare;

    const QHash<QString, int> &seriesA = seriesCounts[size_t(a)];
    const QHash<QString, int> &seriesB = seriesCounts[size_t(b)];
    if (seriesA.size() < minSeries || seriesB.size() < minSeries)
        return false;
    const auto matchedOn = [&](int from, int to) {
        const auto table = matches.find({from, to});
        return table != matches.end() ? table->second : QHash<QString, int>();
    };
    return share(seriesA, matchedOn(a, b)) >= minShare
           && share(seriesB, matchedOn(b, a)) >= minShare;
}

// The group's first member becomes its key and wins ties between copies: a calendar the
// user can edit, then one that is not a subscription, then by title, then by identifier.
bool memberBefore(const CalendarInfo &a, const CalendarInfo &b)
{
    if (a.editable != b.editable)
        return a.editable;
    if (a.subscribed != b.subscribed)
        return !a.subscribed;
    if (a.title != b.title)
        return textcompare::localizedStandardCompare(a.title, b.title) < 0;
    return a.id < b.id;
}

QList<QStringList> orderedGroups(Partition &partition, const QList<CalendarInfo> &calendars)
{
    const int count = int(calendars.size());
    std::vector<std::vector<int>> byRoot(static_cast<size_t>(count));
    for (int position = 0; position < count; ++position)
        byRoot[size_t(partition.root(position))].push_back(position);

    QList<QStringList> groups;
    for (std::vector<int> &members : byRoot) {
        if (members.size() < 2)
            continue;
        std::stable_sort(members.begin(), members.end(),
                         [&](int i, int j) { return memberBefore(calendars[i], calendars[j]); });
        QStringList ids;
        for (const int position : members)
            ids.append(calendars[position].id);
        groups.append(ids);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const QStringList &a, const QStringList &b) {
        return a.first() < b.first();
    });
    return groups;
}

// What detection reads of an event, nothing more: no placeholder title, no colours.
CalEvent lightEvent(const caldb::Event &event)
{
    CalEvent light;
    if (!event.calendarItemExternalIdentifier().isEmpty())
        light.externalID = event.calendarItemExternalIdentifier();
    light.title = event.title();
    light.start = event.startDate();
    light.end = event.endDate().isValid() ? event.endDate() : event.startDate();
    light.isAllDay = event.isAllDay();
    const caldb::CalendarPtr &calendar = event.calendar();
    light.calendars = {
        CalendarRef{calendar ? calendar->calendarIdentifier : QString(), QString(), RGB{0, 0, 0}}};
    return light;
}

CalendarInfo calendarInfo(const caldb::Calendar &calendar)
{
    return {calendar.calendarIdentifier, calendar.title, calendar.allowsContentModifications,
            calendar.type == caldb::CalendarType::Subscription};
}

bool canRead(const caldb::EventStore &store)
{
    return store.authorizationStatus() == caldb::AuthorizationStatus::FullAccess;
}

} // namespace

std::optional<CalendarMirrors> scan(const caldb::EventStore &store, const QDateTime &now)
{
    if (!now.isValid() || !canRead(store))
        return std::nullopt;
    const QList<caldb::CalendarPtr> calendars = store.calendars();
    CalendarMirrors result;
    if (calendars.size() >= 2) {
        const QDate today = now.toLocalTime().date();
        const QList<caldb::Event> events =
            store.events(today.addDays(-kDaysBefore).startOfDay(),
                         today.addDays(kDaysAfter).startOfDay(), calendars);
        QList<CalEvent> light;
        light.reserve(events.size());
        for (const caldb::Event &event : events)
            light.append(lightEvent(event));
        QList<CalendarInfo> infos;
        infos.reserve(calendars.size());
        for (const caldb::CalendarPtr &calendar : calendars)
            infos.append(calendarInfo(*calendar));
        result = detect(light, infos, Rules{});
    }
    // Access can go, or the root vanish, while the scan reads; the database then answers with
    // no calendars or no events, which must not pass for "nothing mirrors anything".
    if (!canRead(store))
        return std::nullopt;
    return result;
}

QFuture<std::optional<CalendarMirrors>> scanInBackground(const caldb::EventStore &store,
                                                         const QDateTime &now)
{
    std::shared_ptr<caldb::EventStore> background = store.backgroundStore();
    // Free of any thread, so the worker that ends up owning it may delete it.
    background->moveToThread(nullptr);
    return QtConcurrent::run(&caldb::EventStore::backgroundThreads(),
                             [background, now] { return scan(*background, now); });
}

CalendarMirrors detect(const QList<CalEvent> &events, const QList<CalendarInfo> &calendars,
                       const Rules &rules)
{
    if (calendars.size() < 2)
        return {};
    const int calendarCount = int(calendars.size());
    Collected collected = collect(events, calendars);
    const MatchCounts matches = countMatches(collected, calendarCount);

    Partition partition(calendarCount);
    for (const auto &entry : matches) {
        const auto [a, b] = entry.first;
        if (a < b && passes(a, b, calendars, collected.seriesCounts, matches, rules))
            partition.join(a, b);
    }
    return CalendarMirrors(orderedGroups(partition, calendars));
}

} // namespace MirrorDetection
