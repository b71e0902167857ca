#include "UI/DayCalendar.h"
#include "TimeGrid/TimeGridDays.h"

#include "TempDatabase.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedTimeZone;

QDateTime newYork(QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone("America/New_York"));
}

// Both kinds of calendar: one in an explicit zone, and one in the process's local time.
class DayCalendarZones : public ::testing::TestWithParam<bool> {
protected:
    DayCalendar calendar() const
    {
        return GetParam() ? DayCalendar(QTimeZone("America/New_York"), QLocale("en_US"))
                          : DayCalendar(std::nullopt, QLocale("en_US"));
    }
    ScopedTimeZone m_zone{"America/New_York"};
};

TEST_P(DayCalendarZones, WallTimesInTheSpringGapMoveToTheEndOfTheGap)
{
    const QDate springForward(2026, 3, 8); // 02:00 EST becomes 03:00 EDT
    const DayCalendar days = calendar();
    EXPECT_EQ(days.at(springForward, QTime(2, 30)), newYork(springForward, QTime(3, 0)));
    EXPECT_EQ(days.at(springForward, QTime(2, 0)), newYork(springForward, QTime(3, 0)));
    EXPECT_EQ(days.at(springForward, QTime(1, 59)), newYork(springForward, QTime(1, 59)));
    EXPECT_EQ(days.at(springForward, QTime(3, 0)), newYork(springForward, QTime(3, 0)));
    EXPECT_EQ(days.at(springForward, QTime(3, 0)).time(), QTime(3, 0));
}

TEST_P(DayCalendarZones, AddingDaysKeepsTheWallTimeAcrossChanges)
{
    const DayCalendar days = calendar();
    const QDateTime saturdayEvening = newYork(QDate(2026, 3, 7), QTime(23, 30));
    EXPECT_EQ(days.addDays(saturdayEvening, 1), newYork(QDate(2026, 3, 8), QTime(23, 30)));
    EXPECT_EQ(days.addDays(saturdayEvening, -1), newYork(QDate(2026, 3, 6), QTime(23, 30)));
    // 02:30 the day before the change has no counterpart on the day of the change.
    EXPECT_EQ(days.addDays(newYork(QDate(2026, 3, 7), QTime(2, 30)), 1),
              newYork(QDate(2026, 3, 8), QTime(3, 0)));
    EXPECT_EQ(days.daysBetween(saturdayEvening, newYork(QDate(2026, 11, 1), QTime(0, 5))), 239);
    EXPECT_EQ(days.noon(newYork(QDate(2026, 11, 1), QTime(23, 59))),
              newYork(QDate(2026, 11, 1), QTime(12, 0)));
}

TEST_P(DayCalendarZones, DaysOutsideTheHandledYearsCannotBeReached)
{
    const DayCalendar days = calendar();
    EXPECT_FALSE(days.addDays(newYork(QDate(9999, 12, 31), QTime(9, 0)), 1));
    EXPECT_FALSE(days.addDays(newYork(QDate(1, 1, 1), QTime(9, 0)), -1));
}

INSTANTIATE_TEST_SUITE_P(, DayCalendarZones, ::testing::Bool(),
                         [](const auto &row) { return row.param ? "Zone" : "LocalTime"; });

struct WeekRow {
    const char *name;
    const char *locale;
    QDate day;
    QDate weekStart;
    QList<int> workDayOffsets; // of the week starting at weekStart
};

class DayCalendarWeeks : public ::testing::TestWithParam<WeekRow> {};

TEST_P(DayCalendarWeeks, FollowTheLocale)
{
    const WeekRow &row = GetParam();
    const DayCalendar days(QTimeZone("UTC"), QLocale(QString::fromLatin1(row.locale)));
    EXPECT_EQ(days.weekStart(row.day), row.weekStart);
    const QDateTime start = days.startOfDay(row.weekStart);
    EXPECT_EQ(TimeGridDays::workDayOffsets(days, start), row.workDayOffsets);
    EXPECT_EQ(TimeGridDays::workDaysPerWeek(days, start.addSecs(3600)), row.workDayOffsets.size());
    // Columns of a week header: the weekday of each, and whether it is a weekend day.
    for (int column = 0; column < 7; ++column) {
        const Qt::DayOfWeek weekday = days.weekdayOfColumn(column);
        EXPECT_EQ(weekday, row.weekStart.addDays(column).dayOfWeek()) << column;
        EXPECT_EQ(days.isWeekend(weekday), !row.workDayOffsets.contains(column)) << column;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , DayCalendarWeeks,
    ::testing::Values(
        // Wednesday 4 March 2026.
        WeekRow{"MondayFirst", "en_GB", QDate(2026, 3, 4), QDate(2026, 3, 2), {0, 1, 2, 3, 4}},
        WeekRow{"SundayFirst", "en_US", QDate(2026, 3, 4), QDate(2026, 3, 1), {1, 2, 3, 4, 5}},
        WeekRow{"SundayItself", "en_US", QDate(2026, 3, 1), QDate(2026, 3, 1), {1, 2, 3, 4, 5}},
        // A Friday-Saturday weekend in a Sunday-first week.
        WeekRow{"FridaySaturday", "he_IL", QDate(2026, 3, 4), QDate(2026, 3, 1), {0, 1, 2, 3, 4}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridDaysTest, FloorDivisionRoundsDown)
{
    EXPECT_EQ(TimeGridDays::floorDiv(5, 5), 1);
    EXPECT_EQ(TimeGridDays::floorDiv(4, 5), 0);
    EXPECT_EQ(TimeGridDays::floorDiv(-1, 5), -1);
    EXPECT_EQ(TimeGridDays::floorDiv(-5, 5), -1);
    EXPECT_EQ(TimeGridDays::floorDiv(-6, 5), -2);
}

} // namespace
