// The canvas under the pointer and the keyboard: clicks on tiles, chips, headers and the
// corner; a held press dragging out a new event with its ghost; the arrow and page keys.
// Offscreen, with a fixed clock; a held press is completed through finishLongPress() instead
// of waiting for its timer, and glides through finishScrolling().

#include "TimeGridCanvas.h"
#include "TimeGridChipView.h"
#include "TimeGridColumnView.h"
#include "TimeGridEventView.h"
#include "TimeGridGhost.h"
#include "TimeGridGutterView.h"
#include "TimeGridHeaderView.h"
#include "TimeGridView.h"

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"

#include "ScreenshotPalette.h"
#include "StoreTesting.h"
#include "TempDatabase.h"
#include "TimeGridTesting.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

using time_grid_testing::event;
using time_grid_testing::newYork;

namespace {

// "Now": Tuesday 10 March 2026, 10:05 in New York (weeks start on Sunday).
const QDateTime kNow = newYork(QDate(2026, 3, 10), QTime(10, 5));
const QDate kTuesday(2026, 3, 10);

QDateTime at(QDate date, int hour, int minute = 0)
{
    return newYork(date, QTime(hour, minute));
}

QList<CalEvent> allDayEvents(QDate date, int count)
{
    QList<CalEvent> events;
    for (int i = 0; i < count; ++i) {
        events.append(
            event(QStringLiteral("Holiday %1").arg(i), at(date, 0), at(date.addDays(1), 0), true));
    }
    return events;
}

// The widget a real click at `point` (canvas coordinates) would reach first: the deepest
// child there that takes pointer input.
QWidget *under(QWidget &canvas, QPoint point)
{
    QWidget *child = canvas.childAt(point);
    return child ? child : &canvas;
}

class TimeGridInput : public ::testing::Test {
protected:
    std::unique_ptr<TimeGridCanvas> makeCanvas(const TimeGridSpan &span, QSize size = {800, 600},
                                               std::optional<TimeGridHourRange> fit = std::nullopt)
    {
        auto canvas =
            std::make_unique<TimeGridCanvas>(span, kNow, std::nullopt, fit, fixedClock(kNow));
        canvas->setEventsProvider(
            [this](const QDateTime &day) { return m_events.value(day.date()); });
        QObject::connect(canvas.get(), &TimeGridCanvas::activated,
                         [this](const CalEvent &event) { m_selected.append(event.title); });
        QObject::connect(canvas.get(), &TimeGridCanvas::createRequested,
                         [this](const QDateTime &start, const QDateTime &end) {
                             m_created.append({start, end});
                         });
        QObject::connect(canvas.get(), &TimeGridCanvas::daySelected,
                         [this](const QDateTime &day) { m_days.append(day); });
        QObject::connect(canvas.get(), &TimeGridCanvas::anchorChanged,
                         [this](const QDateTime &day) { m_anchors.append(day); });
        canvas->resize(size);
        canvas->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the late report of a page lacking the anchor
        m_anchors.clear();
        return canvas;
    }

    static int columnOf(TimeGridCanvas &canvas, QDate date)
    {
        for (auto it = canvas.strip().days().cbegin(); it != canvas.strip().days().cend(); ++it) {
            if (canvas.date(it.key()).date() == date)
                return it.key();
        }
        ADD_FAILURE() << "no live column for " << qPrintable(date.toString(Qt::ISODate));
        return 0;
    }

    // The point of `minute` in the middle of `date`'s column, in canvas coordinates.
    static QPoint pointAt(TimeGridCanvas &canvas, QDate date, double minute)
    {
        const TimeGridColumnView *column = canvas.strip().column(columnOf(canvas, date));
        const QWidget *body = canvas.findChild<QWidget *>(QStringLiteral("timeGridBody"));
        const QPointF inColumn(column->width() / 2.0, canvas.metrics().y(minute));
        return (inColumn + column->pos() + body->pos()).toPoint();
    }

    static void press(TimeGridCanvas &canvas, QPoint point)
    {
        m_target = under(canvas, point);
        QTest::mousePress(m_target, Qt::LeftButton, {}, m_target->mapFrom(&canvas, point));
    }
    static void move(TimeGridCanvas &canvas, QPoint point)
    {
        QTest::mouseMove(m_target, m_target->mapFrom(&canvas, point));
    }
    static void release(TimeGridCanvas &canvas, QPoint point)
    {
        QTest::mouseRelease(m_target, Qt::LeftButton, {}, m_target->mapFrom(&canvas, point));
    }
    static void click(TimeGridCanvas &canvas, QPoint point)
    {
        press(canvas, point);
        release(canvas, point);
    }
    // A press held until it starts a drag to create.
    static void hold(TimeGridCanvas &canvas, QPoint point)
    {
        press(canvas, point);
        ASSERT_TRUE(canvas.isLongPressPending());
        canvas.finishLongPress();
    }

    inline static QWidget *m_target = nullptr;
    QHash<QDate, QList<CalEvent>> m_events;
    QStringList m_selected;
    QList<std::pair<QDateTime, QDateTime>> m_created;
    QList<QDateTime> m_days;
    QList<QDateTime> m_anchors;
};

TEST_F(TimeGridInput, DragToCreateSnapsToQuarterHoursAndReportsTheRange)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->setVerticalOffset(canvas->metrics().y(7 * 60));
    const TimeGridGhost &ghost = *canvas->ghost();

    hold(*canvas, pointAt(*canvas, kTuesday, 9 * 60 + 7));
    ASSERT_TRUE(canvas->pendingNew());
    EXPECT_EQ(canvas->pendingNew()->lower, 9 * 60);
    EXPECT_EQ(canvas->pendingNew()->upper, 10 * 60);
    EXPECT_TRUE(ghost.isVisible());
    EXPECT_EQ(ghost.text(), QStringLiteral(u"New Event\n9:00\u202fAM – 10:00\u202fAM"));
    // The ghost lies over its column, inset from its edges, from the first minute to the last.
    const TimeGridColumnView *column = canvas->strip().column(columnOf(*canvas, kTuesday));
    const TimeGridMetrics &m = canvas->metrics();
    EXPECT_EQ(ghost.block(), QRectF(column->x() + 1.5, column->y() + m.y(9 * 60) + 0.5,
                                    m.columnWidth - 5, m.hourHeight - 1));

    // The ghost scrolls with its column.
    const QRectF shown = ghost.block();
    canvas->setVerticalOffset(canvas->verticalOffset() + 30);
    EXPECT_EQ(ghost.block(), shown.translated(0, -30));
    EXPECT_EQ(ghost.geometry(), ghost.block().toAlignedRect());
    canvas->setVerticalOffset(canvas->verticalOffset() - 30);

    // Still inside the quarter hour pressed: the first hour stays.
    move(*canvas, pointAt(*canvas, kTuesday, 9 * 60 + 12));
    EXPECT_EQ(canvas->pendingNew()->upper, 10 * 60);
    move(*canvas, pointAt(*canvas, kTuesday, 11 * 60 + 20));
    EXPECT_EQ(ghost.text(), QStringLiteral(u"New Event\n9:00\u202fAM – 11:30\u202fAM"));
    // Back above the quarter hour pressed: from the pointer's quarter hour to the pressed one.
    move(*canvas, pointAt(*canvas, kTuesday, 8 * 60 + 10));
    EXPECT_EQ(ghost.text(), QStringLiteral(u"New Event\n8:00\u202fAM – 9:15\u202fAM"));
    // The column never changes, whatever column the pointer crosses into.
    QPoint beside = pointAt(*canvas, kTuesday.addDays(1), 8 * 60 + 10);
    move(*canvas, beside);
    EXPECT_EQ(canvas->pendingNew()->column, columnOf(*canvas, kTuesday));
    release(*canvas, beside);

    ASSERT_EQ(m_created.size(), 1);
    EXPECT_EQ(m_created[0].first, at(kTuesday, 8));
    EXPECT_EQ(m_created[0].second, at(kTuesday, 9, 15));
    EXPECT_TRUE(m_selected.isEmpty());
    EXPECT_FALSE(canvas->pendingNew());
    // The ghost lingers, then fades; a new drag during the fade brings it back at full strength.
    EXPECT_TRUE(ghost.isVisible());
    EXPECT_TRUE(ghost.isFading());
    hold(*canvas, pointAt(*canvas, kTuesday, 14 * 60));
    EXPECT_FALSE(ghost.isFading());
    EXPECT_EQ(ghost.opacity(), 1.0);
    // Escape drops the drag: nothing is created and the ghost fades away.
    QTest::keyClick(canvas.get(), Qt::Key_Escape);
    release(*canvas, pointAt(*canvas, kTuesday, 15 * 60));
    EXPECT_EQ(m_created.size(), 1);
    ASSERT_TRUE(ghost.isFading());
    canvas->ghost()->finishFade();
    EXPECT_FALSE(ghost.isVisible());
}

struct FirstBlockCase {
    const char *name;
    std::optional<TimeGridHourRange> fit;
    double pressMinute; // where the press lands, in minutes of Tuesday
    QDateTime start;
    QDateTime end;
};

class TimeGridFirstBlock : public TimeGridInput,
                           public ::testing::WithParamInterface<FirstBlockCase> {};

TEST_P(TimeGridFirstBlock, StartsOnTheQuarterHourWithinTheHoursShown)
{
    const FirstBlockCase &row = GetParam();
    auto canvas = makeCanvas(TimeGridSpan::days(1), {800, 600}, row.fit);
    canvas->setVerticalOffset(canvas->metrics().y(row.pressMinute) - 200);
    const QPoint point = pointAt(*canvas, kTuesday, row.pressMinute);
    hold(*canvas, point);
    release(*canvas, point);
    ASSERT_EQ(m_created.size(), 1);
    EXPECT_EQ(m_created[0].first, row.start);
    EXPECT_EQ(m_created[0].second, row.end);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, TimeGridFirstBlock,
    ::testing::Values(FirstBlockCase{"MidMorning", std::nullopt, 9 * 60 + 7, at(kTuesday, 9),
                                     at(kTuesday, 10)},
                      // The end of the day is the start of the next one.
                      FirstBlockCase{"TenToMidnight", std::nullopt, 23 * 60 + 50,
                                     at(kTuesday, 23, 45), at(kTuesday.addDays(1), 0)},
                      // Below the last hour of a fitted grid: the last quarter hour shown.
                      FirstBlockCase{"BelowFittedHours", TimeGridHourRange{8, 20}, 20 * 60 + 5,
                                     at(kTuesday, 19, 45), at(kTuesday, 20)}),
    [](const ::testing::TestParamInfo<FirstBlockCase> &row) { return row.param.name; });

TEST_F(TimeGridInput, HeldPressDoesNothingOverTheHeadersOrTheGutter)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    const QPoint gutter(5, pointAt(*canvas, kTuesday, 10 * 60).y());
    const QPoint header(pointAt(*canvas, kTuesday, 0).x(), 10);
    for (const QPoint &point : {gutter, header}) {
        hold(*canvas, point);
        EXPECT_FALSE(canvas->pendingNew());
        release(*canvas, point);
    }
    EXPECT_TRUE(m_created.isEmpty());
    EXPECT_TRUE(m_days.isEmpty()); // a held press is no click
    // A press that wanders before its time is up starts nothing either.
    const QPoint point = pointAt(*canvas, kTuesday, 10 * 60);
    press(*canvas, point);
    move(*canvas, point + QPoint(0, 40));
    EXPECT_FALSE(canvas->isLongPressPending());
    release(*canvas, point + QPoint(0, 40));
    EXPECT_TRUE(m_created.isEmpty());
}

TEST_F(TimeGridInput, ClicksSelectTilesAndChipsAndReportTheDay)
{
    m_events[kTuesday] = {event(QStringLiteral("Standup"), at(kTuesday, 9), at(kTuesday, 10))};
    m_events[kTuesday].append(allDayEvents(kTuesday, 1));
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->setVerticalOffset(canvas->metrics().y(7 * 60));

    click(*canvas, pointAt(*canvas, kTuesday, 9 * 60 + 30));
    click(*canvas, pointAt(*canvas, kTuesday, 12 * 60));                    // beside any tile
    click(*canvas, QPoint(5, pointAt(*canvas, kTuesday, 9 * 60 + 30).y())); // the gutter
    EXPECT_EQ(m_selected, QStringList{QStringLiteral("Standup")});

    TimeGridHeaderView *header = canvas->strip().header(columnOf(*canvas, kTuesday));
    const QPoint chip = header->mapTo(canvas.get(), header->chips().first()->geometry().center());
    click(*canvas, chip);
    EXPECT_EQ(m_selected.last(), QStringLiteral("Holiday 0"));
    click(*canvas, header->mapTo(canvas.get(), QPoint(header->width() / 2, 5)));
    ASSERT_EQ(m_days.size(), 1);
    EXPECT_EQ(m_days[0], at(kTuesday, 0));

    // Screen readers activate the same buttons without the pointer.
    m_selected.clear();
    const TimeGridColumnView *column = canvas->strip().column(columnOf(*canvas, kTuesday));
    column->tiles().first()->click();
    header->chips().first()->click();
    header->number()->click();
    EXPECT_EQ(m_selected, (QStringList{QStringLiteral("Standup"), QStringLiteral("Holiday 0")}));
    EXPECT_EQ(m_days.size(), 2);
}

struct CornerCase {
    const char *name;
    int allDay;
    int collapsedRows;
    int expandedRows; // after a click on the corner; = collapsedRows when nothing is hidden
};

class TimeGridCornerClick : public TimeGridInput,
                            public ::testing::WithParamInterface<CornerCase> {};

// Columns 100 pixels wide on a canvas 800 pixels tall: three collapsed rows.
TEST_P(TimeGridCornerClick, ExpandsOnlyRowsThatHideChips)
{
    const CornerCase &row = GetParam();
    m_events[kTuesday] = allDayEvents(kTuesday, row.allDay);
    const int width = int(std::ceil(TimeGridGutterView::preferredWidth())) + 700;
    auto canvas = makeCanvas(TimeGridSpan::week(), {width, 800});
    ASSERT_EQ(canvas->metrics().columnWidth, 100);
    const bool hides = row.expandedRows != row.collapsedRows;
    EXPECT_EQ(canvas->metrics().allDayRows, row.collapsedRows);
    EXPECT_EQ(canvas->hasHiddenAllDay(), hides); // the chevron shows, pointing down

    const QPoint corner(5, int(canvas->metrics().dateRowHeight) + 5);
    click(*canvas, corner);
    EXPECT_EQ(canvas->metrics().allDayRows, row.expandedRows);
    EXPECT_EQ(canvas->allDayExpanded(), hides); // pointing up
    click(*canvas, corner);
    EXPECT_EQ(canvas->metrics().allDayRows, row.collapsedRows);
    EXPECT_FALSE(canvas->allDayExpanded());

    if (!hides)
        return;
    // The "+N" chip does the same.
    TimeGridHeaderView *header = canvas->strip().header(columnOf(*canvas, kTuesday));
    const TimeGridChipView *more = header->chips().at(row.collapsedRows - 1);
    ASSERT_GT(more->overflow(), 0);
    click(*canvas, header->mapTo(canvas.get(), more->geometry().center()));
    EXPECT_EQ(canvas->metrics().allDayRows, row.expandedRows);
    EXPECT_TRUE(m_selected.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(AllDay, TimeGridCornerClick,
                         ::testing::Values(CornerCase{"AllFit", 2, 2, 2},
                                           CornerCase{"Five", 5, 3, 5},
                                           CornerCase{"TwelveStopAtTen", 12, 3, 10}),
                         [](const ::testing::TestParamInfo<CornerCase> &row) {
                             return row.param.name;
                         });

struct PageCase {
    const char *name;
    TimeGridSpan span;
    int step;   // columns a press moves
    QDate next; // the anchor reported after Right
};

class TimeGridKeyPaging : public TimeGridInput, public ::testing::WithParamInterface<PageCase> {};

TEST_P(TimeGridKeyPaging, ArrowsMoveOnePageAndReportIt)
{
    auto canvas = makeCanvas(GetParam().span);
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus);
    const int start = canvas->nearestIndex();
    QTest::keyClick(canvas.get(), Qt::Key_Right);
    canvas->finishScrolling();
    QCoreApplication::processEvents();
    ASSERT_EQ(m_anchors.size(), 1);
    EXPECT_EQ(m_anchors[0].date(), GetParam().next);
    // Two quick presses add up; Ctrl+arrows are the window's and move nothing here.
    QTest::keyClick(canvas.get(), Qt::Key_Left);
    QTest::keyClick(canvas.get(), Qt::Key_Left);
    canvas->finishScrolling();
    QTest::keyClick(canvas.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(canvas->nearestIndex(), start - GetParam().step);
    EXPECT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Idle);
    EXPECT_EQ(m_anchors.last(), canvas->date(canvas->nearestIndex()));
}

INSTANTIATE_TEST_SUITE_P(
    Spans, TimeGridKeyPaging,
    ::testing::Values(PageCase{"Week", TimeGridSpan::week(), 7, QDate(2026, 3, 15)},
                      PageCase{"WorkWeek", TimeGridSpan::workWeek(), 5, QDate(2026, 3, 16)},
                      PageCase{"ThreeDays", TimeGridSpan::days(3), 1, QDate(2026, 3, 11)},
                      PageCase{"OneDay", TimeGridSpan::days(1), 1, QDate(2026, 3, 11)}),
    [](const ::testing::TestParamInfo<PageCase> &row) { return row.param.name; });

TEST_F(TimeGridInput, KeysScrollTheHours)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    const double hour = canvas->metrics().hourHeight;
    canvas->setVerticalOffset(hour * 2);
    const double before = canvas->verticalOffset();
    QTest::keyClick(canvas.get(), Qt::Key_Down);
    EXPECT_DOUBLE_EQ(canvas->verticalOffset(), before + hour);
    QTest::keyClick(canvas.get(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(canvas->verticalOffset(), before);
    const QWidget *body = canvas->findChild<QWidget *>(QStringLiteral("timeGridBody"));
    QTest::keyClick(canvas.get(), Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(canvas->verticalOffset(), before + body->height());
    QTest::keyClick(canvas.get(), Qt::Key_Home);
    EXPECT_EQ(canvas->verticalOffset(), 0);
    QTest::keyClick(canvas.get(), Qt::Key_End);
    EXPECT_DOUBLE_EQ(canvas->verticalOffset(), canvas->metrics().contentHeight() - body->height());
}

// The title of the event the keys are on, and of every tile or chip drawing the focus ring ("+N"
// for the overflow chip).
QString focusedTitle(const TimeGridCanvas &canvas)
{
    const std::optional<CalEvent> focused = canvas.focusedEvent();
    return focused ? focused->title : QString();
}

QStringList ringedTitles(const TimeGridCanvas &canvas)
{
    QStringList titles;
    for (const TimeGridDay &day : canvas.strip().days()) {
        for (const TimeGridEventView *tile : day.column->tiles()) {
            if (tile->hasFocusRing() && tile->event())
                titles.append(tile->event()->title);
        }
        for (const TimeGridChipView *chip : day.header->chips()) {
            if (chip->hasFocusRing())
                titles.append(chip->event() ? chip->event()->title : chip->shownText());
        }
    }
    return titles;
}

TEST_F(TimeGridInput, ArrowsMoveTheFocusedTileAndReturnOpensIt)
{
    const QDate wednesday = kTuesday.addDays(1);
    const QDate friday = kTuesday.addDays(3);
    m_events[kTuesday] = {event(QStringLiteral("Late"), at(kTuesday, 14), at(kTuesday, 15)),
                          event(QStringLiteral("Early"), at(kTuesday, 9), at(kTuesday, 10))};
    m_events[wednesday] = {event(QStringLiteral("Lunch"), at(wednesday, 13), at(wednesday, 14)),
                           event(QStringLiteral("Call"), at(wednesday, 8), at(wednesday, 9))};
    m_events[wednesday].append(allDayEvents(wednesday, 1));
    m_events[friday] = {event(QStringLiteral("Review"), at(friday, 16), at(friday, 17))};
    // Tab reaches the canvas from the control before it.
    QWidget window;
    auto *before = new QLineEdit(&window);
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->setParent(&window);
    canvas->move(0, 30);
    canvas->show();
    window.resize(800, 630);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    EXPECT_TRUE(ringedTitles(*canvas).isEmpty());
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(canvas->hasFocus());
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QStringLiteral("Early")});

    // Down and Up in time order within the day, all-day chips first; Right and Left to the
    // nearest start in the next day with events, skipping empty days.
    const QList<std::pair<Qt::Key, const char *>> steps = {
        {Qt::Key_Down, "Late"},    {Qt::Key_Right, "Lunch"},  {Qt::Key_Up, "Call"},
        {Qt::Key_Up, "Holiday 0"}, {Qt::Key_Left, "Early"},   {Qt::Key_Right, "Call"},
        {Qt::Key_Up, "Holiday 0"}, {Qt::Key_Right, "Review"}, {Qt::Key_Left, "Lunch"},
        {Qt::Key_Left, "Late"},    {Qt::Key_Up, "Early"}};
    for (const auto &[key, title] : steps) {
        QTest::keyClick(canvas.get(), key);
        EXPECT_EQ(focusedTitle(*canvas), QLatin1String(title)) << title;
        EXPECT_EQ(ringedTitles(*canvas), QStringList{QLatin1String(title)}) << title;
    }
    // The focused tile is kept in the body's view.
    QTest::keyClick(canvas.get(), Qt::Key_Down);
    const QWidget *late = canvas->focusedItem();
    ASSERT_TRUE(late);
    const QWidget *body = canvas->findChild<QWidget *>(QStringLiteral("timeGridBody"));
    EXPECT_TRUE(body->rect().contains(late->geometry().translated(late->parentWidget()->pos())));

    QTest::keyClick(canvas.get(), Qt::Key_Return);
    QTest::keyClick(canvas.get(), Qt::Key_Space);
    EXPECT_EQ(m_selected, (QStringList{QStringLiteral("Late"), QStringLiteral("Late")}));
    EXPECT_TRUE(m_anchors.isEmpty()); // no key paged while a tile lay that way

    before->setFocus();
    EXPECT_TRUE(ringedTitles(*canvas).isEmpty());
}

TEST_F(TimeGridInput, PagingByKeysTakesTheFocusToTheNextDaysEvents)
{
    const QDate nextMonday = kTuesday.addDays(6);
    m_events[kTuesday] = {event(QStringLiteral("Here"), at(kTuesday, 9), at(kTuesday, 10))};
    m_events[nextMonday] = {event(QStringLiteral("There"), at(nextMonday, 9), at(nextMonday, 10))};
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
    // Focus from a click leaves the hours where they are; the keys bring the tile into view.
    canvas->clearFocus();
    canvas->setVerticalOffset(canvas->metrics().contentHeight());
    const double evening = canvas->verticalOffset();
    canvas->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(canvas->verticalOffset(), evening);
    ASSERT_EQ(focusedTitle(*canvas), QStringLiteral("Here"));
    QTest::keyClick(canvas.get(), Qt::Key_Right); // no event later this week: the next week
    canvas->finishScrolling();
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QStringLiteral("There")});
    EXPECT_LT(canvas->verticalOffset(), evening);
    QTest::keyClick(canvas.get(), Qt::Key_Left);
    canvas->finishScrolling();
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QStringLiteral("Here")});
}

struct ClickCase {
    const char *clicked; // a tile's title, or "chip" for the all-day chip
    int topMinute;       // the minute at the top of the body before the click
    Qt::Key key;
    const char *then; // the focus after the key
};

// A click moves the focus to the tile or chip clicked, leaving the hours where they are even
// when the tile is cut off at the top; the keys go on from there.
TEST_F(TimeGridInput, ClickFocusesTheTileOrChipAndTheKeysGoOnFromThere)
{
    const QDate wednesday = kTuesday.addDays(1);
    m_events[kTuesday] = {event(QStringLiteral("Early"), at(kTuesday, 9), at(kTuesday, 10)),
                          event(QStringLiteral("Late"), at(kTuesday, 14), at(kTuesday, 15))};
    m_events[kTuesday].append(allDayEvents(kTuesday, 1));
    m_events[wednesday] = {event(QStringLiteral("Call"), at(wednesday, 8), at(wednesday, 9))};
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
    canvas->clearFocus();

    const ClickCase cases[] = {{"Late", 14 * 60 + 15, Qt::Key_Up, "Early"},
                               {"chip", 7 * 60, Qt::Key_Down, "Early"},
                               {"Early", 7 * 60, Qt::Key_Right, "Call"}};
    TimeGridHeaderView *header = canvas->strip().header(columnOf(*canvas, kTuesday));
    for (const ClickCase &row : cases) {
        const QString clicked = QLatin1String(row.clicked);
        canvas->setVerticalOffset(canvas->metrics().y(row.topMinute));
        const double offset = canvas->verticalOffset();
        const int hour = clicked == u"Late" ? 14 : 9;
        const QPoint point =
            clicked == u"chip"
                ? header->mapTo(canvas.get(), header->chips().first()->geometry().center())
                : pointAt(*canvas, kTuesday, hour * 60 + 40);
        const bool hadFocus = canvas->hasFocus();
        press(*canvas, point);
        if (!hadFocus) { // the press takes the focus; the ring waits for the item clicked
            EXPECT_TRUE(canvas->hasFocus());
            EXPECT_TRUE(ringedTitles(*canvas).isEmpty());
        }
        release(*canvas, point);
        ASSERT_TRUE(canvas->hasFocus()) << row.clicked;
        const QString title = clicked == u"chip" ? QStringLiteral("Holiday 0") : clicked;
        EXPECT_EQ(ringedTitles(*canvas), QStringList{title}) << row.clicked;
        EXPECT_EQ(m_selected.last(), title); // the click still opens it
        EXPECT_EQ(canvas->verticalOffset(), offset) << row.clicked;
        QTest::keyClick(canvas.get(), row.key);
        EXPECT_EQ(ringedTitles(*canvas), QStringList{QLatin1String(row.then)}) << row.clicked;
    }
}

struct ReloadCase {
    const char *name;
    const char *focused;
    QStringList after; // the titles Tuesday holds after the reload
    const char *expected;
};

class TimeGridFocusReload : public TimeGridInput,
                            public ::testing::WithParamInterface<ReloadCase> {};

// A reload hands the pooled tiles and chips to other events: the focus stays with its event,
// goes to the nearest item of its day when the event is gone, and to the first item shown when
// the day has none left. No other tile keeps the ring.
TEST_P(TimeGridFocusReload, StaysWithTheEvent)
{
    const ReloadCase &row = GetParam();
    QList<CalEvent> tuesday = allDayEvents(kTuesday, 3);
    for (const auto &[title, hour] : {std::pair("Zero", 7), {"A", 9}, {"B", 11}, {"C", 14}})
        tuesday.append(event(QLatin1String(title), at(kTuesday, hour), at(kTuesday, hour + 1)));
    const auto only = [&tuesday](const QStringList &titles) {
        QList<CalEvent> kept;
        for (const CalEvent &item : tuesday) {
            if (titles.contains(item.title))
                kept.append(item);
        }
        return kept;
    };
    const QDate wednesday = kTuesday.addDays(1);
    m_events[kTuesday] = only({"Holiday 1", "Holiday 2", "A", "B", "C"});
    m_events[wednesday] = {event(QStringLiteral("W"), at(wednesday, 10), at(wednesday, 11))};
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
    canvas->setFocus(Qt::TabFocusReason);
    while (focusedTitle(*canvas) != QLatin1String(row.focused) && focusedTitle(*canvas) != u"C") {
        QTest::keyClick(canvas.get(), Qt::Key_Down);
    }
    ASSERT_EQ(focusedTitle(*canvas), QLatin1String(row.focused));

    m_events[kTuesday] = only(row.after);
    canvas->reloadData();
    EXPECT_EQ(focusedTitle(*canvas), QLatin1String(row.expected));
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QLatin1String(row.expected)});
}

INSTANTIATE_TEST_SUITE_P(
    Events, TimeGridFocusReload,
    ::testing::Values(
        ReloadCase{"TileBeforeRemoved", "B", {"Holiday 1", "Holiday 2", "B", "C"}, "B"},
        ReloadCase{"TileBeforeAdded", "B", {"Holiday 1", "Holiday 2", "Zero", "A", "B", "C"}, "B"},
        ReloadCase{"ChipBeforeAdded",
                   "Holiday 2",
                   {"Holiday 0", "Holiday 1", "Holiday 2", "A", "B", "C"},
                   "Holiday 2"},
        ReloadCase{"GoneToTheNearestThatDay", "B", {"Holiday 1", "Holiday 2", "A", "C"}, "A"},
        ReloadCase{"DayEmptiedToTheFirstShown", "B", {}, "W"}),
    [](const ::testing::TestParamInfo<ReloadCase> &row) { return row.param.name; });

// "+N" sits in its day's order after the chips above it; Return on it does what its click
// does, expanding the rows, and the focus goes on to the first event it stood for.
TEST_F(TimeGridInput, KeysReachTheMoreChipAndReturnExpandsTheRows)
{
    m_events[kTuesday] = allDayEvents(kTuesday, 5);
    m_events[kTuesday].append(event(QStringLiteral("Standup"), at(kTuesday, 9), at(kTuesday, 10)));
    const int width = int(std::ceil(TimeGridGutterView::preferredWidth())) + 700;
    auto canvas = makeCanvas(TimeGridSpan::week(), {width, 800});
    canvas->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
    canvas->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(canvas->metrics().allDayRows, 3);

    const QList<std::pair<Qt::Key, const char *>> steps = {{Qt::Key_Down, "Holiday 1"},
                                                           {Qt::Key_Down, "+3"},
                                                           {Qt::Key_Down, "Standup"},
                                                           {Qt::Key_Up, "+3"}};
    for (const auto &[key, title] : steps) {
        QTest::keyClick(canvas.get(), key);
        EXPECT_EQ(ringedTitles(*canvas), QStringList{QLatin1String(title)}) << title;
    }
    ASSERT_TRUE(canvas->focusedItem());
    EXPECT_EQ(canvas->focusedItem()->accessibleName(), QStringLiteral("3 more all-day events"));
    EXPECT_FALSE(canvas->focusedEvent());

    QTest::keyClick(canvas.get(), Qt::Key_Return);
    EXPECT_EQ(canvas->metrics().allDayRows, 5);
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QStringLiteral("Holiday 2")});
    EXPECT_TRUE(m_selected.isEmpty());

    // Rows collapsed by the corner hide the focused chip: the focus goes back to "+N", and a
    // click there expands them as Return did.
    click(*canvas, QPoint(5, int(canvas->metrics().dateRowHeight) + 5));
    EXPECT_EQ(canvas->metrics().allDayRows, 3);
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QStringLiteral("+3")});
    TimeGridHeaderView *header = canvas->strip().header(columnOf(*canvas, kTuesday));
    click(*canvas, header->mapTo(canvas.get(), header->chips().at(2)->geometry().center()));
    EXPECT_EQ(canvas->metrics().allDayRows, 5);
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QStringLiteral("Holiday 2")});
    EXPECT_TRUE(m_selected.isEmpty());
}

struct RingCase {
    const char *name;
    bool dark;
};

class TimeGridFocusRing : public TimeGridInput, public ::testing::WithParamInterface<RingCase> {};

TEST_P(TimeGridFocusRing, IsDrawnInTheHighlightColour)
{
    const QDate wednesday = kTuesday.addDays(1);
    m_events[kTuesday] = {event(QStringLiteral("Standup"), at(kTuesday, 9), at(kTuesday, 11))};
    m_events[kTuesday].append(allDayEvents(kTuesday, 1));
    m_events[wednesday] = allDayEvents(wednesday, 5); // two chips and "+3"
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->setPalette(testing_support::screenshotPalette(GetParam().dark));
    canvas->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
    canvas->setFocus(Qt::TabFocusReason);
    const QColor highlight = canvas->palette().color(QPalette::Highlight);
    // The chip first, then the tile below it, then the nearest of the next day: "+3".
    const QList<std::pair<const char *, Qt::Key>> steps = {
        {"Holiday 0", Qt::Key_Down}, {"Standup", Qt::Key_Right}, {"+3", Qt::Key_Up}};
    for (const auto &[title, next] : steps) {
        QWidget *item = canvas->focusedItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(ringedTitles(*canvas), QStringList{QLatin1String(title)});
        const QImage image = item->grab().toImage();
        EXPECT_EQ(image.pixelColor(1, image.height() / 2).rgb(), highlight.rgb()) << title;
        EXPECT_EQ(image.pixelColor(image.width() / 2, 1).rgb(), highlight.rgb()) << title;
        if (QLatin1String(title) == u"+3") {
            EXPECT_TRUE(testing_support::saveScreenshot(
                canvas->grab().toImage(),
                QStringLiteral("time-grid-focus-more-%1.png").arg(GetParam().name)));
        }
        QTest::keyClick(canvas.get(), next);
    }
    click(*canvas, pointAt(*canvas, kTuesday, 10 * 60));
    EXPECT_EQ(ringedTitles(*canvas), QStringList{QStringLiteral("Standup")});
    const QImage shot = canvas->grab().toImage();
    EXPECT_TRUE(testing_support::saveScreenshot(
        shot, QStringLiteral("time-grid-focus-%1.png").arg(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Palettes, TimeGridFocusRing,
                         ::testing::Values(RingCase{"light", false}, RingCase{"dark", true}),
                         [](const ::testing::TestParamInfo<RingCase> &row) {
                             return row.param.name;
                         });

// A click or a held press on a gliding strip stops it there and does nothing else.
TEST_F(TimeGridInput, PressWhileGlidingOnlyStopsTheStrip)
{
    m_events[QDate(2026, 3, 17)] = {
        event(QStringLiteral("Review"), at(QDate(2026, 3, 17), 9), at(QDate(2026, 3, 17), 11))};
    auto canvas = makeCanvas(TimeGridSpan::week());
    canvas->setVerticalOffset(canvas->metrics().y(7 * 60));
    QTest::keyClick(canvas.get(), Qt::Key_Right);
    ASSERT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Decelerating);
    // Where Tuesday is now, and the next Tuesday's event will be once the strip stops.
    const QPoint point = pointAt(*canvas, kTuesday, 10 * 60);
    press(*canvas, point);
    EXPECT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Idle);
    EXPECT_EQ(canvas->date(canvas->nearestIndex()).date(), QDate(2026, 3, 15));
    EXPECT_FALSE(canvas->isLongPressPending());
    canvas->finishLongPress();
    release(*canvas, point);
    EXPECT_TRUE(m_selected.isEmpty());
    EXPECT_TRUE(m_created.isEmpty());
    EXPECT_FALSE(canvas->ghost()->isVisible());
    // The strip at rest: the same click selects.
    click(*canvas, pointAt(*canvas, QDate(2026, 3, 17), 10 * 60));
    EXPECT_EQ(m_selected, QStringList{QStringLiteral("Review")});

    // On its way to a date handed in, the strip too comes to rest at that date first.
    m_selected.clear();
    canvas->setAnchor(QDateTime(QDate(2026, 3, 8), QTime(0, 0)));
    ASSERT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Programmatic);
    press(*canvas, point);
    EXPECT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Idle);
    EXPECT_FALSE(canvas->programmaticTarget());
    EXPECT_EQ(canvas->date(canvas->nearestIndex()).date(), QDate(2026, 3, 8));
    release(*canvas, point);
    EXPECT_TRUE(m_selected.isEmpty());
}

// The window's view of the same: a header's day and a dragged range come out as signals.
TEST(TimeGridInputWrapper, ReportsTheDayAndTheNewRange)
{
    testing_support::ScopedTimeZone zone{"America/New_York"};
    testing_support::TempDatabase db;
    db.addCalendar(QStringLiteral("work"), QStringLiteral("main"), {}, QStringLiteral("#3478F6"));
    QTemporaryDir settingsDir;
    ScopedStandardUserDefaults defaults(settingsDir.filePath(QStringLiteral("defaults.ini")));
    ScopedMainBundle bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    CalendarStore::Dependencies dependencies;
    dependencies.databaseRoot = db.root();
    dependencies.now = [] { return kNow; };
    dependencies.defaults = &defaults.defaults();
    dependencies.startInitialScan = false;
    CalendarStore store(std::move(dependencies));
    ASSERT_TRUE(store_testing::loaded(store));
    TimeGridView view(TimeGridSpan::days(3), kNow, store, fixedClock(kNow));
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    QSignalSpy days(&view, &TimeGridView::daySelected);
    QSignalSpy created(&view, &TimeGridView::createRequested);

    TimeGridCanvas &canvas = *view.canvas();
    const TimeGridHeaderView *header = canvas.strip().header(canvas.nearestIndex());
    const QPoint day = header->mapTo(&canvas, QPoint(header->width() / 2, 5));
    QTest::mouseClick(under(canvas, day), Qt::LeftButton, {},
                      under(canvas, day)->mapFrom(&canvas, day));
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days[0][0].toDateTime(), at(kTuesday, 0));

    const TimeGridColumnView *column = canvas.strip().column(canvas.nearestIndex());
    const QPoint point = column->mapTo(&canvas, QPoint(20, int(canvas.metrics().y(15 * 60 + 5))));
    QWidget *target = under(canvas, point);
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(&canvas, point));
    canvas.finishLongPress();
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(&canvas, point));
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created[0][0].toDateTime(), at(kTuesday, 15));
    EXPECT_EQ(created[0][1].toDateTime(), at(kTuesday, 16));
}

// The ghost over a week of events, light and dark. Set QUILLMERE_SCREENSHOT_DIR to keep the
// pictures.
TEST_F(TimeGridInput, PaintsTheGhostOverAWeek)
{
    for (int d = 0; d < 7; ++d) {
        const QDate date = QDate(2026, 3, 8).addDays(d);
        m_events[date] = {
            event(QStringLiteral("Standup"), at(date, 9), at(date, 9, 30)),
            event(QStringLiteral("Lunch with the team"), at(date, 12), at(date, 13, 15))};
    }
    m_events[kTuesday].append(allDayEvents(kTuesday, 2));
    for (const bool dark : {false, true}) {
        auto canvas = makeCanvas(TimeGridSpan::week(), {900, 700});
        canvas->setPalette(testing_support::screenshotPalette(dark));
        canvas->setVerticalOffset(canvas->metrics().y(8 * 60));
        hold(*canvas, pointAt(*canvas, QDate(2026, 3, 11), 10 * 60));
        move(*canvas, pointAt(*canvas, QDate(2026, 3, 11), 11 * 60 + 40));
        QCoreApplication::processEvents();
        const QImage image = canvas->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Inside the ghost, below its text, the tint shows over the column's background.
        const QRectF block = canvas->ghost()->block();
        const QWidget *body = canvas->findChild<QWidget *>(QStringLiteral("timeGridBody"));
        const QPoint inside =
            (block.bottomLeft() + QPointF(block.width() / 2, -4)).toPoint() + body->pos();
        const QColor tinted = image.pixelColor(inside);
        const QColor plain = image.pixelColor(inside + QPoint(int(block.width()) + 10, 0));
        EXPECT_GT(tinted.blue() - tinted.red(), plain.blue() - plain.red() + 10);
        const QString name = dark ? QStringLiteral("time-grid-ghost-dark.png")
                                  : QStringLiteral("time-grid-ghost-light.png");
        EXPECT_TRUE(testing_support::saveScreenshot(image, name));
        release(*canvas, pointAt(*canvas, QDate(2026, 3, 11), 11 * 60 + 40));
    }
}

} // namespace
