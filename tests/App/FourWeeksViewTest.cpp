#include "FourWeeksView.h"
#include "FourWeeksPage.h"
#include "MonthDayCell.h"
#include "WeekdayHeader.h"

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoDatabase.h"
#include "UI/LoadingIndicator.h"

#include "ScreenshotPalette.h"
#include "StoreTesting.h"
#include "TempDatabase.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using testing_support::TempDatabase;

namespace {

using store_testing::item;
using store_testing::loaded;

QDateTime local(int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

QPalette palette(bool dark)
{
    return testing_support::screenshotPalette(dark);
}

// Sends a left-button press, moves and release to the pager, as a finger or mouse would.
void drag(QWidget *pager, QPoint from, QPoint to)
{
    const auto send = [pager](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), pager->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(pager, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    const QPoint middle = (from + to) / 2;
    send(QEvent::MouseMove, middle, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A four-week grid on a small database, "today" being Tuesday 10 March 2026 at noon in New
// York and en_US (weeks start on Sunday), with private settings.
class FourWeeksViewTest : public ::testing::Test {
protected:
    FourWeeksViewTest()
        : m_defaults(m_settingsDir.filePath(QStringLiteral("defaults.ini")))
    {
        m_db.addCalendar(QStringLiteral("work"), QStringLiteral("main"), {},
                         QStringLiteral("#3478F6"));
        addEvent("a", "Standup", "20260310T090000", "20260310T093000");
        addEvent("b", "Review", "20260310T140000", "20260310T150000");
        addEvent("c", "Dentist", "20260312T100000", "20260312T110000");
        addEvent("d", "Offsite", "20260402T090000", "20260402T170000");
    }

    void addEvent(const char *uid, const char *title, const char *start, const char *end)
    {
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"),
                     QString::fromLatin1(uid) + QStringLiteral(".ics"),
                     item(uid, title, start, end));
    }

    // `waitForLoad` false: the view opens while the store may still read the database.
    FourWeeksView &open(const QDateTime &anchor, QSize size = QSize(700, 600),
                        bool waitForLoad = true)
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = m_db.root();
        dependencies.now = [this] { return m_now; };
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        if (waitForLoad) {
            EXPECT_TRUE(loaded(*m_store));
        }
        m_view = std::make_unique<FourWeeksView>(*m_store, anchor, [this] { return m_now; });
        m_view->resize(size);
        m_view->show();
        QCoreApplication::processEvents();
        return *m_view;
    }

    [[nodiscard]] QList<QDateTime> heldPages() const
    {
        QList<QDateTime> starts;
        for (const FourWeeksPage *page : m_view->pageWidgets())
            starts.append(page->start());
        std::sort(starts.begin(), starts.end());
        return starts;
    }

    [[nodiscard]] QList<QDateTime> pagesAround(qsizetype index) const
    {
        const QList<QDateTime> &pages = m_view->pager().pages;
        return {pages[index - 1], pages[index], pages[index + 1]};
    }

    [[nodiscard]] bool settled() const
    {
        return QTest::qWaitFor([this] { return !m_view->isAnimating(); }, 3000);
    }

    [[nodiscard]] QWidget *pagerArea() const
    {
        return m_view->findChild<QWidget *>(QStringLiteral("fourWeeksPager"));
    }

    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    QDateTime m_now = local(3, 10, 12);
    std::unique_ptr<CalendarStore> m_store;
    std::unique_ptr<FourWeeksView> m_view;
};

TEST_F(FourWeeksViewTest, OpensOnTheAnchorsPageWithItsNeighboursOnly)
{
    FourWeeksView &view = open(local(3, 11, 15));
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide);
    EXPECT_EQ(view.pager().pages.size(), FourWeeks::kPageCount);
    // Three pages read February to May; the store's load already holds the months around
    // today, so at most May is fetched on the main thread.
    EXPECT_LE(m_store->monthLoads(), 1u);
    ASSERT_TRUE(view.visiblePage());
    EXPECT_EQ(view.visiblePage()->start(), local(3, 8));
    EXPECT_TRUE(view.visiblePage()->isVisible());
    EXPECT_EQ(view.pageWidgets().size(), 3);
    EXPECT_EQ(heldPages(), pagesAround(FourWeeks::kPagesEachSide));
    // Neighbours wait off screen, hidden from screen readers.
    for (const FourWeeksPage *page : view.pageWidgets()) {
        if (page != view.visiblePage()) {
            EXPECT_FALSE(page->isVisible());
        }
    }

    const auto *today = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-10"));
    ASSERT_TRUE(today);
    EXPECT_TRUE(today->content().isToday);
    EXPECT_FALSE(today->content().isPast);
    EXPECT_EQ(today->content().events.size(), 2);
    EXPECT_EQ(today->accessibleName(),
              QStringLiteral("Tuesday, March 10, today, 2 events: Standup, Review"));
    const auto *first = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-08"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->content().showMonth);
    EXPECT_TRUE(first->content().isPast);
    const auto *april = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-04-01"));
    ASSERT_TRUE(april);
    EXPECT_TRUE(april->content().showMonth);
    const auto *plain = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-12"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->content().showMonth);
    EXPECT_EQ(plain->content().events.size(), 1);
}

TEST_F(FourWeeksViewTest, PagingSlidesKeepsThreePagesAndMovesTheAnchor)
{
    FourWeeksView &view = open(local(3, 11, 15));
    QSignalSpy anchors(&view, &FourWeeksView::anchorChanged);

    view.showNext();
    EXPECT_TRUE(view.isAnimating());
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide + 1);
    EXPECT_EQ(heldPages(), pagesAround(FourWeeks::kPagesEachSide + 1));
    ASSERT_EQ(anchors.count(), 1);
    EXPECT_EQ(anchors.first().first().toDateTime(), local(4, 5));
    EXPECT_EQ(view.anchor(), local(4, 5));
    EXPECT_EQ(view.visiblePage()->start(), local(4, 5));
    EXPECT_EQ(view.visiblePage()->geometry(), pagerArea()->rect());

    view.showPrevious();
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide);
    ASSERT_EQ(anchors.count(), 2);
    EXPECT_EQ(view.anchor(), local(3, 8));
}

TEST_F(FourWeeksViewTest, AnchorMovesSlideOrRecentreWithoutReportingBack)
{
    FourWeeksView &view = open(local(3, 11, 15));
    QSignalSpy anchors(&view, &FourWeeksView::anchorChanged);

    // Next (28 days on): the neighbouring page slides in.
    view.setAnchor(local(4, 8, 15));
    EXPECT_TRUE(view.isAnimating());
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide + 1);
    EXPECT_EQ(view.visiblePage()->start(), local(4, 5));

    // A whole number of pages away: a slide, the far page coming in as a neighbour.
    const QDateTime center = view.pager().center;
    view.setAnchor(local(3, 11).addDays(40 * 7));
    EXPECT_TRUE(view.isAnimating());
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide + 10);
    EXPECT_EQ(view.pager().center, center);
    EXPECT_EQ(heldPages(), pagesAround(FourWeeks::kPagesEachSide + 10));

    // Ten weeks from the centre: laid out afresh and shown at once.
    view.setAnchor(local(3, 11).addDays(10 * 7));
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.pager().center, local(5, 17));
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide);
    EXPECT_EQ(view.visiblePage()->start(), local(5, 17));
    EXPECT_EQ(heldPages(), pagesAround(FourWeeks::kPagesEachSide));

    // Another day of the page on screen changes nothing, and an invalid date is ignored.
    view.setAnchor(local(5, 20, 9));
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.visiblePage()->start(), local(5, 17));
    view.setAnchor(QDateTime());
    EXPECT_EQ(view.anchor(), local(5, 20, 9));
    EXPECT_EQ(view.visiblePage()->start(), local(5, 17));

    // A slide cut short by another move ends on the new page, with its own neighbours.
    view.setAnchor(local(5, 20, 9).addDays(40 * 7));
    EXPECT_TRUE(view.isAnimating());
    view.setAnchor(local(5, 21, 9));
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide);
    EXPECT_EQ(view.visiblePage()->start(), local(5, 17));
    EXPECT_EQ(heldPages(), pagesAround(FourWeeks::kPagesEachSide));
    EXPECT_EQ(anchors.count(), 0);
}

TEST_F(FourWeeksViewTest, AClickSelectsItsDayAndASwipeTurnsThePage)
{
    FourWeeksView &view = open(local(3, 11, 15));
    QSignalSpy selected(&view, &FourWeeksView::daySelected);
    QSignalSpy anchors(&view, &FourWeeksView::anchorChanged);
    QWidget *pager = pagerArea();
    ASSERT_TRUE(pager);

    auto *cell = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-12"));
    ASSERT_TRUE(cell);
    // On a chip, too: the grid never selects an event.
    const QPoint onChip = cell->mapTo(pager, QPoint(cell->width() / 2, 30));
    QTest::mouseClick(pager, Qt::LeftButton, {}, onChip);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toDateTime(), local(3, 12));

    // A short drag snaps back and selects nothing.
    const QPoint middle = pager->rect().center();
    drag(pager, middle, middle - QPoint(pager->width() / 10, 0));
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(anchors.count(), 0);

    // A long one turns the page; the anchor follows once.
    drag(pager, middle, middle - QPoint(pager->width() / 2, 0));
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide + 1);
    ASSERT_EQ(anchors.count(), 1);
    EXPECT_EQ(view.anchor(), local(4, 5));
    EXPECT_EQ(selected.count(), 1);

    // A notch of a horizontal wheel towards the left shows the page to the right.
    QWheelEvent wheel(QPointF(middle), pager->mapToGlobal(QPointF(middle)), {}, QPoint(-120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pager, &wheel);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide + 2);
    ASSERT_EQ(anchors.count(), 2);
    EXPECT_EQ(view.anchor(), local(5, 3));
}

TEST_F(FourWeeksViewTest, CellsReadAsButtonsAndPressLikeAClick)
{
    FourWeeksView &view = open(local(3, 11, 15));
    QSignalSpy selected(&view, &FourWeeksView::daySelected);
    auto *cell = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-12"));
    ASSERT_TRUE(cell);
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(cell);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name),
              QStringLiteral("Thursday, March 12, 1 event: Dentist"));
    ASSERT_TRUE(button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // A pressed button shows itself down for a moment before it reports the click.
    ASSERT_TRUE(selected.wait(2000));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toDateTime(), local(3, 12));
}

// The cells of the page on screen that draw the focus ring, by identifier.
QStringList ringed(const FourWeeksView &view)
{
    QStringList names;
    for (const FourWeeksPage *page : view.pageWidgets()) {
        for (const MonthDayCell *cell : page->cells()) {
            if (cell->hasFocusRing())
                names.append(cell->objectName());
        }
    }
    return names;
}

// Focuses the view in an active window, as a Tab to it would.
void focusView(FourWeeksView &view)
{
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view.hasFocus());
}

TEST_F(FourWeeksViewTest, KeysMoveTheFocusedDayPageAndOpenIt)
{
    FourWeeksView &view = open(local(3, 11, 15));
    EXPECT_TRUE(view.focusPolicy() & Qt::TabFocus);
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->text(QAccessible::Name), QStringLiteral("Four Weeks"));
    view.clearFocus();
    EXPECT_TRUE(ringed(view).isEmpty());

    focusView(view);
    // The anchor's day takes the focus and draws it.
    EXPECT_EQ(view.focusedDay(), local(3, 11));
    EXPECT_EQ(ringed(view), QStringList{QStringLiteral("fourWeeksDay-2026-03-11")});

    QSignalSpy selected(&view, &FourWeeksView::daySelected);
    QSignalSpy anchors(&view, &FourWeeksView::anchorChanged);
    const struct {
        Qt::Key key;
        QDateTime day;
    } steps[] = {{Qt::Key_Right, local(3, 12)},
                 {Qt::Key_Down, local(3, 19)},
                 {Qt::Key_Left, local(3, 18)},
                 {Qt::Key_Up, local(3, 11)}};
    for (const auto &step : steps) {
        QTest::keyClick(&view, step.key);
        EXPECT_EQ(view.focusedDay(), step.day) << step.key;
        ASSERT_TRUE(view.focusedCell());
        EXPECT_EQ(view.focusedCell()->content().day, step.day);
        EXPECT_EQ(ringed(view), QStringList{view.focusedCell()->objectName()});
    }
    EXPECT_EQ(anchors.count(), 0);

    // Return and Space open the focused day as a click does.
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Space);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected[0].first().toDateTime(), local(3, 11));
    EXPECT_EQ(selected[1].first().toDateTime(), local(3, 11));

    // Down past the page's last week turns the page; the anchor follows.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide + 1);
    EXPECT_EQ(view.focusedDay(), local(4, 8));
    EXPECT_EQ(ringed(view), QStringList{QStringLiteral("fourWeeksDay-2026-04-08")});
    ASSERT_EQ(anchors.count(), 1);
    EXPECT_EQ(view.anchor(), local(4, 5));
    // Left from the page's first day turns it back.
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.currentPage(), FourWeeks::kPagesEachSide);
    EXPECT_EQ(view.focusedDay(), local(4, 4));
    EXPECT_EQ(anchors.count(), 2);

    // The ring goes with the keyboard focus.
    view.clearFocus();
    EXPECT_TRUE(ringed(view).isEmpty());
}

// At the calendar's ends the focus stops on the last day there is: the empty cells past it
// never take it.
TEST_F(FourWeeksViewTest, TheFocusStopsAtTheCalendarsEnds)
{
    const struct {
        QDate from;
        Qt::Key key;
        QDate last;
    } ends[] = {{QDate(9999, 12, 29), Qt::Key_Right, QDate(9999, 12, 31)},
                {QDate(9999, 12, 29), Qt::Key_Down, QDate(9999, 12, 29)},
                {QDate(1, 1, 3), Qt::Key_Left, QDate(1, 1, 1)},
                {QDate(1, 1, 3), Qt::Key_Up, QDate(1, 1, 3)}};
    for (const auto &end : ends) {
        FourWeeksView &view = open(QDateTime(end.from, QTime(12, 0)));
        focusView(view);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&view, end.key);
        ASSERT_TRUE(settled());
        EXPECT_EQ(view.focusedDay(), QDateTime(end.last, QTime(0, 0)))
            << qPrintable(end.from.toString(Qt::ISODate));
        ASSERT_TRUE(view.focusedCell());
        EXPECT_TRUE(view.focusedCell()->isEnabled());
        EXPECT_EQ(ringed(view).size(), 1);
    }
}

TEST_F(FourWeeksViewTest, PagesReadTheStoreAgainAfterAChange)
{
    FourWeeksView &view = open(local(3, 11, 15));
    auto *today = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-10"));
    ASSERT_TRUE(today);
    ASSERT_EQ(today->content().events.size(), 2);
    m_store->setVisible(QStringLiteral("work/main"), false);
    EXPECT_TRUE(today->content().events.isEmpty());
    EXPECT_EQ(today->accessibleName(), QStringLiteral("Tuesday, March 10, today"));
}

// Until the store has read the database the grid lies under the loading indicator, whatever
// the view's size; once read, the indicator goes and the days show their events.
TEST_F(FourWeeksViewTest, LiesUnderTheLoadingIndicatorUntilTheDatabaseIsRead)
{
    store_testing::HeldThreads held;
    FourWeeksView &view = open(local(3, 10), QSize(700, 600), false);
    ASSERT_TRUE(m_store->isLoading());
    auto *loading = view.findChild<LoadingIndicator *>(QStringLiteral("loadingIndicator"));
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(view.children().last(), loading); // above the header and the pages
    EXPECT_EQ(loading->geometry(), view.rect());
    view.resize(900, 500);
    EXPECT_EQ(loading->geometry(), view.rect());
    EXPECT_EQ(loading->accessibleName(), QStringLiteral("Loading Calendars…"));
    for (const bool dark : {false, true}) {
        view.setPalette(palette(dark));
        const QImage image = view.grab().toImage();
        EXPECT_NE(image.pixelColor(view.width() / 2, 1), palette(dark).color(QPalette::Window));
        EXPECT_TRUE(testing_support::saveScreenshot(
            image, dark ? QStringLiteral("fourweeks-loading-dark.png")
                        : QStringLiteral("fourweeks-loading-light.png")));
    }

    held.release();
    ASSERT_TRUE(loaded(*m_store));
    QCoreApplication::processEvents();
    EXPECT_FALSE(loading->isVisible());
    const auto *today = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-10"));
    ASSERT_TRUE(today);
    EXPECT_EQ(today->content().events.size(), 2);
    for (const bool dark : {false, true}) {
        view.setPalette(palette(dark));
        EXPECT_TRUE(testing_support::saveScreenshot(
            view.grab().toImage(), dark ? QStringLiteral("fourweeks-loaded-dark.png")
                                        : QStringLiteral("fourweeks-loaded-light.png")));
    }
}

TEST_F(FourWeeksViewTest, ChipsFadeWhenTheirEventsEnd)
{
    FourWeeksView &view = open(local(3, 11, 15));
    auto *today = view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-10"));
    ASSERT_TRUE(today);
    const QImage noon = today->grab().toImage();
    // The standup has ended by noon; the review (14:00 to 15:00) has not, even at 14:59.
    m_now = local(3, 10, 14, 59);
    EXPECT_EQ(today->grab().toImage(), noon);
    m_now = local(3, 10, 15, 1);
    EXPECT_NE(today->grab().toImage(), noon);
}

struct HeaderRow {
    const char *name;
    const char *locale;
    Qt::DayOfWeek first;
    QList<int> dimmed; // columns
};

class FourWeeksHeader : public ::testing::TestWithParam<HeaderRow> {};

// Weekend columns are the locale's weekend, wherever they fall in the week.
TEST_P(FourWeeksHeader, DimsTheLocalesWeekend)
{
    const HeaderRow &row = GetParam();
    const QLocale previous;
    QLocale::setDefault(QLocale(QLatin1String(row.locale)));
    const WeekdayHeader header([] { return DayCalendar::current(); });
    EXPECT_EQ(header.weekday(0), row.first);
    QList<int> dimmed;
    for (int column = 0; column < 7; ++column) {
        if (header.isDimmed(column))
            dimmed.append(column);
    }
    EXPECT_EQ(dimmed, row.dimmed);
    EXPECT_EQ(header.symbol(0), QLocale().standaloneDayName(row.first, QLocale::NarrowFormat));
    QLocale::setDefault(previous);
}

INSTANTIATE_TEST_SUITE_P(, FourWeeksHeader,
                         ::testing::Values(HeaderRow{"UnitedStates", "en_US", Qt::Sunday, {0, 6}},
                                           HeaderRow{"Britain", "en_GB", Qt::Monday, {5, 6}},
                                           // Friday and Saturday, in a week that starts on Sunday.
                                           HeaderRow{"Israel", "he_IL", Qt::Sunday, {5, 6}},
                                           // Friday alone.
                                           HeaderRow{"Iran", "fa_IR", Qt::Saturday, {6}}),
                         [](const auto &row) { return std::string(row.param.name); });

// The grid on the demo database around today, light and dark, narrow and wide. Set
// QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(FourWeeksViewTest, PaintsTheDemoDatabase)
{
    QTemporaryDir demoDir;
    const QString root = demoDir.filePath(QStringLiteral("demo"));
    const demo::Result written = demo::generate(root, {1, demo::defaultAnchor(m_now.date())});
    ASSERT_TRUE(written.ok) << qPrintable(written.error);
    CalendarStore store(store_testing::fixedDependencies(root, m_now, m_defaults.defaults()));
    ASSERT_TRUE(loaded(store));

    using testing_support::Shot;
    const Shot shots[] = {{false, QSize(760, 640), "fourweeks-light.png"},
                          {true, QSize(760, 640), "fourweeks-dark.png"},
                          {false, QSize(360, 640), "fourweeks-narrow-light.png"},
                          {true, QSize(1400, 900), "fourweeks-wide-dark.png"}};
    for (const Shot &shot : shots) {
        FourWeeksView view(store, m_now, fixedClock(m_now));
        view.setPalette(palette(shot.dark));
        view.resize(shot.size);
        view.show();
        QCoreApplication::processEvents();
        const auto *today =
            view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-10"));
        ASSERT_TRUE(today);
        EXPECT_FALSE(today->content().events.isEmpty());
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // A future cell's corner shows the view's own background.
        const QPoint corner =
            view.findChild<MonthDayCell *>(QStringLiteral("fourWeeksDay-2026-03-20"))
                ->mapTo(&view, QPoint(2, 2));
        EXPECT_EQ(image.pixelColor(corner), palette(shot.dark).color(QPalette::Window));
        EXPECT_TRUE(testing_support::saveScreenshot(image, QString::fromLatin1(shot.name)));
    }
    // A focused day draws its ring in the palette's highlight colour.
    for (const bool dark : {false, true}) {
        FourWeeksView view(store, m_now, fixedClock(m_now));
        view.setPalette(palette(dark));
        view.resize(760, 640);
        view.show();
        focusView(view);
        QTest::keyClick(&view, Qt::Key_Right);
        const MonthDayCell *focused = view.focusedCell();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName(), QStringLiteral("fourWeeksDay-2026-03-11"));
        const QImage image = view.grab().toImage();
        const QPoint edge = focused->mapTo(&view, QPoint(focused->width() / 2, 0));
        EXPECT_EQ(image.pixelColor(edge), palette(dark).color(QPalette::Highlight));
        EXPECT_TRUE(testing_support::saveScreenshot(
            image, dark ? QStringLiteral("fourweeks-focus-dark.png")
                        : QStringLiteral("fourweeks-focus-light.png")));
    }
}

} // namespace
