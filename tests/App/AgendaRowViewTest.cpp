/*
 * Checks agenda rows from their values to their pixels: the scaled font size, the palette, the
 * texts and link, the height, the wrapped note, the calendar bar and the drawn image. Small
 * builders make events and rows, and a row with a style goes either to static functions that need
 * no widget, for heights and time texts, or into an AgendaRowView. For pixels a widget is drawn
 * into an image of fixed size, with palette and size set first, and its red pixels are counted.
 */
#include "AgendaRowView.h"
#include "WidgetPalette.h"

#include "Appearance/Appearance.h"
#include "Pixels.h"
#include "ScreenshotPalette.h"
#include "WidgetTestClock.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using testing_support::at;
using testing_support::redPixels;
using testing_support::zone;

CalendarRef calendar(const char *id, RGB rgb)
{
    return {QString::fromLatin1(id), QString::fromLatin1(id), rgb};
}

const CalendarRef kWork = calendar("work", {0.2, 0.4, 0.9});
const CalendarRef kHome = calendar("home", {0.2, 0.7, 0.3});
const CalendarRef kClub = calendar("club", {0.9, 0.6, 0.1});
const CalendarRef kSchool = calendar("school", {0.6, 0.3, 0.8});

// The all-day flag is not set here; what makes a row all-day in these tests is the
// AgendaRow::AllDay kind around the event.
CalEvent event(const char *title, const QDateTime &start, const QDateTime &end,
               QList<CalendarRef> calendars = {kWork})
{
    CalEvent result;
    result.id = QString::fromLatin1(title);
    result.title = QString::fromLatin1(title);
    result.start = start;
    result.end = end;
    result.calendars = std::move(calendars);
    return result;
}

// The day is what the link is made from, while the id is a constant, as no test here tells rows
// apart by it.
AgendaRow row(AgendaRow::Kind kind, const QDateTime &day = at(3, 0))
{
    return {QStringLiteral("row"), std::move(kind), day};
}

qreal height(const AgendaRow &agendaRow, const AgendaRowStyle &style,
             DynamicTypeSize size = DynamicTypeSize::Large, qreal width = 200)
{
    return AgendaRowView::measure(agendaRow, style, size, width);
}

const AgendaRowStyle kSmall = AgendaRowStyle::smallAndMedium(false);
const AgendaRowStyle kLarge = AgendaRowStyle::large(false);

TEST(WidgetTypeScale, ScalesBySizeAndRoundsToATenth)
{
    struct Case {
        DynamicTypeSize size;
        qreal base;
        qreal points;
    };
    const Case cases[] = {
        {DynamicTypeSize::XSmall, 11, 9.7},
        {DynamicTypeSize::Small, 10, 9.2},
        {DynamicTypeSize::Medium, 12.5, 12},
        {DynamicTypeSize::Large, 10.5, 10.5},
        {DynamicTypeSize::XLarge, 9, 9.7},
        {DynamicTypeSize::XXLarge, 15, 17.4},
        {DynamicTypeSize::XXXLarge, 13, 16.1},
        {DynamicTypeSize::Accessibility1, 10.5, 13.9},
        {DynamicTypeSize::Accessibility5, 10.5, 13.9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.size));
        // Sizes are the base scaled for the setting and rounded to tenths: Large leaves 10.5
        // alone, XXLarge turns 15 into 17.4. Accessibility1 and Accessibility5 both turn 10.5 into
        // 13.9, so the text is no larger at the higher of the two.
        EXPECT_DOUBLE_EQ(WidgetTypeScale::scaled(c.base, c.size), c.points);
    }
}

TEST(WidgetPalette, BackgroundAndTodayFollowTheStyleAndMode)
{
    EXPECT_EQ(WidgetPalette::background(false), QColor(Qt::white));
    const QColor dark = WidgetPalette::background(true);
    EXPECT_NEAR(dark.redF(), 0.11, 0.005);
    EXPECT_NEAR(dark.blueF(), 0.118, 0.005);

    const SemanticColors colors = SemanticColors::from(testing_support::screenshotPalette(false));
    EXPECT_EQ(WidgetPalette::today(colors, WidgetRenderingMode::FullColor), colors.red);
    EXPECT_EQ(WidgetPalette::today(colors, WidgetRenderingMode::Vibrant), colors.label);
    // Only accentable parts take the accent.
    EXPECT_EQ(WidgetPalette::rendered(colors.red, WidgetRenderingMode::Accented, true, colors),
              colors.accent);
    // With false the part is not accentable and loses its colour instead: a saturation of 0 means
    // a grey.
    const QColor plain =
        WidgetPalette::rendered(colors.red, WidgetRenderingMode::Accented, false, colors);
    EXPECT_NE(plain, colors.accent);
    EXPECT_EQ(plain.hslSaturation(), 0);
}

TEST(AgendaRowView, TimeTextByStyleAndOngoing)
{
    const CalEvent meeting = event("Standup", at(3, 9), at(3, 10, 30));
    // The compact style shows the start alone, with the minutes dropped on the full hour, and
    // replaces it by now while the event runs.
    EXPECT_EQ(AgendaRowView::timeText(meeting, false, kSmall), "9a");
    EXPECT_EQ(AgendaRowView::timeText(meeting, true, kSmall), "now");
    // A detailed row keeps its range while the event runs.
    EXPECT_EQ(AgendaRowView::timeText(meeting, true, kLarge), u"9–10:30a");
    EXPECT_EQ(AgendaRowView::timeText(meeting, false, kLarge), u"9–10:30a");

    // The second argument adds the letter for morning or afternoon; the detailed style needs
    // digits for both ends of its range.
    EXPECT_EQ(AgendaRowView::timeTemplate(kSmall, true), "00:00p");
    EXPECT_EQ(AgendaRowView::timeTemplate(kSmall, false), "00:00");
    EXPECT_EQ(AgendaRowView::timeTemplate(kLarge, true), u"00:00–00:00p");
    EXPECT_EQ(AgendaRowView::timeTemplate(kLarge, false), u"00:00–00:00");
}

TEST(AgendaRowView, TextsAndAccessibleNamesOfEachKind)
{
    CalEvent lunch = event("Lunch", at(3, 12), at(3, 13));
    lunch.location = QStringLiteral("Cafe Roma");
    struct Case {
        const char *name;
        AgendaRow::Kind kind;
        AgendaRowStyle style;
        QStringList texts;
    };
    // Headers and summaries put their titles in capitals themselves, while notes stay as given.
    // The same lunch shows its location only in the detailed style, and its time there as a range,
    // 12–1p. A count of 1 takes the singular.
    const Case cases[] = {
        {"header upper-cased", AgendaRow::Header{QStringLiteral("Tomorrow")}, kSmall, {"TOMORROW"}},
        {"all day", AgendaRow::AllDay{event("Holiday", at(3, 0), at(4, 0))}, kSmall, {"Holiday"}},
        {"event", AgendaRow::Event{lunch, false}, kSmall, {"12p", "Lunch"}},
        {"detailed event with location",
         AgendaRow::Event{lunch, false},
         kLarge,
         {u"12–1p"_qs, "Lunch", "Cafe Roma"}},
        {"note verbatim",
         AgendaRow::Note{QStringLiteral("No events today")},
         kSmall,
         {"No events today"}},
        {"more", AgendaRow::More{3}, kSmall, {"+3 more"}},
        {"summary of one",
         AgendaRow::DaySummary{QStringLiteral("Thu 5"), 1},
         kSmall,
         {"THU 5", "1 event"}},
        {"summary of several",
         AgendaRow::DaySummary{QStringLiteral("Thu 5"), 4},
         kSmall,
         {"THU 5", "4 events"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AgendaRowView view(row(c.kind), c.style);
        EXPECT_EQ(view.texts(), c.texts);
        // The name is the visible texts joined by commas, so the compact lunch row is announced as
        // 12p, Lunch.
        EXPECT_EQ(view.accessibleName(), c.texts.join(", "));
    }
}

TEST(AgendaRowView, LinksToTheDayOfItsRow)
{
    // The link comes from the day of the row; the title Thu 5 names neither month nor year.
    const AgendaRowView header(row(AgendaRow::Header{QStringLiteral("Thu 5")}, at(5, 0)), kSmall);
    EXPECT_EQ(header.link(), QUrl(QStringLiteral("quillmere://day/2026-03-05")));
    const AgendaRowView summary(row(AgendaRow::DaySummary{QStringLiteral("Mon 9"), 2}, at(9, 0)),
                                kLarge);
    EXPECT_EQ(summary.link().toString(), "quillmere://day/2026-03-09");
}

TEST(AgendaRowView, HeightsFollowTheStyle)
{
    const AgendaRow header = row(AgendaRow::Header{QStringLiteral("Thu 5")});
    const AgendaRow summary = row(AgendaRow::DaySummary{QStringLiteral("Thu 5"), 2});
    const AgendaRow allDay = row(AgendaRow::AllDay{event("Holiday", at(3, 0), at(4, 0))});
    const AgendaRow timed = row(AgendaRow::Event{event("Standup", at(3, 9), at(3, 10)), false});
    const AgendaRow more = row(AgendaRow::More{2});

    for (const AgendaRow &r : {header, summary, allDay, timed, more})
        EXPECT_GT(height(r, kSmall), 5);

    // Headers and summaries carry spacing + 1 above themselves.
    AgendaRowStyle spaced = kSmall;
    spaced.spacing += 10;
    // Comparing two styles that differ in one value cancels out the font heights, so the expected
    // numbers hold with whatever font is installed.
    EXPECT_DOUBLE_EQ(height(header, spaced) - height(header, kSmall), 10);
    EXPECT_DOUBLE_EQ(height(summary, spaced) - height(summary, kSmall), 10);
    EXPECT_DOUBLE_EQ(height(timed, spaced), height(timed, kSmall));

    // Event rows are padded by rowPadding, all-day rows by one point more.
    AgendaRowStyle padded = kSmall;
    padded.rowPadding = 3;
    // 3 above and 3 below make 6. The extra point of an all-day row is in both heights and drops
    // out.
    EXPECT_DOUBLE_EQ(height(timed, padded) - height(timed, kSmall), 6);
    EXPECT_DOUBLE_EQ(height(allDay, padded) - height(allDay, kSmall), 6);
    EXPECT_DOUBLE_EQ(height(more, padded), height(more, kSmall));

    // An accessibility text size makes every row taller.
    for (const AgendaRow &r : {header, summary, allDay, timed, more}) {
        EXPECT_GT(height(r, kSmall, DynamicTypeSize::Accessibility2), height(r, kSmall) * 1.2);
    }
}

TEST(AgendaRowView, ANoteWrapsToAtMostTwoLines)
{
    const AgendaRow shortNote = row(AgendaRow::Note{QStringLiteral("No events today")});
    const AgendaRow longNote = row(AgendaRow::Note{
        QStringLiteral("Nothing in the next two weeks, and nothing after that either, not for "
                       "a long while, so the whole of this text cannot fit in two lines")});
    const qreal one = height(shortNote, kSmall, DynamicTypeSize::Large, 150);
    // A note of one line sets the unit, so a third line would show as 3 times it. At a width of
    // 100000 the same text takes one line: the height follows the wrapping, not the length.
    EXPECT_DOUBLE_EQ(height(longNote, kSmall, DynamicTypeSize::Large, 150), 2 * one);
    EXPECT_DOUBLE_EQ(height(longNote, kSmall, DynamicTypeSize::Large, 100000), one);
}

TEST(AgendaRowView, ANoteThatFitsInTwoLinesIsNeverCut)
{
    // A line broken at a space must not count that space against its width, or the painter
    // cuts a line that fits.
    const QString note = QStringLiteral("Nothing in the next two weeks");
    // The font must be the one the note is broken with, its size scaled for Large, or the widths
    // could not be compared.
    const QFontMetricsF metrics(WidgetTypeScale::font(
        WidgetTypeScale::scaled(kSmall.note, DynamicTypeSize::Large), QFont::Normal));
    for (qreal width = 60; width < 260; width += 0.5) {
        const QStringList lines =
            AgendaRowView::noteLines(note, kSmall, DynamicTypeSize::Large, width);
        for (const QString &line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << "width " << width;
        }
        // An ellipsis marks a note that was cut; without one the lines joined by spaces must give
        // back the whole text, as breaking drops one space each time.
        if (!lines.last().contains(QChar(0x2026))) {
            EXPECT_EQ(lines.join(QLatin1Char(' ')), note) << "width " << width;
        }
    }
}

TEST(CalendarBar, ShowsAtMostThreeCalendarsAndFadesWhenTentative)
{
    const CalendarBar bar{{kWork, kHome, kClub, kSchool}, false};
    EXPECT_EQ(bar.colors(),
              (QList<QColor>{kWork.rgb.toColor(), kHome.rgb.toColor(), kClub.rgb.toColor()}));
    EXPECT_DOUBLE_EQ(bar.opacity(), 1.0);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_DOUBLE_EQ((CalendarBar{{kWork}, true}).opacity(), 0.45);
    EXPECT_TRUE((CalendarBar{{}, false}).colors().isEmpty());
}

// The palette and size must be set before drawing, since both decide what is painted. The widget
// is never shown, so ensurePolished() brings the style set-up that showing it would.
QImage render(QWidget &widget, const QSize &size, bool dark)
{
    widget.setPalette(testing_support::screenshotPalette(dark));
    widget.resize(size);
    widget.ensurePolished();
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and DrawChildren alone paints no window background, so
    // this fill is what lies behind the row.
    image.fill(WidgetPalette::background(dark));
    QPainter painter(&image);
    widget.render(&painter, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(AgendaRowView, OngoingTimeIsRedExceptInTheVibrantMode)
{
    const AgendaRow ongoing = row(AgendaRow::Event{event("Standup", at(3, 9), at(3, 10)), true});
    const AgendaRow later = row(AgendaRow::Event{event("Review", at(3, 11), at(3, 12)), false});
    struct Case {
        const char *name;
        AgendaRow row;
        WidgetRenderingMode mode;
        bool red;
    };
    const Case cases[] = {
        {"ongoing, full colour", ongoing, WidgetRenderingMode::FullColor, true},
        {"ongoing, vibrant", ongoing, WidgetRenderingMode::Vibrant, false},
        {"later, full colour", later, WidgetRenderingMode::FullColor, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgendaRowView view(c.row, kLarge);
        view.setRenderingMode(c.mode);
        const QImage image = render(view, {220, 24}, false);
        // The calendar here is blue, so its bar adds no red, and the limit of 5 tolerates a few
        // stray pixels.
        EXPECT_EQ(redPixels(image) > 5, c.red);
    }
}

TEST(AgendaRowView, Screenshots)
{
    CalEvent lunch = event("Lunch with Sam", at(3, 12), at(3, 13), {kHome});
    lunch.location = QStringLiteral("Cafe Roma");
    CalEvent tentative = event("Maybe: drinks", at(3, 18), at(3, 19), {kClub});
    tentative.isTentative = true;
    CalEvent canceled = event("Dentist", at(3, 15), at(3, 16), {kSchool});
    canceled.isCanceled = true;
    // The kinds come with their harder cases: four calendars where the bar takes three, a
    // location, a tentative and a canceled event, and a note too long for two lines.
    const QList<AgendaRow::Kind> kinds = {
        AgendaRow::Header{QStringLiteral("Today")},
        AgendaRow::AllDay{event("Company offsite", at(3, 0), at(4, 0), {kWork, kHome})},
        AgendaRow::Event{event("Standup", at(3, 9), at(3, 9, 30), {kWork, kHome, kClub, kSchool}),
                         true},
        AgendaRow::Event{lunch, false},
        AgendaRow::Event{tentative, false},
        AgendaRow::Event{canceled, false},
        AgendaRow::More{4},
        AgendaRow::Note{QStringLiteral("Nothing in the next two weeks, and a note long enough "
                                       "to wrap and be cut at the second line of its text")},
        AgendaRow::DaySummary{QStringLiteral("Thu 5"), 3},
    };
    for (const bool dark : {false, true}) {
        QWidget page;
        auto *columns = new QHBoxLayout(&page);
        columns->setContentsMargins(12, 10, 12, 10);
        columns->setSpacing(16);
        for (const AgendaRowStyle &style : {kSmall, kLarge}) {
            // The rows get a parent only when addLayout() joins this layout to the page; from then
            // on the page owns them and deletes them at the end of each pass.
            auto *list = new QVBoxLayout;
            list->setSpacing(int(style.spacing));
            for (const AgendaRow::Kind &kind : kinds)
                list->addWidget(new AgendaRowView(row(kind), style));
            // The stretch takes up the spare height, so the rows keep their own.
            list->addStretch();
            columns->addLayout(list);
        }
        const QImage image = render(page, {520, 300}, dark);
        EXPECT_TRUE(testing_support::saveScreenshot(image, dark ? "agenda-rows-dark.png"
                                                                : "agenda-rows-light.png"));
        EXPECT_GT(redPixels(image), 5); // the ongoing standup's time
    }
}

} // namespace
