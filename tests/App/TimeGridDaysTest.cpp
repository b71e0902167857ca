#include "TimeGrid/TimeGridDays.h"
#include "TimeGrid/TimeGridSegment.h"
#include "TimeGridTesting.h"

#include "TempDatabase.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using time_grid_testing::newYork;

struct ColumnRow {
    const char *name;
    const char *locale;
    TimeGridSpan span;
    QDate weekStart;
    int columnsPerPage;
    QList<std::pair<int, QDate>> dates;          // column → its day
    QList<std::pair<QDate, int>> indexes;        // day → index(of:)
    QList<std::pair<QDate, int>> missingColumns; // days without an exact column → index
};

class TimeGridColumns : public ::testing::TestWithParam<ColumnRow> {};

TEST_P(TimeGridColumns, MapColumnsToDaysAndBack)
{
    const ColumnRow &row = GetParam();
    const DayCalendar calendar(std::nullopt, QLocale(QString::fromLatin1(row.locale)));
    const QDateTime weekStart = calendar.startOfDay(row.weekStart);
    const TimeGridDays days = TimeGridDays::forSpan(row.span, calendar, weekStart);
    EXPECT_EQ(TimeGridDays::columnsPerPage(row.span, calendar, weekStart), row.columnsPerPage);
    EXPECT_EQ(days.offsets().size(),
              row.span.kind() == TimeGridSpan::Kind::WorkWeek ? row.columnsPerPage : 7);
    for (const auto &[column, day] : row.dates) {
        EXPECT_EQ(days.date(column), calendar.startOfDay(day)) << "column " << column;
        // The time of day does not count, late evening included.
        EXPECT_EQ(days.index(newYork(day, QTime(23, 59))), column) << "column " << column;
        EXPECT_EQ(days.exactIndex(newYork(day, QTime(0, 0))), column) << "column " << column;
    }
    for (const auto &[day, column] : row.indexes)
        EXPECT_EQ(days.index(newYork(day, QTime(12, 0))), column) << day.toString().toStdString();
    for (const auto &[day, column] : row.missingColumns) {
        EXPECT_EQ(days.index(newYork(day, QTime(8, 0))), column) << day.toString().toStdString();
        EXPECT_FALSE(days.exactIndex(newYork(day, QTime(8, 0)))) << day.toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , TimeGridColumns,
    ::testing::Values(
        ColumnRow{"WorkWeekMondayFirst",
                  "en_GB",
                  TimeGridSpan::workWeek(),
                  QDate(2026, 3, 2),
                  5,
                  {{0, QDate(2026, 3, 2)},
                   {4, QDate(2026, 3, 6)},
                   {5, QDate(2026, 3, 9)},
                   {-1, QDate(2026, 2, 27)},
                   {-5, QDate(2026, 2, 23)},
                   {-6, QDate(2026, 2, 20)}},
                  {},
                  {{QDate(2026, 3, 7), 5}, {QDate(2026, 3, 8), 5}, {QDate(2026, 3, 1), 0}}},
        ColumnRow{"WorkWeekSundayFirst",
                  "en_US",
                  TimeGridSpan::workWeek(),
                  QDate(2026, 3, 1),
                  5,
                  {{0, QDate(2026, 3, 2)}, {4, QDate(2026, 3, 6)}, {5, QDate(2026, 3, 9)}},
                  {},
                  // The Sunday that starts the week, and the Saturday that ends it.
                  {{QDate(2026, 3, 1), 0}, {QDate(2026, 3, 7), 5}}},
        ColumnRow{"WorkWeekFridaySaturdayWeekend",
                  "he_IL",
                  TimeGridSpan::workWeek(),
                  QDate(2026, 3, 1),
                  5,
                  {{0, QDate(2026, 3, 1)}, {4, QDate(2026, 3, 5)}, {5, QDate(2026, 3, 8)}},
                  {},
                  {{QDate(2026, 3, 6), 5}, {QDate(2026, 3, 7), 5}}},
        // Sunday 8 March 2026 is 23 hours long in New York, 1 November 25 hours.
        ColumnRow{"WeekAcrossSpringChange",
                  "en_US",
                  TimeGridSpan::week(),
                  QDate(2026, 3, 1),
                  7,
                  {{6, QDate(2026, 3, 7)},
                   {7, QDate(2026, 3, 8)},
                   {8, QDate(2026, 3, 9)},
                   {-1, QDate(2026, 2, 28)},
                   {-10, QDate(2026, 2, 19)}},
                  {{QDate(2026, 3, 14), 13}},
                  {}},
        ColumnRow{"ThreeDaysAcrossAutumnChange",
                  "en_US",
                  TimeGridSpan::days(3),
                  QDate(2026, 10, 25),
                  3,
                  {{7, QDate(2026, 11, 1)}, {8, QDate(2026, 11, 2)}, {-3, QDate(2026, 10, 22)}},
                  {},
                  {}},
        ColumnRow{
            "NoDaysShowsOne", "en_US", TimeGridSpan::days(0), QDate(2026, 3, 1), 1, {}, {}, {}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridDaysTest, ADayThatStartsAfterMidnightStartsItsColumn)
{
    // Santiago skips from 00:00 to 01:00 on 6 September 2026.
    const QTimeZone santiago("America/Santiago");
    const DayCalendar calendar(santiago, QLocale(QStringLiteral("es_CL")));
    const TimeGridDays days(calendar, QDateTime(QDate(2026, 8, 31), QTime(0, 0), santiago),
                            {0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(days.date(6), QDate(2026, 9, 6).startOfDay(santiago));
    EXPECT_EQ(days.date(6).time(), QTime(1, 0));
    EXPECT_EQ(days.date(7), QDateTime(QDate(2026, 9, 7), QTime(0, 0), santiago));
    EXPECT_EQ(days.index(QDateTime(QDate(2026, 9, 6), QTime(23, 30), santiago)), 6);
}

TEST(TimeGridDaysTest, EveryColumnHasADay)
{
    const DayCalendar calendar(std::nullopt, QLocale(QStringLiteral("en_US")));
    const QDateTime base = calendar.startOfDay(QDate(2026, 3, 1));
    // No offsets count as all seven, so a week never has zero columns.
    const TimeGridDays days(calendar, base, {});
    EXPECT_EQ(days.offsets(), QList<int>({0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(days.date(1), calendar.startOfDay(QDate(2026, 3, 2)));
    // Columns beyond the years the calendar handles have no day.
    EXPECT_FALSE(days.date(std::numeric_limits<int>::max()).isValid());
    EXPECT_FALSE(days.date(std::numeric_limits<int>::min()).isValid());
}

// The columns at the calendar's ends: the days past them are no days (never copies of other
// days), and the pages worth showing stop at the page that holds the first or the last day.
struct EndRow {
    const char *name;
    const char *locale;
    TimeGridSpan span;
    QDate base;      // the week start the columns count from
    int pageSize;    // of the canvas: 1 for single days, the week's columns otherwise
    int dayColumn;   // the column of the last day (first, at the start) the calendar handles
    int noDayColumn; // the column next to it, past the end
    int shownBound;  // the end (exclusive) or the start of the pages worth showing
};

class TimeGridEnds : public ::testing::TestWithParam<EndRow> {};

TEST_P(TimeGridEnds, ColumnsPastTheEndsHaveNoDay)
{
    const EndRow &row = GetParam();
    const DayCalendar calendar(std::nullopt, QLocale(QString::fromLatin1(row.locale)));
    const TimeGridDays days =
        TimeGridDays::forSpan(row.span, calendar, calendar.startOfDay(row.base));
    const bool atTheEnd = row.base.year() == 9999;
    const QDate edge = atTheEnd ? QDate(9999, 12, 31) : QDate(1, 1, 1);
    EXPECT_EQ(days.date(row.dayColumn), calendar.startOfDay(edge));
    const int outwards = atTheEnd ? 1 : -1;
    for (int step = 0; step < 10; ++step)
        EXPECT_FALSE(days.date(row.noDayColumn + outwards * step).isValid()) << step;
    if (atTheEnd)
        EXPECT_EQ(days.endShownIndex(row.pageSize), row.shownBound);
    else
        EXPECT_EQ(days.firstShownIndex(row.pageSize), row.shownBound);
}

INSTANTIATE_TEST_SUITE_P(
    , TimeGridEnds,
    ::testing::Values(
        // Friday 31 December 9999 is column 5 of the week that starts on Sunday 26th.
        EndRow{"WeekAtTheEnd", "en_US", TimeGridSpan::week(), QDate(9999, 12, 26), 7, 5, 6, 7},
        // Single days page by column: the last three days end on the 31st.
        EndRow{"DaysAtTheEnd", "en_US", TimeGridSpan::days(3), QDate(9999, 12, 26), 1, 5, 6, 6},
        EndRow{"WorkWeekAtTheEnd", "en_GB", TimeGridSpan::workWeek(), QDate(9999, 12, 27), 5, 4, 5,
               5},
        // 1 January of year 1 is a Monday: a week that starts on Sunday begins with no day.
        EndRow{"WeekAtTheStart", "en_US", TimeGridSpan::week(), QDate(-1, 12, 31), 7, 1, 0, 0},
        EndRow{"DaysAtTheStart", "en_US", TimeGridSpan::days(3), QDate(-1, 12, 31), 1, 1, 0, 1},
        EndRow{"MondayWeekAtTheStart", "en_GB", TimeGridSpan::week(), QDate(1, 1, 1), 7, 0, -1, 0}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridDaysTest, MovedWeeksStopAtTheWeeksOfTheEnds)
{
    const DayCalendar calendar(std::nullopt, QLocale(QStringLiteral("en_US")));
    const auto moved = [&calendar](QDate from, int weeks) {
        return calendar.date(TimeGridDays::movedWeek(calendar, calendar.startOfDay(from), weeks));
    };
    EXPECT_EQ(moved(QDate(2026, 3, 1), -2), QDate(2026, 2, 15));
    EXPECT_EQ(moved(QDate(2026, 3, 1), 3), QDate(2026, 3, 22));
    EXPECT_EQ(moved(QDate(9999, 12, 12), 10), QDate(9999, 12, 26));
    EXPECT_EQ(moved(QDate(1, 1, 14), -10), QDate(-1, 12, 31));
}

// The last day's events have a day that ends, although the calendar counts no day after it.
TEST(TimeGridDaysTest, TheLastDayHoldsItsEvents)
{
    const DayCalendar calendar(QTimeZone::utc(), QLocale(QStringLiteral("en_US")));
    CalEvent event;
    event.id = QStringLiteral("last");
    event.start = QDateTime(QDate(9999, 12, 31), QTime(10, 0), QTimeZone::utc());
    event.end = event.start.addSecs(3600);
    const QList<TimeGridSegment> segments =
        TimeGridSegment::segments({event}, calendar.startOfDay(QDate(9999, 12, 31)), calendar);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments.first().startMinute, 600);
    EXPECT_EQ(segments.first().endMinute, 660);
}

} // namespace
