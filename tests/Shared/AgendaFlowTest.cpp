/*
 * Tests how an agenda is turned into rows and packed into columns. AgendaPlan turns day sections
 * into items, each with a row to draw and a slot that says when it may show; AgendaFlow::columns
 * picks from slots and heights which items each column holds; AgendaFlowLayout measures the
 * subviews and turns those picks into rectangles. The plan tests compare text made by the
 * describe() overloads, while the flow and layout tests share the slots of kTwoDays. Slots,
 * heights and subviews correspond by index.
 */
#include "AgendaFlow.h"

#include "Formatting.h"
#include "Printers.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using Slot = AgendaPlan::Slot;
using Columns = QList<QList<int>>;

QDateTime dayStart(int dayOfMonth)
{
    return QDateTime(QDate(2026, 3, dayOfMonth), QTime(0, 0));
}

// Events are named by their identifiers; "all-day …" ones are all-day and "now …" ones run.
CalEvent event(const QString &id, int dayOfMonth)
{
    CalEvent made;
    made.id = id;
    made.title = id;
    // The identifier decides the shape: all-day events run from midnight to the next midnight, the
    // others from 9:00 to 10:00.
    made.isAllDay = id.startsWith(u"all-day");
    made.start = dayStart(dayOfMonth).addSecs(made.isAllDay ? 0 : 9 * 3600);
    made.end = made.isAllDay ? made.start.addDays(1) : made.start.addSecs(3600);
    return made;
}

WidgetAgenda::Section section(int dayOfMonth, const QStringList &eventIDs,
                              std::optional<QString> header = std::nullopt,
                              std::optional<QString> emptyNote = std::nullopt)
{
    WidgetAgenda::Section made;
    made.day = dayStart(dayOfMonth);
    // Has to come before the next line, which moves the header's text away. A section without a
    // header is continued under Today.
    made.continuation = header.value_or(QStringLiteral("Today"));
    made.header = std::move(header);
    for (const QString &id : eventIDs)
        made.events.append(event(id, dayOfMonth));
    made.emptyNote = std::move(emptyNote);
    return made;
}

// Today, 2 March, carries its empty-state note even when it has events, as the agenda does.
WidgetAgenda::Section today(const QStringList &eventIDs)
{
    return section(2, eventIDs, std::nullopt, QStringLiteral("No events today"));
}

QString describe(const AgendaRow::Kind &kind)
{
    // There is one overload for each kind and no catch-all, so a new kind of row does not compile
    // until it is described here.
    struct Describer {
        QString operator()(const AgendaRow::Header &header) const
        {
            return QStringLiteral("header(%1)").arg(header.label);
        }
        QString operator()(const AgendaRow::AllDay &row) const
        {
            return QStringLiteral("allDay(%1)").arg(row.event.title);
        }
        QString operator()(const AgendaRow::Event &row) const
        {
            // Both places are filled in one call, so a percent sign and digit inside a title would
            // not be replaced in turn.
            return QStringLiteral("event(%1%2)")
                .arg(row.event.title, row.ongoing ? QStringLiteral(", ongoing") : QString());
        }
        QString operator()(const AgendaRow::Note &note) const
        {
            return QStringLiteral("note(%1)").arg(note.text);
        }
        QString operator()(const AgendaRow::More &more) const
        {
            return QStringLiteral("more(%1)").arg(more.count);
        }
        QString operator()(const AgendaRow::DaySummary &summary) const
        {
            return QStringLiteral("sum(%1, %2)").arg(summary.label).arg(summary.count);
        }
    };
    return std::visit(Describer{}, kind);
}

QString describe(const Slot &slot)
{
    // The accessors return null unless the slot holds that case. What is neither a row nor a
    // footer must be a continuation, which is why the last line uses its pointer unchecked.
    if (const Slot::Row *row = slot.row())
        return QStringLiteral("row %1 s%2%3")
            .arg(row->min)
            .arg(row->section)
            .arg(row->isHeader ? QStringLiteral(" header") : QString());
    if (const Slot::Footer *footer = slot.footer())
        return QStringLiteral("footer %1%2")
            .arg(footer->k)
            .arg(footer->optional ? QStringLiteral(" optional") : QString());
    return QStringLiteral("cont s%1").arg(slot.continuation()->section);
}

// One line per item: "<id> <kind> <slot>", plus the row's day when it is not the one the id
// names (a summary belongs to the day it summarises).
QStringList describe(const AgendaPlan &plan)
{
    QStringList lines;
    for (const AgendaPlan::Item &item : plan.items) {
        QString line = item.row.id + u' ' + describe(item.row.kind) + u' ' + describe(item.slot);
        const QString dayKey = Fmt::dayKey(item.row.day);
        // The ids of more and sum rows hold a number instead of a date, so their day is added:
        // more|1 of 3 March ends in @2026-03-03.
        if (!item.row.id.contains(dayKey))
            line += QStringLiteral(" @") + dayKey;
        lines.append(line);
    }
    return lines;
}

// Stands in for a clock: the plan asks this function which events are running, so the expected
// rows do not depend on the time of the test.
bool isNow(const CalEvent &event)
{
    return event.id.startsWith(u"now");
}

TEST(AgendaPlanTest, PlansIdsKindsAndSlots)
{
    struct Case {
        std::string name;
        QList<WidgetAgenda::Section> sections;
        int cap;
        QStringList expected;
    };
    // A row's number counts the events planned so far over all days, and a header carries the
    // number of the event after it. With five events and cap 3, a, b and c get rows 1 to 3,
    // followed by more(4), more(3) and more(2); x on the next day is in none of these counts. The
    // s number is the index of the section, so an empty day still uses one up: Wed 4 is s2 after
    // an empty Tomorrow.
    const std::vector<Case> cases{
        {"cap 0 plans nothing once a day has events", {today({"a", "b"})}, 0, {}},
        {"cap 0 still shows an empty today's note",
         {today({}), section(3, {"x"}, "Tomorrow")},
         0,
         {"note|2026-03-02 note(No events today) row 0 s0"}},
        {"five events, cap 3: more rows count the rest of the day only",
         {section(3, {"a", "b", "c", "d", "e"}, "Tomorrow"), section(4, {"x"}, "Wed 4")},
         3,
         {"hdr|2026-03-03 header(Tomorrow) row 1 s0 header",
          "cont|2026-03-03 header(Tomorrow) cont s0", "2026-03-03|a event(a) row 1 s0",
          "more|1 more(4) footer 1 @2026-03-03", "2026-03-03|b event(b) row 2 s0",
          "more|2 more(3) footer 2 @2026-03-03", "2026-03-03|c event(c) row 3 s0",
          "more|3 more(2) footer 3 @2026-03-03"}},
        {"a day's last event sums up the next day with events, skipping empty days",
         {today({"now-a"}), section(3, {}, "Tomorrow"), section(4, {"all-day c", "d"}, "Wed 4")},
         10,
         {"cont|2026-03-02 header(Today) cont s0",
          "2026-03-02|now-a event(now-a, ongoing) row 1 s0",
          "sum|1 sum(Wed 4, 2) footer 1 optional @2026-03-04",
          "hdr|2026-03-04 header(Wed 4) row 2 s2 header", "cont|2026-03-04 header(Wed 4) cont s2",
          "2026-03-04|all-day c allDay(all-day c) row 2 s2", "more|2 more(1) footer 2 @2026-03-04",
          "2026-03-04|d event(d) row 3 s2"}},
        {"an empty today's note has min 0 and no footer",
         {today({}), section(3, {"x"}, "Tomorrow")},
         5,
         {"note|2026-03-02 note(No events today) row 0 s0",
          "hdr|2026-03-03 header(Tomorrow) row 1 s1 header",
          "cont|2026-03-03 header(Tomorrow) cont s1", "2026-03-03|x event(x) row 1 s1"}},
        {"the cap reached at a day's end still offers the next day's summary",
         {today({"a"}), section(3, {"x", "y"}, "Tomorrow")},
         1,
         {"cont|2026-03-02 header(Today) cont s0", "2026-03-02|a event(a) row 1 s0",
          "sum|1 sum(Tomorrow, 2) footer 1 optional @2026-03-03"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole lists of lines checks the order and the absence of further items along
        // with the contents.
        EXPECT_EQ(describe(AgendaPlan(c.sections, c.cap, isNow)), c.expected);
    }
}

TEST(AgendaPlanTest, SlotsCompareAndHashByCaseAndPayload)
{
    // Neighbours differ in a single field or only in their case, so equality that overlooked one
    // of these would make the set below smaller.
    const QList<Slot> distinct{
        {},
        {Slot::Row{1, 0, false}},
        {Slot::Row{1, 0, true}},
        {Slot::Footer{1, false}},
        {Slot::Footer{1, true}},
        {Slot::Continuation{0}},
        {Slot::Continuation{-1}},
    };
    QSet<Slot> set(distinct.cbegin(), distinct.cend());
    EXPECT_EQ(set.size(), distinct.size());
    // Equal to an element already there, so the size must stay the same.
    set.insert(Slot{Slot::Row{1, 0, true}});
    EXPECT_EQ(set.size(), distinct.size());
    // A default slot is a plain row with min 0 in no section, which is how the widget's own header
    // is marked in kTwoDays.
    EXPECT_EQ(Slot{}, (Slot{Slot::Row{0, -1, false}}));
    // QSet relies on equal values having equal hashes.
    EXPECT_EQ(qHash(Slot{Slot::Footer{2, true}}), qHash(Slot{Slot::Footer{2, true}}));
}

Slot row(int min, int section = 0)
{
    return {Slot::Row{min, section, false}};
}

Slot header(int min, int section)
{
    return {Slot::Row{min, section, true}};
}

Slot footer(int k, bool optional)
{
    return {Slot::Footer{k, optional}};
}

Slot continuation(int section)
{
    return {Slot::Continuation{section}};
}

// A widget header, today's one event with tomorrow's summary, then tomorrow's header and two
// events: subviews 0 to 8.
const QList<Slot> kTwoDays{
    row(0, -1),       // 0 the widget's header
    continuation(0),  // 1
    row(1, 0),        // 2 today's event
    footer(1, true),  // 3 tomorrow's summary
    header(2, 1),     // 4 Tomorrow
    continuation(1),  // 5
    row(2, 1),        // 6
    footer(2, false), // 7 one more
    row(3, 1),        // 8 tomorrow's last event
};

TEST(AgendaFlowTest, PacksColumns)
{
    struct Case {
        std::string name;
        QList<Slot> slots;
        QList<qreal> heights;
        qreal height;
        qreal spacing;
        int columns;
        Columns expected;
    };
    // With every height at 10 and no spacing, a column of height 30 has room for three items and
    // one of 40 for four.
    const QList<qreal> tens(kTwoDays.size(), 10);
    // Expected columns list indexes into the slots. With one column of 40, items 0, 2, 4 and 6
    // fill it, but ending there needs footer 7, which makes 50; the cut goes back past header 4 to
    // 0, 2 and the summary 3. With two columns the first may end at 6 without a footer, since row
    // 8 follows in the second under continuation 5. At height 30 header 4 would still fit in the
    // first column, but it moves on so as not to stand apart from its events.
    const std::vector<Case> cases{
        {"heights that sum to the height + 0.5 fit",
         {row(1), row(2)},
         {10, 10.5},
         20,
         0,
         1,
         {{0, 1}}},
        {"height + 0.51 does not", {row(1), row(2)}, {10, 10.51}, 20, 0, 1, {{0}}},
        {"spacing counts between rows only", {row(1), row(2)}, {10, 10}, 20, 0.5, 1, {{0, 1}}},
        {"columns 0 packs one column", {row(1), row(2)}, {10, 10.51}, 20, 0, 0, {{0}}},
        {"a mandatory footer that does not fit costs the last row",
         {row(1), footer(1, false), row(2), footer(2, false)},
         {10, 10, 10, 10},
         20,
         0,
         1,
         {{0, 1}}},
        {"an optional footer shows when it fits",
         {row(1), footer(1, true)},
         {10, 10},
         20,
         0,
         1,
         {{0, 1}}},
        {"an optional footer is dropped when only the rows fit",
         {row(1), footer(1, true)},
         {10, 10},
         10,
         0,
         1,
         {{0}}},
        {"nothing fits with its footer", {row(1), footer(1, false)}, {10, 10}, 15, 0, 1, {{}}},
        {"the last column steps back over a header to the footer before it",
         {row(1), footer(1, true), header(2, 1), continuation(1), row(2, 1)},
         {10, 10, 10, 10, 10},
         25,
         0,
         1,
         {{0, 1}}},
        {"a header at a column's bottom opens the next, with no continuation",
         kTwoDays,
         tens,
         30,
         0,
         2,
         {{0, 2}, {4, 6, 8}}},
        {"an event atop a later column brings its day's continuation",
         kTwoDays,
         tens,
         40,
         0,
         2,
         {{0, 2, 4, 6}, {5, 8}}},
        {"one column ends with the summary after today", kTwoDays, tens, 30, 0, 1, {{0, 2, 3}}},
        {"a more footer that does not fit sends the cut back to the summary",
         kTwoDays,
         tens,
         40,
         0,
         1,
         {{0, 2, 3}}},
        {"a row taller than the column ends the packing",
         {continuation(0), row(1), row(2), row(3)},
         {10, 10, 50, 10},
         20,
         0,
         3,
         {{1}, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit has half a unit of tolerance: 10 and 10.5 fit in 20, while 10 and 10.51 do
        // not.
        EXPECT_EQ(AgendaFlow::columns(c.slots, c.heights, c.height, c.spacing, c.columns),
                  c.expected);
    }
}

// Subview i is 10 high at any width; every call is recorded.
struct Measurer {
    // One entry for each call, in order: the size gives the number of measurements and the last
    // entry the latest column width.
    QList<qreal> widths;

    AgendaFlowLayout::Measure measure()
    {
        // The function keeps a pointer to this Measurer, which must therefore outlive it.
        return [this](int, qreal width) {
            widths.append(width);
            return qreal(10);
        };
    }
};

TEST(AgendaFlowLayoutTest, PlacesTwoColumnsAndHidesTheRest)
{
    // Two columns, 10 between them and 2 between rows. A width of 210 leaves 200, or 100 for each
    // column.
    const AgendaFlowLayout layout{2, 10, 2};
    AgendaFlowLayout::Cache cache;
    Measurer measurer;
    // Three rows of 10 with two gaps of 2 take 34 of the 34.5 allowed.
    const QRectF bounds(5, 7, 210, 34);

    const AgendaFlowLayout::Placements placements =
        layout.placeSubviews(bounds, kTwoDays, measurer.measure(), cache);

    // One entry per subview, empty where it is hidden. The second column starts at 5 + 100 + 10 =
    // 115, and rows follow every 12 from y = 7, at 19 and 31. Header 4 would fit below subview 2
    // but opens the second column instead, so continuation 5 stays hidden.
    const AgendaFlowLayout::Placements expected{
        QRectF(5, 7, 100, 10),    std::nullopt, QRectF(5, 19, 100, 10),   std::nullopt,
        QRectF(115, 7, 100, 10),  std::nullopt, QRectF(115, 19, 100, 10), std::nullopt,
        QRectF(115, 31, 100, 10),
    };
    EXPECT_EQ(placements, expected);
    // Hidden subviews are measured too, since the packing needs their heights before it can leave
    // them out.
    EXPECT_EQ(measurer.widths, QList<qreal>(kTwoDays.size(), 100));
}

TEST(AgendaFlowLayoutTest, MeasuresOncePerColumnWidth)
{
    const AgendaFlowLayout layout{2, 10, 2};
    AgendaFlowLayout::Cache cache;
    Measurer measurer;
    const auto measure = measurer.measure();
    const qsizetype subviews = kTwoDays.size();

    (void)layout.placeSubviews(QRectF(0, 0, 210, 100), kTwoDays, measure, cache);
    (void)layout.sizeThatFits(210, std::nullopt, kTwoDays, measure, cache);
    (void)layout.placeSubviews(QRectF(0, 0, 210, 40), kTwoDays, measure, cache);
    // Heights depend on the width alone, so three calls with the same width and different heights
    // measure the nine subviews once.
    EXPECT_EQ(measurer.widths.size(), subviews);

    (void)layout.sizeThatFits(110, std::nullopt, kTwoDays, measure, cache);
    EXPECT_EQ(measurer.widths.size(), 2 * subviews);
    // A new width measures them all again, at (110 - 10) / 2 = 50.
    EXPECT_EQ(measurer.widths.last(), 50);

    cache.invalidate();
    (void)layout.placeSubviews(QRectF(0, 0, 110, 40), kTwoDays, measure, cache);
    // The width is still 50, so only the invalidation can have caused this third round.
    EXPECT_EQ(measurer.widths.size(), 3 * subviews);

    const QList<Slot> fewer = kTwoDays.first(3);
    (void)layout.placeSubviews(QRectF(0, 0, 110, 40), fewer, measure, cache);
    // A different number of subviews also makes the cached heights useless, even at the same
    // width: three more calls, 30 in all.
    EXPECT_EQ(measurer.widths.size(), 3 * subviews + fewer.size());
}

TEST(AgendaFlowLayoutTest, SizesToTheProposalOrTheTallestColumn)
{
    const AgendaFlowLayout layout{2, 10, 2};
    AgendaFlowLayout::Cache cache;
    Measurer measurer;
    const auto measure = measurer.measure();

    // When both sides are proposed, the proposal is the answer, however little of it the rows
    // fill.
    EXPECT_EQ(layout.sizeThatFits(300, 80, kTwoDays, measure, cache), QSizeF(300, 80));
    // With no height limit the first column takes every row: five of 10, each with its gap.
    EXPECT_EQ(layout.sizeThatFits(std::nullopt, std::nullopt, kTwoDays, measure, cache),
              QSizeF(200, 60));
    // With no width proposed the layout takes 200, which leaves (200 - 10) / 2 = 95 for a column.
    EXPECT_EQ(measurer.widths.last(), 95);
    // An infinite height counts as no limit, so the size comes from the tallest column, which is 0
    // without subviews.
    EXPECT_EQ(layout.sizeThatFits(300, qInf(), {}, measure, cache), QSizeF(300, 0));
}

} // namespace
