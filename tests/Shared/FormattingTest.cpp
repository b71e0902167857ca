/*
 * Checks the conversion between instants, day keys such as 2026-01-05 and quillmere day links, in
 * both directions. The fixture pins the local zone, and the table tests then walk rows of input
 * and expected day, turning the expected day into its local start before comparing. The link tests
 * build on the key tests, because a link carries a day key as the last part of its path. Instants
 * must be built inside a test body, since local times mean what the zone pinned at that moment
 * says.
 */
#include "Formatting.h"

#include "Printers.h"
#include "TempDatabase.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedTimeZone;

// A local time, read in the zone in force at the call, so the same arguments give another instant
// under a nested zone.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Parse results compared as the local start of the expected day, or nothing.
std::optional<QDateTime> startOf(const std::optional<QDate> &date)
{
    // No expected day means the parser must return nothing, which is different from an invalid
    // QDateTime.
    if (!date)
        return std::nullopt;
    // The first instant of the day, which is not 00:00 where the clock skips midnight.
    return date->startOfDay();
}

// Days are local days: pin the zone the expectations are written in.
class DayKeyTest : public ::testing::Test {
    // Built before each test body and destroyed after it, so the pin does not outlast the test.
    const ScopedTimeZone m_zone{"America/New_York"};
};
using DayLinkTest = DayKeyTest;

TEST_F(DayKeyTest, NamesTheLocalGregorianDay)
{
    struct Row {
        const char *name;
        QDateTime instant;
        const char *key;
    };
    // The UTC row is 03:00 on 6 January, which is 22:00 on 5 January in New York (UTC-5), so the
    // key must name the 5th. Years keep four digits, as in 0001, and an invalid instant gives an
    // empty key.
    const QList<Row> rows = {
        {"midnight", local(2026, 1, 5), "2026-01-05"},
        {"last second of the day", local(2026, 1, 5, 23, 59, 59), "2026-01-05"},
        {"evening in New York is the next day in UTC",
         QDateTime(QDate(2026, 1, 6), QTime(3, 0), QTimeZone::utc()), "2026-01-05"},
        {"first year", local(1, 1, 1), "0001-01-01"},
        {"last year", local(9999, 12, 31, 12), "9999-12-31"},
        {"invalid instant", QDateTime(), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Fmt::dayKey(row.instant), QString::fromLatin1(row.key));
    }
}

TEST_F(DayKeyTest, ParsesLenientlyAndRejectsWhatNamesNoDay)
{
    struct Row {
        const char *name;
        const char *text;
        std::optional<QDate> day;
    };
    // The rows fit one rule: the text is split at dashes, pieces that are no whole number drop
    // out, and exactly three numbers must remain. "2026-x-01-05" leaves three and parses, while "
    // 2026-01-05" leaves two and does not. Out-of-range months and days then roll over: 2026-02-30
    // is two days past 28 February, hence 2 March, and 2026-01-400 is 399 days after 1 January
    // 2026, hence 4 February 2027. The year limits 1 to 9999 apply to the rolled result, so
    // 0-12-32 is accepted and 9999-12-32 is not.
    const QList<Row> rows = {
        {"plain", "2026-01-05", QDate(2026, 1, 5)},
        {"no zero padding", "2026-1-5", QDate(2026, 1, 5)},
        {"doubled dash", "2026--01-05", QDate(2026, 1, 5)},
        {"leading and trailing dashes", "-2026-01-05-", QDate(2026, 1, 5)},
        {"plus signs", "+2026-+01-+05", QDate(2026, 1, 5)},
        {"a word is skipped", "2026-x-01-05", QDate(2026, 1, 5)},
        {"February 30 rolls over", "2026-02-30", QDate(2026, 3, 2)},
        {"month 13 rolls over", "2026-13-01", QDate(2027, 1, 1)},
        {"month 0 steps back", "2026-00-10", QDate(2025, 12, 10)},
        {"day 0 steps back", "2026-03-00", QDate(2026, 2, 28)},
        {"day 400", "2026-01-400", QDate(2027, 2, 4)},
        {"Gregorian leap day of 1600", "1600-02-29", QDate(1600, 2, 29)},
        {"1700 has no leap day in the Gregorian calendar", "1700-02-29", QDate(1700, 3, 1)},
        {"a day lost in the 1582 calendar reform exists", "1582-10-10", QDate(1582, 10, 10)},
        {"first day", "0001-01-01", QDate(1, 1, 1)},
        {"last day", "9999-12-31", QDate(9999, 12, 31)},
        {"year 0 rolled into year 1", "0-12-32", QDate(1, 1, 1)},
        {"year 10000 rolled back", "10000-01-00", QDate(9999, 12, 31)},
        {"two numbers", "2026-01", std::nullopt},
        {"four numbers", "2026-01-05-07", std::nullopt},
        {"empty", "", std::nullopt},
        {"only dashes", "---", std::nullopt},
        {"blank around a number", " 2026-01-05", std::nullopt},
        {"fraction", "2026-01-5.5", std::nullopt},
        {"sign alone", "2026-+-01-05", QDate(2026, 1, 5)},
        {"year 0", "0000-06-15", std::nullopt},
        {"year 10000", "10000-01-01", std::nullopt},
        {"rolls past year 9999", "9999-12-32", std::nullopt},
        {"steps back before year 1", "0001-01-00", std::nullopt},
        {"year beyond 64 bits", "99999999999999999999-01-01", std::nullopt},
        {"day beyond 64 bits", "2026-01-99999999999999999999", std::nullopt},
        {"largest 64-bit day", "2026-01-9223372036854775807", std::nullopt},
        {"largest 64-bit month", "2026-9223372036854775807-01", std::nullopt},
        {"year whose months overflow", "922337203685477581-01-01", std::nullopt},
        {"huge year and month", "2000000000-1-1", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Compares optionals, so a row fails both when a day is wrongly parsed and when it is
        // wrongly refused.
        EXPECT_EQ(Fmt::parseDayKey(QString::fromLatin1(row.text)), startOf(row.day));
    }
    // Digits of other scripts are no decimal number here.
    EXPECT_EQ(Fmt::parseDayKey(u"\u0662\u0660\u0662\u0666-01-05"), std::nullopt);
}

// Formatting and parsing must be inverse up to the time of day: noon goes in, the start of the
// same day comes out.
TEST_F(DayKeyTest, KeyAndParseAgreeOnEveryDayOfAYear)
{
    for (QDate day(2026, 1, 1); day.year() == 2026; day = day.addDays(1)) {
        // Twelve elapsed hours, not the wall time 12:00. On 8 March 2026, when New York skips an
        // hour, this is 13:00, and on 1 November it is 11:00. Both are still inside the day, which
        // is what the check needs.
        const QDateTime noon = day.startOfDay().addSecs(12 * 3600);
        // An assertion that ends the loop at the first bad day, so one fault does not report
        // hundreds of failures.
        ASSERT_EQ(Fmt::parseDayKey(Fmt::dayKey(noon)), day.startOfDay())
            << day.toString().toStdString();
    }
}

TEST_F(DayKeyTest, ADayWhoseMidnightDoesNotExistStartsWhenTheClockResumes)
{
    // Brazil moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const ScopedTimeZone zone("America/Sao_Paulo");
    // Parsed while the inner zone is in force; that zone ends before the fixture's own, so the two
    // nest.
    const std::optional<QDateTime> start = Fmt::parseDayKey(u"2018-11-04");
    ASSERT_TRUE(start);
    // The day begins at 01:00, its first existing local time.
    EXPECT_EQ(*start, local(2018, 11, 4, 1));
    EXPECT_EQ(Fmt::dayKey(*start), QStringLiteral("2018-11-04"));
    // One second before the start is 23:59:59 on 3 November, which shows that no part of the day
    // was cut off.
    EXPECT_EQ(Fmt::dayKey(start->addSecs(-1)), QStringLiteral("2018-11-03"));
}

TEST_F(DayLinkTest, LinksADay)
{
    // The time 17:30 is dropped from the link, so parsing gives back the start of the day and not
    // the original instant.
    const QUrl link = DeepLink::day(local(2026, 3, 3, 17, 30));
    EXPECT_EQ(link, QUrl(QStringLiteral("quillmere://day/2026-03-03")));
    EXPECT_EQ(DeepLink::parse(link), local(2026, 3, 3));
    // The same link goes through the text overload, which must agree with the QUrl one for a link
    // in its normal form.
    EXPECT_EQ(DeepLink::parse(link.toString()), local(2026, 3, 3));
}

TEST_F(DayLinkTest, ParsesOnlyDayLinksOfTheExactSchemeAndHost)
{
    struct Row {
        const char *name;
        const char *link;
        std::optional<QDate> day;
    };
    // The last path component is the key, with a trailing slash and a query ignored and
    // percent-encoding resolved first. The key follows the same lenient rules as above, so
    // 2026-02-30 again means 2 March. Scheme and host are compared exactly, including case, and
    // "quillmere:day/..." fails because without the two slashes it has no host.
    const QList<Row> rows = {
        {"day link", "quillmere://day/2026-01-05", QDate(2026, 1, 5)},
        {"lenient key", "quillmere://day/2026-02-30", QDate(2026, 3, 2)},
        {"extra path component before the key", "quillmere://day/extra/2026-01-05",
         QDate(2026, 1, 5)},
        {"trailing slash", "quillmere://day/2026-01-05/", QDate(2026, 1, 5)},
        {"query", "quillmere://day/2026-01-05?from=widget", QDate(2026, 1, 5)},
        {"percent-encoded dashes", "quillmere://day/2026%2D01%2D05", QDate(2026, 1, 5)},
        {"user information before the host", "quillmere://me@day/2026-01-05", QDate(2026, 1, 5)},
        {"other host", "quillmere://week/2026-01-05", std::nullopt},
        {"other scheme", "https://day/2026-01-05", std::nullopt},
        {"scheme in capitals", "Quillmere://day/2026-01-05", std::nullopt},
        {"host in capitals", "quillmere://DAY/2026-01-05", std::nullopt},
        {"host that only starts with day", "quillmere://days/2026-01-05", std::nullopt},
        {"no host", "quillmere:day/2026-01-05", std::nullopt},
        {"no path", "quillmere://day", std::nullopt},
        {"only a slash", "quillmere://day/", std::nullopt},
        {"key not last", "quillmere://day/2026-01-05/extra", std::nullopt},
        {"not a key", "quillmere://day/tomorrow", std::nullopt},
        {"year 10000", "quillmere://day/10000-01-01", std::nullopt},
        {"year 0", "quillmere://day/0-01-01", std::nullopt},
        {"year beyond 64 bits", "quillmere://day/99999999999999999999-01-01", std::nullopt},
        {"not a URL", "quillmere://day/2026-01-05 now", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Passes text and not a QUrl, since a QUrl would already have lower-cased the rows written
        // in capitals.
        EXPECT_EQ(DeepLink::parse(QString::fromLatin1(row.link)), startOf(row.day));
    }
}

TEST_F(DayLinkTest, AQUrlHasLostTheCaseOfItsSchemeAndHost)
{
    // Documented limit of the QUrl overload: QUrl lower-cases what the text check would
    // reject, so only the text overload can refuse these.
    const QString shouted = QStringLiteral("Quillmere://DAY/2026-01-05");
    EXPECT_EQ(DeepLink::parse(shouted), std::nullopt);
    EXPECT_EQ(DeepLink::parse(QUrl(shouted)), local(2026, 1, 5));
    // Lower-casing does not weaken the scheme check itself: another scheme is still refused.
    EXPECT_EQ(DeepLink::parse(QUrl(QStringLiteral("https://day/2026-01-05"))), std::nullopt);
    EXPECT_EQ(DeepLink::parse(QUrl()), std::nullopt);
}

} // namespace
