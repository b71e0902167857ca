// Duplicate merging, the event fetch and mirror detection on the scale-25 demo database
// (about 50,000 items), once its files are parsed:
//   a month's fetch (database query, display events, merge and order) and its share without
//   the database query, the same filed by day, a full mirror scan against the query of its
//   window alone, and the merge of one slot holding many copies of a holiday.
//
// Everything here runs on the calling thread; run under `taskset -c N` to pin it to a core.

#include "CalendarDatabase/EventStore.h"
#include "Dedup.h"
#include "DemoBenchDatabase.h"
#include "EventFetcher.h"
#include "MirrorDetection.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

using bench::demoRoot;
using bench::monthStart;

// A parsed database and the options the store would fetch with (its detected mirrors).
struct Warm {
    caldb::EventStore store{demoRoot()};
    FetchOptions options;

    Warm()
    {
        options.mirrors =
            MirrorDetection::scan(store, QDateTime::currentDateTime()).value_or(CalendarMirrors());
    }
};

Warm &warm()
{
    static Warm instance;
    return instance;
}

void FetchMonthWarm(benchmark::State &state)
{
    Warm &w = warm();
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<CalEvent> events =
            EventFetcher::fetch(w.store, monthStart(0), monthStart(1), w.options);
        count = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["display_events"] = double(count);
}
BENCHMARK(FetchMonthWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The database's share of a fetch: the query over the visible calendars.
void FetchMonthDatabaseQueryOnly(benchmark::State &state)
{
    Warm &w = warm();
    const QList<caldb::CalendarPtr> calendars = w.store.calendars();
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<caldb::Event> events = w.store.events(monthStart(0), monthStart(1), calendars);
        count = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["occurrences"] = double(count);
}
BENCHMARK(FetchMonthDatabaseQueryOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fetch's own share: display events, merge and display order.
void FetchMonthDisplayMergeAndOrder(benchmark::State &state)
{
    Warm &w = warm();
    const QList<caldb::Event> events = w.store.events(monthStart(0), monthStart(1));
    for (auto _ : state) {
        QList<CalEvent> display;
        display.reserve(events.size());
        for (const caldb::Event &event : events)
            display.append(CalEvent::from(event));
        benchmark::DoNotOptimize(Dedup::merge(display, w.options.mirrors));
    }
    state.counters["occurrences"] = double(events.size());
}
BENCHMARK(FetchMonthDisplayMergeAndOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

void FetchMonthMergeAndOrderOnly(benchmark::State &state)
{
    Warm &w = warm();
    QList<CalEvent> display;
    for (const caldb::Event &event : w.store.events(monthStart(0), monthStart(1)))
        display.append(CalEvent::from(event));
    qsizetype merged = 0;
    for (auto _ : state) {
        const QList<CalEvent> events = Dedup::merge(display, w.options.mirrors);
        merged = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["occurrences"] = double(display.size());
    state.counters["display_events"] = double(merged);
}
BENCHMARK(FetchMonthMergeAndOrderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void FetchByDayMonthWarm(benchmark::State &state)
{
    Warm &w = warm();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EventFetcher::fetchByDay(w.store, monthStart(0), monthStart(1), w.options));
}
BENCHMARK(FetchByDayMonthWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void MirrorScanAllCalendars(benchmark::State &state)
{
    Warm &w = warm();
    const auto background = w.store.backgroundStore();
    const QDateTime now = QDateTime::currentDateTime();
    qsizetype groups = 0;
    for (auto _ : state) {
        const std::optional<CalendarMirrors> found = MirrorDetection::scan(*background, now);
        groups = found ? found->groups().size() : -1;
        benchmark::DoNotOptimize(found);
    }
    state.counters["groups"] = double(groups);
}
BENCHMARK(MirrorScanAllCalendars)->Unit(benchmark::kMillisecond)->UseRealTime();

// The database's share of a scan: the query of its window over every calendar.
void MirrorScanDatabaseQueryOnly(benchmark::State &state)
{
    Warm &w = warm();
    const QDate today = QDate::currentDate();
    const QDateTime from = today.addDays(-MirrorDetection::kDaysBefore).startOfDay();
    const QDateTime to = today.addDays(MirrorDetection::kDaysAfter).startOfDay();
    const QList<caldb::CalendarPtr> calendars = w.store.calendars();
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<caldb::Event> events = w.store.events(from, to, calendars);
        count = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["occurrences"] = double(count);
}
BENCHMARK(MirrorScanDatabaseQueryOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// One slot holding a holiday on `state.range(0)` calendars, mirrored in pairs, half of the
// copies with a UID: the time should grow linearly with the copies.
void MergeSlotOfManyCopies(benchmark::State &state)
{
    const auto copiesCount = int(state.range(0));
    QList<CalEvent> copies;
    QList<QStringList> groups;
    const QDateTime day = QDate(2026, 7, 4).startOfDay();
    for (int i = 0; i < copiesCount; ++i) {
        CalEvent copy;
        copy.eventIdentifier = QStringLiteral("cal/%1/holiday.ics").arg(i);
        copy.id = copy.eventIdentifier + QStringLiteral("|1783137600");
        if (i % 2 == 0)
            copy.externalID = QStringLiteral("independence-day");
        copy.title = QStringLiteral("Independence Day");
        copy.start = day;
        copy.end = day.addDays(1);
        copy.isAllDay = true;
        copy.calendars = {CalendarRef{QStringLiteral("cal/%1").arg(i), QStringLiteral("Holidays"),
                                      RGB::fallback()}};
        copies.append(copy);
        if (i % 2 == 1)
            groups.append({QStringLiteral("cal/%1").arg(i - 1), QStringLiteral("cal/%1").arg(i)});
    }
    const CalendarMirrors mirrors(groups);
    for (auto _ : state)
        benchmark::DoNotOptimize(Dedup::merge(copies, mirrors));
    state.SetComplexityN(copiesCount);
}
BENCHMARK(MergeSlotOfManyCopies)
    ->RangeMultiplier(4)
    ->Range(100, 6400)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace
