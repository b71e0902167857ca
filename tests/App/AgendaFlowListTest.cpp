/*
 * Lays out fixed events at a fixed time in an agenda list that is never shown on screen, and
 * checks what the list plans, which rows it places, where its links lead and how rows follow its
 * look. A fixture builds the agenda first, then hands its sections and a header label to the list.
 * Tests resize the list before they read the placed rows, since the size decides how many fit; the
 * plan can be read without a resize.
 */
#include "AgendaFlowList.h"

#include "Formatting.h"
#include "ScreenshotPalette.h"
#include "WidgetTestClock.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using testing_support::at;
using testing_support::now;
using testing_support::zone;

// The title doubles as the id, so a test can predict row ids such as 2026-03-03|Holiday.
CalEvent event(const QString &title, const QDateTime &start, const QDateTime &end,
               bool allDay = false)
{
    CalEvent result;
    result.id = title;
    result.title = title;
    result.start = start;
    result.end = end;
    result.isAllDay = allDay;
    result.calendars = {{QStringLiteral("work"), QStringLiteral("Work"), RGB{0.2, 0.4, 0.9}}};
    return result;
}

// Six meetings today from 9:30 (the first under way), a holiday, and two events on Thursday.
QList<CalEvent> events()
{
    QList<CalEvent> result{event(QStringLiteral("Holiday"), at(3, 0), at(4, 0), true)};
    for (int i = 0; i < 6; ++i) {
        // Meeting i starts i hours after 9:30 and ends when the next begins, so the last runs from
        // 14:30 to 15:30 and at 10:00 only Meeting 0 has started.
        const QDateTime start = at(3, 9, 30).addSecs(3600 * i);
        result.append(event(QStringLiteral("Meeting %1").arg(i), start, start.addSecs(3600)));
    }
    result.append(event(QStringLiteral("Dinner"), at(5, 19), at(5, 21)));
    result.append(event(QStringLiteral("Movie"), at(5, 21, 30), at(5, 23)));
    return result;
}

AgendaFlowList::Options options(int columns = 1, bool linkRows = true)
{
    // The 24 is the cap on events, and the accessible name is compared with a summary built for
    // the same number, so change both together.
    return {AgendaRowStyle::smallAndMedium(false), columns, 21, 24, linkRows};
}

// A list with a one-line label as its header.
struct List {
    // The leading :: is needed: inside its own default argument the parameter options already
    // hides the function of that name.
    explicit List(AgendaFlowList::Options options = ::options(), QList<CalEvent> given = events())
        : agenda(given, now(), zone())
        , header(new QLabel(QStringLiteral("TUESDAY MAR 3")))
        , list(agenda, agenda.sections(), options, header)
    {
        list.setPalette(testing_support::screenshotPalette(false));
    }

    [[nodiscard]] QStringList shownIds() const
    {
        QStringList ids;
        for (const AgendaRowView *row : list.shownRows())
            ids.append(row->row().id);
        return ids;
    }

    // Members are initialised in this order, and list is built from agenda and header, so it must
    // stay last.
    WidgetAgenda agenda;
    QLabel *header;
    AgendaFlowList list;
};

TEST(AgendaFlowList, PlacesOnlyTheRowsThatFitAndMakesNoOthers)
{
    List fixture;
    AgendaFlowList &list = fixture.list;
    list.resize(200, 90);
    const QStringList few = fixture.shownIds();
    ASSERT_FALSE(few.isEmpty());
    EXPECT_LT(few.size(), list.plan().items.size());
    // Rows that are not placed are never made.
    EXPECT_EQ(list.findChildren<AgendaRowView *>().size(), few.size());
    for (const AgendaRowView *row : list.shownRows()) {
        // The list is never shown, so isVisible() would be false here; isVisibleTo() tells whether
        // the row would appear with the list.
        EXPECT_TRUE(row->isVisibleTo(&list));
        EXPECT_GE(row->geometry().top(), fixture.header->geometry().bottom());
        EXPECT_LE(row->geometry().bottom(), list.height());
    }

    // Growing places more rows at once, shown or not; shrinking hides them again.
    list.resize(200, 400);
    const QStringList many = fixture.shownIds();
    EXPECT_GT(many.size(), few.size());
    // The last row of the short list is left out of the comparison, so this holds even if another
    // row takes that place once there is more room.
    EXPECT_EQ(many.mid(0, few.size() - 1), few.mid(0, few.size() - 1));
    list.resize(200, 90);
    EXPECT_EQ(fixture.shownIds(), few);
    // findChildren() also returns hidden rows, so the visible ones are counted to show that
    // shrinking leaves no extra row on view.
    int visible = 0;
    for (const AgendaRowView *row : list.findChildren<AgendaRowView *>())
        visible += row->isVisibleTo(&list) ? 1 : 0;
    EXPECT_EQ(visible, few.size());
}

TEST(AgendaFlowList, PlansFromItsSectionsWithTheEventsUnderWay)
{
    List fixture;
    const QList<AgendaPlan::Item> &items = fixture.list.plan().items;
    ASSERT_GE(items.size(), 3);
    // Today: its label for a later column, the holiday, then the meetings; only the one under
    // way at 10:00 is ongoing.
    EXPECT_EQ(items.at(0).row.id, "cont|2026-03-03");
    EXPECT_EQ(items.at(1).row.id, "2026-03-03|Holiday");
    EXPECT_TRUE(std::holds_alternative<AgendaRow::AllDay>(items.at(1).row.kind));
    int ongoing = 0;
    for (const AgendaPlan::Item &item : items) {
        if (const auto *timed = std::get_if<AgendaRow::Event>(&item.row.kind)) {
            EXPECT_EQ(timed->ongoing, timed->event.title == "Meeting 0")
                << timed->event.title.toStdString();
            ongoing += timed->ongoing ? 1 : 0;
        }
    }
    EXPECT_EQ(ongoing, 1);
    EXPECT_EQ(fixture.list.accessibleName(), fixture.agenda.accessibilitySummary(24));
    // Screen readers meet one element with that name, not the rows.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&fixture.list);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), fixture.agenda.accessibilitySummary(24));
    EXPECT_EQ(accessible->childCount(), 0);

    // The cap limits the events planned.
    AgendaFlowList::Options capped = options();
    capped.cap = 2;
    const List few(capped);
    int events = 0;
    for (const AgendaPlan::Item &item : few.list.plan().items) {
        // Timed and all-day rows count together towards the cap of 2; labels and other kinds do
        // not.
        events += std::holds_alternative<AgendaRow::Event>(item.row.kind)
                          || std::holds_alternative<AgendaRow::AllDay>(item.row.kind)
                      ? 1
                      : 0;
    }
    EXPECT_EQ(events, 2);
    EXPECT_EQ(few.list.accessibleName(), few.agenda.accessibilitySummary(2));
}

TEST(AgendaFlowList, TwoColumnsContinueTheDayInTheSecond)
{
    List fixture(options(2));
    fixture.list.resize(340, 80);
    const QList<QList<QString>> columns = fixture.list.columnIds();
    ASSERT_EQ(columns.size(), 2);
    ASSERT_FALSE(columns.at(1).isEmpty());
    EXPECT_EQ(columns.at(0).constFirst(), "header");
    // Today continues: its label opens the second column.
    EXPECT_EQ(columns.at(1).constFirst(), "cont|2026-03-03");
    const AgendaRowView *continuation = fixture.list.shownRows().constFirst();
    for (const AgendaRowView *row : fixture.list.shownRows()) {
        if (row->row().id == "cont|2026-03-03")
            continuation = row;
    }
    // Half of the width of 340 is 170, so this edge lies in the right column, and with the header
    // in the left one the row can start at the very top.
    EXPECT_GE(continuation->geometry().left(), 170);
    EXPECT_EQ(continuation->geometry().top(), 0);
}

TEST(AgendaFlowList, LinksOpenTheDayOfTheRowOnlyWhenRowsLink)
{
    for (const bool linkRows : {true, false}) {
        SCOPED_TRACE(linkRows ? "linked" : "not linked");
        List fixture(options(1, linkRows));
        AgendaFlowList &list = fixture.list;
        list.setHeaderLink(DeepLink::day(at(3, 0)));
        list.resize(220, 400);
        const AgendaRowView *thursday = nullptr;
        for (const AgendaRowView *row : list.shownRows()) {
            // The bar after the date keeps out the day's label, whose id has the form cont|date,
            // so the match is an event row.
            if (row->row().id.startsWith("2026-03-05|"))
                thursday = row;
        }
        ASSERT_TRUE(thursday);
        const std::optional<QUrl> link = list.linkAt(thursday->geometry().center());
        EXPECT_EQ(link.has_value(), linkRows);
        if (link) {
            EXPECT_EQ(link->toString(), "quillmere://day/2026-03-05");
        }
        // The header's link holds either way; below the last row there is none.
        EXPECT_EQ(list.linkAt(fixture.header->geometry().center()),
                  QUrl("quillmere://day/2026-03-03"));
        // The point is still inside the list, whose height is 400, so the empty result comes from
        // there being no row.
        EXPECT_FALSE(list.linkAt(QPoint(5, 395)));

        QSignalSpy opened(&list, &AgendaFlowList::linkActivated);
        const QPointF point = thursday->geometry().center();
        // A release without a press is enough to open a link; the held buttons are empty because
        // the left one has just gone up.
        QMouseEvent release(QEvent::MouseButtonRelease, point, list.mapToGlobal(point),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&list, &release);
        ASSERT_EQ(opened.size(), linkRows ? 1 : 0);
        if (linkRows) {
            EXPECT_EQ(opened.at(0).at(0).toUrl().toString(), "quillmere://day/2026-03-05");
        }
    }
}

TEST(AgendaFlowList, RowsFollowTheTextSizeAndThePlaceholderLook)
{
    List fixture;
    AgendaFlowList &list = fixture.list;
    list.resize(200, 160);
    const qsizetype atLarge = list.shownRows().size();
    list.setRedacted(true);
    list.setTypeSize(DynamicTypeSize::Accessibility3);
    // The rows are read again after the changes, because larger text makes rows taller and fewer
    // fit in the height of 160.
    const QList<const AgendaRowView *> rows = list.shownRows();
    EXPECT_LT(rows.size(), atLarge);
    for (const AgendaRowView *row : rows) {
        EXPECT_EQ(row->typeSize(), DynamicTypeSize::Accessibility3);
        EXPECT_TRUE(row->isRedacted());
    }
    // Rows made later take the same look.
    list.resize(200, 600);
    for (const AgendaRowView *row : list.shownRows()) {
        EXPECT_EQ(row->typeSize(), DynamicTypeSize::Accessibility3);
        EXPECT_TRUE(row->isRedacted());
    }
}

} // namespace
