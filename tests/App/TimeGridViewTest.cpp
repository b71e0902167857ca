#include "Contrast.h"
#include "ScreenshotPalette.h"
#include "TimeGridCanvas.h"
#include "TimeGridChipView.h"
#include "TimeGridColumnView.h"
#include "TimeGridDebug.h"
#include "TimeGridEventView.h"
#include "TimeGridGutterView.h"
#include "TimeGridHeaderView.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoDatabase.h"
#include "Formatting.h"
#include "TimeGridColors.h"
#include "TimeGridText.h"

#include "StoreTesting.h"
#include "TempDatabase.h"
#include "TimeGridTesting.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using time_grid_testing::event;
using time_grid_testing::newYork;

namespace {

// "Now" in these tests: Tuesday 10 March 2026, 10:05 in New York (weeks start on Sunday).
const QDateTime kNow = newYork(QDate(2026, 3, 10), QTime(10, 5));

QDateTime day(int month, int dayOfMonth, int hour = 0, int minute = 0)
{
    return newYork(QDate(2026, month, dayOfMonth), QTime(hour, minute));
}

QPalette palette(bool dark)
{
    QPalette result;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xfa, 0xfa, 0xfa);
    const QColor text = dark ? QColor(0xf2, 0xf2, 0xf7) : QColor(0x1c, 0x1c, 0x1e);
    result.setColor(QPalette::Window, window);
    result.setColor(QPalette::WindowText, text);
    result.setColor(QPalette::Base, dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(Qt::white));
    result.setColor(QPalette::Text, text);
    result.setColor(QPalette::Button, window);
    result.setColor(QPalette::ButtonText, text);
    return result;
}

// A few events on every day: a morning meeting, and on Tuesdays five all-day events.
QList<CalEvent> sampleDay(const QDateTime &start)
{
    QList<CalEvent> events;
    const QDate date = start.date();
    events.append(
        event(QStringLiteral("Standup"), newYork(date, QTime(9, 0)), newYork(date, QTime(9, 30))));
    events.last().location = QStringLiteral("Room 4");
    if (date.dayOfWeek() == Qt::Tuesday) {
        for (int i = 0; i < 5; ++i) {
            events.append(event(QStringLiteral("Holiday %1").arg(i), newYork(date, QTime(0, 0)),
                                newYork(date.addDays(1), QTime(0, 0)), true));
        }
    }
    return events;
}

// Puts the application's palette back as it was when made.
struct RestoreAppPalette {
    QPalette palette = QApplication::palette();
    ~RestoreAppPalette() { QApplication::setPalette(palette); }
};

// The highest contrast a pixel of `area` in `image` has with `background`: that of the core
// of the text drawn there.
double drawnContrast(const QImage &image, const QRect &area, const QColor &background)
{
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best =
                std::max(best, testing_support::contrastRatio(image.pixelColor(x, y), background));
    }
    return best;
}

class TimeGridViewTest : public ::testing::Test {
protected:
    std::unique_ptr<TimeGridCanvas> makeCanvas(const TimeGridSpan &span, const QSize &size,
                                               const QDateTime &anchor = kNow)
    {
        auto canvas = std::make_unique<TimeGridCanvas>(span, anchor, std::nullopt, std::nullopt,
                                                       fixedClock(kNow));
        canvas->setEventsProvider([this](const QDateTime &start) {
            ++m_provided;
            return sampleDay(start);
        });
        canvas->resize(size);
        canvas->show();
        QCoreApplication::processEvents();
        return canvas;
    }

    int m_provided = 0;
};

TEST_F(TimeGridViewTest, BuildsTheStripOnlyOnceLargeEnough)
{
    auto canvas = makeCanvas(TimeGridSpan::week(), QSize(50, 400));
    EXPECT_FALSE(canvas->isLaidOut());
    EXPECT_TRUE(canvas->strip().days().isEmpty());

    canvas->resize(400, 400);
    QCoreApplication::processEvents();
    ASSERT_TRUE(canvas->isLaidOut());
    // The week of the anchor (Sunday 8 March) starts the page, in the middle of the strip.
    const int first = *canvas->reportedIndex();
    EXPECT_EQ(canvas->date(first), day(3, 8));
    EXPECT_EQ(first, canvas->dayTotal() / 2);
    EXPECT_EQ(canvas->visibleRange(), std::make_pair(first, first + 6));
    // The visible columns and one page on each side are live.
    EXPECT_EQ(canvas->strip().days().size(), 21);
    EXPECT_EQ(canvas->strip().days().firstKey(), first - 7);
    // Today's column and the now line.
    EXPECT_EQ(canvas->todayIndex(), first + 2);
    EXPECT_TRUE(canvas->isNowLineShown());
    EXPECT_EQ(canvas->nowLineGeometry().x(), canvas->strip().column(first + 2)->x());
}

TEST_F(TimeGridViewTest, ScrollingReusesPooledColumns)
{
    auto canvas = makeCanvas(TimeGridSpan::week(), QSize(800, 600));
    const double page = 7 * canvas->metrics().columnWidth;
    const double home = canvas->horizontalOffset();
    // Warm the pools: a page and a bit ahead, where eight columns meet the screen, and back.
    canvas->setHorizontalOffset(home + page + 25);
    canvas->setHorizontalOffset(home);
    const int made = canvas->strip().made();
    EXPECT_EQ(made, 22);

    // A column kept while scrolling is moved, not configured again.
    TimeGridColumnView *kept = canvas->strip().column(*canvas->reportedIndex() + 3);
    ASSERT_NE(kept, nullptr);
    const int layouts = kept->layoutCount();
    const int x = kept->x();
    canvas->setHorizontalOffset(home + 25);
    EXPECT_EQ(canvas->strip().column(*canvas->reportedIndex() + 3), kept);
    EXPECT_EQ(kept->layoutCount(), layouts);
    EXPECT_EQ(kept->x(), x - 25);

    for (int step = 1; step <= 6; ++step)
        canvas->setHorizontalOffset(home + step * page);
    for (int step = 6; step >= -6; --step)
        canvas->setHorizontalOffset(home + step * page);
    EXPECT_EQ(canvas->strip().made(), made);
    EXPECT_EQ(canvas->strip().days().size() + canvas->strip().poolSize(), made);
    // Every live day's column and header show the day of its index.
    for (auto it = canvas->strip().days().cbegin(); it != canvas->strip().days().cend(); ++it) {
        EXPECT_EQ(it->column->day(), canvas->date(it.key()));
        EXPECT_EQ(it->header->day, canvas->date(it.key()));
        EXPECT_TRUE(it->column->isVisible());
        EXPECT_TRUE(it->header->isVisible());
    }
    // The parked columns are hidden, so screen readers do not take them as showing.
    QList<TimeGridColumnView *> live;
    for (const TimeGridDay &day : canvas->strip().days())
        live.append(day.column);
    int parked = 0;
    for (TimeGridColumnView *column : canvas->findChildren<TimeGridColumnView *>()) {
        if (live.contains(column))
            continue;
        ++parked;
        QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(column);
        ASSERT_TRUE(reading);
        EXPECT_TRUE(reading->state().invisible);
    }
    EXPECT_EQ(parked, canvas->strip().poolSize());
}

TEST_F(TimeGridViewTest, RecenteringKeepsTheDaysAndTimeOnScreen)
{
    auto canvas = makeCanvas(TimeGridSpan::days(3), QSize(600, 600), day(3, 20));
    const double page = canvas->metrics().columnWidth;
    canvas->setHorizontalOffset(canvas->horizontalOffset() + 4 * page);
    canvas->setVerticalOffset(300);
    const QDateTime shown = canvas->date(canvas->nearestIndex());
    EXPECT_EQ(shown, day(3, 24));
    const TimeGridMetrics before = canvas->metrics();
    const double minute = before.minute(canvas->verticalOffset());

    canvas->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_NE(canvas->metrics().columnWidth, before.columnWidth);
    const int first = canvas->visibleRange().first;
    EXPECT_EQ(canvas->date(first), shown);
    EXPECT_EQ(canvas->strip().column(first)->day(), shown);
    EXPECT_NEAR(canvas->metrics().minute(canvas->verticalOffset()), minute, 1);
}

TEST_F(TimeGridViewTest, NamesWidgetsForScreenReadersAndAutomation)
{
    TimeGridDebug::overrideMarkers(true);
    auto canvas = makeCanvas(TimeGridSpan::week(), QSize(900, 700));
    TimeGridDebug::overrideMarkers(false);
    EXPECT_EQ(canvas->objectName(), QStringLiteral("timeGrid"));
    ASSERT_NE(canvas->findChild<QWidget *>(QStringLiteral("timeGridBody")), nullptr);

    auto *number = canvas->findChild<TimeGridDayNumber *>(QStringLiteral("header-2026-03-10"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->accessibleName(), QStringLiteral("Tuesday, March 10, today"));
    auto *monday = canvas->findChild<TimeGridDayNumber *>(QStringLiteral("header-2026-03-09"));
    ASSERT_NE(monday, nullptr);
    EXPECT_EQ(monday->accessibleName(), QStringLiteral("Monday, March 9"));
    EXPECT_NE(canvas->findChild<QWidget *>(QStringLiteral("column-2026-03-10")), nullptr);
    EXPECT_NE(canvas->findChild<QWidget *>(QStringLiteral("headerTile-2026-03-10")), nullptr);

    const TimeGridColumnView *column = canvas->strip().column(canvas->todayIndex());
    ASSERT_NE(column, nullptr);
    // The column holding the day's tiles reads as its day, so that they are read with it.
    EXPECT_EQ(column->accessibleName(), QStringLiteral("Tuesday, March 10"));
    auto *tile = column->findChild<TimeGridEventView *>(QStringLiteral("event"));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->event());
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("Standup, ")
                                          + TimeGridText::timeRange(*tile->event())
                                          + QStringLiteral(", Room 4"));

    // Pressing a tile reports its event.
    std::optional<CalEvent> selected;
    QObject::connect(&*canvas, &TimeGridCanvas::activated,
                     [&selected](const CalEvent &event) { selected = event; });
    tile->click();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->title, QStringLiteral("Standup"));
    EXPECT_EQ(column->event(QPointF(tile->geometry().center())), selected);
}

// Screen readers review what is on screen: the live days a page either side of it, with their
// tiles, chips and numbers, read as off screen until the strip brings them into view.
TEST_F(TimeGridViewTest, OnlyTheDaysOnScreenReadAsShowing)
{
    auto canvas = makeCanvas(TimeGridSpan::week(), QSize(900, 700));
    canvas->setVerticalOffset(canvas->metrics().y(8 * 60)); // the 9:00 standups in view
    const int first = canvas->visibleRange().first;
    ASSERT_EQ(canvas->visibleRange().second, first + 6);

    // Every element of day `index` a screen reader reaches, each with its state.
    const auto readings = [&canvas](int index) {
        const TimeGridDay day = canvas->strip().days().value(index);
        QList<QWidget *> widgets{day.column, day.header, day.header->number()};
        widgets.append(day.column->findChild<TimeGridEventView *>(QStringLiteral("event")));
        for (TimeGridChipView *chip : day.header->chips()) {
            if (!chip->isHidden())
                widgets.append(chip);
        }
        QList<QAccessibleInterface *> result;
        for (QWidget *widget : widgets)
            result.append(widget ? QAccessible::queryAccessibleInterface(widget) : nullptr);
        return result;
    };
    const auto expectShowing = [&](int index, bool showing) {
        SCOPED_TRACE(qPrintable(canvas->date(index).toString(Qt::ISODate)));
        ASSERT_TRUE(canvas->strip().contains(index));
        for (QAccessibleInterface *reading : readings(index)) {
            ASSERT_NE(reading, nullptr);
            EXPECT_FALSE(reading->state().invisible)
                << qPrintable(reading->text(QAccessible::Name));
            EXPECT_EQ(reading->state().offscreen, !showing)
                << qPrintable(reading->text(QAccessible::Name));
        }
    };
    // The week shown, the week before (its last day under the hour gutter) and the week after;
    // the Tuesdays carry chips.
    for (int index = first - 7; index <= first + 13; ++index)
        expectShowing(index, index >= first && index <= first + 6);

    // On screen, a day is in the tree under the body, and a tile still reads as a button that
    // opens its event.
    QAccessibleInterface *column = readings(first + 2).first();
    ASSERT_NE(column->parent(), nullptr);
    EXPECT_EQ(column->parent()->object()->objectName(), QStringLiteral("timeGridBody"));
    EXPECT_GE(column->parent()->indexOfChild(column), 0);
    QAccessibleInterface *tile = readings(first + 2).at(3);
    EXPECT_EQ(tile->role(), QAccessible::Button);
    std::optional<CalEvent> opened;
    QObject::connect(&*canvas, &TimeGridCanvas::activated,
                     [&opened](const CalEvent &event) { opened = event; });
    tile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->title, QStringLiteral("Standup"));

    // A tile scrolled out of the body reads as off screen in a day that shows.
    canvas->setVerticalOffset(canvas->metrics().y(12 * 60));
    EXPECT_TRUE(tile->state().offscreen);
    EXPECT_FALSE(column->state().offscreen);
    canvas->setVerticalOffset(canvas->metrics().y(8 * 60));

    // A page on, the weeks swap.
    canvas->setHorizontalOffset(canvas->horizontalOffset() + 7 * canvas->metrics().columnWidth);
    ASSERT_EQ(canvas->visibleRange().first, first + 7);
    for (int index = first; index <= first + 20; ++index)
        expectShowing(index, index >= first + 7 && index <= first + 13);
}

// The day numbers and weekdays stay readable when the whole application changes its colour
// scheme while the grid shows (the weekend's faded weekday and today's red excepted).
TEST_F(TimeGridViewTest, HeaderTextStaysReadableWhenTheSchemeChanges)
{
    const RestoreAppPalette restore;
    auto canvas = makeCanvas(TimeGridSpan::week(), QSize(900, 700));
    const int sunday = canvas->visibleRange().first;
    ASSERT_EQ(canvas->date(sunday), day(3, 8));
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette palette = testing_support::screenshotPalette(dark);
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        const QImage image = canvas->grab().toImage();
        const QColor background = palette.color(QPalette::Window);
        for (const int index : {sunday + 1, sunday + 6}) { // a Monday and a Saturday
            const TimeGridHeaderView *header = canvas->strip().header(index);
            ASSERT_NE(header, nullptr);
            const QRect number = header->number()->geometry().translated(header->pos());
            EXPECT_GE(drawnContrast(image, number, background), 4.5) << index - sunday;
        }
        const TimeGridHeaderView *monday = canvas->strip().header(sunday + 1);
        EXPECT_GE(drawnContrast(image, monday->weekdayRect().translated(monday->pos()), background),
                  4.5);
    }
}

// A change of the system's zone reaches the canvas only when it reloads; until then its
// headers read their days in the canvas's calendar, the same as its columns.
TEST_F(TimeGridViewTest, HeadersAndColumnsAgreeAfterAZoneChange)
{
    TimeGridDebug::overrideMarkers(true);
    auto canvas = makeCanvas(TimeGridSpan::week(), QSize(900, 700));
    TimeGridDebug::overrideMarkers(false);
    testing_support::ScopedTimeZone tokyo("Asia/Tokyo");
    const double page = 7 * canvas->metrics().columnWidth;
    canvas->setHorizontalOffset(canvas->horizontalOffset() + 2 * page);
    const int first = canvas->visibleRange().first;
    const QList<int> indexes = {first, first + 3, first + 6};
    for (const int index : indexes) {
        const TimeGridHeaderView *header = canvas->strip().header(index);
        const TimeGridColumnView *column = canvas->strip().column(index);
        ASSERT_TRUE(header && column);
        const QString key = header->number()->objectName().mid(int(qstrlen("header-")));
        EXPECT_EQ(key, Fmt::dayKey(
                           QDateTime(canvas->calendar().date(canvas->date(index)), QTime(12, 0))));
        EXPECT_NE(column->findChild<QWidget *>(QStringLiteral("column-") + key), nullptr)
            << qPrintable(key);
    }
}

struct ChipCase {
    const char *name;
    int rows;
    int eventChips;
    int overflow; // 0: no overflow chip
};

class TimeGridChipRows : public ::testing::TestWithParam<ChipCase> {};

TEST_P(TimeGridChipRows, EndsInAnOverflowChipWhenTheEventsDoNotFit)
{
    const ChipCase &row = GetParam();
    TimeGridHeaderView header(DayCalendar::current());
    header.day = day(3, 10);
    header.allDay = sampleDay(day(3, 10)).mid(1);
    ASSERT_EQ(header.allDay.size(), 5);
    header.metrics.allDayRows = row.rows;
    header.resize(100, 200);
    header.rebuild();

    QList<TimeGridChipView *> shown;
    for (TimeGridChipView *chip : header.chips()) {
        if (!chip->isHidden())
            shown.append(chip);
    }
    ASSERT_EQ(shown.size(), row.eventChips + (row.overflow > 0 ? 1 : 0));
    for (int i = 0; i < row.eventChips; ++i) {
        EXPECT_EQ(shown[i]->objectName(), QStringLiteral("allDayEvent"));
        EXPECT_EQ(shown[i]->accessibleName(), QStringLiteral("Holiday %1, all day").arg(i));
    }
    if (row.overflow > 0) {
        const TimeGridChipView *more = shown.last();
        EXPECT_EQ(more->objectName(), QStringLiteral("allDayMore"));
        EXPECT_EQ(more->shownText(), QStringLiteral("+%1").arg(row.overflow));
        EXPECT_EQ(more->accessibleName(),
                  QStringLiteral("%1 more all-day events").arg(row.overflow));
        const auto hit = header.hit(QPointF(more->geometry().center()));
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->kind, TimeGridHeaderView::Hit::Kind::More);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TimeGridChipRows,
    ::testing::Values(ChipCase{"threeRowsForFive", 3, 2, 3}, ChipCase{"noRows", 0, 0, 0},
                      ChipCase{"fiveRows", 5, 5, 0}, ChipCase{"moreRowsThanEvents", 7, 5, 0}),
    [](const ::testing::TestParamInfo<ChipCase> &row) { return std::string(row.param.name); });

TEST_F(TimeGridViewTest, HeaderHitsChipsAndTheDateRow)
{
    TimeGridHeaderView header(DayCalendar::current());
    header.day = day(3, 10);
    header.allDay = sampleDay(day(3, 10)).mid(1);
    header.metrics.allDayRows = 3;
    header.resize(100, 200);
    header.rebuild();
    const TimeGridMetrics &m = header.metrics;

    EXPECT_EQ(header.hit(QPointF(50, 5))->kind, TimeGridHeaderView::Hit::Kind::Day);
    // The gap between two chip rows belongs to the chips on either side.
    const qreal gap = m.dateRowHeight + m.chipHeight + m.chipGap / 2;
    const auto inGap = header.hit(QPointF(50, gap));
    ASSERT_TRUE(inGap);
    EXPECT_EQ(inGap->kind, TimeGridHeaderView::Hit::Kind::Event);
    // Left of the chips, below the date row: nothing.
    EXPECT_FALSE(header.hit(QPointF(0.5, m.dateRowHeight + 5)));
}

struct WeekdayCase {
    const char *name;
    double columnWidth;
    int dayOfMonth;
    bool monthOnFirstDay;
    const char *text;
};

class TimeGridWeekdayText : public ::testing::TestWithParam<WeekdayCase> {};

TEST_P(TimeGridWeekdayText, FollowsTheColumnWidth)
{
    const WeekdayCase &row = GetParam();
    TimeGridHeaderView header(DayCalendar::current());
    header.day = day(3, row.dayOfMonth);
    header.metrics.columnWidth = row.columnWidth;
    header.metrics.monthOnFirstDay = row.monthOnFirstDay;
    header.resize(int(row.columnWidth), 40);
    header.rebuild();
    EXPECT_EQ(header.weekdayText(), QString::fromUtf8(row.text));
}

INSTANTIATE_TEST_SUITE_P(Widths, TimeGridWeekdayText,
                         ::testing::Values(WeekdayCase{"wideFirstOfMonth", 100, 1, true, "Sun Mar"},
                                           WeekdayCase{"wideWithoutMonth", 100, 1, false, "Sun"},
                                           WeekdayCase{"veryWide", 240, 2, true, "Monday"},
                                           WeekdayCase{"narrowFirstOfMonth", 60, 1, false, "Mar"},
                                           WeekdayCase{"narrow", 60, 2, true, "Mon"},
                                           WeekdayCase{"tiny", 30, 2, true, "M"}),
                         [](const ::testing::TestParamInfo<WeekdayCase> &row) {
                             return std::string(row.param.name);
                         });

TEST_F(TimeGridViewTest, GutterHidesTheHourUnderTheCurrentTime)
{
    TimeGridGutterView gutter;
    gutter.resize(44, 1300);
    TimeGridMetrics metrics;
    gutter.configure(metrics, 10 * 60 + 5);
    EXPECT_TRUE(gutter.isLabelHidden(10));
    EXPECT_FALSE(gutter.isLabelHidden(11));
    EXPECT_EQ(gutter.nowText(), QStringLiteral("10:05"));
    EXPECT_EQ(gutter.hourTexts().first(), QStringLiteral("12a"));
    EXPECT_EQ(gutter.hourTexts().last(), QStringLiteral("12a"));
    gutter.configure(metrics, std::nullopt);
    EXPECT_FALSE(gutter.isLabelHidden(10));
    EXPECT_TRUE(gutter.nowText().isEmpty());
    EXPECT_GE(TimeGridGutterView::preferredWidth(), 20);
}

TEST_F(TimeGridViewTest, ColumnLaysOutOnlyWhenItsInputsChange)
{
    TimeGridColumnView column(DayCalendar::current());
    TimeGridMetrics metrics;
    column.resize(100, int(metrics.contentHeight()));
    const QList<CalEvent> events = sampleDay(day(3, 9));
    column.configure(day(3, 9), events, metrics);
    EXPECT_EQ(column.layoutCount(), 1);
    column.configure(day(3, 9), events, metrics);
    metrics.dateRowHeight = 40;
    metrics.allDayRows = 2;
    column.configure(day(3, 9), events, metrics);
    EXPECT_EQ(column.layoutCount(), 1);
    metrics.hourHeight = 60;
    column.configure(day(3, 9), events, metrics);
    EXPECT_EQ(column.layoutCount(), 2);
    column.configure(day(3, 10), sampleDay(day(3, 10)), metrics);
    EXPECT_EQ(column.layoutCount(), 3);
    // The all-day events got no tile.
    int shown = 0;
    for (const TimeGridEventView *tile : column.tiles())
        shown += tile->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, 1);
}

// A tile formats its times when it is laid out, not each time its picture is drawn. A new
// system zone handed down by the canvas, or a new locale, lays the column out again, and the
// times follow.
TEST_F(TimeGridViewTest, TileTimesFollowTheZoneAndTheLocale)
{
    testing_support::ScopedTimeZone zone("America/New_York");
    testing_support::ScopedLocale english("en_US");
    TimeGridColumnView column(DayCalendar::current());
    TimeGridMetrics metrics;
    column.resize(100, int(metrics.contentHeight()));
    const QList<CalEvent> events = sampleDay(day(3, 9)); // a standup at 9:00 in New York
    column.setTimeZoneId("America/New_York");
    column.configure(day(3, 9), events, metrics);
    ASSERT_FALSE(column.tiles().isEmpty());
    const TimeGridEventView *tile = column.tiles().first();
    EXPECT_TRUE(tile->accessibleName().contains(QStringLiteral("9:00")))
        << qPrintable(tile->accessibleName());
    {
        testing_support::ScopedTimeZone tokyo("Asia/Tokyo");
        column.configure(day(3, 9), events, metrics); // not yet handed down: nothing to do
        EXPECT_EQ(column.layoutCount(), 1);
        column.setTimeZoneId("Asia/Tokyo");
        column.configure(day(3, 9), events, metrics);
        EXPECT_EQ(column.layoutCount(), 2);
        EXPECT_EQ(tile->textZone(), "Asia/Tokyo");
        // 9:00 in New York, summer time, is 22:00 in Tokyo.
        EXPECT_TRUE(tile->accessibleName().contains(QStringLiteral("10:00")))
            << qPrintable(tile->accessibleName());
    }
    column.setTimeZoneId("America/New_York");
    column.configure(day(3, 9), events, metrics);
    EXPECT_EQ(column.layoutCount(), 3);
    testing_support::ScopedLocale japanese("ja_JP");
    column.configure(day(3, 9), events, metrics);
    EXPECT_EQ(column.layoutCount(), 4);
    EXPECT_EQ(tile->textLocale(), QStringLiteral("ja_JP"));
    EXPECT_FALSE(tile->accessibleName().contains(QStringLiteral("AM")))
        << qPrintable(tile->accessibleName());
}

QImage render(const TimeGridEventView &tile)
{
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    tile.render(painter);
    return image;
}

TEST_F(TimeGridViewTest, DeclinedTileIsDrawnAtReducedOpacity)
{
    CalEvent accepted = event(QStringLiteral("Review"), day(3, 10, 9), day(3, 10, 11));
    accepted.calendars.first().rgb = RGB{0.2, 0.6, 0.3};
    CalEvent declined = accepted;
    declined.isDeclined = true;

    TimeGridEventView plain;
    TimeGridEventView dimmed;
    for (TimeGridEventView *tile : {&plain, &dimmed}) {
        tile->setPalette(palette(false));
        tile->resize(100, 100);
    }
    plain.configure({accepted, 540, 660, false, false}, false, false, {});
    dimmed.configure({declined, 540, 660, false, false}, false, false, {});
    EXPECT_TRUE(dimmed.accessibleName().endsWith(QStringLiteral(", declined")));

    // A point of plain fill, below the text and right of the stripe.
    const QPoint probe(80, 90);
    const QColor background = Appearance::of(plain).colors.background;
    const QColor fill = TimeGridColors::fill(accepted.calendars.first().rgb, false);
    EXPECT_EQ(render(plain).pixelColor(probe).rgb(), fill.rgb());
    const QColor seen = render(dimmed).pixelColor(probe);
    const double opacity = TimeGridColors::kDeclinedOpacity;
    EXPECT_EQ(seen.alpha(), 255); // opaque: tiles beneath do not show through
    EXPECT_NEAR(seen.red(), background.red() + opacity * (fill.red() - background.red()), 2);
    EXPECT_NEAR(seen.green(), background.green() + opacity * (fill.green() - background.green()),
                2);
    EXPECT_NEAR(seen.blue(), background.blue() + opacity * (fill.blue() - background.blue()), 2);
}

TEST_F(TimeGridViewTest, ContinuedTileHasSquareCornersOnThatSide)
{
    const CalEvent night = event(QStringLiteral("Night"), day(3, 9, 22), day(3, 10, 2));
    TimeGridEventView tile;
    tile.setPalette(palette(false));
    tile.resize(60, 60);
    tile.configure({night, 0, 120, true, false}, false, false, {});
    const QImage image = render(tile);
    // The stripe fills the top-left corner pixel only when the corner is square.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);
    EXPECT_LT(image.pixelColor(0, 59).alpha(), 255);
    EXPECT_LT(image.pixelColor(59, 59).alpha(), 255);
}

// Tiles are drawn as rectangles whose corners are rounded afterwards: cut out of a plain tile,
// and filled with the ring's colour inside a nested one. A tentative tile's border follows
// its edge all the way round, the straight sides as well as the corners.
TEST_F(TimeGridViewTest, TileCornersAreRoundedOverTheRing)
{
    CalEvent review = event(QStringLiteral("Review"), day(3, 10, 9), day(3, 10, 11));
    review.calendars.first().rgb = RGB{0.2, 0.6, 0.3};
    CalEvent maybe = review;
    maybe.isTentative = true;
    const auto draw = [](const CalEvent &shown, bool nested) {
        TimeGridEventView tile;
        tile.setPalette(palette(false));
        tile.resize(60, 130); // taller than the rows the raster engine fills in one go
        tile.configure({shown, 540, 660, false, false}, false, nested, {});
        return render(tile);
    };
    TimeGridEventView probe;
    probe.setPalette(palette(false));
    const QColor background = Appearance::of(probe).colors.background;
    const QColor stripe = TimeGridColors::calendar(review.calendars.first().rgb);
    const QColor fill = TimeGridColors::fill(review.calendars.first().rgb, false);

    const QImage plain = draw(review, false);
    for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 129), QPoint(59, 129)})
        EXPECT_EQ(plain.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(plain.pixelColor(0, 60).rgb(), stripe.rgb());
    EXPECT_EQ(plain.pixelColor(40, 120).rgb(), fill.rgb());

    const QImage nested = draw(review, true);
    EXPECT_EQ(nested.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(nested.pixelColor(0, 60).rgb(), background.rgb()); // the ring
    EXPECT_EQ(nested.pixelColor(1, 60).rgb(), stripe.rgb());
    EXPECT_EQ(nested.pixelColor(59, 60).rgb(), background.rgb());
    EXPECT_EQ(nested.pixelColor(40, 120).rgb(), fill.rgb());

    const QImage tentative = draw(maybe, false);
    const QColor border = TimeGridColors::tentativeBorder(maybe.calendars.first().rgb);
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 50 && std::abs(a.green() - b.green()) <= 50
               && std::abs(a.blue() - b.blue()) <= 50;
    };
    for (const QPoint edge : {QPoint(30, 0), QPoint(59, 20), QPoint(59, 110), QPoint(30, 129)}) {
        EXPECT_TRUE(near(tentative.pixelColor(edge), border))
            << edge.x() << "," << edge.y() << " " << qPrintable(tentative.pixelColor(edge).name());
    }
    EXPECT_EQ(tentative.pixelColor(59, 0).alpha(), 0);
}

// Lines are drawn at their baseline, which drops a line break: a title or place written over
// several lines shows on one, its breaks as spaces.
TEST_F(TimeGridViewTest, LineBreaksInATileShowAsSpaces)
{
    const auto draw = [](const QString &title, const QString &place) {
        CalEvent dinner = event(title, day(3, 10, 19), day(3, 10, 22));
        dinner.location = place;
        TimeGridEventView tile;
        tile.setPalette(palette(false));
        tile.resize(220, 80);
        tile.configure({dinner, 1140, 1320, false, false}, false, false, {});
        return render(tile);
    };
    EXPECT_EQ(
        draw(QStringLiteral("Anniversary\ndinner"), QStringLiteral("Le Bernardin\n155 W 51st St")),
        draw(QStringLiteral("Anniversary dinner"), QStringLiteral("Le Bernardin 155 W 51st St")));
}

// The week and the three-day view on the demo database, light and dark. Set
// QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(TimeGridViewTest, PaintsTheDemoDatabase)
{
    QTemporaryDir demoDir;
    const QString root = demoDir.filePath(QStringLiteral("demo"));
    const QDateTime now = QDateTime(QDate(2026, 3, 11), QTime(14, 20));
    const demo::Result written = demo::generate(root, {1, demo::defaultAnchor(now.date())});
    ASSERT_TRUE(written.ok) << qPrintable(written.error);
    QTemporaryDir settingsDir;
    UserDefaults defaults(settingsDir.filePath(QStringLiteral("defaults.ini")));
    CalendarStore store(store_testing::fixedDependencies(root, now, defaults));
    ASSERT_TRUE(store_testing::loaded(store));

    struct Shot {
        TimeGridSpan span;
        bool dark;
        const char *name;
    };
    const Shot shots[] = {{TimeGridSpan::week(), false, "timegrid-week-light.png"},
                          {TimeGridSpan::week(), true, "timegrid-week-dark.png"},
                          {TimeGridSpan::days(3), false, "timegrid-3day-light.png"},
                          {TimeGridSpan::days(3), true, "timegrid-3day-dark.png"}};
    const RestoreAppPalette restore;
    for (const Shot &shot : shots) {
        // The whole application in the scheme, as the desktop sets it.
        QApplication::setPalette(testing_support::screenshotPalette(shot.dark));
        TimeGridCanvas canvas(shot.span, now, std::nullopt, std::nullopt, fixedClock(now));
        canvas.setEventsProvider([&store](const QDateTime &start) { return store.events(start); });
        canvas.resize(1000, 760);
        canvas.show();
        QCoreApplication::processEvents();
        int tiles = 0;
        for (const TimeGridDay &day : canvas.strip().days())
            tiles += int(day.column->findChildren<TimeGridEventView *>().size());
        EXPECT_GT(tiles, 10);
        const QImage image = canvas.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2),
                  testing_support::screenshotPalette(shot.dark).color(QPalette::Window));
        EXPECT_TRUE(testing_support::saveScreenshot(image, QString::fromLatin1(shot.name)));
    }
}

} // namespace
