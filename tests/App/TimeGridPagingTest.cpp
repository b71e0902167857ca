// The canvas moving along its strip: wheel gestures snapping to pages or columns, rebasing,
// and the anchor handed in and reported back. Offscreen, with a fixed clock; wheel events
// carry their own timestamps, so speeds do not depend on the machine.

#include "TimeGridCanvas.h"
#include "TimeGridColumnView.h"

#include "TempDatabase.h"
#include "TimeGridTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using time_grid_testing::newYork;
using time_grid_testing::waitFor;

namespace {

// "Now": Tuesday 10 March 2026, 10:05 in New York (weeks start on Sunday).
const QDateTime kNow = newYork(QDate(2026, 3, 10), QTime(10, 5));

QDateTime day(int month, int dayOfMonth)
{
    return newYork(QDate(2026, month, dayOfMonth), QTime(0, 0));
}

class TimeGridPaging : public ::testing::Test {
protected:
    std::unique_ptr<TimeGridCanvas> makeCanvas(const TimeGridSpan &span,
                                               const QDateTime &anchor = kNow,
                                               std::optional<TimeGridHourRange> fit = std::nullopt)
    {
        auto canvas =
            std::make_unique<TimeGridCanvas>(span, anchor, std::nullopt, fit, fixedClock(kNow));
        QObject::connect(canvas.get(), &TimeGridCanvas::anchorChanged,
                         [this](const QDateTime &day) { m_reports.append(day); });
        canvas->resize(800, 600);
        canvas->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the late report of a page lacking the anchor
        m_reports.clear();
        return canvas;
    }

    // A trackpad gesture: `steps` horizontal moves of `dx` pixels (positive towards later
    // days), `stepMs` apart; then the pause that ends it and the glide to rest.
    static void swipe(TimeGridCanvas &canvas, int dx, int steps, int stepMs)
    {
        static ulong clock = 1000;
        for (int i = 0; i < steps; ++i) {
            clock += ulong(stepMs);
            QWheelEvent event(QPointF(400, 300), QPointF(400, 300), QPoint(-dx, 0), QPoint(),
                              Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
            event.setTimestamp(clock);
            QCoreApplication::sendEvent(&canvas, &event);
        }
        clock += 1000;
        settle(canvas);
    }

    static void settle(TimeGridCanvas &canvas)
    {
        for (int round = 0; round < 4; ++round) {
            ASSERT_TRUE(waitFor(
                [&] { return canvas.scrollPhase() != TimeGridCanvas::ScrollPhase::Dragging; }));
            canvas.finishScrolling();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(canvas.scrollPhase(), TimeGridCanvas::ScrollPhase::Idle);
    }

    testing_support::ScopedTimeZone m_zone{"America/New_York"};
    QList<QDateTime> m_reports;
};

struct SwipeCase {
    const char *name;
    TimeGridSpan span;
    double columns; // how far the fingers move, in columns (negative: towards earlier days)
    int stepMs;     // time between wheel events: 8 is a flick, 200 a slow drag
    int moved;      // columns between the page before and the page after
};

class TimeGridSwipes : public TimeGridPaging, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(TimeGridSwipes, RestsOnAPageOrColumn)
{
    const SwipeCase &row = GetParam();
    auto canvas = makeCanvas(row.span);
    const int start = canvas->nearestIndex();
    const double w = canvas->metrics().columnWidth;
    const int steps = 10;
    swipe(*canvas, int(std::lround(row.columns * w / steps)), steps, row.stepMs);

    const int end = canvas->nearestIndex();
    EXPECT_EQ(end - start, row.moved);
    EXPECT_NEAR(canvas->horizontalOffset(), end * w - canvas->gutterWidth(), 0.5);
    EXPECT_EQ(canvas->reportedIndex(), end);
    if (row.moved != 0) {
        ASSERT_FALSE(m_reports.isEmpty());
        EXPECT_EQ(m_reports.last(), canvas->date(end));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, TimeGridSwipes,
    ::testing::Values(
        // A flick moves one page however far it would glide; a slow short drag goes back.
        SwipeCase{"WeekFlickForward", TimeGridSpan::week(), 3, 8, 7},
        SwipeCase{"WeekLongFlickStillOnePage", TimeGridSpan::week(), 12, 8, 7},
        SwipeCase{"WeekFlickBack", TimeGridSpan::week(), -2, 8, -7},
        SwipeCase{"WeekSlowShortDragReturns", TimeGridSpan::week(), 2, 200, 0},
        SwipeCase{"WeekSlowLongDragTurns", TimeGridSpan::week(), 5, 200, 7},
        SwipeCase{"WorkWeekFlick", TimeGridSpan::workWeek(), 2, 8, 5},
        SwipeCase{"DayFlick", TimeGridSpan::days(1), 0.3, 8, 1},
        SwipeCase{"DayLongFlickOneDay", TimeGridSpan::days(1), 4, 8, 1},
        // The three-day view glides and rests on a column, at most nine away.
        SwipeCase{"ThreeDaysSlowDrag", TimeGridSpan::days(3), 1.2, 200, 1},
        SwipeCase{"ThreeDaysFlickGlides", TimeGridSpan::days(3), 2, 20, 5},
        SwipeCase{"ThreeDaysFlickLimited", TimeGridSpan::days(3), 8, 4, 9}),
    [](const ::testing::TestParamInfo<SwipeCase> &row) { return row.param.name; });

TEST_F(TimeGridPaging, RebasingKeepsTheDaysOnScreen)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    const double w = canvas->metrics().columnWidth;
    const QDateTime base = canvas->baseDay();
    // Far towards the end of the strip, then one page further by a flick.
    const int far = (canvas->dayTotal() * 4 / 5) / 7 * 7;
    canvas->setHorizontalOffset(far * w - canvas->gutterWidth());
    const QDateTime farDay = canvas->date(far);
    swipe(*canvas, int(w / 5), 10, 8); // two columns, flicked

    EXPECT_NE(canvas->baseDay(), base);
    const int shown = canvas->nearestIndex();
    EXPECT_GE(shown, canvas->dayTotal() / 4);
    EXPECT_LE(shown, 3 * canvas->dayTotal() / 4);
    EXPECT_EQ(canvas->date(shown), farDay.addDays(7));
    EXPECT_EQ(m_reports.last(), farDay.addDays(7));
    // The live widgets kept their days under their new indices.
    for (auto it = canvas->strip().days().cbegin(); it != canvas->strip().days().cend(); ++it)
        EXPECT_EQ(it->column->day(), canvas->date(it.key()));
    // Scrolling on goes on from there.
    swipe(*canvas, int(w / 5), 10, 8); // two columns, flicked
    EXPECT_EQ(canvas->date(canvas->nearestIndex()), farDay.addDays(14));
}

// The strip ends with the calendar: columns past its last or before its first day are empty
// and no flick pages to them; single days stop where the last one fills the last column.
TEST_F(TimeGridPaging, StopsAtTheCalendarsEnds)
{
    const QDateTime last = newYork(QDate(9999, 12, 31), QTime(0, 0));
    auto week = makeCanvas(TimeGridSpan::week(), last);
    const double w = week->metrics().columnWidth;
    const int lastPage = week->nearestIndex();
    EXPECT_EQ(week->date(lastPage), last.addDays(-5));
    EXPECT_EQ(week->date(lastPage + 5), last);
    EXPECT_FALSE(week->date(lastPage + 6).isValid());
    const TimeGridHeaderView *const header = week->strip().header(lastPage + 6);
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->day.isValid());
    ASSERT_NE(week->strip().column(lastPage + 6), nullptr);
    EXPECT_TRUE(week->strip().column(lastPage + 6)->events().isEmpty());
    swipe(*week, int(w / 5), 10, 8);
    EXPECT_EQ(week->nearestIndex(), lastPage);

    auto days = makeCanvas(TimeGridSpan::days(3), last);
    EXPECT_EQ(days->date(days->nearestIndex()), last.addDays(-2));
    swipe(*days, int(w / 5), 10, 8);
    EXPECT_EQ(days->date(days->nearestIndex()), last.addDays(-2));

    const QDateTime first = newYork(QDate(1, 1, 1), QTime(0, 0));
    auto start = makeCanvas(TimeGridSpan::week(), first);
    EXPECT_FALSE(start->date(start->nearestIndex()).isValid()); // the Sunday before it
    EXPECT_EQ(start->date(start->nearestIndex() + 1), first);
    swipe(*start, -int(w / 5), 10, 8);
    EXPECT_EQ(start->date(start->nearestIndex() + 1), first);
    // Paging away and back keeps every live column on its own day.
    for (int page = 0; page < 3; ++page)
        swipe(*start, int(w / 5), 10, 8);
    EXPECT_EQ(start->date(start->nearestIndex()), first.addDays(20));
    for (int page = 0; page < 3; ++page)
        swipe(*start, -int(w / 5), 10, 8);
    EXPECT_EQ(start->date(start->nearestIndex() + 1), first);
    for (auto it = start->strip().days().cbegin(); it != start->strip().days().cend(); ++it)
        EXPECT_EQ(it->column->day(), start->date(it.key())) << it.key();
}

// A canvas made for a day shows the page holding it and leaves the owner's anchor alone; made
// for a day without a column (a Saturday of the work week) it shows the next work week and
// tells the owner that page's first day, once.
TEST_F(TimeGridPaging, ReportsThePageStartOnlyWhenThePageLacksTheAnchor)
{
    struct Case {
        const char *name;
        TimeGridSpan span;
        QDateTime anchor;
        QDateTime page;                    // the first day shown
        std::optional<QDateTime> reported; // what the owner is told
    };
    const Case cases[] = {
        {"a week from its Wednesday", TimeGridSpan::week(), day(3, 11), day(3, 8), std::nullopt},
        {"a work week from its Wednesday", TimeGridSpan::workWeek(), day(3, 11), day(3, 9),
         std::nullopt},
        {"a work week from a Saturday", TimeGridSpan::workWeek(), day(3, 14), day(3, 16),
         day(3, 16)},
        {"three days from a Wednesday", TimeGridSpan::days(3), day(3, 11), day(3, 11),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_reports.clear();
        auto canvas = std::make_unique<TimeGridCanvas>(c.span, c.anchor, std::nullopt, std::nullopt,
                                                       fixedClock(kNow));
        QObject::connect(canvas.get(), &TimeGridCanvas::anchorChanged,
                         [this](const QDateTime &day) { m_reports.append(day); });
        canvas->resize(800, 600);
        canvas->show();
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(canvas->date(canvas->nearestIndex()), c.page);
        EXPECT_EQ(m_reports, c.reported ? QList<QDateTime>{*c.reported} : QList<QDateTime>());
        // What the owner holds coming back is no new anchor.
        canvas->setAnchor(c.reported.value_or(c.anchor));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_reports.size(), c.reported ? 1 : 0);
        EXPECT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Idle);
    }
}

TEST_F(TimeGridPaging, NearAnchorScrollsSmoothlyWithoutReportingTheWayThere)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    const int start = canvas->nearestIndex();
    canvas->setAnchor(day(3, 25)); // two weeks on, a Wednesday
    EXPECT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Programmatic);
    EXPECT_EQ(canvas->programmaticTarget(), start + 14);
    EXPECT_FALSE(canvas->isDissolving());
    // The week holding the day asked for starts before it: the owner keeps its Wednesday.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_reports.isEmpty());
    // Halfway there, no page of the way is reported.
    canvas->setHorizontalOffset(canvas->horizontalOffset() + 7 * canvas->metrics().columnWidth);
    settle(*canvas);
    EXPECT_EQ(canvas->nearestIndex(), start + 14);
    EXPECT_FALSE(canvas->programmaticTarget());
    EXPECT_TRUE(m_reports.isEmpty());

    // The next glide starts where the strip stands: no day near its target is laid out yet.
    QList<QDateTime> asked;
    canvas->setEventsProvider([&asked](const QDateTime &dayStart) {
        asked.append(dayStart);
        return QList<CalEvent>();
    });
    const double offset = canvas->horizontalOffset();
    canvas->setAnchor(day(4, 8));
    EXPECT_EQ(canvas->horizontalOffset(), offset);
    for (const QDateTime &dayStart : std::as_const(asked))
        EXPECT_LT(dayStart, day(4, 5)) << dayStart.toString(Qt::ISODate).toStdString();
    canvas->setEventsProvider({});
}

// A glide makes only the days that come into view; the page beyond its target, which the
// grid keeps ready at rest, follows a few days a turn once the strip stops (and the fitted
// hours have moved to the new page), so that no frame of the glide lays out a column it does
// not show.
TEST_F(TimeGridPaging, GlideMakesOnlyTheDaysInViewAndTheRestAtRest)
{
    for (const std::optional<TimeGridHourRange> fit :
         {std::optional<TimeGridHourRange>(), std::optional(TimeGridHourRange{8, 20})}) {
        SCOPED_TRACE(fit ? "fitted" : "all day");
        auto canvas = makeCanvas(TimeGridSpan::week(), kNow, fit);
        ASSERT_TRUE(waitFor([&] { return !canvas->isDrawingAhead(); }));
        const int start = canvas->nearestIndex();
        ASSERT_EQ(canvas->strip().days().size(), 21); // the page shown and one on either side

        canvas->setAnchor(day(3, 15)); // the next week
        canvas->finishScrolling();
        EXPECT_EQ(canvas->nearestIndex(), start + 7);
        EXPECT_EQ(canvas->strip().days().firstKey(), start);
        EXPECT_EQ(canvas->strip().days().lastKey(), start + 13);

        canvas->finishVerticalAnimation();
        ASSERT_TRUE(waitFor([&] { return !canvas->isDrawingAhead(); }));
        EXPECT_EQ(canvas->strip().days().size(), 21);
        EXPECT_EQ(canvas->strip().days().lastKey(), start + 20);
    }
}

// New data shows in the days in view at once; the pages on either side are made again with
// it a few days a turn afterwards, so that a dense week does not wait for days out of view.
TEST_F(TimeGridPaging, ReloadShowsTheDaysInViewFirst)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    ASSERT_TRUE(waitFor([&] { return !canvas->isDrawingAhead(); }));
    const int first = canvas->nearestIndex();
    ASSERT_EQ(canvas->strip().days().size(), 21);
    canvas->setEventsProvider([](const QDateTime &dayStart) {
        return QList<CalEvent>{time_grid_testing::event(
            QStringLiteral("Standup"), dayStart.addSecs(9 * 3600), dayStart.addSecs(10 * 3600))};
    });

    canvas->reloadData();
    const auto &days = canvas->strip().days();
    EXPECT_EQ(days.firstKey(), first);
    EXPECT_EQ(days.lastKey(), first + 6);
    for (const TimeGridDay &shown : days)
        EXPECT_EQ(shown.column->events().size(), 1);

    ASSERT_TRUE(waitFor([&] { return !canvas->isDrawingAhead(); }));
    EXPECT_EQ(days.size(), 21);
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        ASSERT_EQ(it->column->events().size(), 1) << it.key();
        EXPECT_EQ(it->column->events().constFirst().start.date(), canvas->date(it.key()).date());
    }
    canvas->setEventsProvider({});
}

TEST_F(TimeGridPaging, FarAnchorDissolvesIntoTheRecentredStrip)
{
    auto canvas = makeCanvas(TimeGridSpan::days(3));
    const QDateTime target = newYork(QDate(2027, 1, 15), QTime(0, 0));
    canvas->setAnchor(target);
    EXPECT_TRUE(canvas->isDissolving());
    EXPECT_EQ(canvas->scrollPhase(), TimeGridCanvas::ScrollPhase::Idle);
    EXPECT_EQ(canvas->date(canvas->nearestIndex()), target);
    EXPECT_EQ(canvas->nearestIndex(), canvas->dayTotal() / 2 + 5); // a Friday, mid-strip
    EXPECT_TRUE(waitFor([&] { return !canvas->isDissolving(); }));
    // The day asked for starts the page: nothing to report back.
    EXPECT_TRUE(m_reports.isEmpty());
}

// The late report of a page start gives way to a page the user reached meanwhile.
TEST_F(TimeGridPaging, LateReportYieldsToTheUsersOwnScroll)
{
    auto canvas = makeCanvas(TimeGridSpan::workWeek());
    // Far, a Saturday: re-centred at once on the next work week, reported a turn later.
    canvas->setAnchor(newYork(QDate(2026, 9, 19), QTime(0, 0)));
    const double w = canvas->metrics().columnWidth;
    swipe(*canvas, int(w / 2), 10, 8); // past half a page before the late report
    ASSERT_FALSE(m_reports.isEmpty());
    EXPECT_EQ(m_reports, QList<QDateTime>{newYork(QDate(2026, 9, 28), QTime(0, 0))});
}

// After a change of the system's zone the same calendar day stays on screen and the owner
// learns the anchor again.
TEST_F(TimeGridPaging, ReloadAfterAZoneChangeKeepsTheDay)
{
    auto canvas = makeCanvas(TimeGridSpan::days(3), day(3, 20));
    testing_support::ScopedTimeZone tokyo("Asia/Tokyo");
    canvas->reloadData();
    const QDateTime shown = canvas->date(canvas->nearestIndex());
    EXPECT_EQ(shown.offsetFromUtc(), 9 * 3600);
    EXPECT_EQ(canvas->calendar().date(shown), QDate(2026, 3, 20));
    ASSERT_FALSE(m_reports.isEmpty());
    EXPECT_EQ(m_reports.last(), shown);
    for (auto it = canvas->strip().days().cbegin(); it != canvas->strip().days().cend(); ++it)
        EXPECT_EQ(it->column->day(), canvas->date(it.key()));
}

// Ctrl+wheel zooms the hours about the minute under the pointer, within the clamp, and the
// owner learns the height the zoom ended on.
TEST_F(TimeGridPaging, ControlWheelZoomsAboutThePointer)
{
    auto canvas = makeCanvas(TimeGridSpan::week());
    QList<double> stored;
    QObject::connect(canvas.get(), &TimeGridCanvas::hourHeightChosen,
                     [&stored](double height) { stored.append(height); });
    const auto minuteAt = [&canvas](double bodyY) {
        return canvas->metrics().minute(canvas->verticalOffset() + bodyY);
    };
    QWidget *body = canvas->findChild<QWidget *>(QStringLiteral("timeGridBody"));
    ASSERT_NE(body, nullptr);
    const QPointF pointer(400, body->y() + 200);
    const double before = canvas->metrics().hourHeight;
    const double minute = minuteAt(200);
    const auto wheel = [&](int notches) {
        QWheelEvent event(pointer, pointer, QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas.get(), &event);
    };
    wheel(2);
    EXPECT_TRUE(canvas->isZooming());
    EXPECT_NEAR(canvas->metrics().hourHeight, before * 1.21, 0.5);
    EXPECT_NEAR(minuteAt(200), minute, 1);
    EXPECT_TRUE(stored.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !canvas->isZooming(); }));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first(), canvas->metrics().hourHeight);

    // Far out, the whole day fits the body and no further.
    for (int i = 0; i < 40; ++i)
        wheel(-1);
    const double smallest = canvas->metrics().hourHeight;
    EXPECT_LT(smallest, before);
    wheel(-1);
    EXPECT_EQ(canvas->metrics().hourHeight, smallest);
    EXPECT_EQ(canvas->horizontalOffset(),
              canvas->nearestIndex() * canvas->metrics().columnWidth - canvas->gutterWidth());
}

// With the hours fitted to the screen there is nothing to zoom.
TEST_F(TimeGridPaging, FittedHoursDoNotZoom)
{
    auto canvas = std::make_unique<TimeGridCanvas>(TimeGridSpan::days(1), kNow, std::nullopt,
                                                   TimeGridHourRange{8, 20}, fixedClock(kNow));
    canvas->resize(800, 600);
    canvas->show();
    QCoreApplication::processEvents();
    const double before = canvas->metrics().hourHeight;
    QWheelEvent event(QPointF(400, 300), QPointF(400, 300), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas.get(), &event);
    EXPECT_FALSE(canvas->isZooming());
    EXPECT_EQ(canvas->metrics().hourHeight, before);
    // The stored height waits until fitting is switched off.
    canvas->setHourHeight(90);
    EXPECT_EQ(canvas->metrics().hourHeight, before);
    canvas->setFitHours(std::nullopt);
    EXPECT_EQ(canvas->metrics().startHour, 0);
    EXPECT_EQ(canvas->metrics().hourHeight, 90);
}

} // namespace
