// The main of every benchmark program: the database layer's timers and threads need a
// QCoreApplication, and a cache folder of their own.

#include "CalendarDatabase/ProcessHeap.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    // The heap as the application sets it up for a user whose cache holds the index of a large
    // database, so that loads are measured as it meets them.
    caldb::ProcessHeap::startTuned(argv);
    // Start-up indexes go to a cache folder of the run's own, never the user's.
    const QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
