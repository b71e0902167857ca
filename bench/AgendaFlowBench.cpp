// The agenda widgets' rows: planning a large widget from 750 events over 15 busy days and
// packing the planned rows into its column, as one render of the widget does (rows measured
// once, at the column width). The medium widget does the same into two columns.

#include "AgendaFlow.h"
#include "WidgetAgenda.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <variant>

namespace {

constexpr int kDays = 15;
constexpr int kEventsPerDay = 50;

// Today and the fourteen days after it, each with five all-day events and 45 timed ones.
QList<WidgetAgenda::Section> busySections(const QDateTime &todayStart)
{
    QList<WidgetAgenda::Section> sections;
    for (int d = 0; d < kDays; ++d) {
        WidgetAgenda::Section section;
        section.day = todayStart.addDays(d);
        const QString label =
            d == 0 ? QStringLiteral("Today") : section.day.toString(QStringLiteral("ddd d"));
        if (d > 0)
            section.header = label;
        section.continuation = label;
        if (d == 0)
            section.emptyNote = QStringLiteral("No events today");
        for (int i = 0; i < kEventsPerDay; ++i) {
            CalEvent event;
            event.isAllDay = i < 5;
            event.start = event.isAllDay ? section.day : section.day.addSecs(6 * 3600 + i * 900);
            event.end = event.isAllDay ? section.day.addDays(1) : event.start.addSecs(1800);
            event.id =
                QStringLiteral("event-%1-%2|%3").arg(d).arg(i).arg(event.start.toSecsSinceEpoch());
            event.title = QStringLiteral("Busy event %1").arg(i);
            section.events.append(event);
        }
        sections.append(section);
    }
    return sections;
}

// Row heights of the widget's type scale: headers and notes, events, footers.
qreal rowHeight(const AgendaPlan &plan, int index)
{
    if (index == 0)
        return 22; // the widget's own header
    const AgendaRow::Kind &kind = plan.items[index - 1].row.kind;
    if (std::holds_alternative<AgendaRow::More>(kind)
        || std::holds_alternative<AgendaRow::DaySummary>(kind))
        return 13.5;
    if (std::holds_alternative<AgendaRow::Header>(kind))
        return 15;
    return 17;
}

void planAndPack(benchmark::State &state, int columns, qreal columnSpacing, int cap,
                 const QRectF &bounds)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    const QList<WidgetAgenda::Section> sections = busySections(now.addSecs(-10 * 3600));
    const AgendaFlowLayout layout{columns, columnSpacing, 1.5};
    const auto isOngoing = [&now](const CalEvent &event) {
        return !event.isAllDay && event.start <= now && event.end > now;
    };
    qsizetype shown = 0;
    for (auto _ : state) {
        const AgendaPlan plan(sections, cap, isOngoing);
        QList<AgendaPlan::Slot> slots{AgendaPlan::Slot{}};
        slots.append(plan.slots());
        AgendaFlowLayout::Cache cache;
        const auto measure = [&plan](int index, qreal) { return rowHeight(plan, index); };
        (void)layout.sizeThatFits(bounds.width(), bounds.height(), slots, measure, cache);
        const AgendaFlowLayout::Placements placements =
            layout.placeSubviews(bounds, slots, measure, cache);
        benchmark::DoNotOptimize(placements.constData());
        shown = std::count_if(placements.cbegin(), placements.cend(),
                              [](const auto &placement) { return placement.has_value(); });
    }
    state.counters["shown rows"] = double(shown);
}

void largeWidget(benchmark::State &state)
{
    planAndPack(state, 1, 0, 30, QRectF(0, 0, 329, 345));
}
BENCHMARK(largeWidget)->Unit(benchmark::kMicrosecond);

void mediumWidget(benchmark::State &state)
{
    planAndPack(state, 2, 21, 24, QRectF(0, 0, 329, 155));
}
BENCHMARK(mediumWidget)->Unit(benchmark::kMicrosecond);

} // namespace
