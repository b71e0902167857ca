// The agenda on the scale-25 demo database, once the store has read its files (and found
// its mirror groups, as in the application):
// - opening the agenda on today and its first paint, with the store's day cache emptied
//   first, so every month of the window is fetched on the main thread;
// - scrolling through a year, a frame being one scroll step and the paint of the viewport
//   (the window grows as its end comes into view); reports the longest frame and the growth
//   of the process's resident memory after the first pass, over a second pass through the
//   same days (the store's month cache is then full: growth beyond it would be the view's).

#include "AgendaView.h"
#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoBenchDatabase.h"
#include "MirrorDetection.h"
#include "ProcessMemory.h"
#include "WarmStoreWithoutWeather.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using bench::demoRoot;

constexpr QSize kWindowSize(420, 900);
constexpr int kFrameStep = 60; // pixels per frame: a brisk scroll

bench::WarmStoreWithoutWeather &warm()
{
    return bench::warmStoreWithoutWeather();
}

// Paints the viewport as the screen would.
void paint(AgendaView &view, QImage &target)
{
    QPainter painter(&target);
    view.viewport()->render(&painter);
}

void OpenAgendaAndFirstPaint(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    QImage target(kWindowSize, QImage::Format_ARGB32_Premultiplied);
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.invalidate();
        state.ResumeTiming();
        AgendaView view(store, QDateTime::currentDateTime());
        view.resize(kWindowSize);
        paint(view, target);
        rows = 0;
        for (const Agenda::ListedDay &day : view.listedDays())
            rows += day.events.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(OpenAgendaAndFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Pass {
    double longestMs = 0;
    double totalMs = 0;
    int frames = 0;
    int slowFrames = 0; // over 16 ms
};

// Scrolls from the top until the day at the top lies `days` after `from`.
Pass scrollAYear(AgendaView &view, QImage &target, const QDateTime &from, int days)
{
    Pass pass;
    QScrollBar *bar = view.verticalScrollBar();
    const QDateTime stop = from.addDays(days);
    bar->setValue(0);
    QElapsedTimer clock;
    while (view.anchor() < stop) {
        clock.start();
        bar->setValue(bar->value() + kFrameStep);
        // The window's growth is queued to the next turn of the event loop.
        QCoreApplication::processEvents();
        paint(view, target);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        pass.longestMs = std::max(pass.longestMs, ms);
        pass.totalMs += ms;
        pass.slowFrames += ms > 16 ? 1 : 0;
        ++pass.frames;
        if (pass.frames > 1000000)
            break;
    }
    return pass;
}

void ScrollThroughAYear(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    QImage target(kWindowSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        store.invalidate();
        const QDateTime today = QDateTime::currentDateTime();
        AgendaView view(store, today);
        view.resize(kWindowSize);
        view.show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        const Pass first = scrollAYear(view, target, today, int(state.range(0)));
        const qint64 afterFirst = bench::residentKiB();
        const Pass second = scrollAYear(view, target, today, int(state.range(0)));
        const qint64 afterSecond = bench::residentKiB();

        state.counters["frames"] = first.frames;
        state.counters["longest_frame_ms"] = first.longestMs;
        state.counters["mean_frame_ms"] = first.totalMs / std::max(1, first.frames);
        state.counters["frames_over_16ms"] = first.slowFrames;
        state.counters["again_longest_frame_ms"] = second.longestMs;
        state.counters["again_rss_growth_KiB"] = double(afterSecond - afterFirst);
        state.counters["rss_after_year_MiB"] = double(afterFirst) / 1024;
        state.counters["listed_days"] = double(view.listedDays().size());
        state.counters["month_loads"] = double(store.monthLoads());
    }
}
// A year; a month for a quick look.
BENCHMARK(ScrollThroughAYear)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(365)
    ->Arg(30);

} // namespace
