// The canvas's vertical behaviour: pinch zoom within its limits, hours fitted to each page and
// their animation, the all-day band growing while the strip moves and shrinking at rest, tile
// pictures stretched, drawn ahead and kept, the now line's minute timer, and the work week
// following the locale's weekend. Offscreen, with a clock the tests move.

#include "TimeGridCanvas.h"
#include "TimeGridColumnView.h"
#include "TimeGridEventView.h"
#include "TimeGridHeaderView.h"
#include "TimeGridSegment.h"

#include "TempDatabase.h"
#include "TimeGridTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using time_grid_testing::event;
using time_grid_testing::newYork;
using time_grid_testing::waitFor;

namespace {

// "Now": Tuesday 10 March 2026, 10:05:30 in New York (weeks start on Sunday).
const QDateTime kNow = newYork(QDate(2026, 3, 10), QTime(10, 5, 30));
// 800 pixels wide: columns over 80 pixels, so a 32-pixel date row; 700 tall: with no
// all-day rows the hours have 700 − 32 − 9 − 9 = 650 pixels.
constexpr QSize kCanvasSize(800, 700);
constexpr double kAvailable = 650;

QDateTime day(int month, int dayOfMonth, int hour = 0, int minute = 0)
{
    return newYork(QDate(2026, month, dayOfMonth), QTime(hour, minute));
}

class TimeGridZoom : public ::testing::Test {
protected:
    std::unique_ptr<TimeGridCanvas> makeCanvas(const TimeGridSpan &span,
                                               std::optional<double> hourHeight = std::nullopt,
                                               std::optional<TimeGridHourRange> fit = std::nullopt,
                                               QDateTime anchor = kNow)
    {
        auto canvas = std::make_unique<TimeGridCanvas>(span, anchor, hourHeight, fit,
                                                       [this] { return m_now; });
        canvas->setEventsProvider(
            [this](const QDateTime &start) { return m_events.value(m_cal.date(start)); });
        QObject::connect(canvas.get(), &TimeGridCanvas::hourHeightChosen,
                         [this](double height) { m_stored.append(height); });
        canvas->resize(kCanvasSize);
        canvas->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return canvas;
    }

    // A touchpad pinch step at `y` in the canvas: the scale changes by `delta`.
    static void nativeZoom(TimeGridCanvas &canvas, double y, double delta)
    {
        const QPointF at(400, y);
        QNativeGestureEvent gesture(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(),
                                    2, at, at, canvas.mapToGlobal(at), delta, QPointF());
        QApplication::sendEvent(&canvas, &gesture);
    }
    static void nativeEnd(TimeGridCanvas &canvas)
    {
        const QPointF at(400, 300);
        QNativeGestureEvent gesture(Qt::EndNativeGesture, QPointingDevice::primaryPointingDevice(),
                                    2, at, at, canvas.mapToGlobal(at), 0, QPointF());
        QApplication::sendEvent(&canvas, &gesture);
    }

    // The minute of the day shown at `bodyY` pixels below the top of the body.
    static double minuteAt(const TimeGridCanvas &canvas, double bodyY)
    {
        return canvas.metrics().minute(canvas.verticalOffset() + bodyY);
    }

    // Horizontal trackpad moves of `dx` pixels each (positive towards later days), without
    // lifting the fingers.
    static void drag(TimeGridCanvas &canvas, int dx, int steps)
    {
        static ulong clock = 1000;
        for (int i = 0; i < steps; ++i) {
            clock += 200;
            QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), QPoint(-dx, 0), QPoint(),
                              Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
            wheel.setTimestamp(clock);
            QCoreApplication::sendEvent(&canvas, &wheel);
        }
    }

    // Lifts the fingers and lets the strip come to rest.
    static void release(TimeGridCanvas &canvas)
    {
        ASSERT_TRUE(
            waitFor([&] { return canvas.scrollPhase() != TimeGridCanvas::ScrollPhase::Dragging; }));
        for (int round = 0; round < 3; ++round) {
            canvas.finishScrolling();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(canvas.scrollPhase(), TimeGridCanvas::ScrollPhase::Idle);
    }

    // The tile of the first event on `date`, once its column is live.
    static TimeGridEventView *firstTile(const TimeGridCanvas &canvas, const QDateTime &date)
    {
        for (const TimeGridDay &day : canvas.strip().days()) {
            if (day.column->day() == date && !day.column->tiles().isEmpty())
                return day.column->tiles().first();
        }
        return nullptr;
    }

    testing_support::ScopedTimeZone m_zone{"America/New_York"};
    testing_support::ScopedLocale m_locale{"en_US"};
    DayCalendar m_cal = DayCalendar::current();
    QDateTime m_now = kNow;
    QHash<QDate, QList<CalEvent>> m_events;
    QList<double> m_stored;
};

// On a 700-pixel canvas the smallest hour height shows all 24 hours: 650 / 24 → 27. A pinch
// stops there and at 200, keeps the minute under the fingers in place while it can, and the
// owner learns the height it ended on.
TEST_F(TimeGridZoom, TouchpadPinchStaysWithinTheCanvasLimits)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    const TimeGridMetrics &m = canvas->metrics();
    ASSERT_EQ(m.dateRowHeight, 32);
    ASSERT_EQ(m.allDayRows, 0);
    const int bodyTop = canvas->bandHeight();
    const double y = bodyTop + 300;
    const double minute = minuteAt(*canvas, 300);
    const double before = m.hourHeight;

    nativeZoom(*canvas, y, 0.2);
    EXPECT_TRUE(canvas->isZooming());
    EXPECT_NEAR(m.hourHeight, before * 1.2, 1e-9);
    EXPECT_NEAR(minuteAt(*canvas, 300), minute, 0.01);
    // Setting the stored height while pinching (the owner's echo) changes nothing.
    canvas->setHourHeight(40);
    EXPECT_NEAR(m.hourHeight, before * 1.2, 1e-9);

    nativeZoom(*canvas, y, -0.95);
    EXPECT_EQ(m.hourHeight, 27);
    nativeZoom(*canvas, y, 100);
    EXPECT_EQ(m.hourHeight, 200);
    EXPECT_TRUE(m_stored.isEmpty());
    nativeEnd(*canvas);
    EXPECT_FALSE(canvas->isZooming());
    EXPECT_EQ(m_stored, QList<double>{200});
    EXPECT_EQ(canvas->preferredHourHeight(), 200);
}

// The handler a touch-screen pinch drives: only the visible columns follow each step, all of
// them at the end; steps of at most 0.1 pixel are dropped.
TEST_F(TimeGridZoom, PinchLaysOutTheVisibleColumnsUntilItEnds)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    const double before = canvas->metrics().hourHeight;
    const auto [lo, hi] = canvas->visibleRange();
    canvas->handlePinch(TimeGridCanvas::PinchPhase::Began, 1, 200);
    canvas->handlePinch(TimeGridCanvas::PinchPhase::Changed, 1.5, 200);
    const double zoomed = before * 1.5;
    for (auto it = canvas->strip().days().cbegin(); it != canvas->strip().days().cend(); ++it) {
        const bool visible = it.key() >= lo && it.key() <= hi;
        EXPECT_EQ(it->column->metrics().hourHeight, visible ? zoomed : before) << it.key();
    }
    canvas->handlePinch(TimeGridCanvas::PinchPhase::Changed, 1.5 + 0.05 / before, 200);
    EXPECT_EQ(canvas->metrics().hourHeight, zoomed);
    canvas->handlePinch(TimeGridCanvas::PinchPhase::Ended, 1.5, 200);
    for (const TimeGridDay &day : canvas->strip().days())
        EXPECT_EQ(day.column->metrics().hourHeight, zoomed);
    EXPECT_EQ(m_stored, QList<double>{zoomed});
}

// While the fingers move, tiles show their pictures scaled to their new size instead of
// drawing them again; once the pinch ends each is drawn once more, crisp at its size.
TEST_F(TimeGridZoom, PinchStretchesTilePicturesUntilItEnds)
{
    m_events[QDate(2026, 3, 10)] = {
        event(QStringLiteral("Standup"), day(3, 10, 10, 0), day(3, 10, 11, 0))};
    auto canvas = makeCanvas(TimeGridSpan::week());
    TimeGridEventView *tile = firstTile(*canvas, day(3, 10));
    ASSERT_NE(tile, nullptr);
    (void)canvas->grab();
    ASSERT_EQ(tile->renderCount(), 1);
    const QSize before = tile->size();

    canvas->handlePinch(TimeGridCanvas::PinchPhase::Began, 1, 200);
    for (const double scale : {1.2, 1.5}) {
        canvas->handlePinch(TimeGridCanvas::PinchPhase::Changed, scale, 200);
        (void)canvas->grab();
    }
    EXPECT_TRUE(tile->isStretching());
    EXPECT_GT(tile->height(), before.height());
    EXPECT_EQ(tile->renderCount(), 1);

    canvas->handlePinch(TimeGridCanvas::PinchPhase::Ended, 1.5, 200);
    EXPECT_TRUE(tile->isStale());
    ASSERT_TRUE(waitFor([&] { return !canvas->isSharpening(); }));
    EXPECT_FALSE(tile->isStale());
    // What the screen shows is the tile drawn at its new size, not the old picture scaled
    // (without the keyboard's focus ring, which the active window's canvas would draw on it).
    canvas->clearFocus();
    const auto picture = [&](const std::function<void(QImage &)> &paint) {
        QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        paint(image);
        return image;
    };
    const QImage shown = picture([&](QImage &image) {
        static_cast<QWidget *>(tile)->render(&image, QPoint(), QRegion(), {});
    });
    EXPECT_FALSE(tile->isStretching());
    EXPECT_EQ(tile->renderCount(), 2);
    const QImage fresh = picture([&](QImage &image) {
        QPainter painter(&image);
        tile->render(painter);
    });
    EXPECT_EQ(shown, fresh);
}

// At rest the grid draws the tiles of the pages beside the one shown, so that a glide there
// draws none; a page left far behind and visited again finds its pictures in the shared
// cache, though its columns went back to the pool, and shows them as drawn afresh.
TEST_F(TimeGridZoom, TilesAreDrawnAheadAndKeptAcrossThePool)
{
    m_events[QDate(2026, 3, 17)] = {
        event(QStringLiteral("Planning"), day(3, 17, 9, 0), day(3, 17, 10, 30))};
    auto canvas = makeCanvas(TimeGridSpan::week());
    ASSERT_TRUE(waitFor([&] { return !canvas->isDrawingAhead(); }));
    TimeGridEventView *ahead = firstTile(*canvas, day(3, 17));
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->renderCount(), 1); // drawn, though never on screen

    canvas->setAnchor(day(6, 2)); // far: the strip is laid out anew
    canvas->finishScrolling();
    ASSERT_EQ(firstTile(*canvas, day(3, 17)), nullptr);
    canvas->setAnchor(day(3, 17));
    canvas->finishScrolling();
    TimeGridEventView *tile = firstTile(*canvas, day(3, 17));
    ASSERT_NE(tile, nullptr);
    const int renders = tile->renderCount();
    QImage shown(tile->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    static_cast<QWidget *>(tile)->render(&shown, QPoint(), QRegion(), {});
    EXPECT_EQ(tile->renderCount(), renders);
    QImage fresh(tile->size(), QImage::Format_ARGB32_Premultiplied);
    fresh.fill(Qt::transparent);
    {
        QPainter painter(&fresh);
        tile->render(painter);
    }
    EXPECT_EQ(shown, fresh);
}

// A stretch also keeps the picture when the layout restyles the tile (compact, nested); a new
// event or new continuation draws it at once, stretch or not.
TEST_F(TimeGridZoom, StretchKeepsThePictureOnlyForLayoutChanges)
{
    TimeGridEventView tile;
    tile.resize(120, 40);
    TimeGridSegment segment;
    segment.event = event(QStringLiteral("Review"), day(3, 10, 9, 0), day(3, 10, 10, 0));
    tile.configure(segment, false, false, {});
    (void)tile.grab();
    ASSERT_EQ(tile.renderCount(), 1);

    tile.setStretching(true);
    tile.configure(segment, true, true, {{0, 10}});
    EXPECT_TRUE(tile.isStale());
    (void)tile.grab();
    EXPECT_EQ(tile.renderCount(), 1);
    tile.sharpen();
    EXPECT_FALSE(tile.isStale());
    EXPECT_EQ(tile.renderCount(), 2);

    segment.continuesAfter = true;
    tile.configure(segment, true, true, {{0, 10}});
    EXPECT_FALSE(tile.isStale());
    (void)tile.grab();
    EXPECT_EQ(tile.renderCount(), 3);
}

// A stored height too small for the canvas is shown raised, while the user's choice is kept.
TEST_F(TimeGridZoom, StoredHeightIsRaisedButKept)
{
    auto canvas = makeCanvas(TimeGridSpan::week(), 20);
    EXPECT_EQ(canvas->metrics().hourHeight, 27);
    EXPECT_EQ(canvas->preferredHourHeight(), 20);
}

struct FitCase {
    const char *name;
    TimeGridHourRange fit;
    double hourHeight;
};

class TimeGridFit : public TimeGridZoom, public ::testing::WithParamInterface<FitCase> {};

// Fitted hours fill the body exactly, without rounding and without the 200-pixel limit; the
// body does not scroll and a pinch does nothing.
TEST_P(TimeGridFit, FillsTheBodyExactly)
{
    const FitCase &row = GetParam();
    auto canvas = makeCanvas(TimeGridSpan::week(), std::nullopt, row.fit);
    const TimeGridMetrics &m = canvas->metrics();
    EXPECT_EQ(m.startHour, row.fit.lower);
    EXPECT_EQ(m.endHour, row.fit.upper);
    EXPECT_DOUBLE_EQ(m.hourHeight, row.hourHeight);
    canvas->setVerticalOffset(100);
    EXPECT_EQ(canvas->verticalOffset(), 0);
    nativeZoom(*canvas, 300, 0.5);
    EXPECT_FALSE(canvas->isZooming());
    EXPECT_DOUBLE_EQ(m.hourHeight, row.hourHeight);
}

INSTANTIATE_TEST_SUITE_P(Ranges, TimeGridFit,
                         ::testing::Values(FitCase{"EightToTwenty", {8, 20}, kAvailable / 12},
                                           FitCase{"NoonToOne", {12, 13}, kAvailable}),
                         [](const ::testing::TestParamInfo<FitCase> &row) {
                             return row.param.name;
                         });

// Paging to a week with an early event widens the hours while the page slides in, starting
// from the layout on screen; they narrow again on the way back.
TEST_F(TimeGridZoom, FittedHoursAnimateToTheNextPage)
{
    m_events[QDate(2026, 3, 17)] = {
        event(QStringLiteral("Early"), day(3, 17, 6, 30), day(3, 17, 7, 0))};
    auto canvas = makeCanvas(TimeGridSpan::week(), std::nullopt, TimeGridHourRange{8, 20});
    const TimeGridMetrics &m = canvas->metrics();
    const double narrow = kAvailable / 12;
    ASSERT_DOUBLE_EQ(m.hourHeight, narrow);
    const double eightBefore = canvas->bandHeight() + m.y(8 * 60) - canvas->verticalOffset();

    canvas->setAnchor(day(3, 17)); // next week: a smooth scroll
    EXPECT_TRUE(canvas->isAnimatingVertical());
    // It starts where the hours stand: 08:00 has not moved yet.
    EXPECT_NEAR(canvas->bandHeight() + m.y(8 * 60) - canvas->verticalOffset(), eightBefore, 0.5);
    EXPECT_TRUE(canvas->strip().column(canvas->visibleRange().first)->isStretching());
    canvas->finishVerticalAnimation();
    canvas->finishScrolling();
    QCoreApplication::processEvents();
    EXPECT_FALSE(canvas->isAnimatingVertical());
    EXPECT_EQ(m.startHour, 6);
    EXPECT_EQ(m.endHour, 20);
    EXPECT_DOUBLE_EQ(m.hourHeight, kAvailable / 14);
    EXPECT_EQ(canvas->verticalOffset(), 0);
    for (const TimeGridDay &day : canvas->strip().days()) {
        EXPECT_EQ(day.column->metrics(), m);
        // Tiles stretched on the way are drawn crisp again at the end.
        EXPECT_FALSE(day.column->isStretching());
    }

    canvas->setAnchor(day(3, 10));
    canvas->finishVerticalAnimation();
    canvas->finishScrolling();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.startHour, 8);
    EXPECT_DOUBLE_EQ(m.hourHeight, narrow);
}

// A new size in the middle of the move lays out the page's hours at once.
TEST_F(TimeGridZoom, ResizeDuringTheMoveLandsOnTheNewPage)
{
    m_events[QDate(2026, 3, 17)] = {
        event(QStringLiteral("Early"), day(3, 17, 6, 30), day(3, 17, 7, 0))};
    auto canvas = makeCanvas(TimeGridSpan::week(), std::nullopt, TimeGridHourRange{8, 20});
    canvas->setAnchor(day(3, 17));
    ASSERT_TRUE(canvas->isAnimatingVertical());
    canvas->resize(900, 800);
    QCoreApplication::processEvents();
    EXPECT_FALSE(canvas->isAnimatingVertical());
    const TimeGridMetrics &m = canvas->metrics();
    EXPECT_EQ(canvas->date(canvas->nearestIndex()), day(3, 15));
    EXPECT_EQ(m.startHour, 6);
    EXPECT_DOUBLE_EQ(m.hourHeight, (800.0 - 32 - 18) / 14);
    EXPECT_EQ(canvas->bandHeight(), 32);
    EXPECT_EQ(canvas->verticalOffset(), 0);
}

// Switching fitting off shows the whole day at the user's height, clamped; on again, the page's
// hours.
TEST_F(TimeGridZoom, SwitchingFittingOffRestoresTheWholeDay)
{
    auto canvas = makeCanvas(TimeGridSpan::week(), 20, TimeGridHourRange{8, 20});
    canvas->setFitHours(std::nullopt);
    const TimeGridMetrics &m = canvas->metrics();
    EXPECT_EQ(m.startHour, 0);
    EXPECT_EQ(m.endHour, 24);
    EXPECT_EQ(m.hourHeight, 27);
    canvas->setFitHours(TimeGridHourRange{9, 17});
    EXPECT_EQ(m.startHour, 9);
    EXPECT_DOUBLE_EQ(m.hourHeight, kAvailable / 8);
    EXPECT_EQ(canvas->verticalOffset(), 0);
}

// With fitting off, moving into a week with more all-day events grows the band during the
// move; moving back keeps it until the strip comes to rest.
TEST_F(TimeGridZoom, AllDayBandGrowsWhileScrollingAndShrinksAtRest)
{
    m_events[QDate(2026, 3, 15)] = {event(QStringLiteral("Trip"), day(3, 15), day(3, 16), true),
                                    event(QStringLiteral("Fair"), day(3, 15), day(3, 16), true)};
    auto canvas = makeCanvas(TimeGridSpan::week());
    const TimeGridMetrics &m = canvas->metrics();
    const int bare = canvas->bandHeight();
    ASSERT_EQ(m.allDayRows, 0);
    const int step = int(m.columnWidth / 2);

    drag(*canvas, step, 6); // three columns on: next Sunday comes into view
    EXPECT_EQ(m.allDayRows, 2);
    EXPECT_TRUE(canvas->isAnimatingVertical());
    EXPECT_LT(canvas->bandHeight(), bare + 2 * (m.chipHeight + m.chipGap) + 2);
    canvas->finishVerticalAnimation();
    EXPECT_EQ(canvas->bandHeight(), int(std::ceil(m.headerHeight())));

    drag(*canvas, -step, 6); // back: this week alone is in view, the band stays
    EXPECT_EQ(m.allDayRows, 2);
    release(*canvas);
    canvas->finishVerticalAnimation();
    EXPECT_EQ(m.allDayRows, 0);
    EXPECT_EQ(canvas->bandHeight(), bare);
}

// A change of the store while the page is at rest may shrink the band, animated.
TEST_F(TimeGridZoom, ReloadAtRestFitsTheBand)
{
    m_events[QDate(2026, 3, 10)] = {event(QStringLiteral("Off"), day(3, 10), day(3, 11), true)};
    auto canvas = makeCanvas(TimeGridSpan::week());
    ASSERT_EQ(canvas->metrics().allDayRows, 1);
    m_events.clear();
    canvas->reloadData();
    EXPECT_TRUE(canvas->isAnimatingVertical());
    ASSERT_TRUE(waitFor([&] { return !canvas->isAnimatingVertical(); }));
    EXPECT_EQ(canvas->metrics().allDayRows, 0);
    EXPECT_EQ(canvas->bandHeight(), 32);
}

// The timer runs while the canvas is shown and first fires at the next whole minute; each tick
// moves the now line, and the tick after midnight moves the today mark to the new day.
TEST_F(TimeGridZoom, MinuteTicksMoveTheNowLineAndTheDay)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    EXPECT_TRUE(canvas->isMinuteTimerActive());
    EXPECT_EQ(canvas->minuteTimerInterval(), 30 * 1000); // 10:05:30 → 10:06:00

    ASSERT_TRUE(canvas->isNowLineShown());
    const QRect before = canvas->nowLineGeometry();
    m_now = kNow.addSecs(30 * 60);
    canvas->minuteTick();
    const double moved = canvas->nowLineGeometry().center().y() - before.center().y();
    EXPECT_NEAR(moved, canvas->metrics().hourHeight / 2, 1);

    const int tuesday = canvas->todayIndex();
    ASSERT_TRUE(canvas->strip().header(tuesday)->isToday);
    m_now = day(3, 11, 0, 0).addSecs(10);
    canvas->minuteTick();
    EXPECT_EQ(canvas->todayIndex(), tuesday + 1);
    EXPECT_FALSE(canvas->strip().header(tuesday)->isToday);
    EXPECT_TRUE(canvas->strip().header(tuesday + 1)->isToday);
    EXPECT_EQ(canvas->nowLineGeometry().x(), canvas->strip().header(tuesday + 1)->x());

    canvas->hide();
    EXPECT_FALSE(canvas->isMinuteTimerActive());
}

// A locale whose weekend is one day long gives the work week six columns after a reload, on
// the same week.
TEST_F(TimeGridZoom, WorkWeekFollowsTheLocalesWeekend)
{
    auto canvas = makeCanvas(TimeGridSpan::workWeek());
    ASSERT_EQ(canvas->dayCount(), 5);
    const QDateTime monday = canvas->date(canvas->nearestIndex());
    ASSERT_EQ(monday, day(3, 9));
    const double fiveWide = canvas->metrics().columnWidth;
    {
        testing_support::ScopedLocale india("en_IN");
        ASSERT_EQ(QLocale().weekdays().size(), 6);
        canvas->reloadData();
        EXPECT_EQ(canvas->dayCount(), 6);
        EXPECT_EQ(canvas->date(canvas->nearestIndex()), monday);
        EXPECT_LT(canvas->metrics().columnWidth, fiveWide);
        EXPECT_EQ(canvas->visibleRange().second - canvas->visibleRange().first + 1, 6);
    }
    canvas->reloadData();
    EXPECT_EQ(canvas->dayCount(), 5);
    EXPECT_EQ(canvas->metrics().columnWidth, fiveWide);
}

} // namespace
