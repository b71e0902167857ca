// The application window on the scale-25 demo database:
// - launch to the first painted window: the calendar store made over the database (its files
//   read, as at a start of the application), a window built on it and painted once with its
//   events, without a start-up index and with one;
// - switching modes: each of the six modes chosen in turn in an open window, with the paint
//   that follows; the time is per switch.

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoBenchDatabase.h"
#include "Shell/CorvaneUpdater.h"
#include "Shell/MainWindow.h"
#include "StartupIndex.h"
#include "WarmStore.h"
#include "Weather/WeatherStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using bench::demoRoot;

constexpr QSize kWindowSize(1100, 760);

// No weather and no update plug-in: the user's own, which a benchmark leaves alone.
struct Quiet {
    WeatherStore weather{std::nullopt, std::nullopt};
    QTemporaryDir noPlugins;
    CorvaneUpdater updater{noPlugins.path()};

    Quiet() { WeatherStore::setShared(&weather); }
};

Quiet &quiet()
{
    static Quiet instance;
    return instance;
}

MainWindowOptions options()
{
    MainWindowOptions result;
    // Access is there already; asking again would only read the status again.
    result.root.launchTask = false;
    result.updater = &quiet().updater;
    return result;
}

void paint(QWidget &window, QImage &target)
{
    QPainter painter(&target);
    window.render(&painter);
}

// The database a launch opens: QUILLMERE_BENCH_DB when set (a database generated elsewhere,
// which is only read), else the shared demo database.
QString launchRoot()
{
    const QString given = qEnvironmentVariable("QUILLMERE_BENCH_DB");
    return given.isEmpty() ? demoRoot() : given;
}

// Without a start-up index (range 0: each launch reads every file) or with one (range 1),
// written by another process. Later iterations start with the heap that the earlier ones
// left; `first_painted_with_events_ms` is the first, as a new process meets it (run one case
// per process for that figure).
void LaunchToFirstPaintedWindow(benchmark::State &state)
{
    const bool warm = state.range(0) != 0;
    const QString root = launchRoot();
    using bench::forgetIndex;
    forgetIndex();
    if (warm && !bench::writeIndexInChild(root)) {
        state.SkipWithError("the database tool could not write the index");
        return;
    }
    static_cast<void>(quiet());
    QTemporaryDir settingsDir;
    ScopedStandardUserDefaults defaults(settingsDir.filePath(QStringLiteral("defaults.ini")));
    ScopedMainBundle bundle{{{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}}};
    QImage target(kWindowSize, QImage::Format_ARGB32_Premultiplied);
    double loadedMs = 0;
    double firstMs = -1;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            forgetIndex();
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        // As the application starts: the store begins reading the database, and the window
        // shows at once.
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = root;
        dependencies.defaults = &defaults.defaults();
        CalendarStore store(std::move(dependencies));
        MainWindow window(store, options());
        window.resize(kWindowSize);
        window.show();
        paint(window, target);
        state.PauseTiming();
        // Until the events are there and painted.
        if (store.isLoading()) {
            QEventLoop loop;
            QObject::connect(&store, &CalendarStore::loadingChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QCoreApplication::processEvents();
        paint(window, target);
        loadedMs = double(clock.nsecsElapsed()) / 1e6;
        if (firstMs < 0)
            firstMs = loadedMs;
        window.close();
        state.ResumeTiming();
    }
    state.counters["painted_with_events_ms"] = loadedMs;
    state.counters["first_painted_with_events_ms"] = firstMs;
}
BENCHMARK(LaunchToFirstPaintedWindow)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void SwitchModes(benchmark::State &state)
{
    bench::WarmStore warm;
    static_cast<void>(quiet());
    MainWindow window(*warm.store, options());
    window.resize(kWindowSize);
    window.show();
    QCoreApplication::processEvents();
    QImage target(kWindowSize, QImage::Format_ARGB32_Premultiplied);
    paint(window, target);
    std::size_t next = 0;
    for (auto _ : state) {
        window.navigation().chooseMode(ViewModes::kAll[next]);
        next = (next + 1) % ViewModes::kAll.size();
        QCoreApplication::processEvents();
        paint(window, target);
    }
}
BENCHMARK(SwitchModes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

} // namespace
