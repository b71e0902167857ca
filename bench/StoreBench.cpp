// The calendar store's day cache on the scale-25 demo database (about 50,000 items), once its
// files are parsed: a day of a month already cached (a map look-up), the first day asked of a
// month (the month's fetch, filed by day), and the account sections of the settings form. The store
// runs with the mirror groups a scan finds, as it would in the application.
//
// Everything here runs on the calling thread; run under `taskset -c N` to pin it to a core.

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoBenchDatabase.h"
#include "MirrorDetection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using bench::demoRoot;
using bench::monthStart;

// A store with private settings, so the benchmark leaves the user's defaults and keychain
// alone, and with the demo database's mirror groups.
struct Warm {
    QTemporaryDir settingsDir;
    ScopedStandardUserDefaults defaults{settingsDir.filePath(QStringLiteral("defaults.ini"))};
    ScopedMainBundle bundle{{{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}}};
    std::unique_ptr<CalendarStore> store;

    Warm()
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = demoRoot();
        dependencies.defaults = &defaults.defaults();
        dependencies.startInitialScan = false;
        store = std::make_unique<CalendarStore>(std::move(dependencies));
        store->setMirrors(MirrorDetection::scan(store->ek(), QDateTime::currentDateTime())
                              .value_or(CalendarMirrors()));
    }
};

Warm &warm()
{
    static Warm instance;
    return instance;
}

// The settings form's account sections, once each account's Google judgement is cached.
void AccountGroupsWithGoogleJudgementCached(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    (void)store.accountGroups();
    qsizetype groups = 0;
    for (auto _ : state) {
        const QList<AccountGroup> list = store.accountGroups();
        groups = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["groups"] = double(groups);
}
BENCHMARK(AccountGroupsWithGoogleJudgementCached)->Unit(benchmark::kMicrosecond);

// One events(on:) per iteration, walking the days of a cached month at midday.
void EventsOfCachedDay(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    const QDateTime first = monthStart(0).addSecs(12 * 3600);
    (void)store.events(first);
    const int daysInMonth = first.date().daysInMonth();
    QList<QDateTime> instants;
    for (int day = 0; day < daysInMonth; ++day)
        instants.append(first.addDays(day));
    qsizetype index = 0;
    qsizetype events = 0;
    for (auto _ : state) {
        const QList<CalEvent> list = store.events(instants[index]);
        events += list.size();
        benchmark::DoNotOptimize(list);
        index = (index + 1) % instants.size();
    }
    state.counters["events_per_day"] =
        benchmark::Counter(double(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(EventsOfCachedDay)->Unit(benchmark::kMicrosecond);

// The first events(on:) of a month: the cache is emptied before each, outside the timing.
void EventsFirstDayOfMonth(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    const QDateTime day = monthStart(0).addDays(14).addSecs(12 * 3600);
    for (auto _ : state) {
        state.PauseTiming();
        store.invalidate();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.events(day));
    }
}
BENCHMARK(EventsFirstDayOfMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
