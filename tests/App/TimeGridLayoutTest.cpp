/*
 * Checks the day-column arithmetic of the time grid with fixed numbers, in the order the data
 * takes. Events are first cut into segments of one day, counted in wall-clock minutes from
 * midnight. Segments then become tiles with a frame, a nesting depth, a drawing order and the
 * parts that later tiles cover. From the covered parts follow the free stretches for a tile's text
 * and the positions of its lines. A last group checks how the shown hours widen to fit the events.
 * Results are matched to inputs by index, so the order of the lists matters throughout.
 */
#include "TimeGrid/TimeGridLayout.h"
#include "TimeGrid/TimeGridHours.h"
#include "TimeGrid/TimeGridSegment.h"
#include "TimeGridTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using time_grid_testing::event;
using time_grid_testing::newYork;

// No zone is given here, yet the expected minutes are New York wall-clock times. The rows
// therefore hold only where a calendar without a zone resolves to New York time.
DayCalendar localCalendar()
{
    return DayCalendar(std::nullopt, QLocale(QStringLiteral("en_US")));
}

// ---- Segments of a day ----

struct SegmentRow {
    // Becomes part of the test's name, so GoogleTest needs it unique within the suite and made of
    // letters and digits.
    const char *name;
    QDateTime start;
    QDateTime end;
    QDate day;
    // False means the day must yield no segment at all. The minutes and flags of such a row are
    // then not compared and can stay at their defaults.
    bool taken = true;
    // Minutes since midnight of the day asked for, with 1440 as its end. Fractions stand for
    // seconds.
    double startMinute = 0;
    double endMinute = 0;
    bool continuesBefore = false;
    bool continuesAfter = false;
    bool allDay = false;
};

class TimeGridSegments : public ::testing::TestWithParam<SegmentRow> {};

// The day is passed as 15:00 on that date, not as midnight, which also checks that a moment inside
// the day is enough to select it.
TEST_P(TimeGridSegments, CutEventsAtTheDaysEdges)
{
    const SegmentRow &row = GetParam();
    const CalEvent shown = event(QStringLiteral("Event"), row.start, row.end, row.allDay);
    const QList<TimeGridSegment> segments =
        TimeGridSegment::segments({shown}, newYork(row.day, QTime(15, 0)), localCalendar());
    if (!row.taken) {
        EXPECT_TRUE(segments.isEmpty());
        return;
    }
    // ASSERT rather than EXPECT, since the lines below index element 0 and would read past an
    // empty list.
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].event, shown);
    EXPECT_DOUBLE_EQ(segments[0].startMinute, row.startMinute);
    EXPECT_DOUBLE_EQ(segments[0].endMinute, row.endMinute);
    EXPECT_EQ(segments[0].continuesBefore, row.continuesBefore);
    EXPECT_EQ(segments[0].continuesAfter, row.continuesAfter);
}

const QDate kMonday(2026, 3, 2);
const QDate kTuesday(2026, 3, 3);
// New York clocks jump from 02:00 to 03:00 on this date, so the day lasts 23 hours. On the fall
// date below they go back from 02:00 to 01:00, which makes 25.
const QDate kSpringForward(2026, 3, 8);
const QDate kFallBack(2026, 11, 1);

// An end at midnight belongs to the day before: 23:00 to 00:00 gives 1380 to 1440 with no
// continuation flag, and nothing on the next day. A zero-length event at midnight belongs to the
// day that starts there. Seconds become fractions, so 09:00:30 is 540.5. In spring, 01:00 to 04:00
// gives 60 to 240, which is 180 minutes although only two hours pass. In autumn 20:00 is 1200
// although 21 hours have passed since midnight.
INSTANTIATE_TEST_SUITE_P(
    , TimeGridSegments,
    ::testing::Values(
        SegmentRow{"AcrossMidnightFirstDay", newYork(kMonday, QTime(22, 0)),
                   newYork(kTuesday, QTime(2, 0)), kMonday, true, 1320, 1440, false, true},
        SegmentRow{"AcrossMidnightSecondDay", newYork(kMonday, QTime(22, 0)),
                   newYork(kTuesday, QTime(2, 0)), kTuesday, true, 0, 120, true, false},
        SegmentRow{"EndsAtMidnight", newYork(kMonday, QTime(23, 0)), newYork(kTuesday, QTime(0, 0)),
                   kMonday, true, 1380, 1440},
        SegmentRow{"EndsAtMidnightNotNextDay", newYork(kMonday, QTime(23, 0)),
                   newYork(kTuesday, QTime(0, 0)), kTuesday, false},
        SegmentRow{"ZeroLengthAtMidnight", newYork(kTuesday, QTime(0, 0)),
                   newYork(kTuesday, QTime(0, 0)), kTuesday, true, 0, 0},
        SegmentRow{"ZeroLengthAtMidnightNotDayBefore", newYork(kTuesday, QTime(0, 0)),
                   newYork(kTuesday, QTime(0, 0)), kMonday, false},
        SegmentRow{"SecondsCountAsSixtieths", newYork(kMonday, QTime(9, 0, 30)),
                   newYork(kMonday, QTime(9, 45, 15)), kMonday, true, 540.5, 585.25},
        SegmentRow{"AllDaySkipped", newYork(kMonday, QTime(0, 0)), newYork(kTuesday, QTime(0, 0)),
                   kMonday, false, 0, 0, false, false, true},
        // Minutes follow the wall clock on days of 23 and 25 hours.
        SegmentRow{"SpringForwardWallClock", newYork(kSpringForward, QTime(1, 0)),
                   newYork(kSpringForward, QTime(4, 0)), kSpringForward, true, 60, 240},
        SegmentRow{"SpringForwardWholeDay", newYork(kSpringForward.addDays(-1), QTime(20, 0)),
                   newYork(kSpringForward.addDays(1), QTime(2, 0)), kSpringForward, true, 0, 1440,
                   true, true},
        SegmentRow{"FallBackEvening", newYork(kFallBack, QTime(20, 0)),
                   newYork(kFallBack, QTime(23, 59)), kFallBack, true, 1200, 1439},
        SegmentRow{"FallBackEndsNextMidnight", newYork(kFallBack, QTime(22, 0)),
                   newYork(kFallBack.addDays(1), QTime(0, 0)), kFallBack, true, 1320, 1440}),
    [](const auto &row) { return std::string(row.param.name); });

// The result keeps the order of the input, not that of the clock: the 15:00 event stays ahead of
// the 08:00 one, and the Tuesday event between them drops out.
TEST(TimeGridSegmentsTest, KeepTheOrderOfTheEvents)
{
    const QList<CalEvent> events{event(QStringLiteral("Late"), newYork(kMonday, QTime(15, 0)),
                                       newYork(kMonday, QTime(16, 0))),
                                 event(QStringLiteral("Other day"), newYork(kTuesday, QTime(9, 0)),
                                       newYork(kTuesday, QTime(10, 0))),
                                 event(QStringLiteral("Early"), newYork(kMonday, QTime(8, 0)),
                                       newYork(kMonday, QTime(9, 0)))};
    const QList<TimeGridSegment> segments =
        TimeGridSegment::segments(events, newYork(kMonday, QTime(0, 0)), localCalendar());
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].event.title, u"Late");
    EXPECT_EQ(segments[1].event.title, u"Early");
}

// The calendar's zone decides both the date and the minutes, not the zone of the event's own
// times. One New York afternoon thus splits over two Berlin days: 21:00 is minute 1260, cut at
// 1440, and the rest ends on Tuesday at minute 90.
TEST(TimeGridSegmentsTest, CountMinutesInTheCalendarsZone)
{
    const DayCalendar berlin(QTimeZone("Europe/Berlin"), QLocale(QStringLiteral("de_DE")));
    // 15:00 to 19:30 in New York is 21:00 to 01:30 in Berlin.
    const QList<CalEvent> events{event(QStringLiteral("Call"), newYork(kMonday, QTime(15, 0)),
                                       newYork(kMonday, QTime(19, 30)))};
    const QList<TimeGridSegment> monday = TimeGridSegment::segments(
        events, QDateTime(kMonday, QTime(12, 0), QTimeZone("Europe/Berlin")), berlin);
    ASSERT_EQ(monday.size(), 1);
    EXPECT_DOUBLE_EQ(monday[0].startMinute, 1260);
    EXPECT_DOUBLE_EQ(monday[0].endMinute, 1440);
    EXPECT_TRUE(monday[0].continuesAfter);
    const QList<TimeGridSegment> tuesday = TimeGridSegment::segments(
        events, QDateTime(kTuesday, QTime(12, 0), QTimeZone("Europe/Berlin")), berlin);
    ASSERT_EQ(tuesday.size(), 1);
    EXPECT_DOUBLE_EQ(tuesday[0].endMinute, 90);
}

// ---- The overlap layout ----

TimeGridSegment segment(double startMinute, double endMinute)
{
    // Built once and shared, so segments made here differ in their minutes alone. The event's own
    // times are both midnight and do not match those minutes, so the layout has to work from the
    // minutes.
    static const CalEvent shown = event(QStringLiteral("Event"), newYork(kMonday, QTime(0, 0)),
                                        newYork(kMonday, QTime(0, 0)));
    TimeGridSegment result;
    result.event = shown;
    result.startMinute = startMinute;
    result.endMinute = endMinute;
    return result;
}

// A day column 100 points wide at 50 points an hour, as the columns lay out: avail 94.5,
// together 26.4 minutes, indent 6, minimum length 15.6 minutes (13 points).
TimeGridLayout::Geometry wideColumn()
{
    // The insets, gap and minimum height stay at the defaults of Geometry. The width left for
    // tiles is 100 - 1.5 - 4 = 94.5, and the 13 points of minimum height are 13 / 50 * 60 = 15.6
    // minutes.
    TimeGridLayout::Geometry geometry;
    geometry.width = 100;
    geometry.hourHeight = 50;
    geometry.top = 0;
    return geometry;
}

// 60 points wide: avail 57.5, indent 4.
TimeGridLayout::Geometry narrowColumn()
{
    TimeGridLayout::Geometry geometry = wideColumn();
    geometry.width = 60;
    // The inset that columnGeometry() gives for a column under 80 points, which leaves 60 - 1.5 -
    // 1 = 57.5 for tiles.
    geometry.rightInset = 1;
    return geometry;
}

struct ExpectedBlock {
    // In the coordinates of the column. The height is one point less than the time span, for the
    // gap: an hour at 50 points gives 49.
    QRectF frame;
    int depth = 0;
    int z = 0;
    // Measured from the top of this tile's own frame, not from the column.
    QList<TimeGridRange> covered;
};

struct LayoutRow {
    const char *name;
    // Start and end in minutes since midnight. Entry i here belongs to entry i of the expected
    // blocks, whatever the drawing order.
    QList<std::pair<double, double>> minutes;
    QList<ExpectedBlock> blocks;
    TimeGridLayout::Geometry geometry = wideColumn();
};

class TimeGridBlocks : public ::testing::TestWithParam<LayoutRow> {};

// With the shared event, two segments of equal minutes compare equal. For such rows the frame and
// z checks, not the segment check, show which input got which place.
TEST_P(TimeGridBlocks, PlaceTilesWithExactFrames)
{
    const LayoutRow &row = GetParam();
    QList<TimeGridSegment> segments;
    for (const auto &[start, end] : row.minutes)
        segments.append(segment(start, end));
    const QList<TimeGridBlock> blocks = TimeGridLayout::blocks(segments, row.geometry);
    ASSERT_EQ(blocks.size(), row.blocks.size());
    // The expected values come from divisions such as 550 / 60 * 50, which may round differently
    // from the layout's own steps, so exact equality would be too strict.
    constexpr double kTolerance = 1e-9;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        const TimeGridBlock &block = blocks[i];
        const ExpectedBlock &expected = row.blocks[i];
        EXPECT_EQ(block.segment, segments[i]);
        EXPECT_NEAR(block.frame.x(), expected.frame.x(), kTolerance);
        EXPECT_NEAR(block.frame.y(), expected.frame.y(), kTolerance);
        EXPECT_NEAR(block.frame.width(), expected.frame.width(), kTolerance);
        EXPECT_NEAR(block.frame.height(), expected.frame.height(), kTolerance);
        EXPECT_EQ(block.depth, expected.depth);
        EXPECT_EQ(block.z, expected.z);
        // Stops the test before the loop below can index past the shorter of the two lists.
        ASSERT_EQ(block.covered.size(), expected.covered.size());
        for (qsizetype k = 0; k < block.covered.size(); ++k) {
            EXPECT_NEAR(block.covered[k].lower, expected.covered[k].lower, kTolerance);
            EXPECT_NEAR(block.covered[k].upper, expected.covered[k].upper, kTolerance);
        }
    }
}

constexpr double kAt9 = 450.5; // the y of 09:00 at 50 points an hour, half a point below

LayoutRow windowRow()
{
    // Hours 8 to 20: minute 0 lies 391 points above the column (grid top 9).
    TimeGridMetrics metrics;
    // Only the hours are set, so the expected frames also depend on the default column width and
    // hour height of TimeGridMetrics. Changing those defaults breaks this row.
    metrics.startHour = 8;
    metrics.endHour = 20;
    const TimeGridLayout::Geometry geometry = TimeGridLayout::columnGeometry(metrics);
    // Three cases at the window's edges. 07:00 to 09:00 is cut at 08:00, so its top is 400 - 391 +
    // 0.5 = 9.5. 05:00 to 06:00 lies wholly outside and keeps its true place above the column, at
    // 250 - 391 + 0.5 = -140.5. 19:55 to 20:00 needs 15.6 minutes but may not pass 20:00, so it
    // starts at 1184.4 instead: 987 - 391 + 0.5 = 596.5.
    return LayoutRow{"WindowedHours",
                     {{420, 540}, {300, 360}, {1195, 1200}},
                     // Drawn in the order of their starts.
                     {{{1.5, 9.5, 94.5, 49}, 0, 1, {}},
                      {{1.5, -140.5, 94.5, 49}, 0, 0, {}},
                      {{1.5, 596.5, 94.5, 12}, 0, 2, {}}},
                     geometry};
}

// Starts less than 26.4 minutes apart share a row: two columns are (94.5 - 1) / 2 = 46.75 wide,
// the second at 1.5 + 46.75 + 1 = 49.25. A start 40 minutes later nests instead, 6 points in and 6
// narrower, and covers the earlier tile from 33.3 points down to its end at 49. In the narrow
// column three tiles get (57.5 - 2) / 3 = 18.5 each. In the demoted row, two get 28.25 and the
// third is nested with an indent of 4.
INSTANTIATE_TEST_SUITE_P(
    , TimeGridBlocks,
    ::testing::Values(
        LayoutRow{"Single", {{540, 600}}, {{{1.5, kAt9, 94.5, 49}, 0, 0, {}}}},
        LayoutRow{"SideBySide",
                  {{540, 600}, {550, 600}},
                  {{{1.5, kAt9, 46.75, 49}, 0, 0, {}},
                   {{49.25, 550.0 / 60 * 50 + 0.5, 46.75, 50.0 / 60 * 50 - 1}, 0, 1, {}}}},
        LayoutRow{"Nested",
                  {{540, 600}, {580, 600}},
                  {{{1.5, kAt9, 94.5, 49}, 0, 0, {{580.0 / 60 * 50 - 450, 49}}},
                   {{7.5, 580.0 / 60 * 50 + 0.5, 88.5, 20.0 / 60 * 50 - 1}, 1, 1, {}}}},
        // Equal intervals: the first in the list takes the left column and the lower z.
        LayoutRow{"EqualIntervalsByIndex",
                  {{540, 600}, {540, 600}},
                  {{{1.5, kAt9, 46.75, 49}, 0, 0, {}}, {{49.25, kAt9, 46.75, 49}, 0, 1, {}}}},
        // A 5-minute event is laid out over 15.6 minutes; one at 09:12 cuts it back to 12
        // minutes (at least the 10.8 minutes of 9 points), so the two stack apart.
        LayoutRow{
            "CutBack",
            {{540, 545}, {552, 570}},
            {{{1.5, kAt9, 94.5, 9}, 0, 0, {}}, {{1.5, 552.0 / 60 * 50 + 0.5, 94.5, 14}, 0, 1, {}}}},
        // One at 09:10 would leave only 10 minutes: the first keeps its minimum and the two
        // overlap, side by side.
        LayoutRow{"NoCutBackBelowTheFloor",
                  {{540, 545}, {550, 570}},
                  {{{1.5, kAt9, 46.75, 12}, 0, 0, {}},
                   {{49.25, 550.0 / 60 * 50 + 0.5, 46.75, 20.0 / 60 * 50 - 1}, 0, 1, {}}}},
        // Three equal starts too narrow for three columns of 24 points: nothing to demote,
        // the columns stay narrow.
        LayoutRow{"NarrowColumnsKept",
                  {{540, 660}, {540, 660}, {540, 660}},
                  {{{1.5, kAt9, 18.5, 99}, 0, 0, {}},
                   {{21, kAt9, 18.5, 99}, 0, 1, {}},
                   {{40.5, kAt9, 18.5, 99}, 0, 2, {}}},
                  narrowColumn()},
        // A start 20 minutes later joins the row but is demoted to a nested layer so the two
        // earlier events keep columns of at least 24 points.
        LayoutRow{"Demoted",
                  {{540, 660}, {540, 660}, {560, 660}},
                  {{{1.5, kAt9, 28.25, 99}, 0, 0, {{560.0 / 60 * 50 - 450, 99}}},
                   {{30.75, kAt9, 28.25, 99}, 0, 1, {{560.0 / 60 * 50 - 450, 99}}},
                   {{5.5, 560.0 / 60 * 50 + 0.5, 53.5, 100.0 / 60 * 50 - 1}, 1, 2, {}}},
                  narrowColumn()},
        windowRow()),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridLayoutTest, ColumnGeometryFollowsTheMetrics)
{
    TimeGridMetrics metrics;
    metrics.columnWidth = 79;
    metrics.hourHeight = 40;
    metrics.startHour = 6;
    metrics.endHour = 22;
    const TimeGridLayout::Geometry narrow = TimeGridLayout::columnGeometry(metrics);
    EXPECT_EQ(narrow.width, 79);
    EXPECT_EQ(narrow.hourHeight, 40);
    // Minute 0 is placed so that the first shown hour lands at 9: with 06:00 at 40 points an hour,
    // the top is -231.
    EXPECT_NEAR(narrow.top, 9 - 6 * 40, 0.01);
    EXPECT_EQ(narrow.rightInset, 1);
    EXPECT_EQ(narrow.leftInset, 1.5);
    EXPECT_EQ(narrow.minHeight, 13);
    EXPECT_EQ(narrow.gap, 1);
    EXPECT_EQ(narrow.windowStart, 360);
    EXPECT_EQ(narrow.windowEnd, 1320);
    // The right inset changes between 79 and 80 points. The other metrics stay as set above, so
    // the width alone causes the step from 1 to 4.
    metrics.columnWidth = 80;
    EXPECT_EQ(TimeGridLayout::columnGeometry(metrics).rightInset, 4);
}

TEST(TimeGridLayoutTest, NothingToLayOut)
{
    EXPECT_TRUE(TimeGridLayout::blocks({}, wideColumn()).isEmpty());
    TimeGridLayout::Geometry flat = wideColumn();
    flat.hourHeight = 0;
    EXPECT_TRUE(TimeGridLayout::blocks({segment(540, 600)}, flat).isEmpty());
    // Comparisons with NaN are false, so a plain test for a height of zero or less would let this
    // value through to the divisions.
    flat.hourHeight = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(TimeGridLayout::blocks({segment(540, 600)}, flat).isEmpty());
}

TEST(TimeGridLayoutTest, ABusyDayIsBoundedAndKeepsItsDrawingOrder)
{
    // Ten thousand events of one day, all overlapping one another.
    QList<TimeGridSegment> segments;
    // Starts run from minute 480 to 1079 and repeat every 600 entries, and each segment ends at
    // 1200, so any two of them overlap.
    for (int i = 0; i < 10'000; ++i)
        segments.append(segment(480 + i % 600, 1200));
    const QList<TimeGridBlock> blocks = TimeGridLayout::blocks(segments, wideColumn());
    ASSERT_EQ(blocks.size(), TimeGridLayout::kMaxBlocks);
    std::set<int> zs;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        // When the limit is reached, the segments kept are the first ones of the input, still in
        // its order.
        EXPECT_EQ(blocks[i].segment, segments[i]);
        zs.insert(blocks[i].z);
        EXPECT_TRUE(std::is_sorted(
            blocks[i].covered.cbegin(), blocks[i].covered.cend(),
            [](const TimeGridRange &a, const TimeGridRange &b) { return a.lower < b.lower; }));
    }
    // One z per block, 0 … n-1 without gaps.
    EXPECT_EQ(zs.size(), blocks.size());
    // Together with the count above, a smallest value of 0 and a largest of n - 1 prove that no z
    // is skipped or used twice.
    EXPECT_EQ(*zs.begin(), 0);
    EXPECT_EQ(*zs.rbegin(), blocks.size() - 1);
}

// Positions here start at 0, without the column's left inset. The two events at 540 share a row,
// and the longer one takes the left column and z 0. The event at 600 only touches the end of the
// longer one, which is no overlap, so it gets the full 94.5 and the numbering of z runs on to 2.
TEST(TimeGridLayoutTest, LaterClustersDrawAfterEarlierOnes)
{
    // Given out of order: the layout orders by start, then the longer first.
    const QList<TimeGridLayout::Placement> placements =
        TimeGridLayout::place({{600, 660}, {540, 570}, {540, 600}}, 94.5, 26.4, 6, 47.25, 1, 24);
    ASSERT_EQ(placements.size(), 3);
    EXPECT_EQ(placements[2], (TimeGridLayout::Placement{0, 46.75, 0, 0}));
    EXPECT_EQ(placements[1], (TimeGridLayout::Placement{47.75, 94.5, 0, 1}));
    EXPECT_EQ(placements[0], (TimeGridLayout::Placement{0, 94.5, 0, 2}));
}

// ---- Where a tile's text goes ----

TEST(TimeGridLayoutTest, VisibleStretchesKeepClearOfCoveredParts)
{
    using Ranges = QList<TimeGridRange>;
    // The stretch above a covered part ends 1 point early, at 20 - 1 = 19, and the one below
    // starts 3.5 points late, at 30 + 3.5 = 33.5.
    EXPECT_EQ(TimeGridLayout::visibleStretches(0, 60, {{20, 30}}, 1, 3.5, 8),
              (Ranges{{0, 19}, {33.5, 60}}));
    // Unsorted input; a free part under the minimum height is dropped.
    EXPECT_EQ(TimeGridLayout::visibleStretches(0, 60, {{40, 50}, {5, 30}}, 1, 3.5, 5),
              (Ranges{{33.5, 39}, {53.5, 60}}));
    // A covered part may reach beyond both ends of the tile; nothing is free then.
    EXPECT_EQ(TimeGridLayout::visibleStretches(0, 60, {{-5, 70}}, 1, 3.5, 8), Ranges{});
    EXPECT_EQ(TimeGridLayout::visibleStretches(2, 60, {}, 1, 3.5, 8), (Ranges{{2, 60}}));
}

TEST(TimeGridLayoutTest, FlowPlacesLinesTopDown)
{
    const QList<TimeGridRange> stretches{{0, 20}, {30, 60}};
    // The second line would end at 24, past 20 plus the slack of 1, so it moves on to the next
    // stretch at 30 and the third follows at 42.
    EXPECT_EQ(TimeGridLayout::flow({12, 12, 12}, stretches, 1), (QList<double>{0, 30, 42}));
    // The fourth line would end at 66, past 61, and no stretch is left. It is dropped, so the
    // result can be shorter than the list of heights.
    EXPECT_EQ(TimeGridLayout::flow({12, 12, 12, 12}, stretches, 1), (QList<double>{0, 30, 42}));
    // The slack lets a line run a point past its stretch.
    EXPECT_EQ(TimeGridLayout::flow({10, 11}, stretches, 1), (QList<double>{0, 10}));
    EXPECT_TRUE(TimeGridLayout::flow({12}, {}, 1).isEmpty());
    EXPECT_TRUE(TimeGridLayout::flow({}, stretches, 1).isEmpty());
}

// ---- Fitted hours ----

struct HoursRow {
    const char *name;
    // The hours as set, before widening, in whole hours. The end is exclusive, so 24 stands for
    // midnight at the end of the day.
    TimeGridHourRange hours;
    QList<std::pair<QDateTime, QDateTime>> events; // on kMonday or around it
    TimeGridHourRange expected;
};

class TimeGridFittedHours : public ::testing::TestWithParam<HoursRow> {};

TEST_P(TimeGridFittedHours, WidenToTheTimedEvents)
{
    const HoursRow &row = GetParam();
    QList<CalEvent> events;
    for (const auto &[start, end] : row.events)
        events.append(event(QStringLiteral("Event"), start, end));
    // Both days receive the full list, including events that do not touch them, so the range has
    // to pick out the part of each event that falls on each day.
    const QList<std::pair<QDateTime, QList<CalEvent>>> days{
        {newYork(kMonday, QTime(0, 0)), events}, {newYork(kTuesday, QTime(0, 0)), events}};
    EXPECT_EQ(TimeGridHours::range(days, row.hours, localCalendar()), row.expected);
}

// Widening goes to whole hours: 07:30 lowers the start to 7 and 20:10 raises the end to 21. Events
// of 24 and 72 hours have no effect. The event across midnight also counts on Tuesday, where its
// part from 00:00 to 01:00 pulls the start to 0. One of zero length at 21:00 is treated as lasting
// until 22. Without events the setting is still brought into 0 to 24 and made at least one hour
// long.
INSTANTIATE_TEST_SUITE_P(
    , TimeGridFittedHours,
    ::testing::Values(HoursRow{"EarlyAndLateEvents",
                               {8, 20},
                               {{newYork(kMonday, QTime(7, 30)), newYork(kMonday, QTime(9, 0))},
                                {newYork(kTuesday, QTime(19, 15)),
                                 newYork(kTuesday, QTime(20, 10))}},
                               {7, 21}},
                      HoursRow{"LongEventsDoNotWiden",
                               {8, 20},
                               {{newYork(kMonday, QTime(5, 0)), newYork(kTuesday, QTime(5, 0))},
                                {newYork(kMonday.addDays(-1), QTime(9, 0)),
                                 newYork(kTuesday.addDays(1), QTime(9, 0))}},
                               {8, 20}},
                      // The part before midnight of an event that crosses it does widen.
                      HoursRow{"CrossingMidnight",
                               {8, 20},
                               {{newYork(kMonday, QTime(22, 0)), newYork(kTuesday, QTime(1, 0))}},
                               {0, 24}},
                      HoursRow{"ZeroLengthTakesAnHour",
                               {8, 20},
                               {{newYork(kMonday, QTime(21, 0)), newYork(kMonday, QTime(21, 0))}},
                               {8, 22}},
                      HoursRow{"LastHourAlone", {23, 24}, {}, {23, 24}},
                      HoursRow{"OutOfRangeSettingClamped", {-3, 30}, {}, {0, 24}},
                      HoursRow{"EmptySettingGetsAnHour", {12, 12}, {}, {12, 13}}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
