// The time grid's overlap layout:
// - one day column of 40 events that all overlap one another, starting every few minutes (the
//   worst a real day brings: every tile side by side, demoted or nested);
// - a day of 10,000 such events, which the layout bounds;
// - a week of the scale-25 demo database as the week view lays it out: for each of its seven
//   days the store's cached events, cut into the day's segments and placed in a column. The
//   week is the busiest of the thirteen from this one on.

#include "CalendarStore.h"
#include "TimeGrid/TimeGridLayout.h"
#include "TimeGrid/TimeGridSegment.h"
#include "UI/DayCalendar.h"
#include "WarmStore.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDaysPerWeek = 7;
constexpr int kWeeksSearched = 13;

bench::WarmStore &warm()
{
    static bench::WarmStore instance;
    return instance;
}

// A column of the week view in a wide window.
TimeGridLayout::Geometry column()
{
    TimeGridMetrics metrics;
    metrics.columnWidth = 120;
    return TimeGridLayout::columnGeometry(metrics);
}

QList<TimeGridSegment> overlapping(int count)
{
    CalEvent event;
    event.title = QStringLiteral("Overlap");
    event.calendars = {CalendarRef{QStringLiteral("a/b"), QStringLiteral("Work"), RGB::fallback()}};
    QList<TimeGridSegment> segments;
    for (int i = 0; i < count; ++i) {
        // Starts 7 minutes apart, each lasting until the evening: one cluster.
        const double start = 8 * 60 + (i * 7) % 600;
        segments.append(TimeGridSegment{event, start, 19 * 60.0 + i % 60, false, false});
    }
    return segments;
}

void BlocksOfOverlappingDay(benchmark::State &state)
{
    const QList<TimeGridSegment> segments = overlapping(int(state.range(0)));
    for (auto _ : state) {
        const QList<TimeGridBlock> blocks = TimeGridLayout::blocks(segments, column());
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BlocksOfOverlappingDay)->Arg(40)->Arg(10'000)->Unit(benchmark::kMicrosecond);

struct Week {
    QList<QDateTime> days;
    qsizetype timedEvents = 0;
};

Week busiestWeek(CalendarStore &store, const DayCalendar &calendar)
{
    const QDate thisWeek = calendar.weekStart(QDate::currentDate());
    Week busiest;
    for (int w = 0; w < kWeeksSearched; ++w) {
        Week week;
        for (int d = 0; d < kDaysPerWeek; ++d) {
            const QDateTime day = calendar.startOfDay(thisWeek.addDays(7 * w + d));
            week.days.append(day);
            for (const CalEvent &event : store.events(day))
                week.timedEvents += event.isAllDay ? 0 : 1;
        }
        if (week.timedEvents > busiest.timedEvents || busiest.days.isEmpty())
            busiest = week;
    }
    return busiest;
}

void LayOutBusiestDemoWeek(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    const DayCalendar calendar = DayCalendar::current();
    const Week week = busiestWeek(store, calendar);
    qsizetype blocks = 0;
    for (auto _ : state) {
        blocks = 0;
        for (const QDateTime &day : week.days) {
            const QList<TimeGridSegment> segments =
                TimeGridSegment::segments(store.events(day), day, calendar);
            const QList<TimeGridBlock> laidOut = TimeGridLayout::blocks(segments, column());
            blocks += laidOut.size();
            benchmark::DoNotOptimize(laidOut);
        }
    }
    state.counters["timedEvents"] = double(week.timedEvents);
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(LayOutBusiestDemoWeek)->Unit(benchmark::kMicrosecond);

} // namespace
