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
// - a pinch from the hour height shown to twice it and back, a frame per step, and its end,
//   which lays out every live column.

#include "TimeGridCanvas.h"
#include "TimeGridColumnView.h"
#include "WarmStore.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr QSize kWindowSize(1000, 760);
constexpr int kWeeksSearched = 12;

bench::WarmStore &warm()
{
    static bench::WarmStore instance;
    return instance;
}

// The first day of the week with the most timed events in the next kWeeksSearched weeks.
QDateTime busiestWeek(CalendarStore &store, const DayCalendar &calendar)
{
    const QDate thisWeek = calendar.weekStart(QDate::currentDate());
    QDateTime busiest;
    qsizetype most = -1;
    for (int w = 0; w < kWeeksSearched; ++w) {
        qsizetype timed = 0;
        for (int d = 0; d < 7; ++d) {
            for (const CalEvent &event :
                 store.events(calendar.startOfDay(thisWeek.addDays(7 * w + d))))
                timed += event.isAllDay ? 0 : 1;
        }
        if (timed > most) {
            most = timed;
            busiest = calendar.startOfDay(thisWeek.addDays(7 * w));
        }
    }
    return busiest;
}

struct Grid {
    TimeGridCanvas canvas;
    QImage target{kWindowSize, QImage::Format_ARGB32_Premultiplied};

    explicit Grid(CalendarStore &store, std::optional<TimeGridHourRange> fit = std::nullopt)
        : canvas(TimeGridSpan::week(), busiestWeek(store, DayCalendar::current()), std::nullopt,
                 fit)
    {
        canvas.setEventsProvider([&store](const QDateTime &day) { return store.events(day); });
        canvas.resize(kWindowSize);
        canvas.show();
        QCoreApplication::processEvents();
        paint();
    }

    // A frame: the whole canvas painted, children and all, into a window-sized picture.
    void paint()
    {
        QPainter painter(&target);
        canvas.render(&painter);
    }

    [[nodiscard]] int tiles() const
    {
        int count = 0;
        const auto [lo, hi] = canvas.visibleRange();
        for (int k = lo; k <= hi; ++k) {
            if (const TimeGridColumnView *column = canvas.columns().value(k))
                count += int(column->events().size());
        }
        return count;
    }
};

void PaintWeekFrame(benchmark::State &state)
{
    Grid grid(*warm().store);
    for (auto _ : state)
        grid.paint();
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
    const int made = grid.canvas.columnsMade() + grid.canvas.headersMade();
    double longest = 0;
    bool ahead = false;
    QElapsedTimer frame;
    for (auto _ : state) {
        frame.start();
        ahead = !ahead;
        grid.canvas.setHorizontalOffset(ahead ? home + page : home);
        grid.paint();
        longest = std::max(longest, frame.nsecsElapsed() / 1e6);
    }
    state.counters["widgetsMade"] = grid.canvas.columnsMade() + grid.canvas.headersMade() - made;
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
        grid.paint();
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

    // Animations join the clock on the event loop's next turn: that turn is part of a frame.
    void nextFrame()
    {
        QCoreApplication::processEvents();
        m_elapsed += kFrameMs;
        advance();
    }
    [[nodiscard]] qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

struct FrameTimes {
    double longest = 0;
    double total = 0;
    int count = 0;

    void add(double ms)
    {
        longest = std::max(longest, ms);
        total += ms;
        ++count;
    }
    void report(benchmark::State &state) const
    {
        state.counters["longestMs"] = longest;
        state.counters["meanFrameMs"] = count > 0 ? total / count : 0;
        state.counters["frames"] = count;
    }
};

void PagingAnimation(benchmark::State &state)
{
    const bool fitted = state.range(0) != 0;
    Grid grid(*warm().store,
              fitted ? std::optional<TimeGridHourRange>(TimeGridHourRange{8, 20}) : std::nullopt);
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
    QElapsedTimer frame;
    for (auto _ : state) {
        ahead = !ahead;
        frame.start();
        grid.canvas.setAnchor(ahead ? next : home);
        grid.paint();
        times.add(frame.nsecsElapsed() / 1e6);
        while (grid.canvas.programmaticTarget() || grid.canvas.isAnimatingVertical()) {
            frame.start();
            driver.nextFrame();
            grid.paint();
            times.add(frame.nsecsElapsed() / 1e6);
        }
    }
    times.report(state);
}
BENCHMARK(PagingAnimation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PinchFrames(benchmark::State &state)
{
    Grid grid(*warm().store);
    constexpr int kSteps = 30;
    const double bodyY = 300;
    FrameTimes times;
    double layout = 0; // of the steps, without painting
    QElapsedTimer frame;
    for (auto _ : state) {
        grid.canvas.handlePinch(TimeGridCanvas::PinchPhase::Began, 1, bodyY);
        for (int i = 1; i <= 2 * kSteps; ++i) {
            const int up = i <= kSteps ? i : 2 * kSteps - i;
            frame.start();
            grid.canvas.handlePinch(TimeGridCanvas::PinchPhase::Changed, 1 + double(up) / kSteps,
                                    bodyY);
            layout += frame.nsecsElapsed() / 1e6;
            grid.paint();
            times.add(frame.nsecsElapsed() / 1e6);
        }
        frame.start();
        grid.canvas.handlePinch(TimeGridCanvas::PinchPhase::Ended, 1, bodyY);
        grid.paint();
        times.add(frame.nsecsElapsed() / 1e6);
    }
    times.report(state);
    state.counters["meanStepLayoutMs"] = layout / (double(state.iterations()) * 2 * kSteps);
}
BENCHMARK(PinchFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
