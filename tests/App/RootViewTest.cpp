#include "Shell/MainWindow.h"

#include "../Shared/Printers.h"
#include "AccessView.h"
#include "AgendaView.h"
#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoDatabase.h"
#include "DemoWeather.h"
#include "EventDetailModel.h"
#include "EventDetailSheet.h"
#include "EventLoops.h"
#include "Formatting.h"
#include "FourWeeksView.h"
#include "ImageEventsView.h"
#include "LoopbackModelServer.h"
#include "ScreenshotPalette.h"
#include "Shell/CalendarCommands.h"
#include "Shell/CorvaneUpdater.h"
#include "Shell/QuillmereApp.h"
#include "Shell/SettingsView.h"
#include "Shell/TitlePopover.h"
#include "Shell/WindowToolbar.h"
#include "StoreTesting.h"
#include "SystemLanguageModel.h"
#include "TempDatabase.h"
#include "TimeGridCanvas.h"
#include "TimeGridView.h"
#include "UI/ModeView.h"
#include "WindowClicks.h"
#include "Weather/WeatherStore.h"
#include "WidgetGalleryView.h"
#include "WidgetViews.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using caldb::AuthorizationStatus;
using store_testing::loaded;
using testing_support::QuestionAnswer;
using testing_support::quitsTheEventLoop;
using testing_support::ScopedLocale;
using testing_support::ScopedTimeZone;
using testing_support::TempDatabase;
using namespace Qt::StringLiterals;

// "Today": Tuesday 10 March 2026 at noon.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

QDateTime day(int month, int dayOfMonth, int year = 2026)
{
    return QDateTime(QDate(year, month, dayOfMonth), QTime(0, 0));
}

// Windows on a store over a small database (or a missing or broken one), with private
// settings, no weather and no update plug-in, in a pinned zone.
class RootViewTest : public ::testing::Test {
protected:
    RootViewTest()
        : m_defaults(m_settingsDir.filePath(u"defaults.ini"_s))
    {
        m_previousWeather = WeatherStore::setShared(&m_weather);
        m_db.addCalendar(u"work"_s, u"main"_s);
        m_db.addItem(u"work"_s, u"main"_s, u"a.ics"_s,
                     store_testing::item("a", "Standup", "20260310T150000", "20260310T153000"));
    }
    ~RootViewTest() override
    {
        m_windows.clear();
        m_store.reset();
        WeatherStore::setShared(m_previousWeather);
    }

    CalendarStore &openStore(const QString &root)
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = root;
        dependencies.now = [] { return kNow; };
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        return *m_store;
    }

    // A window as the application makes it, not yet shown.
    MainWindow &makeWindow(bool launchTask = false)
    {
        if (!m_store) {
            openStore(m_db.root());
            EXPECT_TRUE(loaded(*m_store));
        }
        MainWindowOptions options;
        options.root.navigation.clock = fixedClock(kNow);
        options.root.launchTask = launchTask;
        options.root.openUrl = [this](const QUrl &url) { m_opened.append(url); };
        options.commands = &m_commands;
        options.updater = &m_noUpdates;
        m_windows.push_back(std::make_unique<MainWindow>(*m_store, std::move(options)));
        return *m_windows.back();
    }

    MainWindow &openWindow(QSize size = QSize(1000, 700), bool launchTask = false)
    {
        MainWindow &window = makeWindow(launchTask);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        return window;
    }

    static bool shows(const MainWindow &window, const QString &name)
    {
        const auto *widget = window.findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(&window);
    }

    // A key press as the user makes it: into the window that has the keyboard.
    static void press(QKeyCombination keys)
    {
        QWindow *focused = QGuiApplication::focusWindow();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, keys.key(), keys.keyboardModifiers());
        QCoreApplication::processEvents();
    }

    static void activate(QWidget &window)
    {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    static QAction *menuItem(QToolButton *button, const QString &text)
    {
        for (QAction *action : button->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    ScopedTimeZone m_zone{"Europe/Berlin"};
    ScopedLocale m_locale{"en_US"};
    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    WeatherStore m_weather{std::nullopt, std::nullopt};
    WeatherStore *m_previousWeather = nullptr;
    QTemporaryDir m_noPlugins;
    CorvaneUpdater m_noUpdates{m_noPlugins.path()};
    CalendarCommands m_commands;
    std::unique_ptr<CalendarStore> m_store;
    std::vector<std::unique_ptr<MainWindow>> m_windows;
    QList<QUrl> m_opened;
};

TEST_F(RootViewTest, ShowsTheAccessScreenUntilAccessIsFull)
{
    // No calendar folder yet (a mistyped path, say): access not determined.
    const QString root = m_db.path(u"typo/calendars"_s);
    openStore(root);
    // The work at launch creates nothing.
    MainWindow &window = openWindow(QSize(1000, 700), true);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_store->status(), AuthorizationStatus::NotDetermined);
    EXPECT_FALSE(QFileInfo::exists(m_db.path(u"typo"_s)));
    EXPECT_EQ(window.rootView().content(), RootView::Content::access);
    auto *button = window.findChild<QPushButton *>(u"accessButton"_s);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), u"Allow Access"_s);
    EXPECT_TRUE(
        window.findChild<QLabel *>(u"accessFolder"_s)->text().remove(QChar(0x200B)).contains(root));
    // The toolbar stays.
    EXPECT_TRUE(shows(window, u"titleZoom"_s));
    // Coming back to the application looks again, and still creates nothing.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(m_db.path(u"typo"_s)));

    // The calendar (the three-day view of a fresh install) replaces the screen as soon as
    // access is there, without a new window, and the commands that make events come back.
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_store->status(), AuthorizationStatus::FullAccess);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(window.rootView().content(), RootView::Content::timeGrid);
    EXPECT_TRUE(qobject_cast<TimeGridView *>(window.rootView().contentWidget()));
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(m_commands.newEvent()->isEnabled());
    EXPECT_TRUE(m_commands.eventsFromImage()->isEnabled());
    for (const QAction *item : window.findChild<QToolButton *>(u"addMenu"_s)->menu()->actions())
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    activate(window);
    press(Qt::CTRL | Qt::Key_N);
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::newEvent);
}

struct NoAccessCase {
    const char *name;
    // The calendar folder, made in the test's folder.
    std::function<QString(TempDatabase &)> root;
    bool widgetGallery = false;
};

class CommandsWithoutAccessTest : public RootViewTest,
                                  public ::testing::WithParamInterface<NoAccessCase> {};

// Until the calendars can be read, the commands that make events lead nowhere, so they are
// off: greyed in the menu bar and the "Add" menu, their shortcuts inert. The rest stay.
TEST_P(CommandsWithoutAccessTest, MakeNoEvents)
{
    m_defaults.defaults().setBool(u"widgetGallery"_s, GetParam().widgetGallery);
    openStore(GetParam().root(m_db));
    MainWindow &window = openWindow();
    ASSERT_NE(m_store->status(), AuthorizationStatus::FullAccess);
    EXPECT_EQ(window.rootView().content(), GetParam().widgetGallery
                                               ? RootView::Content::widgetGallery
                                               : RootView::Content::access);
    activate(window);

    EXPECT_FALSE(m_commands.newEvent()->isEnabled());
    EXPECT_FALSE(m_commands.eventsFromImage()->isEnabled());
    for (const QAction *item : window.findChild<QToolButton *>(u"addMenu"_s)->menu()->actions())
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_TRUE(m_commands.settings()->isEnabled());
    EXPECT_TRUE(m_commands.today()->isEnabled());

    press(Qt::CTRL | Qt::Key_N);
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::none);
    EXPECT_FALSE(window.navigation().newEvent());
    EXPECT_FALSE(window.navigation().showImageEvents());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CommandsWithoutAccessTest,
    ::testing::Values(
        NoAccessCase{"MissingFolder",
                     [](TempDatabase &db) { return db.path(u"typo/calendars"_s); }},
        NoAccessCase{"NotAFolder",
                     [](TempDatabase &db) { return db.writeFile(u"calendars"_s, "not a folder"); }},
        // The gallery shows in place of the access screen; there is still no calendar.
        NoAccessCase{"WidgetGallery", [](TempDatabase &db) { return db.path(u"typo/calendars"_s); },
                     true}),
    [](const ::testing::TestParamInfo<NoAccessCase> &row) { return std::string(row.param.name); });

TEST_F(RootViewTest, ShowsTheAccessScreenWhileTheFolderCannotBeRead)
{
    openStore(m_db.writeFile(u"quillmere/calendars"_s, "not a folder"));
    MainWindow &window = openWindow();
    ASSERT_EQ(m_store->status(), AuthorizationStatus::Denied);
    EXPECT_EQ(window.rootView().content(), RootView::Content::access);
    auto *button = window.findChild<QPushButton *>(u"accessButton"_s);
    EXPECT_EQ(button->text(), u"Show Folder"_s);
    // The file manager opens on the folder holding it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_opened, (QList<QUrl>{QUrl::fromLocalFile(m_db.path(u"quillmere"_s))}));
    // Back from the file manager with the folder mended: becoming active looks again.
    QFile::remove(m_db.path(u"quillmere/calendars"_s));
    QDir().mkpath(m_db.path(u"quillmere/calendars"_s));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    EXPECT_NE(m_store->status(), AuthorizationStatus::Denied);
}

TEST_F(RootViewTest, WidgetGallerySwitchReplacesTheCalendarWhateverTheAccess)
{
    m_defaults.defaults().setBool(u"widgetGallery"_s, true);
    m_defaults.defaults().setString(u"widgetGalleryNow"_s, u"2026-03-10T12:00"_s);
    // The calendar folder cannot be read: the gallery shows all the same, the toolbar too.
    openStore(m_db.writeFile(u"quillmere/calendars"_s, "not a folder"));
    MainWindow &window = openWindow();
    ASSERT_EQ(m_store->status(), AuthorizationStatus::Denied);
    EXPECT_EQ(window.rootView().content(), RootView::Content::widgetGallery);
    auto *gallery = qobject_cast<WidgetGalleryView *>(window.rootView().contentWidget());
    ASSERT_TRUE(gallery);
    EXPECT_TRUE(gallery->isVisible());
    EXPECT_EQ(gallery->page(), u"all"_s);
    EXPECT_TRUE(shows(window, u"titleZoom"_s));
    EXPECT_FALSE(window.findChild<AccessView *>());

    // A mode change keeps the gallery; turning the switch off gives the calendar back at the
    // next build.
    window.navigation().chooseMode(ViewMode::Agenda);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().contentWidget(), gallery);
    m_defaults.defaults().setBool(u"widgetGallery"_s, false);
    window.navigation().chooseMode(ViewMode::Day);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().content(), RootView::Content::access);
}

TEST_F(RootViewTest, WidgetGalleryLinksGoWhereTheWindowsDayLinksGo)
{
    m_defaults.defaults().setBool(u"widgetGallery"_s, true);
    m_defaults.defaults().setString(u"widgetGalleryNow"_s, u"2026-03-10T12:00"_s);
    MainWindow &window = openWindow();
    auto *gallery = qobject_cast<WidgetGalleryView *>(window.rootView().contentWidget());
    ASSERT_TRUE(gallery);
    Q_EMIT gallery->linkActivated(QUrl(u"quillmere://day/2026-03-14"_s));
    EXPECT_EQ(window.anchor(), day(3, 14));
    EXPECT_EQ(window.rootView().contentWidget(), gallery);

    // A click on a tile opens the link under it.
    WidgetGalleryTile &medium = *gallery->tiles().at(2);
    const QPoint inside = medium.frame().center();
    const QUrl link = medium.content().linkAt(inside - medium.frame().topLeft());
    ASSERT_FALSE(link.isEmpty());
    testing_support::clickAt(medium, inside);
    EXPECT_EQ(window.anchor(), DeepLink::parse(link.toString()).value_or(QDateTime()));
}

TEST_F(RootViewTest, ShowsTheViewOfEachMode)
{
    MainWindow &window = openWindow();
    for (const ViewMode mode : ViewModes::kAll) {
        SCOPED_TRACE(ViewModes::rawValue(mode).toStdString());
        window.navigation().chooseMode(mode);
        QCoreApplication::processEvents();
        ASSERT_EQ(window.navigation().mode(), mode);
        QWidget *const content = window.rootView().contentWidget();
        if (mode == ViewMode::FourWeeks)
            EXPECT_TRUE(qobject_cast<FourWeeksView *>(content));
        else if (mode == ViewMode::Agenda)
            EXPECT_TRUE(qobject_cast<AgendaView *>(content));
        else
            EXPECT_TRUE(qobject_cast<TimeGridView *>(content));
        EXPECT_TRUE(window.rootView().contentWidget()->isVisible());

        // Every mode's view is moved by the navigation and reports to it alike.
        auto *view = qobject_cast<ModeView *>(content);
        ASSERT_TRUE(view);
        window.navigation().setAnchor(window.navigation().anchor().addDays(40));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(view->anchor(), window.navigation().anchor());
        CalEvent picked;
        picked.title = u"Picked"_s;
        Q_EMIT view->eventSelected(picked);
        ASSERT_TRUE(window.navigation().selected());
        EXPECT_EQ(window.navigation().selected()->title, u"Picked"_s);
        window.navigation().setSelected(std::nullopt);
        QCoreApplication::processEvents();
    }
}

// A day chosen in the four weeks, by click or key, opens that day; choosing it again there
// goes back to the four weeks.
TEST_F(RootViewTest, ADayChosenInTheFourWeeksOpensThatDay)
{
    MainWindow &window = openWindow();
    window.navigation().chooseMode(ViewMode::FourWeeks);
    QCoreApplication::processEvents();
    auto *grid = qobject_cast<FourWeeksView *>(window.rootView().contentWidget());
    ASSERT_TRUE(grid);
    const QDateTime day = window.navigation().anchor().addDays(9);
    grid->setFocus();
    Q_EMIT grid->daySelected(day);
    QTest::qWait(1500);
    EXPECT_EQ(window.navigation().mode(), ViewMode::Day);
    EXPECT_EQ(window.navigation().anchor().date(), day.date());
    EXPECT_TRUE(qobject_cast<TimeGridView *>(window.rootView().contentWidget()));
}

struct WidthCase {
    const char *name;
    int width; // 0: not measured yet
    bool picker;
};

class ToolbarWidthTest : public RootViewTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(ToolbarWidthTest, ShowsThePickerOnlyWhenWide)
{
    const WidthCase &row = GetParam();
    MainWindow &window = openWindow();
    if (row.width > 0) {
        window.resize(row.width, 700);
        QCoreApplication::processEvents();
        ASSERT_EQ(window.navigation().width(), std::optional<double>(row.width));
    } else {
        window.navigation().setWidth(std::nullopt);
    }
    EXPECT_EQ(window.toolbar().showsPicker(), row.picker);
    EXPECT_EQ(shows(window, u"viewPicker"_s), row.picker);
    EXPECT_EQ(shows(window, u"moreMenu"_s), row.picker);
    EXPECT_EQ(shows(window, u"viewMode"_s), !row.picker);
    EXPECT_TRUE(shows(window, u"addMenu"_s));
    EXPECT_TRUE(shows(window, u"titleZoom"_s));
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolbarWidthTest,
                         ::testing::Values(WidthCase{"narrow_879", 879, false},
                                           WidthCase{"wide_880", 880, true},
                                           WidthCase{"not_measured", 0, true}),
                         [](const ::testing::TestParamInfo<WidthCase> &row) {
                             return row.param.name;
                         });

TEST_F(RootViewTest, ToolbarControlsCarryTheirNamesAndMenus)
{
    MainWindow &window = openWindow(QSize(700, 600));
    auto *title = window.findChild<QToolButton *>(u"titleZoom"_s);
    EXPECT_EQ(title->accessibleName(), u"March 2026"_s);
    EXPECT_EQ(title->accessibleDescription(), u"Shows a month and the views"_s);
    // The title is never cut while there is room.
    EXPECT_GE(title->width(), title->sizeHint().width());
    EXPECT_EQ(window.findChild<QWidget *>(u"viewPicker"_s)->accessibleName(), u"View"_s);
    EXPECT_EQ(window.findChild<QWidget *>(u"addMenu"_s)->accessibleName(), u"Add"_s);
    EXPECT_EQ(window.findChild<QWidget *>(u"moreMenu"_s)->accessibleName(), u"More"_s);
    auto *modeMenu = window.findChild<QToolButton *>(u"viewMode"_s);
    EXPECT_EQ(modeMenu->accessibleName(), u"View"_s);
    EXPECT_EQ(modeMenu->accessibleDescription(), u"3 Day"_s);
    // Every button of the toolbar has a name, those shown only when space runs out too.
    for (QAbstractButton *button :
         window.findChild<QToolBar *>()->findChildren<QAbstractButton *>())
        EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty())
            << button->objectName().toStdString();

    const auto texts = [](QToolButton *button) {
        QStringList items;
        for (const QAction *action : button->menu()->actions())
            items << (action->isSeparator() && action->text().isEmpty() ? u"-"_s : action->text());
        return items;
    };
    EXPECT_EQ(texts(modeMenu),
              QStringList({"View", "Agenda", "Day", "3 Day", "5 Day", "Week", "4 Weeks", "-",
                           "Open Google Calendar", "-", "Settings"}));
    EXPECT_EQ(texts(window.findChild<QToolButton *>(u"moreMenu"_s)),
              QStringList({"Open Google Calendar", "-", "Settings"}));
    EXPECT_EQ(texts(window.findChild<QToolButton *>(u"addMenu"_s)),
              QStringList({"New Event", "Events from Image…"}));

    // The mode menu chooses a mode; "Open Google Calendar" opens the day on screen.
    menuItem(modeMenu, u"Week"_s)->trigger();
    EXPECT_EQ(window.navigation().mode(), ViewMode::Week);
    EXPECT_EQ(modeMenu->accessibleDescription(), u"Week"_s);
    menuItem(modeMenu, u"Open Google Calendar"_s)->trigger();
    EXPECT_EQ(m_opened,
              QList<QUrl>{QUrl(u"https://calendar.google.com/calendar/r/day/2026/3/10"_s)});
}

// The view picker is a choice of one: its segments read as radio buttons named after their
// modes, the mode shown checked, and a screen reader's press chooses a mode.
TEST_F(RootViewTest, ViewPickerReadsAsAChoiceOfOneMode)
{
    QAccessible::setActive(true);
    MainWindow &window = openWindow(QSize(1000, 600));
    QStringList read;
    for (const ViewMode mode : ViewModes::kAll) {
        auto *segment =
            window.findChild<QAbstractButton *>(u"viewPicker-"_s + ViewModes::rawValue(mode));
        ASSERT_TRUE(segment);
        QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(segment);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->role(), QAccessible::RadioButton);
        read << shown->text(QAccessible::Name) + (shown->state().checked ? u" *"_s : u""_s);
    }
    EXPECT_EQ(read, QStringList({u"Agenda"_s, u"Day"_s, u"3 Day *"_s, u"5 Day"_s, u"Week"_s,
                                 u"4 Weeks"_s}));
    QAccessible::queryAccessibleInterface(window.findChild<QAbstractButton *>(u"viewPicker-week"_s))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window.navigation().mode(), ViewMode::Week);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(
                    window.findChild<QAbstractButton *>(u"viewPicker-week"_s))
                    ->state()
                    .checked);
}

// The title and the picker's segments, plain or chosen, show when the keyboard is on them,
// without moving.
TEST_F(RootViewTest, ToolbarShowsWhereTheKeyboardIs)
{
    MainWindow &window = openWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    WindowToolbar &toolbar = window.toolbar();
    const ViewMode chosen = window.navigation().mode();
    const ViewMode other = chosen == ViewMode::Agenda ? ViewMode::Day : ViewMode::Agenda;
    for (QWidget *control :
         {static_cast<QWidget *>(window.findChild<QToolButton *>(u"titleZoom"_s)),
          static_cast<QWidget *>(toolbar.pickerButton(other)),
          static_cast<QWidget *>(toolbar.pickerButton(chosen))}) {
        SCOPED_TRACE(control->objectName().toStdString());
        window.setFocus();
        QCoreApplication::processEvents();
        const QRect place = control->geometry();
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        EXPECT_NE(control->grab().toImage(), plain);
        EXPECT_EQ(control->geometry(), place);
    }
}

TEST_F(RootViewTest, PickerAndTodayDriveTheNavigation)
{
    MainWindow &window = openWindow();
    WindowToolbar &toolbar = window.toolbar();
    QTest::mouseClick(toolbar.pickerButton(ViewMode::Week), Qt::LeftButton);
    EXPECT_EQ(window.navigation().mode(), ViewMode::Week);
    EXPECT_TRUE(toolbar.pickerButton(ViewMode::Week)->isChecked());
    window.navigation().page(2);
    EXPECT_EQ(window.anchor(), day(3, 24));
    toolbar.todayAction()->trigger();
    EXPECT_EQ(window.anchor(), day(3, 10));
    // The menu bar acts on this window.
    m_commands.follow(&window);
    m_commands.modeToggle(ViewMode::Agenda)->trigger();
    EXPECT_EQ(window.navigation().mode(), ViewMode::Agenda);
    EXPECT_TRUE(toolbar.pickerButton(ViewMode::Agenda)->isChecked());
}

// Whether a mode's view has come to rest: no glide, slide or scroll under way.
bool atRest(const QWidget *content)
{
    if (const auto *grid = qobject_cast<const TimeGridView *>(content))
        return grid->canvas()->scrollPhase() == TimeGridCanvas::ScrollPhase::Idle;
    if (const auto *agenda = qobject_cast<const AgendaView *>(content))
        return !agenda->isAnimating();
    if (const auto *weeks = qobject_cast<const FourWeeksView *>(content))
        return !weeks->isAnimating();
    return true;
}

// Whether the mode's view shows `day`: a column of the time grid's page, the agenda's top
// section, a cell of the four weeks' page.
bool showsDay(const QWidget *content, const QDateTime &day)
{
    if (const auto *grid = qobject_cast<const TimeGridView *>(content)) {
        TimeGridCanvas &canvas = *grid->canvas();
        const int first = canvas.nearestIndex();
        for (int index = first; index < first + canvas.dayCount(); ++index) {
            if (canvas.date(index) == day)
                return true;
        }
        return false;
    }
    if (const auto *agenda = qobject_cast<const AgendaView *>(content))
        return agenda->scrolledDay().value_or(agenda->anchor()) == day;
    if (const auto *weeks = qobject_cast<const FourWeeksView *>(content)) {
        const QDateTime start = weeks->pager().pages.at(weeks->currentPage());
        return start <= day && day < start.addDays(28);
    }
    return false;
}

// Today, then another mode: whatever the first view reported meanwhile, the second shows
// today, and a new event starts today. The week pages start on Sunday, two days before.
TEST_F(RootViewTest, TodayStaysTheAnchorAcrossEveryChangeOfMode)
{
    MainWindow &window = openWindow();
    Navigation &navigation = window.navigation();
    const QDateTime today = day(3, 10);
    const auto settle = [&window] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return atRest(window.rootView().contentWidget()); }));
        // The turns a view takes to report where it came to.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    for (const ViewMode from : ViewModes::kAll) {
        for (const ViewMode to : ViewModes::kAll) {
            if (from == to)
                continue;
            SCOPED_TRACE(ViewModes::rawValue(from).toStdString() + " to "
                         + ViewModes::rawValue(to).toStdString());
            navigation.setAnchor(day(2, 18));
            navigation.chooseMode(from);
            settle();
            navigation.today();
            settle();
            EXPECT_EQ(navigation.anchor(), today);
            navigation.chooseMode(to);
            settle();
            EXPECT_EQ(navigation.anchor(), today);
            QWidget *const content = window.rootView().contentWidget();
            EXPECT_EQ(qobject_cast<ModeView *>(content)->anchor(), today);
            EXPECT_TRUE(showsDay(content, today));
            EXPECT_EQ(navigation.defaultNewEventStart(), kNow.addSecs(3600));
        }
    }
}

// Where the keyboard acts in a mode's view: the agenda's row, the time grid's event, the four
// weeks' day; empty when it is on none.
QString keyboardSelection(const QWidget *content)
{
    if (const auto *grid = qobject_cast<const TimeGridView *>(content)) {
        const std::optional<CalEvent> event = grid->canvas()->focusedEvent();
        return event ? event->title : QString();
    }
    if (const auto *agenda = qobject_cast<const AgendaView *>(content)) {
        const std::optional<AgendaView::RowKey> row = agenda->focusedRow();
        return row ? row->second : QString();
    }
    if (const auto *weeks = qobject_cast<const FourWeeksView *>(content))
        return weeks->focusedDay().toString(Qt::ISODate);
    return {};
}

// A switch of mode by its shortcut or the picker hands the keyboard to the new view, on where
// its keys start from, and the next arrow moves there.
TEST_F(RootViewTest, ASwitchOfModeGivesTheKeyboardToTheNewView)
{
    m_db.addItem(u"work"_s, u"main"_s, u"b.ics"_s,
                 store_testing::item("b", "Review", "20260312T100000", "20260312T110000"));
    MainWindow &window = openWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *title = window.findChild<QToolButton *>(u"titleZoom"_s);
    struct Case {
        const char *name;
        ViewMode mode;
        std::optional<Qt::Key> shortcut; // none: a click on the picker
        Qt::Key arrow;
    };
    const Case cases[] = {
        {"week by Ctrl+5", ViewMode::Week, Qt::Key_5, Qt::Key_Right},
        {"agenda by Ctrl+1", ViewMode::Agenda, Qt::Key_1, Qt::Key_Down},
        {"four weeks by Ctrl+6", ViewMode::FourWeeks, Qt::Key_6, Qt::Key_Right},
        {"three days by the picker", ViewMode::ThreeDay, std::nullopt, Qt::Key_Right},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        title->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(title->hasFocus());
        if (c.shortcut) {
            QTest::keyClick(&window, *c.shortcut, Qt::ControlModifier);
        } else {
            QAbstractButton *segment = window.toolbar().pickerButton(c.mode);
            // At its place in the window, as the pointer clicks: the window finds the segment.
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                              segment->mapTo(&window, segment->rect().center()));
        }
        ASSERT_EQ(window.navigation().mode(), c.mode);
        QWidget *const content = window.rootView().contentWidget();
        QWidget *const focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused == content || content->isAncestorOf(focused));
        const QString start = keyboardSelection(content);
        EXPECT_FALSE(start.isEmpty());
        QTest::keyClick(focused, c.arrow);
        EXPECT_NE(keyboardSelection(content), start);
    }
}

struct TitleCase {
    const char *name;
    ViewMode mode;
    QDate anchor;
    const char *title;
};

class TitleTest : public RootViewTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, NamesTheAnchorsMonth)
{
    const TitleCase &row = GetParam();
    m_defaults.defaults().setString(u"mode"_s, ViewModes::rawValue(row.mode));
    m_defaults.defaults().setString(u"anchor"_s, row.anchor.toString(Qt::ISODate));
    MainWindow &window = openWindow();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(row.title));
    EXPECT_EQ(window.rootView().title(), QString::fromUtf8(row.title));
    EXPECT_EQ(window.toolbar().titleButton()->text(), QString::fromUtf8(row.title));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TitleTest,
    ::testing::Values(
        TitleCase{"agenda", ViewMode::Agenda, QDate(2026, 3, 3), "March 2026"},
        TitleCase{"day", ViewMode::Day, QDate(2026, 12, 31), "December 2026"},
        TitleCase{"three_days_across_months", ViewMode::ThreeDay, QDate(2026, 3, 31), "March 2026"},
        TitleCase{"work_week", ViewMode::WorkWeek, QDate(2026, 3, 30), "March 2026"},
        // The week runs into April; the anchor's month names it.
        TitleCase{"week_into_next_month", ViewMode::Week, QDate(2026, 3, 30), "March 2026"},
        // Four weeks from Sunday 1 March end on 28 March; from 8 March they reach April.
        TitleCase{"four_weeks_in_one_month", ViewMode::FourWeeks, QDate(2026, 3, 3), "March 2026"},
        TitleCase{"four_weeks_across_months", ViewMode::FourWeeks, QDate(2026, 3, 10),
                  "Mar – Apr 2026"},
        TitleCase{"four_weeks_across_years", ViewMode::FourWeeks, QDate(2026, 12, 20),
                  "Dec 2026 – Jan 2027"}),
    [](const ::testing::TestParamInfo<TitleCase> &row) { return row.param.name; });

TEST_F(RootViewTest, TitleFollowsTheAnchor)
{
    MainWindow &window = openWindow();
    EXPECT_EQ(window.windowTitle(), u"March 2026"_s);
    window.navigation().show(day(7, 14));
    EXPECT_EQ(window.windowTitle(), u"July 2026"_s);
}

TEST_F(RootViewTest, TitlePopoverOpensFromTheTitleAndAppliesTheChoice)
{
    MainWindow &window = openWindow();
    WindowToolbar &toolbar = window.toolbar();
    EXPECT_EQ(toolbar.chevron(), u"chevron.down"_s);
    QTest::mouseClick(toolbar.titleButton(), Qt::LeftButton);
    ASSERT_TRUE(toolbar.popover());
    EXPECT_TRUE(window.navigation().showTitlePopover());
    EXPECT_EQ(toolbar.chevron(), u"chevron.up"_s);

    auto *week = toolbar.popover()->findChild<QAbstractButton *>(u"quickMode-week"_s);
    ASSERT_TRUE(week);
    week->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.navigation().mode(), ViewMode::Week);
    EXPECT_FALSE(toolbar.popover());
    EXPECT_FALSE(window.navigation().showTitlePopover());
    EXPECT_EQ(toolbar.chevron(), u"chevron.down"_s);

    // A day from the popover is shown; the agenda is not involved here.
    window.navigation().setShowTitlePopover(true);
    ASSERT_TRUE(toolbar.popover());
    Q_EMIT toolbar.popover()->dayChosen(day(4, 2));
    EXPECT_EQ(window.anchor(), day(4, 2));
    EXPECT_FALSE(toolbar.popover());
}

// Qt leaves popup windows out of the application's accessible windows: the popover is read as
// the title's child while it is shown, its mode tiles a choice of one with the mode shown
// selected, and its month and "Today" beside them.
TEST_F(RootViewTest, TitlePopoverIsInTheAccessibleTreeUnderTheTitle)
{
    QAccessible::setActive(true);
    MainWindow &window = openWindow();
    WindowToolbar &toolbar = window.toolbar();
    QAccessibleInterface *title = QAccessible::queryAccessibleInterface(toolbar.titleButton());
    ASSERT_TRUE(title);
    const int closedChildren = title->childCount();
    const auto childWindows = [] {
        QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
        return app->childCount();
    };
    const int windows = childWindows();

    QTest::mouseClick(toolbar.titleButton(), Qt::LeftButton);
    ASSERT_TRUE(toolbar.popover());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toolbar.popover()));
    title = QAccessible::queryAccessibleInterface(toolbar.titleButton());
    ASSERT_EQ(title->childCount(), closedChildren + 1);
    QAccessibleInterface *popover = title->child(closedChildren);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->object(), toolbar.popover());
    EXPECT_EQ(popover->parent(), title);
    EXPECT_EQ(title->indexOfChild(popover), closedChildren);
    EXPECT_EQ(childWindows(), windows); // under the title, not a second window

    QStringList read;
    for (int index = 0; index < popover->childCount(); ++index) {
        const QAccessibleInterface *child = popover->child(index);
        if (child->role() == QAccessible::RadioButton) {
            read << child->text(QAccessible::Name) + (child->state().selected ? u" *"_s : u""_s);
        } else if (!child->text(QAccessible::Name).isEmpty()) {
            read << child->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(read, QStringList({u"Agenda"_s, u"Day"_s, u"3 Day *"_s, u"5 Day"_s, u"Week"_s,
                                 u"4 Weeks"_s, u"Go to"_s, u"Today"_s}));
    // The month's arrows, icons only on screen, are named.
    for (const QString &arrow : {u"qt_calendar_prevmonth"_s, u"qt_calendar_nextmonth"_s}) {
        auto *button = toolbar.popover()->findChild<QWidget *>(arrow);
        ASSERT_TRUE(button) << qPrintable(arrow);
        EXPECT_FALSE(
            QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty())
            << qPrintable(arrow);
    }

    window.navigation().setShowTitlePopover(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toolbar.titleButton())->childCount(),
              closedChildren);
}

TEST_F(RootViewTest, TitlePopoverLaunchSwitchOpensItWithTheWindow)
{
    m_defaults.defaults().setBool(u"showTitlePopover"_s, true);
    MainWindow &window = openWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.toolbar().popover());
    EXPECT_TRUE(window.toolbar().popover()->isVisible());
    EXPECT_EQ(window.toolbar().chevron(), u"chevron.up"_s);
}

TEST_F(RootViewTest, SettingsOpenAsASheetOfTheirWindow)
{
    MainWindow &window = openWindow(QSize(700, 600));
    auto *more = window.findChild<QToolButton *>(u"viewMode"_s);
    menuItem(more, u"Settings"_s)->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(window.rootView().sheet(), RootView::Sheet::settings);
    auto *settings = qobject_cast<SettingsView *>(window.rootView().sheetDialog());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->parentWidget(), &window);
    EXPECT_EQ(settings->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(settings->isVisible());

    settings->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::none);
    EXPECT_FALSE(window.navigation().showSettings());
}

TEST_F(RootViewTest, LaunchSwitchesOpenOneSheetAtATimeSettingsFirst)
{
    m_defaults.defaults().setBool(u"showSettings"_s, true);
    m_defaults.defaults().setBool(u"imageEventsDemo"_s, true);
    MainWindow &window = openWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(window.rootView().sheet(), RootView::Sheet::settings);
    EXPECT_TRUE(window.navigation().showImageEvents());

    window.rootView().sheetDialog()->reject();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The event finder's turn; once it is dismissed nothing stays asked for.
    ASSERT_EQ(window.rootView().sheet(), RootView::Sheet::imageEvents);
    EXPECT_FALSE(window.navigation().showSettings());
    window.rootView().sheetDialog()->reject();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::none);
    EXPECT_FALSE(window.navigation().showImageEvents());
}

// The event finder's whole road in the window: the menu command opens its sheet, a pasted
// text goes to a stub model server, "Add All" writes both events into the calendar, and the
// close button shows the day of the earlier one.
TEST_F(RootViewTest, EventsFromAPastedTextReachTheCalendar)
{
    // The finder reads dates from today's clock: the events lie ahead of it.
    const QDate swimDay = QDate::currentDate().addDays(10);
    const QDate clubDay = swimDay.addDays(1);
    const QByteArray reply =
        R"({"events":[{"title":"Book Club","startDate":")"
        + clubDay.toString(Qt::ISODate).toLatin1()
        + R"(","startTime":"19:00","endDate":"","endTime":"20:30","timeZone":"",)"
          R"("location":"Library","notes":""},{"title":"Swim","startDate":")"
        + swimDay.toString(Qt::ISODate).toLatin1()
        + R"(","startTime":"08:00","endDate":"","endTime":"09:00","timeZone":"",)"
          R"("location":"","notes":""}]})";
    LoopbackModelServer server;
    server.enqueue(u"/v1/chat/completions"_s, LoopbackModelServer::chatReply(reply));
    // The address is set as a user sets it: the sheet reads it when a search starts.
    m_defaults.defaults().setString(u"eventFinderModelServer"_s, server.endpoint());
    MainWindow &window = openWindow();
    QToolButton *addMenu = window.findChild<QToolButton *>(u"addMenu"_s);
    menuItem(addMenu, u"Events from Image…"_s)->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(window.rootView().sheet(), RootView::Sheet::imageEvents);
    auto *sheet = qobject_cast<ImageEventsView *>(window.rootView().sheetDialog());
    ASSERT_TRUE(sheet);

    QGuiApplication::clipboard()->setText(u"Book club Thursday 7pm at the library. Swim Wed 8am"_s);
    QCoreApplication::processEvents();
    QTest::mouseClick(sheet->findChild<QPushButton *>(u"paste"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isWorking(); }, 10'000));
    ASSERT_EQ(sheet->model().suggestions().size(), 2) << qPrintable(sheet->model().phase().message);

    QSignalSpy revisions(m_store.get(), &CalendarStore::revisionChanged);
    testing_support::clickAt(*sheet->findChild<QPushButton *>(u"addAll"_s));
    EXPECT_EQ(sheet->model().added().size(), 2);
    testing_support::clickAt(*sheet->findChild<QToolButton *>(u"imageEventsClose"_s));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::none);
    EXPECT_EQ(window.navigation().anchor().date(), swimDay);

    ASSERT_TRUE(revisions.wait(5000));
    QStringList titles;
    for (const CalEvent &event :
         m_store->events(swimDay.startOfDay()) + m_store->events(clubDay.startOfDay()))
        titles.append(event.title);
    EXPECT_EQ(titles, QStringList({u"Swim"_s, u"Book Club"_s}));
    FoundationModels::SystemLanguageModel::waitForBackgroundWork();
    QGuiApplication::clipboard()->clear();
}

// Each sheet and popover of the window takes a press wherever one of its controls is drawn,
// and a click at the centre of its close control (the ×, or the editor's Cancel) closes it.
TEST_F(RootViewTest, EverySheetTakesClicksWhereItsControlsAre)
{
    struct SheetCase {
        const char *name;
        std::function<QWidget *(MainWindow &)> open;
        const char *close;
    };
    const auto sheet = [](MainWindow &window) -> QWidget * {
        QCoreApplication::processEvents();
        return window.rootView().sheetDialog();
    };
    const SheetCase cases[] = {
        {"settings",
         [&](MainWindow &window) {
             window.navigation().setShowSettings(true);
             return sheet(window);
         },
         "settingsClose"},
        {"event detail",
         [&](MainWindow &window) {
             window.navigation().setSelected(m_store->events(kNow).value(0));
             return sheet(window);
         },
         "detailClose"},
        {"event finder",
         [&](MainWindow &window) {
             window.navigation().setShowImageEvents(true);
             return sheet(window);
         },
         "imageEventsClose"},
        {"new event",
         [](MainWindow &window) -> QWidget * {
             window.findChild<QToolButton *>(u"addMenu"_s)
                 ->menu()
                 ->actions()
                 .constFirst()
                 ->trigger();
             QCoreApplication::processEvents();
             return window.findChild<QDialog *>(u"eventEditor"_s);
         },
         "editorCancel"},
        {"title popover",
         [](MainWindow &window) -> QWidget * {
             window.navigation().setShowTitlePopover(true);
             QCoreApplication::processEvents();
             return window.toolbar().popover();
         },
         "quickMode-week"},
    };
    MainWindow &window = openWindow();
    for (const SheetCase &row : cases) {
        SCOPED_TRACE(row.name);
        QWidget *surface = row.open(window);
        ASSERT_TRUE(surface && surface->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(surface));
        EXPECT_EQ(testing_support::coveredControls(*surface), QStringList());
        auto *close = surface->findChild<QWidget *>(QLatin1StringView(row.close));
        ASSERT_TRUE(close);
        EXPECT_TRUE(testing_support::takesPressAtCentre(*close));
        testing_support::clickAt(*close);
        QCoreApplication::processEvents();
        ASSERT_EQ(window.rootView().sheet(), RootView::Sheet::none);
        ASSERT_FALSE(window.toolbar().popover());
    }
}

// The window's own controls take a press where they are drawn, in every mode and in the
// widget gallery.
TEST_F(RootViewTest, EveryControlOfTheWindowTakesClicksWhereItIsDrawn)
{
    MainWindow &window = openWindow();
    for (const ViewMode mode : ViewModes::kAll) {
        SCOPED_TRACE(ViewModes::rawValue(mode).toStdString());
        window.navigation().chooseMode(mode);
        QCoreApplication::processEvents();
        EXPECT_EQ(testing_support::coveredControls(window), QStringList());
    }
    m_defaults.defaults().setBool(u"widgetGallery"_s, true);
    m_defaults.defaults().setString(u"widgetGalleryNow"_s, u"2026-03-10T12:00"_s);
    MainWindow &gallery = openWindow();
    ASSERT_EQ(gallery.rootView().content(), RootView::Content::widgetGallery);
    EXPECT_EQ(testing_support::coveredControls(gallery), QStringList());
}

// The new-event command opens the event editor; closing it clears the request.
TEST_F(RootViewTest, NewEventOpensTheEditor)
{
    MainWindow &window = openWindow();
    window.findChild<QToolButton *>(u"addMenu"_s)->menu()->actions().constFirst()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::newEvent);
    auto *editor = window.findChild<QDialog *>(u"eventEditor"_s);
    ASSERT_TRUE(editor);
    editor->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::none);
    EXPECT_FALSE(window.navigation().newEvent());
}

// Ctrl+Q quits from every window of the application, the sheets and the editor too (a
// window-modal dialog shuts the menu bar of the window under it).
TEST_F(RootViewTest, QuitShortcutWorksFromEverySheet)
{
    for (const QKeyCombination opens : {Qt::CTRL | Qt::Key_N, Qt::CTRL | Qt::Key_Comma}) {
        SCOPED_TRACE(QKeySequence(opens).toString().toStdString());
        MainWindow &window = openWindow();
        activate(window);
        press(opens);
        QDialog *sheet = window.rootView().sheetDialog();
        ASSERT_TRUE(sheet);
        activate(*sheet);
        EXPECT_TRUE(quitsTheEventLoop([] { press(Qt::CTRL | Qt::Key_Q); }));
        EXPECT_FALSE(window.isVisible());
    }
}

// Quitting closes the editor first, which asks about the user's changes: "Keep Editing" keeps
// the application running, "Discard" lets the quitting go on.
TEST_F(RootViewTest, QuittingFromAnEditorWithChangesAsksFirst)
{
    MainWindow &window = openWindow();
    activate(window);
    press(Qt::CTRL | Qt::Key_N);
    QDialog *editor = window.rootView().sheetDialog();
    ASSERT_TRUE(editor);
    activate(*editor);
    QTest::keyClicks(QApplication::focusWidget(), u"Lunch"_s);

    {
        QuestionAnswer keep(u"discardChanges"_s, u"keepEditing"_s);
        EXPECT_FALSE(quitsTheEventLoop([] { press(Qt::CTRL | Qt::Key_Q); }, 1000));
        EXPECT_EQ(keep.asked(), 1);
    }
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(window.isVisible());

    activate(*editor);
    QuestionAnswer discard(u"discardChanges"_s, u"discard"_s);
    EXPECT_TRUE(quitsTheEventLoop([] { press(Qt::CTRL | Qt::Key_Q); }));
    EXPECT_EQ(discard.asked(), 1);
    EXPECT_FALSE(window.isVisible());
}

// The next window takes up the place, size and maximised state the last one closed with.
TEST_F(RootViewTest, WindowOpensWhereTheLastOneClosed)
{
    const QString key = QString::fromLatin1(MainWindow::kGeometryKey);
    MainWindow &first = makeWindow();
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    first.setGeometry(QRect(120, 90, 560, 420));
    QCoreApplication::processEvents();
    const QRect placed = first.geometry();
    EXPECT_FALSE(m_defaults.defaults().contains(key));
    first.close();
    EXPECT_TRUE(m_defaults.defaults().data(key));

    MainWindow &second = makeWindow();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    EXPECT_EQ(second.geometry(), placed);
    second.showMaximized();
    QCoreApplication::processEvents();
    second.close();

    MainWindow &third = makeWindow();
    third.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&third));
    EXPECT_TRUE(third.isMaximized());
    EXPECT_EQ(third.normalGeometry(), placed);
}

struct SavedPlaceCase {
    const char *name;
    QRect saved;
    QRect restored;
};

class SavedPlaceTest : public RootViewTest, public ::testing::WithParamInterface<SavedPlaceCase> {};

// A place saved on a screen that is gone or larger, or partly off this one, is moved and
// shrunk onto the screen there is (the offscreen platform's 800 by 800).
TEST_P(SavedPlaceTest, KeepsTheWindowOnTheScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    QWidget elsewhere;
    elsewhere.setGeometry(GetParam().saved);
    m_defaults.defaults().setData(QString::fromLatin1(MainWindow::kGeometryKey),
                                  elsewhere.saveGeometry());
    MainWindow &window = makeWindow();
    EXPECT_EQ(window.geometry(), GetParam().restored);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(QRect(0, 0, 800, 800).contains(window.frameGeometry().topLeft()));
}

INSTANTIATE_TEST_SUITE_P(
    Places, SavedPlaceTest,
    ::testing::Values(
        SavedPlaceCase{"OnTheScreen", QRect(100, 80, 500, 400), QRect(100, 80, 500, 400)},
        SavedPlaceCase{"HalfOffTheRight", QRect(600, 100, 400, 300), QRect(400, 100, 400, 300)},
        // Qt leaves room for a title bar above.
        SavedPlaceCase{"AboveAndLeft", QRect(-150, -100, 400, 300), QRect(0, 20, 400, 300)},
        SavedPlaceCase{"OnAScreenThatIsGone", QRect(2500, 1500, 400, 300),
                       QRect(400, 500, 400, 300)},
        SavedPlaceCase{"LargerThanTheScreen", QRect(-50, -40, 1600, 1200), QRect(0, 0, 800, 800)}),
    [](const ::testing::TestParamInfo<SavedPlaceCase> &row) {
        return std::string(row.param.name);
    });

TEST_F(RootViewTest, ClickingAnEventOpensItsDetailAndCloseClearsTheSelection)
{
    MainWindow &window = openWindow();
    window.navigation().chooseMode(ViewMode::Agenda);
    QCoreApplication::processEvents();
    auto *agenda = window.findChild<AgendaView *>();
    ASSERT_TRUE(agenda);
    // Today's first row: "Standup".
    const QRectF row = agenda->plan().rowRect(0, 0).translated(0, -agenda->scrollPosition());
    QTest::mouseClick(agenda->viewport(), Qt::LeftButton, {}, row.center().toPoint());
    QCoreApplication::processEvents();
    ASSERT_EQ(window.rootView().sheet(), RootView::Sheet::eventDetail);
    auto *sheet = qobject_cast<EventDetailSheet *>(window.rootView().sheetDialog());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->event().title, u"Standup"_s);
    EXPECT_TRUE(sheet->model().info());

    sheet->findChild<QToolButton *>(u"detailClose"_s)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.rootView().sheet(), RootView::Sheet::none);
    EXPECT_FALSE(window.navigation().selected());

    // An event the database no longer has still gets its sheet, which says so. Closed, it
    // hands the keyboard back to what had it, in an active window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    agenda->setFocus(Qt::TabFocusReason);
    QWidget *const opener = QApplication::focusWidget();
    ASSERT_TRUE(opener);
    window.navigation().setSelected(CalEvent{});
    QCoreApplication::processEvents();
    sheet = qobject_cast<EventDetailSheet *>(window.rootView().sheetDialog());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->findChild<QWidget *>(u"detailUnavailable"_s)->isVisible());
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.navigation().selected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == opener; }));
    EXPECT_TRUE(window.isActiveWindow());
}

TEST_F(RootViewTest, DayLinksCloseTheDetailAndGoToTheWindowUsedLast)
{
    openStore(m_db.root());
    ASSERT_TRUE(loaded(*m_store));
    QuillmereApp app(*m_store, fixedClock(kNow), nullptr, &m_noUpdates);
    MainWindow *first = app.openWindow(false);
    MainWindow *second = app.openWindow(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    first->navigation().chooseMode(ViewMode::Week);
    // A detail sheet asked for before the window could show it.
    second->navigation().setSelected(CalEvent{});

    QApplication::setActiveWindow(second);
    app.openLink(u"quillmere://day/2026-07-14"_s);
    EXPECT_EQ(second->anchor(), day(7, 14));
    EXPECT_FALSE(second->navigation().selected());
    EXPECT_EQ(second->windowTitle(), u"July 2026"_s);
    EXPECT_EQ(first->anchor(), day(3, 10));

    // Links of another form, or outside the years the calendar counts, change nothing.
    for (const QString &link : {u"quillmere://other/2026-08-01"_s, u"https://day/2026-08-01"_s,
                                u"quillmere://day/10000-01-01"_s, u"quillmere://day/0-12-31"_s}) {
        SCOPED_TRACE(link.toStdString());
        app.openLink(link);
        EXPECT_EQ(second->anchor(), day(7, 14));
    }
    EXPECT_EQ(app.windows().size(), 2);
    // A day past the month's end rolls over into the next month, as day keys do.
    app.openLink(u"quillmere://day/2026-02-30"_s);
    EXPECT_EQ(second->anchor(), day(3, 2));
}

TEST_F(RootViewTest, WindowsShareTheStoreAndKeepTheirOwnPlace)
{
    MainWindow &first = openWindow();
    MainWindow &second = openWindow();
    first.navigation().show(day(5, 1));
    EXPECT_EQ(second.anchor(), day(3, 10));
    // Hiding a calendar in one shows in both: one store.
    EXPECT_EQ(&first.rootView().store(), &second.rootView().store());
}

TEST_F(RootViewTest, UpdateCommandFollowsSettingsWhenThePluginAnswers)
{
    QVariantHash info = Bundle::builtInDictionary();
    info.insert(QString::fromLatin1(BundleKey::kUpdateFeedURL),
                u"https://updates.example.org/quillmere/feed.json"_s);
    info.insert(QString::fromLatin1(BundleKey::kUpdatePublicKey),
                u"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="_s);
    const ScopedMainBundle bundle(info);
    const CorvaneUpdater answering(QStringLiteral(CORVANE_ANSWERING_PLUGINS));
    const CorvaneUpdater silent(QStringLiteral(CORVANE_SILENT_PLUGINS));
    openStore(m_db.root());
    ASSERT_TRUE(loaded(*m_store));

    for (const CorvaneUpdater *updater : {&answering, &silent}) {
        MainWindowOptions options;
        options.root.launchTask = false;
        options.updater = updater;
        MainWindow window(*m_store, std::move(options));
        QStringList items;
        for (const QAction *action : window.fileMenu()->actions())
            items << (action->isSeparator() ? u"-"_s : action->text());
        QStringList expected{"New Event", "Events from Image…", "-", "Settings…"};
        if (updater == &answering)
            expected << u"Check for Updates…"_s;
        expected << u"-"_s << u"Quit"_s;
        EXPECT_EQ(items, expected);
    }
}

// The main window in each mode on the demo database, light and dark. Set
// QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(RootViewTest, PaintsEachModeLightAndDark)
{
    QTemporaryDir demoDir;
    const QString root = demoDir.filePath(u"demo"_s);
    const demo::Result written = demo::generate(root, {1, demo::defaultAnchor(kNow.date())});
    ASSERT_TRUE(written.ok) << qPrintable(written.error);
    const demo::SampleWeather sample = demo::sampleWeather(kNow.date());
    WeatherStore weather(sample.place, sample.forecast);
    WeatherStore::setShared(&weather);
    openStore(root);
    ASSERT_TRUE(loaded(*m_store));

    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1100, 760), QSize(640, 760)}) {
            MainWindow &window = openWindow(size);
            window.setPalette(testing_support::screenshotPalette(dark));
            for (const ViewMode mode : ViewModes::kAll) {
                window.navigation().chooseMode(mode);
                QCoreApplication::processEvents();
                const QImage image = window.grab().toImage();
                ASSERT_FALSE(image.isNull());
                EXPECT_EQ(image.size(), size);
                const QString name = u"window-%1-%2-%3.png"_s.arg(
                    ViewModes::rawValue(mode), size.width() >= 880 ? u"wide"_s : u"narrow"_s,
                    dark ? u"dark"_s : u"light"_s);
                EXPECT_TRUE(testing_support::saveScreenshot(image, name));
            }
            m_windows.clear();
        }
    }
    WeatherStore::setShared(&m_weather);
}

} // namespace
