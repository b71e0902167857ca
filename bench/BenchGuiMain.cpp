// The main of benchmark programs that make widgets: as BenchMain.cpp, with a QApplication
// on the offscreen platform unless another is asked for.

#include "CalendarDatabase/ProcessHeap.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    // The heap as the application sets it up for a user whose cache holds the index of a large
    // database, so that loads are measured as it meets them.
    caldb::ProcessHeap::startTuned(argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Start-up indexes go to a cache folder of the run's own, never the user's.
    const QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
