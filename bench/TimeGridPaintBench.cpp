// The time grid's canvas on the scale-25 demo database, once the store has read its files:
// - painting a frame of the busiest week in the next months, the canvas already laid out
//   (what every repaint while the user looks at or scrolls vertically through a week costs);
// - scrolling a page forward or back and painting the frame, alternating so that the
//   pools stay warm; reports how many column and header widgets each page made (none once
//   the pools are warm) and the longest frame;
// - scrolling through unseen weeks, a page a frame: new days are configured and their tiles
//   drawn for the first time;
// - paging to the next week and back as the user sees it: the strip's glide and, with the
//   hours fitted (argument 1), their animation to the next page's hours, frame by frame at
//   60 frames a second; reports the longest and the mean frame;
// - the same glide onto a week never shown, after resting on the week before it, and the
//   moment the grid first shows, with nothing drawn ahead;
// - a pinch from the hour height shown to twice it and back, a frame per step, and its end,
//   which lays out every live column, and the turns after it that draw the tiles crisp.
// The frame-by-frame benchmarks run on the busiest week (second argument 0) and on a typical
// one (1, the week of median business), and report the main thread's processor time per
// frame beside the wall-clock time, which a loaded machine inflates.
//
// A frame is what the application does for one picture on the screen: the animations step,
// then the event loop turns once, running what is due (drawing ahead, say) and the window's
// repaint, through its backing store as on a screen, of only what the step changed.

#include "ThreadClock.h"
#include "TimeGridCanvas.h"
#include "TimeGridColumnView.h"
#include "TimeGridEventView.h"
#include "WarmStore.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr QSize kWindowSize(1000, 760);
constexpr int kWeeksSearched = 12;

// Set before the application starts: a window repaints on the event loop's next turn instead
// of a few milliseconds after a change, so that turning the loop once paints the frame.
const bool kRepaintOnNextTurn = qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");

bench::WarmStore &warm()
{
    static bench::WarmStore instance;
    return instance;
}

enum class Week { Busiest, Typical };

// The first day of the week with the most timed events in the next kWeeksSearched weeks, or
// of the week with the median count.
QDateTime pickWeek(CalendarStore &store, const DayCalendar &calendar, Week which = Week::Busiest)
{
    const QDate thisWeek = calendar.weekStart(QDate::currentDate());
    std::vector<std::pair<qsizetype, int>> counts; // timed events, week
    for (int w = 0; w < kWeeksSearched; ++w) {
        qsizetype timed = 0;
        for (int d = 0; d < 7; ++d) {
            for (const CalEvent &event :
                 store.events(calendar.startOfDay(thisWeek.addDays(7 * w + d))))
                timed += event.isAllDay ? 0 : 1;
        }
        counts.emplace_back(timed, w);
    }
    // Among equal counts the earliest week is the busiest, as before.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    const int week =
        which == Week::Busiest ? counts.front().second : counts[counts.size() / 2].second;
    return calendar.startOfDay(thisWeek.addDays(7 * week));
}

struct Grid {
    TimeGridCanvas canvas;
    QImage target{kWindowSize, QImage::Format_ARGB32_Premultiplied};

    // Opens `weeksBefore` weeks ahead of the week picked.
    explicit Grid(CalendarStore &store, std::optional<TimeGridHourRange> fit = std::nullopt,
                  Week week = Week::Busiest, int weeksBefore = 0)
        : canvas(
            TimeGridSpan::week(),
            DayCalendar::current().startOfDay(
                pickWeek(store, DayCalendar::current(), week).date().addDays(-7 * weeksBefore)),
            std::nullopt, fit)
    {
        canvas.setEventsProvider([&store](const QDateTime &day) { return store.events(day); });
        canvas.resize(kWindowSize);
        canvas.show();
        turn(); // the window's first paint
    }

    // The event loop's turn that ends a frame, painting what changed.
    static void turn() { QCoreApplication::processEvents(); }
    // The whole canvas painted, children and all, into a window-sized picture.
    void paintAll()
    {
        QPainter painter(&target);
        canvas.render(&painter);
    }

    [[nodiscard]] int tiles() const
    {
        int count = 0;
        const auto [lo, hi] = canvas.visibleRange();
        for (int k = lo; k <= hi; ++k) {
            if (const TimeGridColumnView *column = canvas.strip().column(k))
                count += int(column->events().size());
        }
        return count;
    }
};

void PaintWeekFrame(benchmark::State &state)
{
    Grid grid(*warm().store);
    for (auto _ : state)
        grid.paintAll();
    state.counters["events"] = grid.tiles();
}
BENCHMARK(PaintWeekFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollPageWarmPools(benchmark::State &state)
{
    Grid grid(*warm().store);
    const double page = 7 * grid.canvas.metrics().columnWidth;
    const double home = grid.canvas.horizontalOffset();
    // Warm the pools once: a page ahead and back.
    grid.canvas.setHorizontalOffset(home + page);
    grid.canvas.setHorizontalOffset(home);
    const int made = 2 * grid.canvas.strip().made();
    double longest = 0;
    bool ahead = false;
    QElapsedTimer frame;
    for (auto _ : state) {
        frame.start();
        ahead = !ahead;
        grid.canvas.setHorizontalOffset(ahead ? home + page : home);
        Grid::turn();
        longest = std::max(longest, frame.nsecsElapsed() / 1e6);
    }
    state.counters["widgetsMade"] = 2 * grid.canvas.strip().made() - made;
    state.counters["longestMs"] = longest;
}
BENCHMARK(ScrollPageWarmPools)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollIntoUnseenWeeks(benchmark::State &state)
{
    Grid grid(*warm().store);
    const double page = 7 * grid.canvas.metrics().columnWidth;
    double longest = 0;
    QElapsedTimer frame;
    for (auto _ : state) {
        frame.start();
        const double before = grid.canvas.horizontalOffset();
        grid.canvas.setHorizontalOffset(before + page);
        // At the strip's end, start again from its middle.
        if (grid.canvas.horizontalOffset() == before)
            grid.canvas.recenter(grid.canvas.date(grid.canvas.dayTotal() / 2));
        Grid::turn();
        longest = std::max(longest, frame.nsecsElapsed() / 1e6);
    }
    state.counters["longestMs"] = longest;
}
BENCHMARK(ScrollIntoUnseenWeeks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Moves the animations' clock by hand, a frame at a time, so that each frame's work is
// measured alone and the same frames are measured on every run.
class FrameDriver : public QAnimationDriver {
public:
    static constexpr qint64 kFrameMs = 16;

    FrameDriver() { install(); }
    ~FrameDriver() override { uninstall(); }
    FrameDriver(const FrameDriver &) = delete;
    FrameDriver &operator=(const FrameDriver &) = delete;

    // A frame: the animations step, then the loop turns and paints what they changed.
    // Animations started in the frame before join the clock on that frame's turn.
    void nextFrame()
    {
        m_elapsed += kFrameMs;
        advance();
        Grid::turn();
    }
    [[nodiscard]] qint64 elapsed() const override { return m_elapsed; }

protected:
    // The clock counts from the driver's start: animations started while it stood still
    // were timed by the wall clock until then.
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

// Wall-clock and processor time of each frame.
struct FrameTimes {
    double longest = 0;
    double total = 0;
    double longestCpu = 0;
    double totalCpu = 0;
    int count = 0;
    QElapsedTimer clock;
    double cpuStart = 0;

    void start()
    {
        clock.start();
        cpuStart = bench::threadCpuMs();
    }
    // Ends the frame begun by start().
    void add()
    {
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const double cpu = bench::threadCpuMs() - cpuStart;
        longest = std::max(longest, ms);
        total += ms;
        longestCpu = std::max(longestCpu, cpu);
        totalCpu += cpu;
        ++count;
    }
    void report(benchmark::State &state) const
    {
        state.counters["longestMs"] = longest;
        state.counters["meanFrameMs"] = count > 0 ? total / count : 0;
        state.counters["longestCpuMs"] = longestCpu;
        state.counters["meanCpuMs"] = count > 0 ? totalCpu / count : 0;
        state.counters["frames"] = count;
    }
};

Week weekArg(const benchmark::State &state, int index)
{
    return state.range(index) != 0 ? Week::Typical : Week::Busiest;
}

void PagingAnimation(benchmark::State &state)
{
    const bool fitted = state.range(0) != 0;
    Grid grid(*warm().store,
              fitted ? std::optional<TimeGridHourRange>(TimeGridHourRange{8, 20}) : std::nullopt,
              weekArg(state, 1));
    FrameDriver driver;
    const QDateTime home = grid.canvas.date(grid.canvas.nearestIndex());
    const QDateTime next = home.addDays(7);
    // One page there and back first, so that the pools are warm.
    for (const QDateTime &day : {next, home}) {
        grid.canvas.setAnchor(day);
        grid.canvas.finishScrolling();
        grid.canvas.finishVerticalAnimation();
    }
    FrameTimes times;
    bool ahead = false;
    for (auto _ : state) {
        ahead = !ahead;
        times.start();
        grid.canvas.setAnchor(ahead ? next : home);
        Grid::turn();
        times.add();
        while (grid.canvas.programmaticTarget() || grid.canvas.isAnimatingVertical()) {
            times.start();
            driver.nextFrame();
            times.add();
        }
    }
    times.report(state);
}
BENCHMARK(PagingAnimation)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Paging onto a week never shown before; no tile picture survives from an earlier iteration.
// After a rest, the user looked at the week before it for a while: the event loop was idle
// until the grid had nothing more to draw ahead. At once, the glide starts the moment the grid
// first shows, with nothing of the target page drawn ahead.
void pageOntoANewWeek(benchmark::State &state, bool afterRest)
{
    FrameTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        TimeGridEventView::dropCachedPictures();
        auto grid = std::make_unique<Grid>(*warm().store, std::nullopt, weekArg(state, 0), 1);
        while (afterRest && grid->canvas.isDrawingAhead())
            QCoreApplication::processEvents();
        const QDateTime next = grid->canvas.date(grid->canvas.nearestIndex()).addDays(7);
        FrameDriver driver;
        state.ResumeTiming();
        times.start();
        grid->canvas.setAnchor(next);
        Grid::turn();
        times.add();
        while (grid->canvas.programmaticTarget()) {
            times.start();
            driver.nextFrame();
            times.add();
        }
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    times.report(state);
}

void PagingAfterRest(benchmark::State &state)
{
    pageOntoANewWeek(state, true);
}
BENCHMARK(PagingAfterRest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PagingAtOnce(benchmark::State &state)
{
    pageOntoANewWeek(state, false);
}
BENCHMARK(PagingAtOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PinchFrames(benchmark::State &state)
{
    Grid grid(*warm().store, std::nullopt, weekArg(state, 0));
    constexpr int kSteps = 30;
    const double bodyY = 300;
    FrameTimes times;
    FrameTimes end;    // the frame after the fingers lift, which draws the tiles crisp again
    double layout = 0; // of the steps, without painting
    for (auto _ : state) {
        grid.canvas.handlePinch(TimeGridCanvas::PinchPhase::Began, 1, bodyY);
        for (int i = 1; i <= 2 * kSteps; ++i) {
            const int up = i <= kSteps ? i : 2 * kSteps - i;
            times.start();
            grid.canvas.handlePinch(TimeGridCanvas::PinchPhase::Changed, 1 + double(up) / kSteps,
                                    bodyY);
            layout += double(times.clock.nsecsElapsed()) / 1e6;
            Grid::turn();
            times.add();
        }
        end.start();
        grid.canvas.handlePinch(TimeGridCanvas::PinchPhase::Ended, 1, bodyY);
        Grid::turn();
        end.add();
        // The tiles stretched on the way are drawn anew over the next turns of the loop.
        while (grid.canvas.isSharpening()) {
            end.start();
            Grid::turn();
            end.add();
        }
    }
    times.report(state);
    state.counters["meanStepLayoutMs"] = layout / (double(state.iterations()) * 2 * kSteps);
    state.counters["endFrames"] = double(end.count) / double(state.iterations());
    state.counters["endLongestMs"] = end.longest;
    state.counters["endLongestCpuMs"] = end.longestCpu;
}
BENCHMARK(PinchFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
