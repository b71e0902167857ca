/*
 * Drives the title popover and the calendar's menu commands through real windows, with simulated
 * clicks, key presses and accessibility calls, and checks what they report. Both fixtures stop the
 * clock at 5 March 2026, 14:20 in New York, so expected dates can be written out. The popover
 * tests open a new popover each and watch its signals. The command tests join a Navigation, a
 * publisher on the window and the installed menus: the Navigation's actions are published, the
 * commands act on them while that window is active, and each change is published again.
 */
#include "Shell/CalendarCommands.h"
#include "Shell/Navigation.h"
#include "Shell/TitlePopover.h"

#include "Defaults/UserDefaults.h"

#include "EventLoops.h"
#include "ScreenshotPalette.h"
#include "TempDatabase.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>

using testing_support::quitsTheEventLoop;
using testing_support::ScopedTimeZone;

// Found by GoogleTest through the argument's type, so it has to stay in the global namespace,
// where QDateTime lives. Milliseconds are printed so that two instants within the same second can
// be told apart in a failure.
void PrintTo(const QDateTime &instant, std::ostream *out)
{
    *out << qPrintable(instant.toString(Qt::ISODateWithMs));
}

namespace {

using namespace Qt::StringLiterals;

const QTimeZone kNewYork("America/New_York");

// An instant of 2026 in New York; without a time it is midnight, so at(3, 17) is the start of 17
// March.
QDateTime at(int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), kNewYork);
}

QPalette palette(bool dark)
{
    return testing_support::screenshotPalette(dark);
}

// "Today" is Thursday 5 March 2026 at 14:20 in New York; the popover opens on the day on
// screen, Friday 20 March at 18:30 (a time of day the picked day may carry).
class TitlePopoverTest : public ::testing::Test {
protected:
    // Opens a popover under a made-up title rectangle and returns once its window is exposed, so
    // that clicks and focus work on it. The clock reads m_now through the fixture at each call, so
    // the popover must not outlive the fixture. The wait uses EXPECT because ASSERT can't be used
    // in a function that returns a value.
    std::unique_ptr<TitlePopover> make(ViewMode mode, const QDateTime &day = at(3, 20, 18, 30))
    {
        auto popover = std::make_unique<TitlePopover>(
            mode, day, [this] { return m_now; },
            [] { return DayCalendar(kNewYork, QLocale(QLocale::English, QLocale::UnitedStates)); });
        popover->popup(QRect(200, 40, 120, 24));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
        return popover;
    }

    // Finds the table inside QCalendarWidget by the object name Qt gives it; null if there is
    // none, so callers check it first.
    static QTableView *grid(TitlePopover &popover)
    {
        return popover.findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    }

    // The cell of `day` of the month shown; day numbers 15 to 22 appear once in any month.
    static QPoint cell(QTableView &view, int day)
    {
        // Compares the displayed text row by row and takes the first match. The grid also shows
        // the days around the month, so a number such as 1 or 30 could hit a neighbouring month's
        // cell.
        const QAbstractItemModel *model = view.model();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                if (model->data(index).toString() == QString::number(day))
                    return view.visualRect(index).center();
            }
        }
        // The test goes on with a null point, but is already marked as failed.
        ADD_FAILURE() << "no cell for day " << day;
        return {};
    }

    ScopedTimeZone m_zone{"America/New_York"};
    QDateTime m_now = at(3, 5, 14, 20);
};

TEST_F(TitlePopoverTest, TilesNameEveryModeAndReportThePressedOne)
{
    const std::unique_ptr<TitlePopover> popover = make(ViewMode::Week);
    QStringList titles;
    for (const ViewMode mode : ViewModes::kAll) {
        const auto *tile = popover->findChild<QAbstractButton *>(QStringLiteral("quickMode-")
                                                                 + ViewModes::rawValue(mode));
        ASSERT_NE(tile, nullptr);
        titles << tile->accessibleName();
        EXPECT_EQ(tile->isChecked(), mode == ViewMode::Week);
    }
    // The titles were gathered in the order of ViewModes::kAll, so this fixes that order as well
    // as the wording.
    EXPECT_EQ(titles, QStringList({"Agenda", "Day", "3 Day", "5 Day", "Week", "4 Weeks"}));

    QSignalSpy modes(popover.get(), &TitlePopover::modeChosen);
    auto *week = popover->findChild<QAbstractButton *>(QStringLiteral("quickMode-week"));
    auto *day = popover->findChild<QAbstractButton *>(QStringLiteral("quickMode-day"));
    // Week is already the mode shown, yet pressing it must report too: two clicks, two signals.
    QTest::mouseClick(week, Qt::LeftButton);
    QTest::mouseClick(day, Qt::LeftButton);
    ASSERT_EQ(modes.count(), 2);
    EXPECT_EQ(modes.at(0).at(0).value<ViewMode>(), ViewMode::Week);
    EXPECT_EQ(modes.at(1).at(0).value<ViewMode>(), ViewMode::Day);
    // The mark stays on the mode shown until whoever opened the popover applies the choice.
    EXPECT_TRUE(week->isChecked());
    EXPECT_FALSE(day->isChecked());
}

// A popup is no child of the application's accessible tree: shown, it takes the focus onto
// the mode shown, from where its tiles (one choice of six, the current one checked), the
// month picker and Today are read with their names.
TEST_F(TitlePopoverTest, ReadsAsAChoiceOfModesWithTheFocusOnTheCurrentOne)
{
    // Turns accessibility on as an assistive tool would; it may otherwise be inactive in a test
    // run.
    QAccessible::setActive(true);
    const std::unique_ptr<TitlePopover> popover = make(ViewMode::ThreeDay);
    auto *current = popover->findChild<QAbstractButton *>(QStringLiteral("quickMode-threeDay"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), current);

    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(popover.get());
    ASSERT_NE(panel, nullptr);
    QStringList read;
    // Builds one line per child from its name and role, in reading order. The month picker is
    // neither a radio button nor a button, so it appears as plain "Go to", without a suffix.
    for (int i = 0; i < panel->childCount(); ++i) {
        const QAccessibleInterface *child = panel->child(i);
        QString line = child->text(QAccessible::Name);
        if (child->role() == QAccessible::RadioButton)
            line += child->state().checked ? u" (checked)"_s : u" (choice)"_s;
        else if (child->role() == QAccessible::Button)
            line += u" (button)"_s;
        read << line;
    }
    EXPECT_EQ(read, QStringList({u"Agenda (choice)"_s, u"Day (choice)"_s, u"3 Day (checked)"_s,
                                 u"5 Day (choice)"_s, u"Week (choice)"_s, u"4 Weeks (choice)"_s,
                                 u"Go to"_s, u"Today (button)"_s}));
    QAccessibleInterface *tile = QAccessible::queryAccessibleInterface(current);
    EXPECT_TRUE(tile->state().focused);
    EXPECT_TRUE(tile->state().selected);
    // A screen reader's press chooses the mode, as a click does.
    QSignalSpy modes(popover.get(), &TitlePopover::modeChosen);
    auto *week = popover->findChild<QAbstractButton *>(QStringLiteral("quickMode-week"));
    // Goes through the accessibility action interface, without any mouse event.
    QAccessible::queryAccessibleInterface(week)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).value<ViewMode>(), ViewMode::Week);
}

TEST_F(TitlePopoverTest, ReportsADayOnlyWhenTheChoiceChanges)
{
    const std::unique_ptr<TitlePopover> popover = make(ViewMode::ThreeDay);
    QTableView *view = grid(*popover);
    ASSERT_NE(view, nullptr);
    QSignalSpy days(popover.get(), &TitlePopover::dayChosen);

    // The popover opened on 20 March at 18:30. Clicking the 20th is no change although the time
    // differs, so only the date counts; the 17th is reported once, as midnight, and a second click
    // on it adds nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(*view, 20));
    EXPECT_EQ(days.count(), 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(*view, 17));
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days.at(0).at(0).toDateTime(), at(3, 17));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(*view, 17));
    EXPECT_EQ(days.count(), 1);
    EXPECT_EQ(popover->picked(), QDate(2026, 3, 17));
}

TEST_F(TitlePopoverTest, MovingThroughTheCalendarChoosesNothingAndKeepsItOpen)
{
    const std::unique_ptr<TitlePopover> popover = make(ViewMode::Week);
    QTableView *view = grid(*popover);
    auto *nextMonth = popover->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(nextMonth, nullptr);
    QSignalSpy days(popover.get(), &TitlePopover::dayChosen);
    QSignalSpy dismissed(popover.get(), &TitlePopover::dismissed);

    // From 20 March, Right goes to the 21st and Down to the 28th; Page Down then moves on by a
    // month. The button turns the page once more before the last key. None of these steps may emit
    // dayChosen or close the popover.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_PageDown);
    QTest::mouseClick(nextMonth, Qt::LeftButton);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(days.count(), 0);
    EXPECT_EQ(dismissed.count(), 0);

    // Enter chooses the day the keys moved to.
    const auto *month = popover->findChild<QCalendarWidget *>(QStringLiteral("titleMonth"));
    ASSERT_NE(month, nullptr);
    // Read before Return is pressed, as the expected value for the signal. Only a lower bound is
    // checked, so the test doesn't depend on how Qt's grid moves after the page was turned with
    // the button.
    const QDate moved = month->selectedDate();
    EXPECT_GT(moved, QDate(2026, 4, 20));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days.at(0).at(0).toDateTime(), QDateTime(moved, QTime(0, 0), kNewYork));

    // A click outside closes it.
    QTest::mouseClick(popover.get(), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(TitlePopoverTest, TodayAlwaysReportsTodaysMidnight)
{
    // Opened on today's date, so Today changes nothing here. Unlike a click in the grid it still
    // reports each time, and gives 5 March at 00:00, neither the 09:00 passed in nor the clock's
    // 14:20.
    const std::unique_ptr<TitlePopover> popover = make(ViewMode::Day, at(3, 5, 9));
    auto *today = popover->findChild<QPushButton *>(QStringLiteral("titleToday"));
    ASSERT_NE(today, nullptr);
    QSignalSpy days(popover.get(), &TitlePopover::dayChosen);
    QTest::mouseClick(today, Qt::LeftButton);
    QTest::mouseClick(today, Qt::LeftButton);
    ASSERT_EQ(days.count(), 2);
    EXPECT_EQ(days.at(1).at(0).toDateTime(), at(3, 5));
    EXPECT_EQ(popover->picked(), QDate(2026, 3, 5));
}

// Set QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(TitlePopoverTest, PaintsLightAndDark)
{
    for (const bool dark : {false, true}) {
        const std::unique_ptr<TitlePopover> popover = make(ViewMode::WorkWeek);
        popover->setPalette(palette(dark));
        // Lets pending events from the palette change be handled before the picture is taken.
        QCoreApplication::processEvents();
        const QImage image = popover->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 340);
        // The marked tile is drawn in the accent colour.
        const auto *tile =
            popover->findChild<QAbstractButton *>(QStringLiteral("quickMode-workWeek"));
        // A point just inside the left edge, halfway down, where the tile's background is expected
        // rather than its text.
        const QPoint inTile = tile->mapTo(popover.get(), QPoint(3, tile->height() / 2));
        // Widget positions are logical while the image is in device pixels: at a ratio of 2, the
        // point (10, 20) is pixel (20, 40).
        EXPECT_EQ(image.pixelColor(inTile * image.devicePixelRatio()),
                  palette(dark).color(QPalette::Highlight));
        const QString name = dark ? QStringLiteral("title-popover-dark.png")
                                  : QStringLiteral("title-popover-light.png");
        EXPECT_TRUE(testing_support::saveScreenshot(image, name));
    }
}

// A plain main window that publishes the actions of its navigation, as the application's
// window does, with the commands installed in its menu bar. The window shows the week of
// Monday 2 March 2026; "today" is Thursday 5 March at 14:20.
class CalendarCommandsTest : public ::testing::Test {
protected:
    // The mode is stored before the Navigation is built, as the tests count on Week being its
    // first mode. Nothing is published yet, so each test starts with the calendar commands
    // disabled. The window must be active at the end, because the commands follow the active
    // window and shortcuts need one.
    CalendarCommandsTest()
        : m_defaults(m_dir.filePath(QStringLiteral("defaults.ini")))
    {
        m_defaults.setString(QStringLiteral("mode"), QStringLiteral("week"));
        NavigationDependencies dependencies;
        dependencies.clock = [this] { return m_now; };
        // Only a pointer is handed over; m_defaults is declared before m_navigation and so is
        // destroyed after it.
        dependencies.defaults = &m_defaults;
        dependencies.calendar = [] { return DayCalendar(kNewYork, QLocale("en_US")); };
        m_navigation = std::make_unique<Navigation>(std::move(dependencies));
        m_navigation->setAnchor(at(3, 2));
        m_publisher = new CalendarActionsPublisher(&m_window);
        m_menus = m_commands.install(m_window.menuBar());
        m_window.resize(400, 300);
        m_window.show();
        m_window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    // Publishes the current actions at once, then again whenever the mode or anchor changes, so
    // that the check marks keep up. The publisher is the context of both connections, so deleting
    // it ends them. Each call adds another pair of connections.
    void publishOnEveryChange()
    {
        const auto publish = [this] { m_publisher->publish(m_navigation->actions()); };
        QObject::connect(m_navigation.get(), &Navigation::modeChanged, m_publisher, publish);
        QObject::connect(m_navigation.get(), &Navigation::anchorChanged, m_publisher, publish);
        publish();
    }

    // Sends the keys to the window instead of triggering an action, so the shortcuts themselves
    // are tested.
    void press(QKeyCombination keys)
    {
        QTest::keyClick(&m_window, keys.key(), keys.keyboardModifiers());
    }

    // Returns a list rather than a single mode, so that two marks at once, or none, would show up
    // in a comparison.
    QList<ViewMode> checkedModes() const
    {
        QList<ViewMode> checked;
        for (const ViewMode mode : ViewModes::kAll) {
            if (m_commands.modeToggle(mode)->isChecked())
                checked << mode;
        }
        return checked;
    }

    ScopedTimeZone m_zone{"America/New_York"};
    // The order of the members matters: the constructor takes the path for m_defaults from m_dir,
    // which therefore has to exist first.
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
    QDateTime m_now = at(3, 5, 14, 20);
    std::unique_ptr<Navigation> m_navigation;
    QMainWindow m_window;
    // Owned by m_window as its child. A test may delete it earlier, which also takes it off the
    // window's list of children.
    CalendarActionsPublisher *m_publisher = nullptr;
    CalendarCommands m_commands;
    CalendarCommands::Menus m_menus;
};

TEST_F(CalendarCommandsTest, MenusListTheCommandsWithTheirShortcuts)
{
    // Each action becomes its text, a space and its shortcut, such as "Today Ctrl+T", and a
    // separator becomes "-". One comparison then covers wording, order, grouping and keys.
    // toString() uses Qt's portable form by default, so the key names don't depend on the
    // language.
    QStringList file, view;
    for (const QAction *action : m_menus.file->actions())
        file << (action->isSeparator() ? "-"
                                       : action->text() + " " + action->shortcut().toString());
    for (const QAction *action : m_menus.view->actions())
        view << (action->isSeparator() ? "-"
                                       : action->text() + " " + action->shortcut().toString());
    EXPECT_EQ(file, QStringList({"New Event Ctrl+N", "Events from Image… Ctrl+Shift+N", "-",
                                 "Settings… Ctrl+,", "-", "Quit Ctrl+Q"}));
    EXPECT_EQ(view, QStringList({"Agenda Ctrl+1", "Day Ctrl+2", "3 Day Ctrl+3", "5 Day Ctrl+4",
                                 "Week Ctrl+5", "4 Weeks Ctrl+6", "-", "Today Ctrl+T",
                                 "Previous Ctrl+Left", "Next Ctrl+Right"}));
}

TEST_F(CalendarCommandsTest, AreDisabledWhileTheActiveWindowPublishesNothing)
{
    const auto allDisabled = [this] {
        // Quit can't be among these commands: the next test finds it enabled with no record
        // published.
        for (const QAction *action : m_commands.all()) {
            if (action->isEnabled())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(allDisabled());
    EXPECT_TRUE(checkedModes().isEmpty());
    // A disabled command's shortcut must do nothing, so the anchor stays on 2 March.
    press(Qt::CTRL | Qt::Key_Right);
    EXPECT_EQ(m_navigation->anchor(), at(3, 2));

    publishOnEveryChange();
    EXPECT_FALSE(allDisabled());
    EXPECT_EQ(checkedModes(), QList<ViewMode>({ViewMode::Week}));

    // Another window without a record becomes active.
    QMainWindow other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(allDisabled());
    EXPECT_TRUE(checkedModes().isEmpty());

    // Nothing is published again here: the record stayed with its window and counts once that
    // window is active.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    EXPECT_FALSE(allDisabled());
    // The window remains active, so the commands go off because of the withdrawal alone. Deleting
    // the publisher below must have the same effect without a call to withdraw().
    m_publisher->withdraw();
    EXPECT_TRUE(allDisabled());
    EXPECT_TRUE(checkedModes().isEmpty());
    publishOnEveryChange();
    delete m_publisher;
    EXPECT_TRUE(allDisabled());
}

TEST_F(CalendarCommandsTest, QuitEndsTheApplicationFromTheMenuOrItsShortcut)
{
    // Enabled although no window publishes a record.
    QAction *quit = m_menus.file->actions().constLast();
    ASSERT_EQ(quit, m_commands.quit());
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(quit->menuRole(), QAction::QuitRole);

    // The action is triggered from inside a running event loop, as there has to be one for Quit to
    // end.
    EXPECT_TRUE(quitsTheEventLoop([this] { m_menus.file->actions().constLast()->trigger(); }));
    // The windows were asked to close.
    EXPECT_FALSE(m_window.isVisible());

    // The first quit closed the window, and a shortcut only reaches an active one.
    m_window.show();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    EXPECT_TRUE(quitsTheEventLoop([this] { press(Qt::CTRL | Qt::Key_Q); }));
}

TEST_F(CalendarCommandsTest, ModeShortcutsChooseAModeAndNeverTurnItOff)
{
    publishOnEveryChange();
    press(Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(m_navigation->mode(), ViewMode::Day);
    EXPECT_EQ(checkedModes(), QList<ViewMode>({ViewMode::Day}));
    // The second press is the critical one: a checkable action by itself flips at every trigger,
    // which would clear the mark of the mode still shown.
    press(Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(m_navigation->mode(), ViewMode::Day);
    EXPECT_EQ(checkedModes(), QList<ViewMode>({ViewMode::Day}));
    // From the menu too: choosing the checked item leaves it checked.
    m_commands.modeToggle(ViewMode::Day)->trigger();
    EXPECT_EQ(checkedModes(), QList<ViewMode>({ViewMode::Day}));
}

TEST_F(CalendarCommandsTest, PagingShortcutsMoveByAPageOfTheMode)
{
    publishOnEveryChange();
    // In Week mode a page is 7 days: 2 March goes to the 9th, and two steps back lead over the 2nd
    // to 23 February. In 4 Weeks a page is 28 days, so the next step lands on 23 March. Today then
    // sets 5 March itself, at midnight, not the Monday of its week.
    press(Qt::CTRL | Qt::Key_Right);
    EXPECT_EQ(m_navigation->anchor(), at(3, 9));
    press(Qt::CTRL | Qt::Key_Left);
    press(Qt::CTRL | Qt::Key_Left);
    EXPECT_EQ(m_navigation->anchor(), at(2, 23));
    press(Qt::CTRL | Qt::Key_6);
    EXPECT_EQ(m_navigation->mode(), ViewMode::FourWeeks);
    press(Qt::CTRL | Qt::Key_Right);
    EXPECT_EQ(m_navigation->anchor(), at(3, 23));
    press(Qt::CTRL | Qt::Key_T);
    EXPECT_EQ(m_navigation->anchor(), at(3, 5));
}

TEST_F(CalendarCommandsTest, SheetShortcutsOpenTheirSheets)
{
    publishOnEveryChange();
    press(Qt::CTRL | Qt::Key_N);
    // Must stop the test if it fails, as the next checks dereference the value.
    ASSERT_TRUE(m_navigation->newEvent());
    // The week of 2 March is not today's: nine o'clock on the anchor's day.
    EXPECT_EQ(m_navigation->newEvent()->start, at(3, 2, 9));
    EXPECT_FALSE(m_navigation->newEvent()->end);
    // The sheets are asked for one after the other, with no step in between that closes the one
    // before.
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    EXPECT_TRUE(m_navigation->showImageEvents());
    press(Qt::CTRL | Qt::Key_Comma);
    EXPECT_TRUE(m_navigation->showSettings());
}

} // namespace
