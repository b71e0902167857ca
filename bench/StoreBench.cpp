// The calendar store on the scale-25 demo database (about 50,000 items). Once its files are
// parsed: a day of a month already cached (a map look-up), the first day asked of a month (the
// month's fetch, filed by day), and the account sections of the settings form; the store runs
// with the mirror groups a scan finds, as it would in the application. Everything there runs on
// the calling thread; run under `taskset -c N` to pin it to a core.
//
// And the launch: from creating the store to its answer for today, while the files are parsed
// on every core, with the longest time the main thread could not turn its event loop; and a
// sync tool touching 500 files while the views show three months, with the longest time the
// main thread could not turn its event loop until the views have read the months again.

#include "Bundle/Bundle.h"
#include "BurstFiles.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoBenchDatabase.h"
#include "MirrorDetection.h"
#include "ProcessMemory.h"
#include "SharedSettings.h"
#include "ThreadClock.h"
#include "WarmStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

using bench::demoRoot;
using bench::monthStart;

using Warm = bench::WarmStore;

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

// How long the main thread went without turning its event loop: a 1 ms timer notes the
// gaps between its ticks, and the work done between two ticks counts as one gap. A gap is
// also taken in the thread's own processor time, which tells its own work from the wait for
// a core while every core parses.
class StallMeter {
public:
    StallMeter()
    {
        m_clock.start();
        m_lastBusyNs = bench::threadCpuNs();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { mark(); });
        m_timer.start();
    }

    void mark()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
        const qint64 busy = bench::threadCpuNs();
        m_longestBusyNs = std::max(m_longestBusyNs, busy - m_lastBusyNs);
        m_lastBusyNs = busy;
    }

    [[nodiscard]] double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    [[nodiscard]] double longestMs() const { return double(m_longestNs) / 1e6; }
    [[nodiscard]] double longestBusyMs() const { return double(m_longestBusyNs) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_lastBusyNs = 0;
    qint64 m_longestBusyNs = 0;
};

// Launch to a store that answers today's events: the store is made (which starts the parse on
// a worker and a mirror scan after it), and today's events are asked for as soon as it tells
// that the database is read. Each iteration parses every file anew (a new store has a cache
// of its own); the files themselves are in the page cache after the first.
void LaunchToTodaysEvents(benchmark::State &state)
{
    const QString root = demoRoot();
    const QDateTime today = QDateTime::currentDateTime();
    double longestStallMs = 0;
    double longestBusyMs = 0;
    double readyMs = 0;
    double constructorMs = 0;
    double answerMs = 0;
    qsizetype todaysEvents = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir settingsDir;
        ScopedStandardUserDefaults defaults(settingsDir.filePath(QStringLiteral("defaults.ini")));
        ScopedMainBundle bundle({{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}});
        // As at every launch but the first: the widgets' copy of the settings is up to date.
        SharedSettings::save(SharedSettings{});
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = root;
        dependencies.defaults = &defaults.defaults();
        state.ResumeTiming();

        StallMeter meter;
        const auto store = std::make_unique<CalendarStore>(std::move(dependencies));
        constructorMs = std::max(constructorMs, meter.elapsedMs());
        QEventLoop loop;
        const auto answer = [&] {
            if (store->isLoading())
                return;
            const double before = meter.elapsedMs();
            todaysEvents = store->events(today).size();
            answerMs = std::max(answerMs, meter.elapsedMs() - before);
            meter.mark();
            readyMs += meter.elapsedMs();
            loop.quit();
        };
        QObject::connect(store.get(), &CalendarStore::loadingChanged, &loop, answer);
        if (store->isLoading())
            loop.exec();
        else
            answer();
        longestStallMs = std::max(longestStallMs, meter.longestMs());
        longestBusyMs = std::max(longestBusyMs, meter.longestBusyMs());

        // The mirror scan that follows the load is left to end outside the timing, so that
        // the next launch has the cores to itself.
        state.PauseTiming();
        bench::waitForMirrorScan(*store);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["longest_busy_ms"] = longestBusyMs;
    state.counters["constructor_ms"] = constructorMs;
    state.counters["answer_ms"] = answerMs;
    state.counters["ready_ms"] = readyMs / double(state.iterations());
    state.counters["todays_events"] = double(todaysEvents);
}
BENCHMARK(LaunchToTodaysEvents)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A sync tool touches 500 files (their times change, so each is read again) while the views
// show the months around today. Measured from the touch until the views have read their three
// months again after the store's invalidation: the longest time the main thread did not turn
// its event loop, and when the change showed; and the process's resident memory per item file
// after the bursts, and how much it grew over them (ten bursts, each an iteration).
void BurstOfTouchedFiles(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    const QStringList files = bench::spreadItemFiles(demoRoot(), 500);
    const auto readViews = [&] { (void)store.days(monthStart(-1), monthStart(2)); };
    readViews();
    double longestStallMs = 0;
    double longestBusyMs = 0;
    double shownMs = 0;
    const quint64 syncsBefore = store.ek().backgroundSyncs();
    const double residentBefore = bench::residentMegabytes();
    double residentMost = residentBefore;
    for (auto _ : state) {
        state.PauseTiming();
        // The mirror scan of the last burst ends first, so that this one has the cores.
        bench::waitForMirrorScan(store);
        state.ResumeTiming();
        for (const QString &file : files)
            ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), nullptr, 0);
        StallMeter meter;
        QEventLoop loop;
        const QMetaObject::Connection shown =
            QObject::connect(&store, &CalendarStore::revisionChanged, &loop, [&] {
                readViews();
                meter.mark();
                shownMs += meter.elapsedMs();
                loop.quit();
            });
        loop.exec();
        QObject::disconnect(shown);
        longestStallMs = std::max(longestStallMs, meter.longestMs());
        longestBusyMs = std::max(longestBusyMs, meter.longestBusyMs());
        residentMost = std::max(residentMost, bench::residentMegabytes());
    }
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["longest_busy_ms"] = longestBusyMs;
    state.counters["resident_growth_mb"] = residentMost - residentBefore;
    state.counters["resident_kb_per_item"] =
        bench::residentMegabytes() * 1024.0 / std::max(1, store.ek().statistics().items);
    state.counters["shown_ms"] = shownMs / double(state.iterations());
    state.counters["files"] = double(files.size());
    state.counters["syncs"] = benchmark::Counter(double(store.ek().backgroundSyncs() - syncsBefore),
                                                 benchmark::Counter::kAvgIterations);
}
BENCHMARK(BurstOfTouchedFiles)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
