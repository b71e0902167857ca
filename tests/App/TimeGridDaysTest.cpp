#include "TimeGrid/TimeGridDays.h"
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
    // Columns beyond the years the calendar handles fall back to the base.
    EXPECT_EQ(days.date(std::numeric_limits<int>::max()), base);
    EXPECT_EQ(days.date(std::numeric_limits<int>::min()), base);
}

} // namespace
