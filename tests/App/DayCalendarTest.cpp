/*
 * Checks calendar arithmetic where days are not 24 hours long, weeks start on different days, or
 * an hour is missing or repeated. Expected values are built directly with QDateTime and compared
 * with what DayCalendar and the TimeGridDays helpers return. The clock-change tests run twice,
 * with an explicit zone and with the process's local time pinned to the same zone, and both must
 * agree. Week and whole-hour tests are tables of rows, so a new locale or zone needs only another
 * row.
 */
#include "UI/DayCalendar.h"
#include "TimeGrid/TimeGridDays.h"

#include "TempDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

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
    // Pins local time to New York for the whole test; otherwise the LocalTime runs would depend on
    // the machine's own zone.
    ScopedTimeZone m_zone{"America/New_York"};
};

TEST_P(DayCalendarZones, WallTimesInTheSpringGapMoveToTheEndOfTheGap)
{
    const QDate springForward(2026, 3, 8); // 02:00 EST becomes 03:00 EDT
    const DayCalendar days = calendar();
    // A missing time goes to the first moment that exists: 02:30 becomes 03:00, not 03:30 as it
    // would if the half hour were carried over. The lines below test both edges of the gap.
    EXPECT_EQ(days.at(springForward, QTime(2, 30)), newYork(springForward, QTime(3, 0)));
    EXPECT_EQ(days.at(springForward, QTime(2, 0)), newYork(springForward, QTime(3, 0)));
    EXPECT_EQ(days.at(springForward, QTime(1, 59)), newYork(springForward, QTime(1, 59)));
    EXPECT_EQ(days.at(springForward, QTime(3, 0)), newYork(springForward, QTime(3, 0)));
    // QDateTime equality compares instants, so the wall time is checked separately.
    EXPECT_EQ(days.at(springForward, QTime(3, 0)).time(), QTime(3, 0));
}

TEST_P(DayCalendarZones, AddingDaysKeepsTheWallTimeAcrossChanges)
{
    const DayCalendar days = calendar();
    const QDateTime saturdayEvening = newYork(QDate(2026, 3, 7), QTime(23, 30));
    // These two evenings are only 23 hours apart, because the clock skips an hour between them.
    // Adding 86400 seconds would land on 00:30 on 9 March.
    EXPECT_EQ(days.addDays(saturdayEvening, 1), newYork(QDate(2026, 3, 8), QTime(23, 30)));
    EXPECT_EQ(days.addDays(saturdayEvening, -1), newYork(QDate(2026, 3, 6), QTime(23, 30)));
    // 02:30 the day before the change has no counterpart on the day of the change.
    EXPECT_EQ(days.addDays(newYork(QDate(2026, 3, 7), QTime(2, 30)), 1),
              newYork(QDate(2026, 3, 8), QTime(3, 0)));
    // Dates are counted, not elapsed time: the span is 237 days, 23 hours and 35 minutes, yet it
    // crosses 239 midnights.
    EXPECT_EQ(days.daysBetween(saturdayEvening, newYork(QDate(2026, 11, 1), QTime(0, 5))), 239);
    // On this 25-hour day noon comes 13 hours after midnight, so it cannot be found by adding 12
    // hours to the start of the day.
    EXPECT_EQ(days.noon(newYork(QDate(2026, 11, 1), QTime(23, 59))),
              newYork(QDate(2026, 11, 1), QTime(12, 0)));
}

TEST_P(DayCalendarZones, DaysOutsideTheHandledYearsCannotBeReached)
{
    const DayCalendar days = calendar();
    // Stepping past either end, beyond year 9999 or before year 1, gives an empty result instead
    // of a date.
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
    // Offsets count from 0 at weekStart: Monday to Friday is 0 to 4 in a Monday-first week but 1
    // to 5 in a Sunday-first one.
    QList<int> workDayOffsets; // of the week starting at weekStart
};

void PrintTo(const WeekRow &row, std::ostream *out)
{
    *out << row.name;
}

class DayCalendarWeeks : public ::testing::TestWithParam<WeekRow> {};

TEST_P(DayCalendarWeeks, FollowTheLocale)
{
    const WeekRow &row = GetParam();
    // UTC has no clock changes, so the locale alone decides the outcome.
    const DayCalendar days(QTimeZone("UTC"), QLocale(QString::fromLatin1(row.locale)));
    // In en_US, Sunday 1 March starts its own week and does not fall back to 22 February.
    EXPECT_EQ(days.weekStart(row.day), row.weekStart);
    const QDateTime start = days.startOfDay(row.weekStart);
    EXPECT_EQ(TimeGridDays::workDayOffsets(days, start), row.workDayOffsets);
    // One hour past midnight is passed on purpose: the count must not depend on being given the
    // exact start of the day.
    EXPECT_EQ(TimeGridDays::workDaysPerWeek(days, start.addSecs(3600)), row.workDayOffsets.size());
    // Columns of a week header: the weekday of each, and whether it is a weekend day.
    for (int column = 0; column < 7; ++column) {
        const Qt::DayOfWeek weekday = days.weekdayOfColumn(column);
        EXPECT_EQ(weekday, row.weekStart.addDays(column).dayOfWeek()) << column;
        // Weekend columns must be exactly those missing from the offsets; for he_IL these are 5
        // and 6, Friday and Saturday.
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

// The / operator truncates towards zero, giving 0 for -1 / 5 and -1 for -6 / 5. Rounding down
// gives -1 and -2, so groups of five stay equally long on both sides of zero.
TEST(TimeGridDaysTest, FloorDivisionRoundsDown)
{
    EXPECT_EQ(TimeGridDays::floorDiv(5, 5), 1);
    EXPECT_EQ(TimeGridDays::floorDiv(4, 5), 0);
    EXPECT_EQ(TimeGridDays::floorDiv(-1, 5), -1);
    EXPECT_EQ(TimeGridDays::floorDiv(-5, 5), -1);
    EXPECT_EQ(TimeGridDays::floorDiv(-6, 5), -2);
}

} // namespace

namespace {

struct WholeHourCase {
    const char *name;
    const char *zone;
    QDateTime now;
    // Empty when no later whole hour lies within the handled years.
    std::optional<QDateTime> expected;
};

QDateTime inZone(const char *zone, QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone(zone));
}

class NextWholeHour : public ::testing::TestWithParam<WholeHourCase> {};

// The result is strictly later than the given moment, so 14:00 exactly gives 15:00.
TEST_P(NextWholeHour, IsTheFirstMomentAfterWithMinuteZero)
{
    const WholeHourCase &row = GetParam();
    const DayCalendar days(QTimeZone(row.zone), QLocale("en_US"));
    EXPECT_EQ(days.nextWholeHour(row.now), row.expected);
}

const char *const kNewYork = "America/New_York";
const QDate kSpringForward(2026, 3, 8);
const QDate kFallBack(2026, 11, 1);

// Minute zero is judged on the zone's wall clock. Kolkata is 5:30 ahead of UTC, so rounding up the
// epoch seconds from 14:20 would give 14:30 there, not 15:00. The repeated hour is given in epoch
// seconds because 01:30 occurs twice that day and the wall time alone is ambiguous; the two values
// are 1800 seconds apart.
INSTANTIATE_TEST_SUITE_P(
    , NextWholeHour,
    ::testing::Values(
        WholeHourCase{"afternoon", kNewYork, inZone(kNewYork, QDate(2026, 3, 5), QTime(14, 20)),
                      inZone(kNewYork, QDate(2026, 3, 5), QTime(15, 0))},
        WholeHourCase{"exactly on the hour", kNewYork,
                      inZone(kNewYork, QDate(2026, 3, 5), QTime(14, 0)),
                      inZone(kNewYork, QDate(2026, 3, 5), QTime(15, 0))},
        WholeHourCase{"seconds before the hour", kNewYork,
                      inZone(kNewYork, QDate(2026, 3, 5), QTime(14, 59, 59, 999)),
                      inZone(kNewYork, QDate(2026, 3, 5), QTime(15, 0))},
        WholeHourCase{"late evening", kNewYork, inZone(kNewYork, QDate(2026, 3, 5), QTime(23, 30)),
                      inZone(kNewYork, QDate(2026, 3, 6), QTime(0, 0))},
        WholeHourCase{"before the spring gap", kNewYork,
                      inZone(kNewYork, kSpringForward, QTime(1, 30)),
                      inZone(kNewYork, kSpringForward, QTime(3, 0))},
        // 01:30 EDT is followed by 01:00 EST, half an hour later.
        WholeHourCase{"in the repeated hour", kNewYork, QDateTime::fromSecsSinceEpoch(1793511000),
                      QDateTime::fromSecsSinceEpoch(1793512800)},
        WholeHourCase{"half-hour offset", "Asia/Kolkata",
                      inZone("Asia/Kolkata", QDate(2026, 3, 5), QTime(14, 20)),
                      inZone("Asia/Kolkata", QDate(2026, 3, 5), QTime(15, 0))},
        // The clock moves from 02:00 to 02:30: the next minute zero is 03:00.
        WholeHourCase{"half-hour daylight saving", "Australia/Lord_Howe",
                      inZone("Australia/Lord_Howe", QDate(2026, 10, 4), QTime(1, 45)),
                      inZone("Australia/Lord_Howe", QDate(2026, 10, 4), QTime(3, 0))},
        WholeHourCase{"end of the last year", kNewYork,
                      inZone(kNewYork, QDate(9999, 12, 31), QTime(23, 30)), std::nullopt}),
    [](const ::testing::TestParamInfo<WholeHourCase> &row) {
        std::string name = row.param.name;
        // Only spaces and hyphens are replaced, so a row name with other punctuation would not
        // make a valid test name.
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
