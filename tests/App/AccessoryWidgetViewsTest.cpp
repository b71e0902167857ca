/*
 * Checks what the rectangular and inline agenda views say about a given list of events, and which
 * day the rectangular one links to. Each test turns its events into a WidgetAgenda through
 * agenda(), which fixes the clock and time zone, then reads the texts straight from the views
 * without showing a widget. The fixtures need now() to fall on 3 March 2026 between 9:30 and
 * 11:00; otherwise the events under way, over and ahead would change places. The last test paints
 * both views into one image, in light and in dark.
 */
#include "AccessoryWidgetViews.h"

#include "ScreenshotPalette.h"
#include "Text/DateTexts.h"
#include "WidgetTestClock.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using testing_support::at;
using testing_support::now;
using testing_support::zone;

CalEvent event(const char *title, const QDateTime &start, const QDateTime &end,
               std::optional<QString> location = std::nullopt, bool allDay = false)
{
    CalEvent result;
    // The start time is part of the id, so two events with the same title still get different ids
    // if they start at different seconds.
    result.id = QString::fromLatin1(title) + QString::number(start.toSecsSinceEpoch());
    result.title = QString::fromLatin1(title);
    result.start = start;
    result.end = end;
    result.location = std::move(location);
    result.isAllDay = allDay;
    result.calendars = {{QStringLiteral("work"), QStringLiteral("Work"), RGB{0.2, 0.4, 0.9}}};
    return result;
}

WidgetAgenda agenda(const QList<CalEvent> &events)
{
    return WidgetAgenda(events, now(), zone());
}

QString platformTime(const QDateTime &instant)
{
    // Expected full times go through this formatter, so the expectations hold whatever time format
    // it yields. Compact forms such as 2–3:30p are written out as literals instead.
    return DateTexts::shortTime(instant);
}

TEST(RectangularAgendaView, TextsOfTheFirstEventAndTheLink)
{
    struct Case {
        const char *name;
        CalEvent first;
        QString detail;
        QString inlineText;
        const char *link;
    };
    // 3 March 2026 is a Tuesday, which makes the 4th Wed and the 6th Fri. For the flight the
    // detail says Tomorrow where the inline text says Wed. An event under way shows its end in the
    // detail, not its start. The night shift began on the 2nd yet links to the 3rd, because a
    // running event opens today.
    const Case cases[] = {
        {"under way", event("Standup", at(3, 9, 30), at(3, 11), QStringLiteral("Room 4")),
         "Until " + platformTime(at(3, 11)) + u" · Room 4"_qs, "Now Standup",
         "quillmere://day/2026-03-03"},
        {"later today", event("Review", at(3, 14), at(3, 15, 30)), u"2–3:30p"_qs,
         platformTime(at(3, 14)) + " Review", "quillmere://day/2026-03-03"},
        {"tomorrow", event("Flight", at(4, 9), at(4, 11), QStringLiteral("JFK")),
         "Tomorrow " + platformTime(at(4, 9)) + u" · JFK"_qs,
         "Wed " + platformTime(at(4, 9)) + " Flight", "quillmere://day/2026-03-04"},
        {"later in the week", event("Concert", at(6, 20), at(6, 22)),
         "Fri " + platformTime(at(6, 20)), "Fri " + platformTime(at(6, 20)) + " Concert",
         "quillmere://day/2026-03-06"},
        {"started yesterday, under way", event("Night shift", at(2, 22), at(3, 12)),
         "Until " + platformTime(at(3, 12)), "Now Night shift", "quillmere://day/2026-03-03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WidgetAgenda model = agenda({c.first});
        const RectangularAgendaView view(model);
        ASSERT_EQ(view.events().size(), 1);
        EXPECT_EQ(view.detail(view.events().constFirst()), c.detail);
        EXPECT_EQ(view.lines(200), (QStringList{c.first.title, c.detail}));
        EXPECT_EQ(view.link().toString(), c.link);
        EXPECT_EQ(InlineAgendaView::text(model), c.inlineText);
    }
}

TEST(RectangularAgendaView, DayPrefixesAndShortTimes)
{
    // The agenda is empty on purpose: prefix and short time are worked out for the event passed
    // in, which need not be in the agenda's list.
    const RectangularAgendaView view(agenda({}));
    struct Case {
        const char *name;
        CalEvent event;
        std::optional<QString> prefix;
        QString shortTime;
    };
    // An event that has started gets no day prefix, even from an earlier day: C began on the 1st
    // and still reads plain 9a. dayPrefix spells out Tomorrow, while shortTime cuts it to Tom.
    const Case cases[] = {
        {"later today", event("A", at(3, 14), at(3, 15)), std::nullopt, "2p"},
        {"under way", event("B", at(3, 9), at(3, 11)), std::nullopt, "9a"},
        {"started on an earlier day", event("C", at(1, 9), at(5, 9)), std::nullopt, "9a"},
        {"tomorrow", event("D", at(4, 9, 30), at(4, 10)), QStringLiteral("Tomorrow"), "Tom 9:30a"},
        {"later in the week", event("E", at(7, 18), at(7, 19)), QStringLiteral("Sat"), "Sat 6p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.dayPrefix(c.event), c.prefix);
        EXPECT_EQ(view.shortTime(c.event), c.shortTime);
    }
}

TEST(RectangularAgendaView, ShowsAsManyFollowingEventsAsFit)
{
    const RectangularAgendaView view(agenda({
        event("One", at(3, 11), at(3, 12)),
        event("Two", at(3, 13), at(3, 14)),
        event("Three", at(4, 9), at(4, 10)),
        event("Four", at(5, 9), at(5, 10)),
        event("Five", at(6, 9), at(6, 10)),
    }));
    // Only the first four count, so at most three follow the first.
    ASSERT_EQ(view.events().size(), 4);
    EXPECT_EQ(view.followingCount(1000), 3);
    EXPECT_EQ(view.lines(1000),
              (QStringList{"One", u"11a–12p"_qs, "1p Two", "Tom 9a Three", "Thu 9a Four"}));

    // The thresholds below are sums of these fonts' line heights, so the fonts must match those
    // the view measures with; changing them in one place alone shifts the counts.
    const QFont title = WidgetTypeScale::font(15, QFont::DemiBold);
    const QFont detail = WidgetTypeScale::font(13);
    const QFont following = WidgetTypeScale::font(13, QFont::Medium);
    const qreal twoLines = QFontMetricsF(title).height() + QFontMetricsF(detail).height();
    const qreal row = QFontMetricsF(following).height();
    EXPECT_EQ(view.followingCount(twoLines), 0);
    EXPECT_EQ(view.lines(twoLines).size(), 2);
    EXPECT_EQ(view.followingCount(twoLines - 5), 0); // nothing fits: the smallest candidate
    EXPECT_EQ(view.followingCount(twoLines + row), 1);
    // Room for two and a half rows gives two events: a row that fits only partly is left out.
    EXPECT_EQ(view.followingCount(twoLines + 2 * row + row / 2), 2);
}

TEST(RectangularAgendaView, EmptyStates)
{
    // An all-day event fills the rectangular view, but the inline view passes over it and falls
    // back to its empty text.
    const WidgetAgenda holiday = agenda({event("Holiday", at(3, 0), at(4, 0), std::nullopt, true)});
    EXPECT_EQ(RectangularAgendaView(holiday).lines(100), (QStringList{"Holiday", "All day"}));
    EXPECT_EQ(InlineAgendaView::text(holiday), "No upcoming events");

    // This event ended before now, so it does not count and both placeholder lines appear. With no
    // event to point at, the link opens today.
    const WidgetAgenda nothing = agenda({event("Over", at(3, 8), at(3, 9))});
    const RectangularAgendaView view(nothing);
    EXPECT_EQ(view.lines(100), (QStringList{"No upcoming events", "Next two weeks are free"}));
    EXPECT_EQ(view.link().toString(), "quillmere://day/2026-03-03");
    EXPECT_EQ(InlineAgendaView::text(nothing), "No upcoming events");
}

TEST(AccessoryWidgetViews, Screenshots)
{
    const WidgetAgenda model = agenda({
        event("Standup", at(3, 9, 30), at(3, 11), QStringLiteral("Room 4")),
        event("Lunch with Sam", at(3, 12), at(3, 13)),
        event("Flight to Lisbon", at(4, 9), at(4, 11)),
    });
    for (const bool dark : {false, true}) {
        const QPalette palette = testing_support::screenshotPalette(dark);
        RectangularAgendaView rectangular(model);
        InlineAgendaView line(model);
        rectangular.setPalette(palette);
        line.setPalette(palette);
        rectangular.resize(170, 76);
        line.resize(240, 20);
        QImage image(260, 120, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, and rendering with DrawChildren alone leaves
        // out the widgets' window background, so this fill supplies it for both.
        image.fill(WidgetPalette::background(dark));
        QPainter painter(&image);
        rectangular.render(&painter, QPoint(10, 10), {}, QWidget::DrawChildren);
        line.render(&painter, QPoint(10, 95), {}, QWidget::DrawChildren);
        painter.end();
        // 76 is the height given to the widget above. The four lines are Standup's title and
        // detail, then one row each for the lunch and the flight.
        EXPECT_EQ(rectangular.lines(76).size(), 4);
        EXPECT_TRUE(testing_support::saveScreenshot(image, dark ? "accessory-dark.png"
                                                                : "accessory-light.png"));
    }
}

} // namespace
