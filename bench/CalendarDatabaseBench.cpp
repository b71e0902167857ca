// The calendar database on a demo database of about 50,000 items:
//   first load (parsing every file) against libical alone parsing the same files on all cores,
//   a month's window query once the files are parsed, a year's occurrences, a week of a daily
//   series that began twenty years ago against one that began last month, the resident
//   memory of the parsed database, and the sync after one file changed; and from launch to
//   loaded (and to the first month's events) with the start-up index against without it.

#include "CalendarDatabase/DatabaseIndex.h"
#include "CalendarDatabase/EventStore.h"
#include "DemoBenchDatabase.h"
#include "ProcessMemory.h"
#include "StartupIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace {

using bench::demoRoot;
using bench::monthStart;

QStringList itemFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

using bench::forgetIndex;

void LibicalAloneParsesEveryFile(benchmark::State &state)
{
    const QStringList files = itemFiles(demoRoot());
    for (auto _ : state) {
        const auto parse = [](const QString &path) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return 0;
            icalcomponent *component = icalparser_parse_string(file.readAll().constData());
            const int ok = component ? 1 : 0;
            if (component)
                icalcomponent_free(component);
            return ok;
        };
        const QList<int> parsed = QtConcurrent::blockingMapped<QList<int>>(files, parse);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}
BENCHMARK(LibicalAloneParsesEveryFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void FirstLoadAndMonthQuery(benchmark::State &state)
{
    const QString root = demoRoot();
    qsizetype items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forgetIndex();
        state.ResumeTiming();
        auto store = std::make_unique<caldb::EventStore>(root);
        const QList<caldb::Event> events = store->events(monthStart(0), monthStart(1));
        items = store->statistics().items;
        benchmark::DoNotOptimize(events);
        // Freeing the parsed database is not part of loading it.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(FirstLoadAndMonthQuery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void MonthQueryWarm(benchmark::State &state)
{
    forgetIndex();
    caldb::EventStore store(demoRoot());
    const double before = bench::residentMegabytes();
    (void)store.events(monthStart(0), monthStart(1));
    state.counters["rss_mb_after_load"] = bench::residentMegabytes();
    state.counters["rss_mb_parsed_data"] = bench::residentMegabytes() - before;
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<caldb::Event> events = store.events(monthStart(0), monthStart(1));
        count = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = double(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(MonthQueryWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void YearOfOccurrences(benchmark::State &state)
{
    forgetIndex();
    caldb::EventStore store(demoRoot());
    (void)store.events(monthStart(0), monthStart(1));
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<caldb::Event> events = store.events(monthStart(-6), monthStart(6));
        count = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["occurrences"] = double(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(YearOfOccurrences)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sync a watching store runs after one file of a calendar changed: that folder is listed
// and stat'ed again, the file parsed again, and the snapshot's indexes rebuilt.
void SyncAfterOneFileChanged(benchmark::State &state)
{
    forgetIndex();
    caldb::EventStore store(demoRoot());
    (void)store.events(monthStart(0), monthStart(1));
    const QStringList files = itemFiles(demoRoot());
    if (files.isEmpty())
        return state.SkipWithError("no item files");
    const QByteArray path = QFile::encodeName(files.first());
    for (auto _ : state) {
        state.PauseTiming();
        // A new modification time (the contents stay as they are) and the watcher's report.
        if (::utimensat(AT_FDCWD, path.constData(), nullptr, 0) != 0)
            return state.SkipWithError("cannot touch the item file");
        store.refreshSourcesIfNecessary();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.statistics());
    }
}
BENCHMARK(SyncAfterOneFileChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The database a launch opens: QUILLMERE_BENCH_DB when set (a database generated elsewhere,
// which is only read), else the shared demo database.
QString launchRoot()
{
    const QString given = qEnvironmentVariable("QUILLMERE_BENCH_DB");
    return given.isEmpty() ? demoRoot() : given;
}

// The first month a launch shows: QUILLMERE_BENCH_MONTH (YYYY-MM) when set, else this one.
std::pair<QDateTime, QDateTime> launchMonth()
{
    const QDate given = QDate::fromString(qEnvironmentVariable("QUILLMERE_BENCH_MONTH") + "-01",
                                          QStringLiteral("yyyy-MM-dd"));
    if (!given.isValid())
        return {monthStart(0), monthStart(1)};
    const QDateTime start(given, QTime(0, 0));
    return {start, start.addMonths(1)};
}

// From launch to a loaded database (its statistics, which the first window shows) or to the
// first month's events: without a start-up index (range 0) or with one for every file
// (range 1), written by another process. Later iterations start with the heap that the
// earlier ones left; `first_ms` is the first, as a new process meets it (run one case per
// process for that figure).
void LaunchToLoaded(benchmark::State &state)
{
    const bool warm = state.range(0) != 0;
    const bool toMonth = state.range(1) != 0;
    const QString root = launchRoot();
    const auto [monthFrom, monthTo] = launchMonth();
    forgetIndex();
    if (warm && !bench::writeIndexInChild(root)) {
        state.SkipWithError("the database tool could not write the index");
        return;
    }
    qsizetype items = 0;
    double firstMs = -1;
    for (auto _ : state) {
        state.PauseTiming();
        if (!warm)
            forgetIndex();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        auto store = std::make_unique<caldb::EventStore>(root);
        items = store->statistics().items;
        if (toMonth)
            benchmark::DoNotOptimize(store->events(monthFrom, monthTo));
        if (firstMs < 0)
            firstMs = double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        store.reset(); // waits for the index being written
        state.ResumeTiming();
    }
    state.counters["items"] = double(items);
    state.counters["first_ms"] = firstMs;
}
BENCHMARK(LaunchToLoaded)
    ->ArgNames({"warm", "month"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// A week of a daily series that began `state.range(0)` days ago.
void WeekOfDailySeries(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("local/calendar"));
    QDir().mkpath(folder);
    const QDate first = QDate::currentDate().addDays(-state.range(0));
    QFile file(folder + QStringLiteral("/daily.ics"));
    if (!file.open(QIODevice::WriteOnly))
        return state.SkipWithError("cannot write the series");
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere Bench//EN\r\n"
               "BEGIN:VEVENT\r\nUID:daily\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:"
               + first.toString(QStringLiteral("yyyyMMdd")).toLatin1()
               + "T090000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Daily\r\n"
                 "END:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();

    caldb::EventStore store(dir.path());
    const QDateTime from(QDate::currentDate(), QTime(0, 0));
    const QDateTime to = from.addDays(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.events(from, to));
}
BENCHMARK(WeekOfDailySeries)->Arg(30)->Arg(20 * 365)->Unit(benchmark::kMicrosecond);

} // namespace
