/*
 * Checks the state behind a calendar window: the view mode, the anchor day, the zoom stack and the
 * requests for new events. NavigationFixture builds a Navigation from a clock, defaults and a
 * calendar that the test controls, so dates, weekends and daylight saving do not depend on the
 * machine. The mode is kept in the defaults and shared by the navigations that use them, while the
 * zoom stack belongs to one navigation. Rules with many cases run as tables of named rows, and
 * several of these try the last day of the year 9999, past which the navigation does not move.
 */
#include "Shell/Navigation.h"

#include "Defaults/UserDefaults.h"
#include "FourWeeks/FourWeeksDates.h"

#include "TempDatabase.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

using testing_support::ScopedTimeZone;

// Readable instants in failure messages.
void PrintTo(const QDateTime &instant, std::ostream *out)
{
    *out << qPrintable(instant.toString(Qt::ISODateWithMs));
}

namespace {

const QTimeZone kNewYork("America/New_York");

// A day of 2026 in New York. 2 March 2026 is a Monday; the clocks go forward on 8 March.
QDateTime at(int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), kNewYork);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "day back"
// becomes day_back. Names in one table must still differ after that, for duplicates are rejected.
template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row> &info)
{
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

// A navigation with private defaults, a clock the test sets ("now" starts on Thursday
// 5 March 2026 at 14:20) and a calendar pinned to New York and a locale.
class NavigationFixture {
protected:
    NavigationFixture()
        : m_defaults(m_dir.filePath(QStringLiteral("defaults.ini")))
    {}

    // The clock and the calendar read m_now and m_locale when they are called, not when they are
    // set up here. They hold a pointer to the fixture, and the navigation is given one to
    // m_defaults, so the fixture has to outlive what it makes. Navigations made by one fixture
    // share its defaults and with them the mode.
    std::unique_ptr<Navigation> make()
    {
        NavigationDependencies dependencies;
        dependencies.clock = [this] { return m_now; };
        dependencies.defaults = &m_defaults;
        dependencies.calendar = [this] { return DayCalendar(kNewYork, m_locale); };
        return std::make_unique<Navigation>(std::move(dependencies));
    }
    std::unique_ptr<Navigation> make(ViewMode mode, const QDateTime &anchor)
    {
        // The mode goes in by way of the defaults, where a new navigation picks it up. The anchor
        // is set afterwards and keeps its time of day.
        m_defaults.setString(QStringLiteral("mode"), ViewModes::rawValue(mode));
        std::unique_ptr<Navigation> navigation = make();
        navigation->setAnchor(anchor);
        return navigation;
    }

    // Members are built in this order: the zone is set before the rest, and the folder must exist
    // before m_defaults takes its file path from it.
    ScopedTimeZone m_zone{"America/New_York"};
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
    QLocale m_locale{QLocale::English, QLocale::UnitedStates};
    QDateTime m_now = at(3, 5, 14, 20);
};

class NavigationTest : public NavigationFixture, public ::testing::Test {};

TEST(ViewModeTest, RawValuesTitlesAndSymbols)
{
    const DayCalendar us(kNewYork, QLocale("en_US"));
    const QDateTime now = at(3, 5, 12);
    QStringList raw, titles, symbols;
    for (const ViewMode mode : ViewModes::kAll) {
        raw << ViewModes::rawValue(mode);
        titles << ViewModes::title(mode, us, now);
        symbols << ViewModes::symbol(mode, us, now);
        EXPECT_EQ(ViewModes::fromRawValue(raw.constLast()), mode);
    }
    EXPECT_EQ(raw, QStringList({"agenda", "day", "threeDay", "workWeek", "week", "fourWeeks"}));
    EXPECT_EQ(titles, QStringList({"Agenda", "Day", "3 Day", "5 Day", "Week", "4 Weeks"}));
    EXPECT_EQ(symbols, QStringList({"list.bullet", "1.square", "3.square", "5.square", "7.square",
                                    "calendar"}));
    // Raw values are matched by case, and an unknown one gives no mode here; it is Navigation that
    // falls back to three days.
    EXPECT_FALSE(ViewModes::fromRawValue(u"Week"));
    EXPECT_FALSE(ViewModes::fromRawValue(u""));
    // A six-day working week names the work week after it.
    const DayCalendar india(QTimeZone("Asia/Kolkata"), QLocale("hi_IN"));
    EXPECT_EQ(ViewModes::title(ViewMode::WorkWeek, india, now), "6 Day");
    EXPECT_EQ(ViewModes::symbol(ViewMode::WorkWeek, india, now), "6.square");
}

TEST(FourWeeksDatesTest, PagesStartOnTheLocalesFirstDayOfTheWeek)
{
    ScopedTimeZone zone("America/New_York");
    const DayCalendar us(kNewYork, QLocale("en_US"));
    const DayCalendar gb(kNewYork, QLocale("en_GB"));
    const QDateTime wednesday = at(3, 4, 18, 30);
    EXPECT_EQ(FourWeeks::weekStart(wednesday, us), at(3, 1));
    EXPECT_EQ(FourWeeks::weekStart(wednesday, gb), at(3, 2));
    // The four weeks cross the change to summer time and end at a start of day.
    const DateInterval page = FourWeeks::interval(wednesday, gb);
    EXPECT_EQ(page.start, at(3, 2));
    // Days are counted by the calendar and not as 28 times 24 hours, which after the lost hour of
    // 8 March would end at 01:00 on 30 March.
    EXPECT_EQ(page.end, at(3, 30));
    EXPECT_EQ(page.end.toTimeZone(kNewYork).time(), QTime(0, 0));
    // No four weeks after the last week the calendar counts: the interval is empty.
    const QDateTime lastWeek(QDate(9999, 12, 20), QTime(12, 0), kNewYork);
    // The week begins on Monday 20 December 9999, and 28 days more would lie in the year 10000. An
    // empty interval contains no moment, so even that same day is not on its page.
    const DateInterval last = FourWeeks::interval(lastWeek, gb);
    EXPECT_EQ(last.start, last.end);
    EXPECT_FALSE(ViewModes::isOnPage(ViewMode::FourWeeks, lastWeek, last.start, gb));
}

struct PagingCase {
    const char *name;
    ViewMode mode;
    QDateTime anchor;
    int pages;
    QDateTime expected;
};

class Paging : public NavigationFixture, public ::testing::TestWithParam<PagingCase> {};

TEST_P(Paging, MovesByTheModesStepFromTheStartOfTheDay)
{
    const PagingCase &row = GetParam();
    const std::unique_ptr<Navigation> navigation = make(row.mode, row.anchor);
    // Open settings must not hold up paging, nor may paging count as a zoom. The spy is set up
    // after make(), so it hears the move alone.
    navigation->setShowSettings(true);
    QSignalSpy stack(navigation.get(), &Navigation::zoomStackChanged);
    navigation->page(row.pages);
    EXPECT_EQ(navigation->anchor(), row.expected);
    EXPECT_EQ(navigation->mode(), row.mode);
    EXPECT_EQ(stack.count(), 0);
}

// A page is 7 days in the agenda, the work week and the week, 1 in the day mode, 3 in three days
// and 28 in four weeks, so 5 March leads to 2 April. The anchor is cut to the start of its day:
// 18:30 on 5 March leads to midnight on 6 March. A target past 9999 leaves the anchor where it
// was. The huge count asks for 2^30 pages of 28 days, about 30 billion days, more than 32 bits
// hold, and must end the same way.
INSTANTIATE_TEST_SUITE_P(
    , Paging,
    ::testing::Values(
        PagingCase{"agenda forward", ViewMode::Agenda, at(3, 5), 1, at(3, 12)},
        PagingCase{"day back", ViewMode::Day, at(3, 5), -1, at(3, 4)},
        PagingCase{"three days forward", ViewMode::ThreeDay, at(3, 5), 1, at(3, 8)},
        PagingCase{"work week over the clock change", ViewMode::WorkWeek, at(3, 2), 1, at(3, 9)},
        PagingCase{"week back twice", ViewMode::Week, at(3, 18), -2, at(3, 4)},
        PagingCase{"four weeks forward", ViewMode::FourWeeks, at(3, 5), 1, at(4, 2)},
        PagingCase{"from an evening anchor", ViewMode::Day, at(3, 5, 18, 30), 1, at(3, 6)},
        PagingCase{"past the last year stays",
                   ViewMode::Week,
                   {QDate(9999, 12, 30), QTime(0, 0), kNewYork},
                   1,
                   {QDate(9999, 12, 30), QTime(0, 0), kNewYork}},
        PagingCase{"a huge count stays", ViewMode::FourWeeks, at(3, 5), 1 << 30, at(3, 5)}),
    rowName<PagingCase>);

struct DayOnScreenCase {
    const char *name;
    ViewMode mode;
    QDateTime anchor;
    QDateTime now;
    QDateTime expected;
};

class DayOnScreen : public NavigationFixture, public ::testing::TestWithParam<DayOnScreenCase> {};

TEST_P(DayOnScreen, IsTodayWhenItIsOnThePage)
{
    const DayOnScreenCase &row = GetParam();
    m_now = row.now;
    const std::unique_ptr<Navigation> navigation = make(row.mode, row.anchor);
    EXPECT_EQ(navigation->dayOnScreen(), row.expected);
}

// Today wins when the page holds it; otherwise the answer is the anchor at the start of its day,
// as noon on 6 March becomes midnight. The first row tells a calendar week from seven days counted
// from the anchor: those would run from 4 to 10 March and take in today, while the week ends on 7
// March. Saturday 7 March is off a work week page, which leaves 2 March.
INSTANTIATE_TEST_SUITE_P(
    , DayOnScreen,
    // A week page is the calendar week holding the anchor: Sunday 1 to Saturday 7 March.
    ::testing::Values(DayOnScreenCase{"week from Wednesday, today Tuesday after", ViewMode::Week,
                                      at(3, 4), at(3, 10, 23, 59), at(3, 4)},
                      DayOnScreenCase{"week from Wednesday, today Saturday", ViewMode::Week,
                                      at(3, 4, 18), at(3, 7, 23, 59), at(3, 7)},
                      DayOnScreenCase{"week, today before the anchor", ViewMode::Week, at(3, 4),
                                      at(3, 3, 9), at(3, 3)},
                      DayOnScreenCase{"week, today the Saturday before", ViewMode::Week, at(3, 4),
                                      at(2, 28, 9), at(3, 4)},
                      DayOnScreenCase{"work week, today Saturday", ViewMode::WorkWeek, at(3, 2),
                                      at(3, 7, 9), at(3, 2)},
                      DayOnScreenCase{"work week, today Thursday", ViewMode::WorkWeek, at(3, 2),
                                      at(3, 5, 9), at(3, 5)},
                      DayOnScreenCase{"day, today elsewhere", ViewMode::Day, at(3, 6, 12),
                                      at(3, 5, 9), at(3, 6)},
                      // The page runs from Sunday 15 March to Saturday 11 April.
                      DayOnScreenCase{"four weeks, today in the page", ViewMode::FourWeeks,
                                      at(3, 20), at(4, 2, 9), at(4, 2)},
                      DayOnScreenCase{"four weeks, today before the page", ViewMode::FourWeeks,
                                      at(3, 20), at(3, 14, 9), at(3, 20)}),
    rowName<DayOnScreenCase>);

TEST_F(NavigationTest, WorkWeekFollowsTheLocalesWeekend)
{
    // Friday and Saturday are the weekend in Israel.
    m_locale = QLocale("he_IL");
    m_now = at(3, 6, 9); // Friday
    const std::unique_ptr<Navigation> navigation = make(ViewMode::WorkWeek, at(3, 1));
    EXPECT_EQ(navigation->dayOnScreen(), at(3, 1));
    navigation->show(at(3, 8, 15)); // Sunday is a work day there
    EXPECT_EQ(navigation->mode(), ViewMode::WorkWeek);
    // A Friday would stay in the work week under the American locale; here it is weekend, and the
    // day mode has to show it.
    navigation->show(at(3, 13, 15)); // Friday
    EXPECT_EQ(navigation->mode(), ViewMode::Day);
    EXPECT_EQ(navigation->anchor(), at(3, 13));
}

struct ShowCase {
    const char *name;
    ViewMode mode;
    QDateTime day;
    ViewMode expectedMode;
    QDateTime expectedAnchor;
};

class Show : public NavigationFixture, public ::testing::TestWithParam<ShowCase> {};

TEST_P(Show, MovesTheAnchorAndLeavesTheZoomStack)
{
    const ShowCase &row = GetParam();
    const std::unique_ptr<Navigation> navigation = make(row.mode, at(3, 2));
    navigation->show(row.day);
    EXPECT_EQ(navigation->mode(), row.expectedMode);
    EXPECT_EQ(navigation->anchor(), row.expectedAnchor);
    EXPECT_TRUE(navigation->zoomStack().isEmpty());
}

// The hour asked for is dropped: 15:00 on 9 March gives midnight. A work week cannot show a
// weekend, so the day mode takes over there. A refused day changes nothing at all, and the last
// two rows start in the agenda, where a mode switched before the check would show.
INSTANTIATE_TEST_SUITE_P(, Show,
                         ::testing::Values(ShowCase{"agenda switches to the day", ViewMode::Agenda,
                                                    at(3, 9, 15), ViewMode::Day, at(3, 9)},
                                           ShowCase{"work week, a Saturday", ViewMode::WorkWeek,
                                                    at(3, 7, 15), ViewMode::Day, at(3, 7)},
                                           ShowCase{"work week, a Tuesday", ViewMode::WorkWeek,
                                                    at(3, 10, 15), ViewMode::WorkWeek, at(3, 10)},
                                           ShowCase{"four weeks only moves", ViewMode::FourWeeks,
                                                    at(4, 20, 15), ViewMode::FourWeeks, at(4, 20)},
                                           ShowCase{"past the last year is ignored",
                                                    ViewMode::Agenda,
                                                    {QDate(10000, 1, 1), QTime(12, 0), kNewYork},
                                                    ViewMode::Agenda,
                                                    at(3, 2)},
                                           ShowCase{"an invalid day is ignored", ViewMode::Agenda,
                                                    QDateTime(), ViewMode::Agenda, at(3, 2)}),
                         rowName<ShowCase>);

TEST_F(NavigationTest, ZoomsIntoADayAndBackToThePageItLeft)
{
    const std::unique_ptr<Navigation> navigation = make(ViewMode::Week, at(3, 2));
    navigation->zoom(at(3, 4, 10));
    EXPECT_EQ(navigation->mode(), ViewMode::Day);
    EXPECT_EQ(navigation->anchor(), at(3, 4));
    EXPECT_EQ(navigation->zoomStack(), QList<ZoomStep>({{ViewMode::Week, at(3, 2)}}));

    // The same call in the day mode goes back out and pops the step. 4 March lies in the week that
    // was left, so its old anchor, 2 March, returns and not the day.
    navigation->zoom(at(3, 4));
    EXPECT_EQ(navigation->mode(), ViewMode::Week);
    EXPECT_EQ(navigation->anchor(), at(3, 2));
    EXPECT_TRUE(navigation->zoomStack().isEmpty());

    // Paged away in the day mode: back to the week, on the day now shown.
    navigation->zoom(at(3, 4));
    navigation->page(8);
    // Eight days on from 4 March is the 12th, outside the week of 1 to 7 March, so the stored
    // anchor gives way to the day.
    navigation->zoom(at(3, 12));
    EXPECT_EQ(navigation->mode(), ViewMode::Week);
    EXPECT_EQ(navigation->anchor(), at(3, 12));

    // From a week anchored mid-week (by Today) into the next week by days: the week shown
    // then, Sunday 8 to Saturday 14, not the one left.
    navigation->show(at(3, 3));
    navigation->zoom(at(3, 5));
    navigation->page(4);
    // The step holds 3 March. Seven days counted from there would include the 9th and bring the
    // old anchor back; the calendar week ended on the 7th, so the 9th becomes the anchor.
    navigation->zoom(at(3, 9));
    EXPECT_EQ(navigation->mode(), ViewMode::Week);
    EXPECT_EQ(navigation->anchor(), at(3, 9));

    // The day mode with nothing to return to: three days from the day.
    navigation->chooseMode(ViewMode::Day);
    navigation->zoom(at(3, 20, 9));
    EXPECT_EQ(navigation->mode(), ViewMode::ThreeDay);
    EXPECT_EQ(navigation->anchor(), at(3, 20));
}

TEST_F(NavigationTest, ZoomKeepsTheLeftAnchorUnreducedAndBackOutShowsTheDayWhereItMust)
{
    // The four weeks remember their anchor as it was, time of day included.
    const std::unique_ptr<Navigation> navigation = make(ViewMode::FourWeeks, at(3, 10, 18));
    navigation->zoom(at(3, 12));
    EXPECT_EQ(navigation->zoomStack(), QList<ZoomStep>({{ViewMode::FourWeeks, at(3, 10, 18)}}));
    // 12 March is on the page from 8 March to 4 April, so the anchor comes back as stored, 18:00
    // included.
    navigation->zoom(at(3, 12));
    EXPECT_EQ(navigation->anchor(), at(3, 10, 18));

    // Back into the agenda and into a work week's weekend: the day itself.
    navigation->zoomBack(at(3, 7), ViewMode::Agenda);
    EXPECT_EQ(navigation->mode(), ViewMode::Agenda);
    EXPECT_EQ(navigation->anchor(), at(3, 7));

    const std::unique_ptr<Navigation> workWeek = make(ViewMode::WorkWeek, at(3, 2));
    workWeek->zoom(at(3, 3));
    workWeek->page(4);
    // Saturday 7 March, reached by four days from the 3rd, is outside Monday to Friday. Going back
    // keeps the work week with its anchor on the Saturday, where show() would have switched to the
    // day mode.
    workWeek->zoom(at(3, 7));
    EXPECT_EQ(workWeek->mode(), ViewMode::WorkWeek);
    EXPECT_EQ(workWeek->anchor(), at(3, 7));
}

TEST_F(NavigationTest, ChoosingAModeEmptiesTheZoomStackOnlyOnAChange)
{
    const std::unique_ptr<Navigation> navigation = make(ViewMode::Week, at(3, 2));
    navigation->zoom(at(3, 4));
    QSignalSpy modes(navigation.get(), &Navigation::modeChanged);
    // The mode is already Day, so this is no change: the way back to the week survives and no
    // signal goes out.
    navigation->chooseMode(ViewMode::Day);
    EXPECT_EQ(navigation->zoomStack().size(), 1);
    EXPECT_EQ(modes.count(), 0);
    navigation->chooseMode(ViewMode::Agenda);
    EXPECT_TRUE(navigation->zoomStack().isEmpty());
    EXPECT_EQ(navigation->mode(), ViewMode::Agenda);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).value<ViewMode>(), ViewMode::Agenda);
    EXPECT_EQ(m_defaults.string(QStringLiteral("mode")), "agenda");
}

struct LeaveFourWeeksCase {
    const char *name;
    QDateTime anchor;
    QDateTime now;
    QDateTime expected;
};

class LeaveFourWeeks : public NavigationFixture,
                       public ::testing::TestWithParam<LeaveFourWeeksCase> {};

// Leaving the four weeks follows the rule of dayOnScreen(): today if the page holds it, else the
// old anchor at midnight. The page of 1 March runs to the 28th, so 19 March is on it and 19 May is
// not.
TEST_P(LeaveFourWeeks, PutsTheAnchorOnTheDayOnScreen)
{
    const LeaveFourWeeksCase &row = GetParam();
    m_now = row.now;
    const std::unique_ptr<Navigation> navigation = make(ViewMode::FourWeeks, row.anchor);
    navigation->chooseMode(ViewMode::Week);
    EXPECT_EQ(navigation->mode(), ViewMode::Week);
    EXPECT_EQ(navigation->anchor(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , LeaveFourWeeks,
    ::testing::Values(LeaveFourWeeksCase{"today on the page", at(3, 1), at(3, 19, 9), at(3, 19)},
                      LeaveFourWeeksCase{"today elsewhere", at(3, 1, 18), at(5, 19, 9), at(3, 1)}),
    rowName<LeaveFourWeeksCase>);

struct NewEventStartCase {
    const char *name;
    QDateTime anchor;
    QDateTime now;
    QDateTime expected;
};

class NewEventStart : public NavigationFixture,
                      public ::testing::TestWithParam<NewEventStartCase> {};

TEST_P(NewEventStart, IsTheNextHourTodayAndNineElsewhere)
{
    const NewEventStartCase &row = GetParam();
    m_now = row.now;
    const std::unique_ptr<Navigation> navigation = make(ViewMode::Day, row.anchor);
    EXPECT_EQ(navigation->defaultNewEventStart(), row.expected);
    navigation->requestNewEvent();
    ASSERT_TRUE(navigation->newEvent());
    EXPECT_EQ(navigation->newEvent()->start, row.expected);
    EXPECT_FALSE(navigation->newEvent()->end);
}

// The next hour is strictly later, so 14:00 gives 15:00 and not itself, and 23:30 gives midnight
// of the next day. At 01:30 on 8 March the hour after is 03:00, because 02:00 does not exist that
// night. On another day the start is 09:00 whatever hour the anchor has. On the last day the next
// hour would fall in the year 10000, so the current time is kept.
INSTANTIATE_TEST_SUITE_P(
    , NewEventStart,
    ::testing::Values(
        NewEventStartCase{"today at 14:20", at(3, 5), at(3, 5, 14, 20), at(3, 5, 15)},
        NewEventStartCase{"today at exactly 14:00", at(3, 5, 8), at(3, 5, 14), at(3, 5, 15)},
        NewEventStartCase{"today at 23:30", at(3, 5), at(3, 5, 23, 30), at(3, 6)},
        NewEventStartCase{"in the spring gap night", at(3, 8), at(3, 8, 1, 30), at(3, 8, 3)},
        NewEventStartCase{"another day", at(3, 9, 18), at(3, 5, 14, 20), at(3, 9, 9)},
        NewEventStartCase{"the last day",
                          {QDate(9999, 12, 31), QTime(0, 0), kNewYork},
                          {QDate(9999, 12, 31), QTime(23, 30), kNewYork},
                          {QDate(9999, 12, 31), QTime(23, 30), kNewYork}}),
    rowName<NewEventStartCase>);

struct LaunchAnchorCase {
    const char *name;
    const char *text;
    QDateTime expected;
};

class LaunchAnchor : public NavigationFixture, public ::testing::TestWithParam<LaunchAnchorCase> {};

TEST_P(LaunchAnchor, ReadsADayKeyOrFallsBackToToday)
{
    const LaunchAnchorCase &row = GetParam();
    m_defaults.setString(QStringLiteral("anchor"), QString::fromUtf8(row.text));
    // Taken after the key is written, so the check below shows that starting up writes nothing
    // back, even when the text was unusable.
    const quint64 writes = m_defaults.changeCount();
    const std::unique_ptr<Navigation> navigation = make();
    EXPECT_EQ(navigation->anchor(), row.expected);
    EXPECT_EQ(m_defaults.changeCount(), writes);
}

// Three numbers are needed, and days past the end of a month roll over: February 2026 has 28 days,
// so the 30th becomes 2 March. The range holds for the rolled date, so 9999-12-32 is refused
// though its year is in range. A refused text gives today at midnight, 5 March.
INSTANTIATE_TEST_SUITE_P(
    , LaunchAnchor,
    ::testing::Values(LaunchAnchorCase{"a day key", "2026-03-09", at(3, 9)},
                      LaunchAnchorCase{"rolled over by the parser", "2026-02-30", at(3, 2)},
                      LaunchAnchorCase{"two numbers", "2026-3", at(3, 5)},
                      LaunchAnchorCase{"a word", "tomorrow", at(3, 5)},
                      LaunchAnchorCase{"past the last year", "10000-01-01", at(3, 5)},
                      LaunchAnchorCase{"year zero", "0-12-31", at(3, 5)},
                      LaunchAnchorCase{"a rollover past the last year", "9999-12-32", at(3, 5)},
                      LaunchAnchorCase{"the last day", "9999-12-31",
                                       QDateTime(QDate(9999, 12, 31), QTime(0, 0), kNewYork)}),
    rowName<LaunchAnchorCase>);

TEST_F(NavigationTest, StartsFromTheStoredModeAndTheLaunchSwitches)
{
    const std::unique_ptr<Navigation> fresh = make();
    EXPECT_EQ(fresh->mode(), ViewMode::ThreeDay);
    EXPECT_EQ(fresh->anchor(), at(3, 5));
    EXPECT_FALSE(fresh->showSettings());
    EXPECT_FALSE(fresh->showImageEvents());
    EXPECT_FALSE(fresh->showTitlePopover());
    EXPECT_FALSE(fresh->selected());
    EXPECT_FALSE(fresh->newEvent());
    EXPECT_FALSE(fresh->width());
    EXPECT_TRUE(fresh->zoomStack().isEmpty());

    m_defaults.setString(QStringLiteral("mode"), QStringLiteral("month"));
    EXPECT_EQ(make()->mode(), ViewMode::ThreeDay);

    // The first entry is the program's name; the others are pairs of a switch and its value, and
    // YES, true and 1 all count as on.
    const QStringList arguments{"quillmere", "-showSettings",     "YES", "-imageEventsDemo",
                                "true",      "-showTitlePopover", "1",   "-mode",
                                "week"};
    UserDefaults launched(m_dir.filePath(QStringLiteral("launched.ini")), arguments);
    NavigationDependencies dependencies;
    dependencies.clock = [this] { return m_now; };
    dependencies.defaults = &launched;
    dependencies.calendar = [this] { return DayCalendar(kNewYork, m_locale); };
    const Navigation navigation(std::move(dependencies));
    EXPECT_EQ(navigation.mode(), ViewMode::Week);
    EXPECT_TRUE(navigation.showSettings());
    EXPECT_TRUE(navigation.showImageEvents());
    EXPECT_TRUE(navigation.showTitlePopover());
    EXPECT_EQ(launched.changeCount(), 0u);
}

TEST_F(NavigationTest, TheModeIsSharedByEveryWindowAndEachHearsOfIt)
{
    const std::unique_ptr<Navigation> first = make(ViewMode::Week, at(3, 2));
    const std::unique_ptr<Navigation> second = make();
    second->zoom(at(3, 4));
    QSignalSpy firstModes(first.get(), &Navigation::modeChanged);
    QSignalSpy secondStack(second.get(), &Navigation::zoomStackChanged);
    first->chooseMode(ViewMode::Agenda);
    EXPECT_EQ(second->mode(), ViewMode::Agenda);
    EXPECT_EQ(firstModes.count(), 1);
    // The stack belongs to the window: a mode chosen in another one changes the mode here but
    // leaves the step in place.
    EXPECT_EQ(secondStack.count(), 0);
    EXPECT_EQ(second->zoomStack().size(), 1);
}

TEST_F(NavigationTest, SignalsOnlyRealChanges)
{
    const std::unique_ptr<Navigation> navigation = make(ViewMode::Day, at(3, 5));
    QSignalSpy anchors(navigation.get(), &Navigation::anchorChanged);
    QSignalSpy requests(navigation.get(), &Navigation::newEventChanged);
    QSignalSpy widths(navigation.get(), &Navigation::widthChanged);
    // The anchor is already today, and an invalid date is ignored, so neither call signals.
    navigation->today();
    navigation->setAnchor(QDateTime());
    navigation->setNewEvent(NewEventRange{at(3, 5, 9), at(3, 5, 10)});
    navigation->setNewEvent(NewEventRange{at(3, 5, 9), at(3, 5, 10)});
    navigation->setWidth(879);
    navigation->setWidth(879);
    EXPECT_EQ(anchors.count(), 0);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(widths.count(), 1);
    navigation->page(1);
    navigation->today();
    EXPECT_EQ(anchors.count(), 2);
    EXPECT_EQ(navigation->anchor(), at(3, 5));
}

TEST_F(NavigationTest, DayLinksCloseTheDetailAndShowTheDay)
{
    const std::unique_ptr<Navigation> navigation = make(ViewMode::Agenda, at(3, 2));
    CalEvent event;
    event.id = QStringLiteral("work/main/a.ics");
    navigation->setSelected(event);
    navigation->setShowSettings(true);

    // Another word than day and a date out of range are both refused, and a refused link leaves
    // the detail open and the anchor alone.
    EXPECT_FALSE(navigation->openDayLink(QStringLiteral("quillmere://week/2026-03-09")));
    EXPECT_FALSE(navigation->openDayLink(QStringLiteral("quillmere://day/10000-01-01")));
    EXPECT_TRUE(navigation->selected());
    EXPECT_EQ(navigation->anchor(), at(3, 2));

    // An accepted link closes the detail but leaves the settings open, and moves as show() does,
    // from the agenda to the day mode.
    EXPECT_TRUE(navigation->openDayLink(QStringLiteral("quillmere://day/2026-03-09")));
    EXPECT_FALSE(navigation->selected());
    EXPECT_TRUE(navigation->showSettings());
    EXPECT_EQ(navigation->mode(), ViewMode::Day);
    EXPECT_EQ(navigation->anchor(), at(3, 9));
}

TEST_F(NavigationTest, ActionsRunTheRulesWhileTheNavigationLives)
{
    std::unique_ptr<Navigation> navigation = make(ViewMode::Week, at(3, 2));
    // The functions act on the live navigation, so this one set of actions serves for the calls
    // that follow.
    const CalendarActions actions = navigation->actions();
    EXPECT_EQ(actions.mode, ViewMode::Week);
    actions.page(-1);
    EXPECT_EQ(navigation->anchor(), at(2, 23));
    actions.today();
    EXPECT_EQ(navigation->anchor(), at(3, 5));
    actions.newEvent();
    EXPECT_EQ(navigation->newEvent(), (NewEventRange{at(3, 5, 15), std::nullopt}));
    actions.eventsFromImage();
    actions.settings();
    EXPECT_TRUE(navigation->showImageEvents());
    EXPECT_TRUE(navigation->showSettings());
    actions.setMode(ViewMode::FourWeeks);
    EXPECT_EQ(navigation->mode(), ViewMode::FourWeeks);

    navigation.reset();
    // The navigation is gone, and actions held past its end must do nothing: the stored mode stays
    // at four weeks although Day is asked for.
    actions.page(1);
    actions.setMode(ViewMode::Day);
    EXPECT_EQ(m_defaults.string(QStringLiteral("mode")), "fourWeeks");
}

struct NewEventIdCase {
    const char *name;
    NewEventRange range;
    const char *expected;
};

class NewEventId : public ::testing::TestWithParam<NewEventIdCase> {};

TEST_P(NewEventId, WritesBothTimesAsDoubles)
{
    EXPECT_EQ(GetParam().range.id(), QString::fromLatin1(GetParam().expected));
}

// Times are written in seconds since 1970 with a decimal part even when whole, so 1500 ms gives
// 1.5 and a missing end gives 0.0. A start before 1970 keeps its minus sign, apart from the dash
// that parts the two times.
INSTANTIATE_TEST_SUITE_P(
    , NewEventId,
    ::testing::Values(NewEventIdCase{"no end",
                                     {QDateTime::fromSecsSinceEpoch(1772719200), std::nullopt},
                                     "1772719200.0-0.0"},
                      NewEventIdCase{"an end",
                                     {QDateTime::fromSecsSinceEpoch(1772719200),
                                      QDateTime::fromSecsSinceEpoch(1772722800)},
                                     "1772719200.0-1772722800.0"},
                      NewEventIdCase{"half a second",
                                     {QDateTime::fromMSecsSinceEpoch(1500), std::nullopt},
                                     "1.5-0.0"},
                      NewEventIdCase{"before 1970",
                                     {QDateTime::fromSecsSinceEpoch(-86400), std::nullopt},
                                     "-86400.0-0.0"}),
    rowName<NewEventIdCase>);

} // namespace
