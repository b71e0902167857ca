/*
 * Builds whole widgets for a fixed screen size and test clock, then checks what they show, link to
 * and paint. The local fixture creates the content for a family, gives it a palette and a size and
 * lays it out at once, so tests can read rows and geometry without showing a window. Tests on
 * content go through the agenda list and its plan; tests on looks paint into an image and compare
 * pixels. The list exists only behind a home view, so tests of the accessory and no-access views
 * go to the content directly.
 */
#include "WidgetViews.h"
#include "AccessoryWidgetViews.h"
#include "WidgetSizes.h"

#include "Appearance/Appearance.h"
#include "Formatting.h"
#include "Pixels.h"
#include "ScreenshotPalette.h"
#include "WidgetTestClock.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using testing_support::now;
using testing_support::redPixels;
using testing_support::zone;

// Built from the same clock and zone as the widgets under test, so an event's place relative to
// "now" is the same in each run.
QList<CalEvent> samples()
{
    return WidgetAgenda::sampleEvents(now(), zone());
}

// Sizes come from the fallback screen and not from the attached display, which keeps row counts
// and screenshots independent of the machine.
const WidgetSizes kSizes =
    WidgetSizes::forScreen(WidgetSizes::kFallbackScreenWidth, WidgetSizes::kFallbackScreenHeight);

// Extra large shares the size of large, which the image comparison between the two relies on.
// Circular has no case of its own and ends up with the small size. toSize() rounds, so a
// fractional size becomes whole pixels.
QSize sizeOf(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::SystemMedium:
        return kSizes.medium.toSize();
    case WidgetFamily::SystemLarge:
    case WidgetFamily::SystemExtraLarge:
        return kSizes.large.toSize();
    case WidgetFamily::AccessoryRectangular:
        return kSizes.rectangular.toSize();
    case WidgetFamily::AccessoryInline:
        // The size table gives only a width for the inline family, so the height is set here.
        return {qRound(kSizes.inlineWidth), 20};
    default:
        break;
    }
    return kSizes.small.toSize();
}

// There is no default case, so a compiler that checks enum switches can point out a family added
// later; the final return only serves values outside the enum.
const char *nameOf(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::SystemSmall:
        return "small";
    case WidgetFamily::SystemMedium:
        return "medium";
    case WidgetFamily::SystemLarge:
        return "large";
    case WidgetFamily::SystemExtraLarge:
        return "extra-large";
    case WidgetFamily::AccessoryCircular:
        return "circular";
    case WidgetFamily::AccessoryRectangular:
        return "rectangular";
    case WidgetFamily::AccessoryInline:
        return "inline";
    }
    return "?";
}

// The day is the date of the test clock, the same one the day links are checked against.
DayForecast forecast()
{
    DayForecast result;
    result.day = QStringLiteral("2026-03-03");
    result.symbol = QStringLiteral("cloud.sun.fill");
    result.condition = QStringLiteral("Partly cloudy");
    result.high = 14;
    result.low = 6;
    return result;
}

// Defaults describe the usual case: sample events, access granted, a forecast and no StandBy. A
// test overrides only what it is about, and passing {} as events gives an empty agenda rather than
// the samples.
struct Widget {
    explicit Widget(WidgetFamily family, QList<CalEvent> events = samples(), bool access = true,
                    std::optional<DayForecast> weather = forecast(), bool standBy = false)
        : content(family, now(), events, access, weather, standBy)
    {
        // Palette and size go in before the layout, since the rows that fit depend on the size.
        // The layout is requested explicitly because the widget is never shown here.
        content.setPalette(testing_support::screenshotPalette(false));
        content.resize(sizeOf(family));
        content.layoutNow();
    }

    // Dereferences the home view without a check, so call it only for a home family, or one that
    // falls back to it, and only with access granted.
    [[nodiscard]] AgendaFlowList &list() const { return *content.homeView()->list(); }

    [[nodiscard]] QList<AgendaRow::Kind> shownKinds() const
    {
        QList<AgendaRow::Kind> kinds;
        for (const AgendaRowView *row : list().shownRows())
            kinds.append(row->row().kind);
        return kinds;
    }

    // Gives one string per shown row, its pieces joined by a space, so that tests can compare
    // whole rows. The header is not among them.
    [[nodiscard]] QStringList shownTexts() const
    {
        QStringList texts;
        for (const AgendaRowView *row : list().shownRows())
            texts.append(row->texts().join(u' '));
        return texts;
    }

    QuillmereWidgetContent content;
};

// Leaves the widget with the palette of the requested look, so two pictures are comparable only
// when both are taken with the same value of dark.
QImage render(QWidget &widget, bool dark)
{
    widget.setPalette(testing_support::screenshotPalette(dark));
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and rendering with DrawChildren alone leaves out the
    // widget's own window background. The fill supplies both, and lets tests compare a pixel with
    // the exact background colour.
    image.fill(WidgetPalette::background(dark));
    QPainter painter(&image);
    widget.render(&painter, {}, {}, QWidget::DrawChildren);
    return image;
}

// Counts rows, not distinct events: timed and all-day rows both add one. Comparing the result with
// a number of events therefore works only while each event takes a single row.
int eventRows(const QList<AgendaRow::Kind> &kinds)
{
    return int(std::count_if(kinds.begin(), kinds.end(), [](const AgendaRow::Kind &kind) {
        return std::holds_alternative<AgendaRow::Event>(kind)
               || std::holds_alternative<AgendaRow::AllDay>(kind);
    }));
}

TEST(WidgetViews, EachHomeFamilyShowsWhatFitsAndEndsWithItsFooter)
{
    struct Case {
        WidgetFamily family;
        int columns;
        int cap;
        bool allEvents; // every sample event fits
    };
    const Case cases[] = {
        {WidgetFamily::SystemSmall, 1, 14, false},
        {WidgetFamily::SystemMedium, 2, 24, true},
        {WidgetFamily::SystemLarge, 1, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(nameOf(c.family));
        const Widget widget(c.family);
        const AgendaFlowList &list = widget.list();
        EXPECT_EQ(list.options().columns, c.columns);
        EXPECT_EQ(list.options().cap, c.cap);
        // The spoken summary is limited by the same cap as the rows, so both calls must use the
        // same number.
        EXPECT_EQ(list.accessibleName(), list.agenda().accessibilitySummary(c.cap));

        // Kept in a named list because the pointer taken below refers to an element inside it.
        const QList<AgendaRow::Kind> kinds = widget.shownKinds();
        ASSERT_FALSE(kinds.isEmpty());
        // Today's first event opens the list: Focus time runs since 9:30.
        const auto *first = std::get_if<AgendaRow::Event>(&kinds.constFirst());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->event.title, "Focus time");
        EXPECT_TRUE(first->ongoing);

        const int shown = eventRows(kinds);
        EXPECT_EQ(shown == samples().size(), c.allEvents) << shown;
        // The list ends with exactly the footer of its last event when that one is mandatory
        // (the count of the day's rest), and never with another event's footer.
        const QList<const AgendaRowView *> rows = list.shownRows();
        // Finds the highest event index on show by matching each shown row to its plan item by id.
        // The -1 stands for no flowing row yet. If the shown rows carry min 0, 1 and 2, lastMin
        // ends at 2, and a footer that is shown must have k equal to 2.
        int lastMin = -1;
        std::optional<AgendaPlan::Slot::Footer> lastFooter;
        for (const AgendaRowView *row : rows) {
            for (const AgendaPlan::Item &item : list.plan().items) {
                if (item.row.id != row->row().id)
                    continue;
                if (const AgendaPlan::Slot::Row *flowing = item.slot.row())
                    lastMin = std::max(lastMin, flowing->min);
                if (const AgendaPlan::Slot::Footer *footer = item.slot.footer())
                    lastFooter = *footer;
            }
        }
        if (lastFooter) {
            EXPECT_EQ(lastFooter->k, lastMin);
        }
        // This pass walks the whole plan and not just the shown rows, so a mandatory footer that
        // was left out also fails the test. An optional footer may be missing.
        for (const AgendaPlan::Item &item : list.plan().items) {
            const AgendaPlan::Slot::Footer *footer = item.slot.footer();
            if (footer && footer->k == lastMin && !footer->optional) {
                EXPECT_EQ(rows.constLast()->row().id, item.row.id);
            }
        }

        // Nothing is cut at the bottom, and the header sits atop the first column.
        const QRect area = list.rect();
        // QRect::bottom() is top + height - 1, so an area 100 high from 0 has bottom 99. The added
        // 1 lets a row reach 100, one pixel of slack for rounding.
        for (const AgendaRowView *row : list.shownRows())
            EXPECT_LE(row->geometry().bottom(), area.bottom() + 1) << row->row().id.toStdString();
        EXPECT_EQ(list.columnIds().constFirst().constFirst(), "header");
        EXPECT_EQ(list.header()->geometry().top(), 0);
    }
}

TEST(WidgetViews, TheSmallWidgetCountsTheEventsItLeavesOut)
{
    // Ten meetings today, half an hour apart from 10:30: far more than a small widget holds.
    QList<CalEvent> busy;
    // Copies a sample event and replaces its id, title and times. The ids differ because rows are
    // told apart by id. Each meeting starts as the one before it ends, so the last runs from 15:00
    // to 15:30 and all ten are still ahead of the clock.
    for (int i = 0; i < 10; ++i) {
        CalEvent meeting = samples().at(1);
        meeting.id = QStringLiteral("meeting-%1").arg(i);
        meeting.title = QStringLiteral("Meeting %1").arg(i);
        meeting.start = now().addSecs(1800 * (i + 1));
        meeting.end = meeting.start.addSecs(1800);
        busy.append(meeting);
    }
    const Widget widget(WidgetFamily::SystemSmall, busy);
    const int shown = eventRows(widget.shownKinds());
    // These bounds stop the test early when it would prove nothing: with all ten shown there would
    // be no rest to count. If four fit, for example, the last row must read "+6 more".
    ASSERT_GE(shown, 3);
    ASSERT_LT(shown, 10);
    EXPECT_EQ(widget.shownTexts().constLast(), QStringLiteral("+%1 more").arg(10 - shown));
}

TEST(WidgetViews, MediumFlowsIntoItsSecondColumnWithTheDayRepeated)
{
    const Widget widget(WidgetFamily::SystemMedium);
    const QList<QList<QString>> columns = widget.list().columnIds();
    // Asserted, not expected, because at(1) and constFirst() below need a second column with at
    // least one row.
    ASSERT_EQ(columns.size(), 2);
    ASSERT_FALSE(columns.at(1).isEmpty());
    // The second column opens with a day header or the label of the day it continues.
    const QString top = columns.at(1).constFirst();
    EXPECT_TRUE(top.startsWith("hdr|") || top.startsWith("cont|")) << top.toStdString();
}

TEST(WidgetViews, HeaderCandidatesByWidth)
{
    // Runs with and without a forecast because the weather part changes the widths, and with them
    // the candidate that is chosen.
    for (const bool withWeather : {true, false}) {
        SCOPED_TRACE(withWeather ? "with weather" : "without weather");
        const std::optional<DayForecast> weather =
            withWeather ? std::optional(forecast()) : std::nullopt;
        const TodayHeader header(now(), weather, 12, 0.5);
        EXPECT_EQ(header.candidate(0).weekday, "TUESDAY");
        EXPECT_EQ(header.candidate(0).date, "MAR 3");
        EXPECT_EQ(header.candidate(3).weekday, "TUE");
        EXPECT_EQ(header.candidate(3).date, "3");

        // Each candidate is no wider than the one before it.
        for (int index = 1; index < TodayHeader::kCandidateCount; ++index)
            EXPECT_LE(header.candidateWidth(index), header.candidateWidth(index - 1)) << index;

        EXPECT_EQ(header.chosenCandidate(1000), 0);
        // A width equal to the candidate's own still counts as fitting.
        EXPECT_EQ(header.chosenCandidate(header.candidateWidth(0)), 0);
        // Too narrow for all: the last one, whatever it cuts.
        EXPECT_EQ(header.chosenCandidate(5), TodayHeader::kCandidateCount - 1);
        if (withWeather) {
            // Dropping the low temperature comes first, then the wide weekday, then the month,
            // then the temperature, then the badge.
            for (int index = 1; index < TodayHeader::kCandidateCount; ++index) {
                // Stricter than the check above, which also allows equal widths. The next line
                // takes one off the previous width and expects the very next candidate, so each
                // step has to save at least one whole unit.
                EXPECT_LT(header.candidateWidth(index), header.candidateWidth(index - 1));
                EXPECT_EQ(header.chosenCandidate(header.candidateWidth(index - 1) - 1), index);
            }
        } else {
            // Without a forecast the texts alone decide: the first three differ only in the
            // weather, so the wide texts win while they fit.
            EXPECT_DOUBLE_EQ(header.candidateWidth(1), header.candidateWidth(0));
            // Candidates 0 and 1 are equally wide here, so one unit less rules out both and the
            // choice falls on 2.
            EXPECT_EQ(header.chosenCandidate(header.candidateWidth(0) - 1), 2);
            EXPECT_DOUBLE_EQ(header.candidateWidth(5), header.candidateWidth(3));
        }
    }
}

// The ancestor must really be a parent of the child, directly or further up, as mapTo() requires.
// The result is in the ancestor's coordinates, which is what linkAt() and the mouse event take.
QPoint centreOf(const QWidget &child, const QWidget &ancestor)
{
    return child.mapTo(&ancestor, child.rect().center());
}

TEST(WidgetViews, LinksOpenTheDayOfTheRowOrToday)
{
    const QUrl today = DeepLink::day(now());
    const QUrl tomorrow = DeepLink::day(now().addDays(1));
    ASSERT_EQ(today.toString(), "quillmere://day/2026-03-03");

    for (const WidgetFamily family : {WidgetFamily::SystemMedium, WidgetFamily::SystemLarge}) {
        SCOPED_TRACE(nameOf(family));
        Widget widget(family);
        EXPECT_EQ(widget.content.widgetURL(), today);
        const AgendaRowView *tomorrowRow = nullptr;
        for (const AgendaRowView *row : widget.list().shownRows()) {
            // A row's day is the start of that day in the test zone, so the date is converted the
            // same way before comparing. The loop does not stop at a match, so the last of
            // tomorrow's rows is used.
            if (row->row().day == now().addDays(1).date().startOfDay(zone()))
                tomorrowRow = row;
        }
        // Guards the dereferences below: if no row of tomorrow fits, the test ends here instead of
        // crashing.
        ASSERT_TRUE(tomorrowRow);
        EXPECT_EQ(widget.content.linkAt(centreOf(*tomorrowRow, widget.content)), tomorrow);
        EXPECT_EQ(widget.content.linkAt(centreOf(*widget.list().header(), widget.content)), today);
        // The margin links nowhere but to the widget's own link.
        EXPECT_EQ(widget.content.linkAt(QPoint(1, 1)), today);

        // A click opens what linkAt() names.
        QSignalSpy opened(&widget.content, &QuillmereWidgetContent::linkActivated);
        const QPointF point = centreOf(*tomorrowRow, widget.content);
        // A release of the left button is enough to open the link; no press comes before it.
        // sendEvent() delivers at once, so the spy can be read on the next line without an event
        // loop.
        QMouseEvent release(QEvent::MouseButtonRelease, point, point, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&widget.content, &release);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.at(0).at(0).toUrl(), tomorrow);
    }

    // The small widget links nothing but itself.
    const Widget small(WidgetFamily::SystemSmall);
    // Even rows of later days lead to today here, unlike in the larger families.
    for (const AgendaRowView *row : small.list().shownRows())
        EXPECT_EQ(small.content.linkAt(centreOf(*row, small.content)), today);

    const Widget rectangular(WidgetFamily::AccessoryRectangular);
    // The content passes on the link of its rectangular view, while the inline family has none and
    // reports an empty URL.
    EXPECT_EQ(rectangular.content.widgetURL(), rectangular.content.rectangularView()->link());
    EXPECT_EQ(rectangular.content.widgetURL(), today);
    EXPECT_TRUE(Widget(WidgetFamily::AccessoryInline).content.widgetURL().isEmpty());
}

// Events are passed in although access is denied, which shows that the missing permission alone
// decides: no agenda view is created, and neither the widget nor a point in it links anywhere.
TEST(WidgetViews, EveryFamilyWithoutAccessAsksForIt)
{
    struct Case {
        WidgetFamily family;
        QStringList texts;
    };
    const QStringList centred{"Open Quillmere to allow calendar access"};
    const Case cases[] = {
        {WidgetFamily::SystemSmall, centred},
        {WidgetFamily::SystemMedium, centred},
        {WidgetFamily::SystemLarge, centred},
        {WidgetFamily::SystemExtraLarge, centred},
        {WidgetFamily::AccessoryCircular, centred},
        {WidgetFamily::AccessoryRectangular,
         {"Quillmere", "Open the app to allow calendar access"}},
        {WidgetFamily::AccessoryInline, {"Open Quillmere to allow access"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(nameOf(c.family));
        const Widget widget(c.family, samples(), false);
        const NoAccessWidgetView *view = widget.content.noAccessView();
        // Asserted because the view is dereferenced below. Without it a family that ignored the
        // missing access would crash the run.
        ASSERT_TRUE(view);
        EXPECT_FALSE(widget.content.homeView() || widget.content.rectangularView()
                     || widget.content.inlineView());
        EXPECT_EQ(view->texts(), c.texts);
        EXPECT_TRUE(widget.content.widgetURL().isEmpty());
        EXPECT_TRUE(widget.content.linkAt(QPoint(10, 10)).isEmpty());
    }
}

TEST(WidgetViews, FamiliesOutsideTheTableFallBack)
{
    // The temporary widget lives until the end of the full expression, so its view may be used
    // inside the macro but must not be kept in a variable.
    EXPECT_TRUE(qobject_cast<SmallAgendaView *>(
        Widget(WidgetFamily::AccessoryCircular).content.homeView()));
    EXPECT_TRUE(qobject_cast<RectangularAgendaView *>(
        Widget(WidgetFamily::AccessoryRectangular).content.rectangularView()));
    // The qualified call reads the string held by the QLabel base itself. It says "Now" because
    // Focus time is already running at the test clock.
    EXPECT_EQ(Widget(WidgetFamily::AccessoryInline).content.inlineView()->QLabel::text(),
              "Now Focus time");

    // Extra large renders exactly as large.
    Widget large(WidgetFamily::SystemLarge);
    Widget extraLarge(WidgetFamily::SystemExtraLarge);
    EXPECT_TRUE(qobject_cast<LargeAgendaView *>(extraLarge.content.homeView()));
    // QImage's == needs equal dimensions as well as equal pixels, which holds because sizeOf()
    // gives both families the same size.
    EXPECT_EQ(render(large.content, false), render(extraLarge.content, false));
}

// Compares the layout values of both modes directly, without building widgets: structure and links
// must match, the title must grow and the margins must shrink. One real widget then shows that the
// values reach the view.
TEST(WidgetViews, StandByChangesOnlySizesAndMargins)
{
    using Make = HomeAgendaLayout (*)(bool);
    for (const Make make :
         {&HomeAgendaLayout::small, &HomeAgendaLayout::medium, &HomeAgendaLayout::large}) {
        const HomeAgendaLayout plain = make(false);
        const HomeAgendaLayout standBy = make(true);
        EXPECT_EQ(plain.list.columns, standBy.list.columns);
        EXPECT_EQ(plain.list.columnSpacing, standBy.list.columnSpacing);
        EXPECT_EQ(plain.list.cap, standBy.list.cap);
        EXPECT_EQ(plain.list.linkRows, standBy.list.linkRows);
        EXPECT_EQ(plain.linksHeader, standBy.linksHeader);
        EXPECT_EQ(plain.list.style.detailed, standBy.list.style.detailed);
        EXPECT_GT(standBy.list.style.title, plain.list.style.title);
        EXPECT_LT(standBy.horizontalMargin, plain.horizontalMargin);
        EXPECT_LT(standBy.topMargin, plain.topMargin);
    }
    // The view follows its values: the list sits inside the StandBy margins.
    const Widget standBy(WidgetFamily::SystemSmall, samples(), true, forecast(), true);
    EXPECT_TRUE(standBy.content.homeView()->standBy());
    EXPECT_EQ(standBy.list().geometry().left(), 8);
    EXPECT_EQ(standBy.list().geometry().top(), 7);
    EXPECT_EQ(standBy.list().options().style, AgendaRowStyle::smallAndMedium(true));
}

TEST(WidgetViews, MediumHairlineStandsBetweenTheColumnsEvenWhenTheSecondIsEmpty)
{
    // A single event leaves nothing to flow on, so the second column exists but stays empty.
    CalEvent one = samples().at(1);
    Widget widget(WidgetFamily::SystemMedium, {one});
    const auto *medium = qobject_cast<MediumAgendaView *>(widget.content.homeView());
    ASSERT_TRUE(medium);
    const QList<QList<QString>> columns = widget.list().columnIds();
    ASSERT_EQ(columns.size(), 2);
    EXPECT_TRUE(columns.at(1).isEmpty());

    const QRectF line = medium->hairline();
    const QRect list = widget.list().geometry();
    EXPECT_DOUBLE_EQ(line.width(), MediumAgendaView::kHairlineWidth);
    // The list is converted to QRectF before taking the centre, because QRect::center() works in
    // whole pixels: for a width of 300 starting at 0 it gives 149, not 150.
    EXPECT_DOUBLE_EQ(line.center().x(), QRectF(list).center().x());
    EXPECT_EQ(line.height(), list.height());

    // It is painted: the pixels of its column differ from the background down its length.
    const QImage image = render(widget.content, false);
    // The saved picture is only for looking at; its result is ignored and the checks below use the
    // image in memory.
    testing_support::saveScreenshot(image, "widget-medium-hairline.png");
    // qFloor() picks the pixel column that contains the line's centre, where rounding could land
    // on the one beside it. Four pixels further right lies past the thin line, and the empty
    // second column leaves nothing else there.
    const int x = qFloor(line.center().x());
    const int y = qRound(line.center().y());
    EXPECT_NE(image.pixelColor(x, y), WidgetPalette::background(false));
    EXPECT_EQ(image.pixelColor(x + 4, y), WidgetPalette::background(false));
}

TEST(WidgetViews, WithoutEventsTheHeaderTheEmptyNoteAndTheClosingNoteShow)
{
    for (const WidgetFamily family :
         {WidgetFamily::SystemSmall, WidgetFamily::SystemMedium, WidgetFamily::SystemLarge}) {
        SCOPED_TRACE(nameOf(family));
        const Widget widget(family, {});
        // isVisibleTo() asks whether the header would appear if its ancestor were shown.
        // isVisible() would be false here, as the window never is. The check stands apart because
        // shownTexts() does not include the header.
        EXPECT_TRUE(widget.list().header()->isVisibleTo(&widget.content));
        EXPECT_EQ(widget.shownTexts(),
                  (QStringList{"No events today", "Nothing in the next two weeks"}));
    }
}

TEST(WidgetViews, RedactedRowsKeepTheirLayoutAndHideTheirTexts)
{
    Widget widget(WidgetFamily::SystemMedium);
    // The texts and the picture are taken before redaction, as setRedacted() changes this same
    // widget. The rows must still report their real texts afterwards, so only the painted picture
    // differs.
    const QStringList before = widget.shownTexts();
    const QImage plain = render(widget.content, false);
    widget.content.setRedacted(true);
    EXPECT_EQ(widget.shownTexts(), before);
    for (const AgendaRowView *row : widget.list().shownRows())
        EXPECT_TRUE(row->isRedacted());
    EXPECT_NE(render(widget.content, false), plain);

    // The accessory views take the look too.
    Widget rectangular(WidgetFamily::AccessoryRectangular);
    Widget line(WidgetFamily::AccessoryInline);
    const QImage rectangularPlain = render(rectangular.content, false);
    const QImage linePlain = render(line.content, false);
    rectangular.content.setRedacted(true);
    line.content.setRedacted(true);
    EXPECT_TRUE(rectangular.content.rectangularView()->isRedacted());
    EXPECT_TRUE(line.content.inlineView()->isRedacted());
    EXPECT_NE(render(rectangular.content, false), rectangularPlain);
    EXPECT_NE(render(line.content, false), linePlain);
}

// The first count proves that the normal mode paints enough red to be detected; without it, zero
// red pixels in the vibrant mode could also mean that nothing was drawn. Both the agenda and the
// no-access view have to follow the mode.
TEST(WidgetViews, TheVibrantModeDrawsTodayInThePrimaryColour)
{
    for (const bool access : {true, false}) {
        SCOPED_TRACE(access ? "agenda" : "no access");
        Widget widget(WidgetFamily::SystemSmall, samples(), access);
        EXPECT_GT(redPixels(render(widget.content, false)), 20);
        widget.content.setRenderingMode(WidgetRenderingMode::Vibrant);
        EXPECT_EQ(redPixels(render(widget.content, false)), 0);
    }
}

// Writes nine pictures in each of the two looks, 18 in all, and then two special ones. Only the
// saving is checked, not the contents. Names must stay distinct, since they become file names such
// as "widget-no-access-small-dark.png".
TEST(WidgetViews, Screenshots)
{
    struct Shot {
        const char *name;
        WidgetFamily family;
        bool access;
    };
    const Shot shots[] = {
        {"small", WidgetFamily::SystemSmall, true},
        {"medium", WidgetFamily::SystemMedium, true},
        {"large", WidgetFamily::SystemLarge, true},
        {"rectangular", WidgetFamily::AccessoryRectangular, true},
        {"inline", WidgetFamily::AccessoryInline, true},
        {"no-access-small", WidgetFamily::SystemSmall, false},
        {"no-access-medium", WidgetFamily::SystemMedium, false},
        {"no-access-rectangular", WidgetFamily::AccessoryRectangular, false},
        {"no-access-inline", WidgetFamily::AccessoryInline, false},
    };
    for (const bool dark : {false, true}) {
        for (const Shot &shot : shots) {
            SCOPED_TRACE(shot.name);
            // A new widget for each picture keeps state from one shot out of the next.
            Widget widget(shot.family, samples(), shot.access);
            const QImage image = render(widget.content, dark);
            const QString name =
                QStringLiteral("widget-%1-%2.png").arg(shot.name, dark ? "dark" : "light");
            EXPECT_TRUE(testing_support::saveScreenshot(image, name));
        }
    }
    // StandBy at a large text size, and the placeholder look, once each.
    Widget standBy(WidgetFamily::SystemMedium, samples(), true, forecast(), true);
    standBy.content.setTypeSize(DynamicTypeSize::XXXLarge);
    EXPECT_TRUE(testing_support::saveScreenshot(render(standBy.content, true),
                                                "widget-medium-standby-xxxlarge-dark.png"));
    Widget redacted(WidgetFamily::SystemLarge);
    redacted.content.setRedacted(true);
    EXPECT_TRUE(testing_support::saveScreenshot(render(redacted.content, false),
                                                "widget-large-redacted.png"));
}

} // namespace
