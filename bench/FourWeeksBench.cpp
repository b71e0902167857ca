// The four-week grid on the scale-25 demo database, once the store has read its files (and
// found its mirror groups, as in the application):
// - paging forward 24 times from today: each slide's frames (the slide's position moved on
//   and the view painted) timed one by one, with the longest frame and the frames over 16 ms;
//   the build of the neighbouring page that follows each slide is timed apart;
// - a page's 28 cells read from the store: with the months already cached, and with the
//   store's cache emptied first, so the page's months are fetched on the main thread.

#include "FourWeeksPage.h"
#include "FourWeeksView.h"
#include "ThreadClock.h"
#include "WarmStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>

namespace {

constexpr int kPageTurns = 24;
constexpr int kFrameMs = 16; // a 60 Hz frame

bench::WarmStore &warm()
{
    static bench::WarmStore instance;
    return instance;
}

void paint(QWidget &view, QImage &target)
{
    QPainter painter(&target);
    view.render(&painter);
}

// Lets the store's background fetches land, as the idle time between two page turns would.
void idle()
{
    QElapsedTimer clock;
    clock.start();
    CalendarStore &store = *warm().store;
    while ((store.isPrefetching() || clock.elapsed() < 20) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void PageForward24Times(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    const QSize size(int(state.range(0)), int(state.range(1)));
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        FourWeeksView view(store, QDateTime::currentDateTime());
        view.resize(size);
        view.show();
        QCoreApplication::processEvents();
        paint(view, target);
        idle();
        auto *slide = view.findChild<QVariantAnimation *>();
        state.ResumeTiming();

        QList<double> times;
        double longestCpu = 0;
        double longest = 0;
        double total = 0;
        int frames = 0;
        int slow = 0;
        double longestBuild = 0;
        QElapsedTimer clock;
        for (int turn = 0; turn < kPageTurns; ++turn) {
            view.showNext();
            // The slide's frames, driven by hand so the timer's waits are not counted.
            for (int ms = kFrameMs; ms < slide->duration(); ms += kFrameMs) {
                clock.start();
                const double cpu = bench::threadCpuMs();
                slide->setCurrentTime(ms);
                paint(view, target);
                const double elapsed = double(clock.nsecsElapsed()) / 1e6;
                longestCpu = std::max(longestCpu, bench::threadCpuMs() - cpu);
                longest = std::max(longest, elapsed);
                total += elapsed;
                times.append(elapsed);
                slow += elapsed > kFrameMs ? 1 : 0;
                ++frames;
            }
            // The slide's end builds the page beyond the new one.
            clock.start();
            slide->setCurrentTime(slide->duration());
            longestBuild = std::max(longestBuild, double(clock.nsecsElapsed()) / 1e6);
            clock.start();
            paint(view, target);
            const double settled = double(clock.nsecsElapsed()) / 1e6;
            longest = std::max(longest, settled);
            slow += settled > kFrameMs ? 1 : 0;
            ++frames;
            state.PauseTiming();
            idle();
            state.ResumeTiming();
        }
        state.counters["frames"] = frames;
        state.counters["longest_frame_ms"] = longest;
        state.counters["longest_frame_cpu_ms"] = longestCpu;
        state.counters["mean_frame_ms"] = total / std::max(1, frames);
        std::sort(times.begin(), times.end());
        state.counters["median_frame_ms"] = times.isEmpty() ? 0 : times[times.size() / 2];
        state.counters["frames_over_16ms"] = slow;
        state.counters["longest_neighbour_build_ms"] = longestBuild;
        state.counters["month_loads"] = double(store.monthLoads());
    }
}
BENCHMARK(PageForward24Times)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Args({760, 640})
    ->Args({1400, 900});

// Builds the page of each of the next 24 pages; with `cold`, from an emptied cache.
void BuildPageCells(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    const bool cold = state.range(0) != 0;
    FourWeeksPage page(store, systemClock(), [] { return DayCalendar::current(); });
    page.resize(760, 600);
    const QList<QDateTime> pages = FourWeeks::pageStarts(
        FourWeeks::weekStart(QDateTime::currentDateTime(), DayCalendar::current()),
        DayCalendar::current());
    // Every month of the pages cached once, for the warm case.
    (void)store.days(pages[FourWeeks::kPagesEachSide],
                     pages[FourWeeks::kPagesEachSide + kPageTurns + 1]);
    double longest = 0;
    int index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold)
            store.invalidate();
        const QDateTime start = pages[FourWeeks::kPagesEachSide + 1 + index % kPageTurns];
        page.setStart(pages[FourWeeks::kPagesEachSide]);
        ++index;
        state.ResumeTiming();
        page.setStart(start);
        longest = std::max(longest, double(page.lastBuildNs()) / 1e6);
    }
    state.counters["longest_build_ms"] = longest;
}
BENCHMARK(BuildPageCells)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(48);

} // namespace
