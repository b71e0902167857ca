/*
 * Checks how an anchor date becomes a page of four weeks: its week's start in the calendar's
 * locale, the interval of 28 days, the title, and the grid of days. A Pager then holds a run of
 * such pages; around() builds it, and follow() and scrolledTo() keep its scrolled page and the
 * anchor in step. The remaining tests deal with one day cell: the lines that fit, its place on the
 * page, the fading of its events and its spoken text. Dates are New York days, several of them
 * chosen at the daylight change of March 2026 or at the ends of years 1 and 9999.
 */
#include "FourWeeksModel.h"
#include "FourWeeksDates.h"

#include "TempDatabase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace FourWeeks;
using testing_support::ScopedTimeZone;

namespace {

QDateTime newYork(QDate day, QTime time = QTime(0, 0))
{
    return QDateTime(day, time, QTimeZone("America/New_York"));
}

// Sets the default locale for a scope: titles and labels follow QLocale().
class ScopedLocale {
public:
    // Members are built before this body runs, so m_previous already holds the earlier default
    // when the new one is set.
    explicit ScopedLocale(const char *name) { QLocale::setDefault(QLocale(QLatin1String(name))); }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }
    // A copy would restore the locale a second time, at the end of its own scope, and could undo a
    // later change.
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

private:
    // A default-constructed QLocale takes the default of that moment, so this needs no initializer
    // to remember what the destructor restores.
    QLocale m_previous;
};

// The locale decides the first day of the week: Sunday for en_US, Monday for en_GB. The zone is
// the one newYork() uses, so day starts from both can be compared.
DayCalendar calendarFor(const char *locale)
{
    return DayCalendar(QTimeZone("America/New_York"), QLocale(QLatin1String(locale)));
}

struct IntervalRow {
    const char *name;
    const char *locale;
    QDate anchor;
    QTime time = QTime(15, 30);
    QDate start;
    QDate end; // invalid: the interval ends where it starts
};

class FourWeeksIntervals : public ::testing::TestWithParam<IntervalRow> {};

// For Wednesday, March 11, 2026 in en_US the week starts on Sunday the 8th and the end is April 5.
// The clocks change on that first day, so the span is 671 hours, not 672; adding hours instead of
// calendar days would end it at 1:00.
TEST_P(FourWeeksIntervals, StartOnTheLocalesWeekStartAndRunFourWeeks)
{
    const IntervalRow &row = GetParam();
    const DayCalendar calendar = calendarFor(row.locale);
    const QDateTime anchor = newYork(row.anchor, row.time);
    EXPECT_EQ(weekStart(anchor, calendar), newYork(row.start));
    const DateInterval span = interval(anchor, calendar);
    EXPECT_EQ(span.start, newYork(row.start));
    EXPECT_EQ(span.end, row.end.isValid() ? newYork(row.end) : span.start);
}

// The suite has no name prefix, hence the empty first argument. The lambda makes the row's name
// part of the test's name, so names must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , FourWeeksIntervals,
    ::testing::Values(
        IntervalRow{"SundayWeekOverTheSpringChange",
                    "en_US",
                    {2026, 3, 11},
                    {},
                    {2026, 3, 8},
                    {2026, 4, 5}},
        IntervalRow{
            "MondayWeekFromItsSunday", "en_GB", {2026, 3, 15}, {}, {2026, 3, 9}, {2026, 4, 6}},
        IntervalRow{"AnchorOnTheWeekStartAtMidnight",
                    "en_GB",
                    {2026, 3, 9},
                    {0, 0},
                    {2026, 3, 9},
                    {2026, 4, 6}},
        IntervalRow{
            "AcrossTheYearsEnd", "en_GB", {2026, 12, 31}, {}, {2026, 12, 28}, {2027, 1, 25}},
        IntervalRow{"EndPastTheLastYear", "en_GB", {9999, 12, 20}, {}, {9999, 12, 20}, {}},
        // Year 1 begins on a Monday: its Sunday week would start in year 0.
        IntervalRow{"WeekBeforeTheFirstYear", "en_US", {1, 1, 3}, {}, {1, 1, 3}, {1, 1, 31}}),
    [](const auto &row) { return std::string(row.param.name); });

struct TitleRow {
    const char *name;
    const char *locale;
    QDate anchor;
    const char *title;
};

class FourWeeksTitles : public ::testing::TestWithParam<TitleRow> {};

TEST_P(FourWeeksTitles, NameTheMonthsTheFourWeeksTouch)
{
    const TitleRow &row = GetParam();
    // The locale is needed twice: as the default, which the month names follow, and in the
    // calendar, which takes its week start from it.
    const ScopedLocale locale(row.locale);
    EXPECT_EQ(title(newYork(row.anchor, QTime(9, 0)), calendarFor(row.locale)),
              QString::fromUtf8(row.title));
}

// The title depends on the days shown, not on the anchor's month. December 20, 2026 is a Sunday:
// it starts the week in en_US, and in en_GB it ends the one of December 14. Both spans still reach
// January, on the 16th and the 10th.
INSTANTIATE_TEST_SUITE_P(
    , FourWeeksTitles,
    ::testing::Values(
        // February 1 starts the week and the four weeks end on the 28th: one month, although
        // the interval's exclusive end is March 1.
        TitleRow{"OneMonthUS", "en_US", {2026, 2, 4}, "February 2026"},
        TitleRow{"OneMonthGB", "en_GB", {2027, 2, 3}, "February 2027"},
        TitleRow{"TwoMonthsUS", "en_US", {2026, 3, 10}, "Mar – Apr 2026"},
        TitleRow{"TwoMonthsGB", "en_GB", {2026, 8, 20}, "Aug – Sept 2026"},
        TitleRow{"AcrossTheYearUS", "en_US", {2026, 12, 20}, "Dec 2026 – Jan 2027"},
        TitleRow{"AcrossTheYearGB", "en_GB", {2026, 12, 20}, "Dec 2026 – Jan 2027"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(FourWeeksPages, WeeksAreDayStartsFromTheWeekStart)
{
    const ScopedTimeZone zone("America/New_York");
    const DayCalendar calendar = calendarFor("en_US");
    const QList<QList<QDateTime>> rows = weeks(newYork({2026, 3, 11}, {15, 0}), calendar);
    ASSERT_EQ(rows.size(), 4);
    for (int r = 0; r < 4; ++r) {
        ASSERT_EQ(rows[r].size(), 7);
        // Cell r, c lies 7 * r + c days after the first, so the last one, 27 days on, is April 4.
        // Calendar days are added, which keeps the cells at midnight across the clock change in
        // the first row.
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(rows[r][c], newYork(QDate(2026, 3, 8).addDays(7 * r + c))) << r << c;
    }
}

// Past the calendar's ends a page's cells have no day (never a copy of the last one), and
// every cell keeps its weekday's column.
TEST(FourWeeksPages, CellsPastTheEndsHaveNoDay)
{
    const DayCalendar calendar = calendarFor("en_US");
    // Writes a page as one line, with the day of the month for a valid cell and a dash for an
    // empty one. Column errors then show up as shifted numbers.
    const auto validCells = [](const QList<QList<QDateTime>> &rows) {
        QStringList cells;
        for (const QList<QDateTime> &row : rows) {
            for (const QDateTime &day : row)
                cells.append(day.isValid() ? day.date().toString(u"d") : QStringLiteral("-"));
        }
        return cells.join(u' ');
    };
    const QString none = QStringLiteral(" - - - - - - -").repeated(3);
    // Friday 31 December 9999 ends the first row of the week that starts on Sunday 26th.
    EXPECT_EQ(validCells(weeks(newYork({9999, 12, 31}, {15, 0}), calendar)),
              QStringLiteral("26 27 28 29 30 31 -") + none);
    // Monday 1 January of year 1 stays in Monday's column, after a Sunday that is no day.
    const QList<QList<QDateTime>> first = weeks(newYork({1, 1, 3}, {15, 0}), calendar);
    // The first 20 characters cover the leading dash and the days 1 to 9, so the check reaches
    // into the second row.
    EXPECT_EQ(validCells(first).left(20), QStringLiteral("- 1 2 3 4 5 6 7 8 9 "));
    EXPECT_EQ(first[0][1], newYork({1, 1, 1}));
    // The first week's page is keyed by the anchor's own day (its week cannot be reckoned),
    // yet its cells still start on Sunday.
    const Pager pager = Pager::around(newYork({1, 1, 3}), calendar);
    EXPECT_EQ(validCells(weeks(pager.center, calendar)), validCells(first));
}

// Pages are 28 days apart, so 240 weeks to a side are 60 pages, and with the centre there are 121.
// The centre's index therefore equals the number of pages on each side.
TEST(FourWeeksPages, PageStartsSpan240WeeksEitherSide)
{
    const DayCalendar calendar = calendarFor("en_US");
    const QDateTime center = newYork({2026, 3, 8});
    const QList<QDateTime> pages = pageStarts(center, calendar);
    ASSERT_EQ(pages.size(), kPageCount);
    EXPECT_EQ(pages[kPagesEachSide], center);
    EXPECT_EQ(pages.first(), newYork(QDate(2026, 3, 8).addDays(-240 * 7)));
    EXPECT_EQ(pages.last(), newYork(QDate(2026, 3, 8).addDays(240 * 7)));
    for (qsizetype i = 1; i < pages.size(); ++i)
        EXPECT_EQ(pages[i - 1].date().daysTo(pages[i].date()), 28);

    // Pages past year 9999 are left out.
    const QList<QDateTime> late = pageStarts(newYork({9999, 1, 3}), calendar);
    // Twelve steps of 28 days lead from January 3 to December 5, 9999; a thirteenth would fall in
    // year 10000. Only the later side is shortened, so the centre keeps its index.
    EXPECT_EQ(late.size(), kPagesEachSide + 1 + 12);
    EXPECT_EQ(late.last(), newYork({9999, 12, 5}));
}

struct FollowRow {
    const char *name;
    int days; // the anchor's move from the first page's Wednesday
    Pager::Move move;
    qsizetype index; // of the anchor's page afterwards
};

class FourWeeksPager : public ::testing::TestWithParam<FollowRow> {};

// The anchor may move within its week, to another loaded page, or to a week that no page starts
// with. Only the last case rebuilds the pages and changes the centre; scrolled follows the
// anchor's week in all three.
TEST_P(FourWeeksPager, FollowsTheAnchor)
{
    const FollowRow &row = GetParam();
    const DayCalendar calendar = calendarFor("en_US");
    const QDateTime anchor = newYork({2026, 3, 11}, {10, 0});
    Pager pager = Pager::around(anchor, calendar);
    const QDateTime center = pager.center;
    ASSERT_EQ(pager.scrolled, newYork({2026, 3, 8}));

    const QDateTime moved = anchor.addDays(row.days);
    EXPECT_EQ(pager.follow(moved, calendar), row.move);
    EXPECT_EQ(pager.scrolled, weekStart(moved, calendar));
    EXPECT_EQ(pager.indexOf(*pager.scrolled), row.index);
    EXPECT_EQ(pager.center, row.move == Pager::Move::Recentre ? *pager.scrolled : center);
}

// Ten weeks are two and a half pages, so that week starts no page and the pager recentres although
// the date is in range. 240 weeks reach exactly the last page, and 244 go one beyond it.
INSTANTIATE_TEST_SUITE_P(
    , FourWeeksPager,
    ::testing::Values(FollowRow{"SameWeek", 3, Pager::Move::None, kPagesEachSide},
                      FollowRow{"NextPage", 28, Pager::Move::Slide, kPagesEachSide + 1},
                      FollowRow{"PreviousPage", -28, Pager::Move::Slide, kPagesEachSide - 1},
                      FollowRow{"TenWeeksRecentres", 70, Pager::Move::Recentre, kPagesEachSide},
                      FollowRow{"LastPage", 240 * 7, Pager::Move::Slide, kPageCount - 1},
                      FollowRow{"BeyondTheLastPage", 244 * 7, Pager::Move::Recentre,
                                kPagesEachSide}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(FourWeeksPaging, PagingMovesTheAnchorOnlyToAnotherWeek)
{
    const DayCalendar calendar = calendarFor("en_US");
    const QDateTime anchor = newYork({2026, 3, 11}, {10, 0});
    Pager pager = Pager::around(anchor, calendar);
    const QDateTime next = pager.pages[kPagesEachSide + 1];
    // The returned date is the anchor's new value, and an empty result means that it stays. This
    // keeps a page change and the anchor's own change from setting each other off in turn.
    EXPECT_EQ(pager.scrolledTo(next, anchor, calendar), next);
    EXPECT_EQ(pager.scrolled, next);
    // The anchor already lies in that week: the page change is not written back again.
    EXPECT_FALSE(pager.scrolledTo(next, next.addDays(2), calendar));
    // And following that anchor changes nothing.
    EXPECT_EQ(pager.follow(next, calendar), Pager::Move::None);
}

struct LinesRow {
    const char *name;
    qreal height;
    int events;
    CellLines lines;
};

class FourWeeksCellLines : public ::testing::TestWithParam<LinesRow> {};

TEST_P(FourWeeksCellLines, FitChipsAndTheOverflowLine)
{
    const LinesRow &row = GetParam();
    EXPECT_EQ(cellLines(row.height, row.events), row.lines);
}

// The pairs are chips shown and events left over. When the events do not all fit, the last line is
// given up for the overflow text: six events in five lines show 4 and leave 2, and two events in
// one line show none. One line needs a height of 39; at 38.9 there is none.
INSTANTIATE_TEST_SUITE_P(, FourWeeksCellLines,
                         ::testing::Values(LinesRow{"FiveFitFive", 100, 5, {5, 0}},
                                           LinesRow{"SixInFiveLines", 100, 6, {4, 2}},
                                           LinesRow{"NoLineOneEvent", 30, 1, {0, 1}},
                                           LinesRow{"NoLineNoEvents", 30, 0, {0, 0}},
                                           LinesRow{"OneLineOneEvent", 39, 1, {1, 0}},
                                           LinesRow{"OneLineTwoEvents", 39, 2, {0, 2}},
                                           LinesRow{"JustUnderOneLine", 38.9, 1, {0, 1}},
                                           LinesRow{"NoHeight", 0, 3, {0, 3}}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(FourWeeksCells, TileThePageAndHitTestAsPainted)
{
    const QSizeF page(703, 401);
    qreal widths = 0;
    for (int column = 0; column < kDaysPerWeek; ++column)
        widths += cellRect(page, 0, column).width();
    // Seven columns have six dividers between them and none after the last, whereas the rows, as
    // the next check shows, have one below the last row too.
    EXPECT_EQ(widths + (kDaysPerWeek - 1) * kDivider, page.width());
    EXPECT_EQ(cellRect(page, 3, 0).bottom() + kDivider, page.height());
    for (int row = 0; row < kWeeks; ++row) {
        for (int column = 0; column < kDaysPerWeek; ++column) {
            const QRectF rect = cellRect(page, row, column);
            EXPECT_EQ(cellAt(page, rect.center()), std::pair(row, column));
            // The divider to its right belongs to the cell, so no click falls between.
            EXPECT_EQ(cellAt(page, QPointF(rect.right() + 0.5, rect.center().y())),
                      std::pair(row, column));
        }
    }
    EXPECT_FALSE(cellAt(page, QPointF(-1, 10)));
}

CalEvent event(const char *title, bool allDay = false, bool declined = false)
{
    CalEvent result;
    result.title = QString::fromLatin1(title);
    result.start = newYork({2026, 3, 10}, {9, 0});
    result.end = newYork({2026, 3, 10}, {10, 0});
    result.isAllDay = allDay;
    result.isDeclined = declined;
    result.calendars = {CalendarRef{QStringLiteral("a/b"), QStringLiteral("B"), RGB::fallback()}};
    return result;
}

// Being declined decides first: such an event has 0.45 even when it lasts all day. An event with
// times drops to 0.6 once it has ended, here two hours before noon, while an all-day one stays at
// 1.0 even three days later.
TEST(FourWeeksCells, ChipsFadeWhenDeclinedOrEnded)
{
    const QDateTime now = newYork({2026, 3, 10}, {12, 0});
    EXPECT_EQ(chipOpacity(event("Declined all-day", true, true), now), 0.45);
    EXPECT_EQ(chipOpacity(event("Ended all-day", true), now.addDays(3)), 1.0);
    EXPECT_EQ(chipOpacity(event("Ended"), now), 0.6);
    EXPECT_EQ(chipOpacity(event("Coming"), now.addDays(-1)), 1.0);
}

TEST(FourWeeksCells, ReadWithTheDayTodayAndTheFirstThreeTitles)
{
    const ScopedLocale locale("en_US");
    const DayCalendar calendar = calendarFor("en_US");
    const QDateTime day = newYork({2026, 3, 10});
    const QList<CalEvent> five{event("Standup"), event("Review"), event("Lunch"), event("Gym"),
                               event("Call")};
    // The number counts the whole list, while only the first three titles are read out: five
    // events give "5 events" and three names. One event takes the singular, and an empty list
    // leaves out the part about events.
    EXPECT_EQ(accessibilityText(day, true, five.mid(0, 3), calendar),
              QStringLiteral("Tuesday, March 10, today, 3 events: Standup, Review, Lunch"));
    EXPECT_EQ(accessibilityText(day, false, five, calendar),
              QStringLiteral("Tuesday, March 10, 5 events: Standup, Review, Lunch"));
    EXPECT_EQ(accessibilityText(day, false, five.mid(1, 1), calendar),
              QStringLiteral("Tuesday, March 10, 1 event: Review"));
    EXPECT_EQ(accessibilityText(day, true, {}, calendar),
              QStringLiteral("Tuesday, March 10, today"));
    EXPECT_EQ(cellIdentifier(day, calendar), QStringLiteral("fourWeeksDay-2026-03-10"));
}

} // namespace
