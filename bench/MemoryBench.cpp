// The resident memory of the calendar store, per item file: once the store has read its files
// (cold, without a start-up index, or warm, with one) and the views have read three months, and
// after each of ten bursts in which a sync tool touches 500 files. Each reading is also taken
// after handing the allocator's free memory back to the system (malloc_trim), which tells the
// memory still held from the memory merely not returned yet.
//
// The database is the shared scale-25 demo database, or the one QUILLMERE_BENCH_ROOT names (a
// copy of one's own: the bursts change its files' times), with QUILLMERE_BENCH_BURSTS bursts
// when given. Run one case per process, since a process never shrinks back to where it began:
//   memory_bench --benchmark_filter='ResidentMemory/warm:1'
// The warm case finds its index on disk as a later launch does: a child process (the database
// tool listing a month) loads the database and writes the index before the measured load.

#include "BurstFiles.h"
#include "CalendarDatabase/EventStore.h"
#include "CalendarStore.h"
#include "DemoBenchDatabase.h"
#include "MirrorDetection.h"
#include "ProcessMemory.h"
#include "StartupIndex.h"
#include "WarmStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace {

using bench::monthStart;

constexpr int kFilesPerBurst = 500;

// Ten bursts, or as many as QUILLMERE_BENCH_BURSTS says (0 to look at the load alone).
int burstCount()
{
    bool given = false;
    const int count = qEnvironmentVariableIntValue("QUILLMERE_BENCH_BURSTS", &given);
    return given ? count : 10;
}

QString databaseRoot()
{
    const QString own = qEnvironmentVariable("QUILLMERE_BENCH_ROOT");
    return own.isEmpty() ? bench::demoRoot() : QDir(own).absolutePath();
}

// The heap's bytes in use (not the free room it keeps), in MiB.
double mallocInUseMb()
{
    const struct mallinfo2 heap = ::mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / 1048576.0;
}

// Resident KiB per item, as held and after freed memory went back to the system.
struct Reading {
    double held = 0;
    double trimmed = 0;
    double trimMs = 0; // how long handing the memory back took
};

Reading readPerItem(double items)
{
    Reading reading;
    reading.held = double(bench::residentKiB()) / items;
    QElapsedTimer clock;
    clock.start();
    ::malloc_trim(0);
    reading.trimMs = double(clock.nsecsElapsed()) / 1e6;
    reading.trimmed = double(bench::residentKiB()) / items;
    return reading;
}

void ResidentMemory(benchmark::State &state)
{
    const bool warm = state.range(0) != 0;
    const QString root = databaseRoot();
    bench::forgetIndex();
    if (warm && !bench::writeIndexInChild(root)) {
        state.SkipWithError("the database tool could not write the index");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir settingsDir;
        ScopedStandardUserDefaults defaults(settingsDir.filePath(QStringLiteral("defaults.ini")));
        ScopedMainBundle bundle({{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}});
        const auto store = bench::loadedStore(root, defaults.defaults());
        store->setMirrors(MirrorDetection::scan(store->ek(), QDateTime::currentDateTime())
                              .value_or(CalendarMirrors()));
        const auto readViews = [&] { (void)store->days(monthStart(-1), monthStart(2)); };
        readViews();
        const double items = std::max(1, store->ek().statistics().items);
        state.counters["items"] = items;
        const Reading loaded = readPerItem(items);
        state.counters["kb_per_item_loaded"] = loaded.held;
        state.counters["malloc_in_use_mb_loaded"] = mallocInUseMb();
        state.counters["kb_per_item_loaded_trimmed"] = loaded.trimmed;

        Reading last = loaded;
        double longestTrimMs = loaded.trimMs;
        for (int burst = 1; burst <= burstCount(); ++burst) {
            for (const QString &file : bench::spreadItemFiles(root, kFilesPerBurst, burst))
                ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), nullptr, 0);
            QEventLoop loop;
            const QMetaObject::Connection shown =
                QObject::connect(store.get(), &CalendarStore::revisionChanged, &loop, [&] {
                    readViews();
                    loop.quit();
                });
            loop.exec();
            QObject::disconnect(shown);
            bench::waitForMirrorScan(*store);
            last = readPerItem(items);
            longestTrimMs = std::max(longestTrimMs, last.trimMs);
            const std::string name = "kb_per_item_burst" + std::to_string(burst);
            state.counters[name] = last.held;
            state.counters[name + "_trimmed"] = last.trimmed;
        }
        state.counters["longest_trim_ms"] = longestTrimMs;
        state.counters["malloc_in_use_mb_last"] = mallocInUseMb();
        state.counters["growth_mb_over_bursts"] = (last.held - loaded.held) * items / 1024;
        state.counters["growth_mb_over_bursts_trimmed"] =
            (last.trimmed - loaded.trimmed) * items / 1024;
    }
}
BENCHMARK(ResidentMemory)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
