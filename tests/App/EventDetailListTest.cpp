// The detail list's sections and rows: built from hand-made records where a case needs a shape
// the fixture database lacks, and from the fixture's "Planning" for the whole picture.

#include "EventDetailList.h"
#include "DetailFixture.h"
#include "EventDetailModel.h"
#include "ScreenshotPalette.h"
#include "ShareFolder.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

EventDetailInfo::Person person(const QString &name, Reply reply, bool room = false)
{
    EventDetailInfo::Person result;
    result.id = name;
    result.name = name;
    result.email = name.toLower() + u"@example.com"_s;
    result.reply = reply;
    result.isRoom = room;
    return result;
}

// `copy` ties a calendar row to the invitation with the same number, and it is the number that
// replyRequested hands back. The title also serves as id and group, so two calendars with one
// title would share a group.
EventDetailInfo::CalendarItem calendar(const QString &title, qint64 copy)
{
    EventDetailInfo::CalendarItem item;
    item.id = title;
    item.title = title;
    item.account = u"iCloud"_s;
    item.rgb = RGB::fallback();
    item.allowsEdits = true;
    item.copy = copy;
    item.group = title;
    return item;
}

// A bare starting record: one editable calendar as copy 0, and no people, alerts, notes or
// invitations. The cases add what they need and then check exact counts and texts, so a default
// added here would change their results.
EventDetailInfo record()
{
    EventDetailInfo info;
    info.title = u"Design review"_s;
    info.dateLine = u"Tuesday, March 10, 2026"_s;
    info.timeLine = u"from 10:00 to 11:00"_s;
    info.calendars = {calendar(u"Work"_s, 0)};
    return info;
}

// The search covers the whole tree below `root`. The result is empty when no label has that name,
// which the cases use to show that a footer or caption is absent.
QStringList texts(const QWidget &root, const QString &name)
{
    QStringList result;
    for (const QLabel *label : root.findChildren<QLabel *>(name))
        result.append(label->text());
    return result;
}

// `name` becomes the last part of the test's name, so it must be unique in the table and made of
// letters and digits.
struct HeaderRow {
    const char *name;
    QList<EventDetailInfo::Person> attendees;
    QString header;
};

class PeopleHeaderTest : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(PeopleHeaderTest, CountsInviteesAndTalliesTheirReplies)
{
    EventDetailInfo info = record();
    // The organizer is present in each row of the table but is not counted: with no attendees the
    // header reads "Organizer", not "1 invitee".
    info.organizer = person(u"Boss"_s, Reply::accepted);
    info.attendees = GetParam().attendees;
    EXPECT_EQ(DetailRows::peopleHeader(info), GetParam().header);
}

// In the last row Hall is a room, so six attendees give 5 invitees, and its refusal adds no entry
// to the tally. A, B and D make 3 yes, C 1 maybe and E 1 awaiting. Reply::other counts as an
// invitee but not in the tally, so the tally can add up to less than the count, as with Ann and
// Del. A lone invitee gets no tally.
INSTANTIATE_TEST_SUITE_P(
    Rows, PeopleHeaderTest,
    ::testing::Values(
        HeaderRow{"OrganizerOnly", {}, u"Organizer"_s},
        HeaderRow{"OnlyRooms", {person(u"Hall"_s, Reply::accepted, true)}, u"Organizer"_s},
        HeaderRow{"OneInviteeNoTally", {person(u"Ann"_s, Reply::accepted)}, u"1 invitee"_s},
        HeaderRow{"OtherNotTallied",
                  {person(u"Ann"_s, Reply::accepted), person(u"Del"_s, Reply::other)},
                  u"2 invitees \u00b7 1 yes"_s},
        HeaderRow{"NoTallyAtAll",
                  {person(u"Del"_s, Reply::other), person(u"Eve"_s, Reply::other)},
                  u"2 invitees"_s},
        HeaderRow{"FullTallyRoomsLeftOut",
                  {person(u"A"_s, Reply::accepted), person(u"B"_s, Reply::accepted),
                   person(u"C"_s, Reply::tentative), person(u"D"_s, Reply::accepted),
                   person(u"E"_s, Reply::pending), person(u"Hall"_s, Reply::declined, true)},
                  u"5 invitees \u00b7 3 yes, 1 maybe, 1 awaiting"_s}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(PersonRowTest, DetailLine)
{
    EventDetailInfo::Person tom = person(u"Tom"_s, Reply::accepted);
    tom.isOptional = true;
    EXPECT_EQ(PersonRow::detail(tom, std::nullopt), u"Accepted · optional · tom@example.com"_s);
    // A role passed in takes the place of both the reply and the optional mark; the address stays.
    EXPECT_EQ(PersonRow::detail(tom, u"Organizer"_s), u"Organizer · tom@example.com"_s);
    EventDetailInfo::Person hall = person(u"Hall"_s, Reply::pending, true);
    // With no address and no role, a room's line is just "Room": its pending reply is not shown.
    hall.email.reset();
    EXPECT_EQ(PersonRow::detail(hall, std::nullopt), u"Room"_s);
}

TEST(NotesTextTest, EscapesTheTextAndLinksOnlyWhatWasDetected)
{
    // The input mixes markup typed as text with a bare link containing `&`, so escaping and link
    // detection both have to act on one string.
    const QString html = DetailRows::notesHtml(
        u"<a href=\"javascript:x\">click</a> & see https://example.com/?a=1&b=2 now"_s);
    EXPECT_FALSE(html.contains(u"<a href=\"javascript"_s));
    // Shows that the typed tag is kept as visible text, not dropped, which the check before it
    // would also accept.
    EXPECT_TRUE(html.contains(u"&lt;a href="_s));
    // Inside the attribute the `&` must be escaped exactly once: `&b=2` becomes `&amp;b=2`.
    EXPECT_TRUE(html.contains(u"<a href=\"https://example.com/?a=1&amp;b=2\">"_s));
}

TEST(EventDetailListTest, FoldsInviteesOverSixAndUnfoldsOnDemand)
{
    // Six and seven lie on either side of the fold. Six invitees give 1 + 6 = 7 rows and no
    // button. Seven give 5 rows while folded, the organizer and four invitees, and 1 + 7 = 8 once
    // unfolded.
    for (const int count : {6, 7}) {
        EventDetailInfo info = record();
        info.organizer = person(u"Boss"_s, Reply::accepted);
        for (int i = 0; i < count; ++i)
            info.attendees.append(person(u"P%1"_s.arg(i), Reply::pending));
        EventDetailList list;
        list.setInfo(info);
        auto *toggle = list.findChild<QPushButton *>(u"detailShowAllPeople"_s);
        // The organizer stays first and does not count toward the fold.
        if (count == 6) {
            EXPECT_FALSE(toggle);
            EXPECT_EQ(list.peopleView()->model()->rowCount(), 7);
            continue;
        }
        ASSERT_TRUE(toggle);
        EXPECT_EQ(list.peopleView()->model()->rowCount(), 5);
        EXPECT_EQ(toggle->text(), u"Show all 7 invitees"_s);
        toggle->click();
        EXPECT_EQ(list.peopleView()->model()->rowCount(), 8);
        // The pointer found before the click is read again here, so the button has to outlive its
        // own click and change its text.
        EXPECT_EQ(toggle->text(), u"Show fewer"_s);
        // The unfolding survives a new record.
        list.setInfo(info);
        EXPECT_TRUE(list.showsAllPeople());
        EXPECT_EQ(list.peopleView()->model()->rowCount(), 8);
    }
}

// A read-only calendar carries the theme's lock icon, not a glyph that a font may lack.
TEST(EventDetailListTest, ReadOnlyCalendarShowsTheLockIcon)
{
    EventDetailInfo info = record();
    info.calendars.first().allowsEdits = false;
    EventDetailList list;
    list.setInfo(info);
    const auto *lock = list.findChild<QLabel *>(u"calendarReadOnly"_s);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->text().isEmpty());
    EXPECT_FALSE(lock->pixmap().isNull());
    // A picture has no text to read out, so the accessible name has to carry the meaning.
    EXPECT_EQ(lock->accessibleName(), u"Read-only"_s);
}

// People are rows of one view's model, not widgets of their own. With a widget for each person,
// 2000 invitees would pass the limit of 100 many times over. No organizer is set, so the row count
// is exactly the number of invitees.
TEST(EventDetailListTest, ThousandsOfInviteesCostOneView)
{
    EventDetailInfo info = record();
    for (int i = 0; i < 2000; ++i)
        info.attendees.append(person(u"P%1"_s.arg(i), Reply::accepted));
    EventDetailList list;
    list.setInfo(info);
    list.findChild<QPushButton *>(u"detailShowAllPeople"_s)->click();
    EXPECT_EQ(list.peopleView()->model()->rowCount(), 2000);
    EXPECT_LT(list.findChildren<QWidget *>().size(), 100);
}

TEST(EventDetailListTest, RepliesAgreeingShowOneRowDifferingOnePerCopy)
{
    EventDetailInfo info = record();
    info.calendars = {calendar(u"Work"_s, 0), calendar(u"Home"_s, 1), calendar(u"Team"_s, 2)};
    // The leading number is the copy, matching the second argument of calendar(). Copies 0 and 1
    // have invitations and copy 2 has none.
    info.invitations = {{0, u"Work"_s, Reply::tentative, u"Work"_s, {}},
                        {1, u"Home"_s, Reply::tentative, u"Home"_s, {}}};
    EventDetailList list;
    list.setInfo(info);
    // While the replies agree, one row speaks for both: it names no calendar, and no reply is
    // repeated beside the calendars.
    EXPECT_EQ(list.findChildren<QWidget *>(u"detailResponse"_s).size(), 1);
    EXPECT_TRUE(texts(list, u"detailResponseCalendar"_s).isEmpty());
    EXPECT_TRUE(list.findChildren<QWidget *>(u"calendarReply"_s).isEmpty());
    EXPECT_EQ(list.findChild<QPushButton *>(u"detailReply"_s)->text(), u"Change"_s);

    info.invitations[1].reply = Reply::accepted;
    list.setInfo(info);
    EXPECT_EQ(texts(list, u"detailResponseCalendar"_s), (QStringList{u"on Work"_s, u"on Home"_s}));
    // Each calendar shows its own copy's reply; Team has no invitation.
    EXPECT_EQ(list.findChildren<QWidget *>(u"calendarReply"_s).size(), 2);
    QList<qint64> asked;
    QObject::connect(&list, &EventDetailList::replyRequested,
                     [&asked](qint64 copy) { asked.append(copy); });
    // Each button must ask for its own copy. A reply button left over from the first record would
    // add a third number to `asked`, so this also checks that setInfo replaces the old rows.
    for (QPushButton *button : list.findChildren<QPushButton *>(u"detailReply"_s))
        button->click();
    EXPECT_EQ(asked, (QList<qint64>{0, 1}));
}

TEST(EventDetailListTest, SectionHeadersAndTheTitleMovingToTheBar)
{
    EventDetailInfo info = record();
    info.alerts = {u"15 minutes before"_s};
    info.isCanceled = true;
    EventDetailList list;
    // The low height and the forty lines of notes set below make the content taller than the view.
    // Without that the scroll bar would clamp its value and never reach 61.
    list.resize(360, 200);
    list.setInfo(info);
    EXPECT_EQ(texts(list, u"detailCalendarsHeader"_s), QStringList{u"Calendar"_s});
    EXPECT_TRUE(texts(list, u"detailCalendarsFooter"_s).isEmpty());
    EXPECT_EQ(texts(list, u"detailAlertsHeader"_s), QStringList{u"Alert"_s});
    EXPECT_EQ(list.findChild<QLabel *>(u"detailTitle"_s)->accessibleName(),
              u"Design review, canceled"_s);

    // A second calendar changes the header from "Calendar" to a count and brings in the footer.
    info.calendars.append(calendar(u"Home"_s, 1));
    info.notes = QString(u"line\n"_s).repeated(40);
    list.setInfo(info);
    list.show();
    // Lets the pending layout run, so that the scroll bar has its real range before a value is
    // set.
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(list, u"detailCalendarsHeader"_s), QStringList{u"On 2 calendars"_s});
    EXPECT_EQ(texts(list, u"detailCalendarsFooter"_s).size(), 1);
    EXPECT_TRUE(list.barTitle().isEmpty());
    // The title moves to the bar only beyond 60: 61 shows it and 60 does not. Going down first and
    // then back also checks that the bar title is cleared again.
    list.verticalScrollBar()->setValue(61);
    EXPECT_EQ(list.barTitle(), u"Design review"_s);
    list.verticalScrollBar()->setValue(60);
    EXPECT_TRUE(list.barTitle().isEmpty());
}

class EventDetailListFixtureTest : public detail_fixture::DetailFixture {};

// "Planning": its mirror pair as one row with "Also via", the local copy, one pending reply
// and the people folded. Set QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(EventDetailListFixtureTest, PlanningLightAndDark)
{
    const std::unique_ptr<CalendarStore> store = makeStore();
    const std::optional<CalEvent> event =
        shown(*store, detail_fixture::utc(3, 10, 14), u"Planning"_s);
    ASSERT_TRUE(event);
    // Declared before `share` and `model`, so the directory outlives both of them.
    QTemporaryDir shareRoot;
    ShareFolder share(shareRoot.filePath(u"share"_s));
    EventDetailModel model(share);
    model.load(*event, *store);
    ASSERT_TRUE(model.info());

    EventDetailList list;
    list.setInfo(*model.info());
    EXPECT_EQ(texts(list, u"detailCalendarsHeader"_s), QStringList{u"On 2 calendars"_s});
    EXPECT_EQ(texts(list, u"calendarAlsoVia"_s).size(), 1);
    EXPECT_EQ(list.findChildren<QWidget *>(u"detailResponse"_s).size(), 1);
    // The reply is still pending, hence "Respond"; an invitation already answered offers "Change"
    // instead.
    EXPECT_EQ(list.findChild<QPushButton *>(u"detailReply"_s)->text(), u"Respond"_s);
    EXPECT_TRUE(list.findChild<QPushButton *>(u"detailShowAllPeople"_s));

    for (const bool dark : {false, true}) {
        list.setPalette(testing_support::screenshotPalette(dark, QColor(0xf2, 0xf2, 0xf7)));
        // The record is set again after the palette, so that the rows are filled under the colours
        // of this pass.
        list.setInfo(*model.info());
        list.resize(400, 900);
        list.show();
        QCoreApplication::processEvents();
        const QImage image = list.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The flat buttons draw their text in the list's own label colour.
        const QColor text = list.palette().color(QPalette::WindowText);
        for (const char *name : {"detailLocation", "detailOpenInGoogle", "detailShowAllPeople"}) {
            auto *button = list.findChild<QPushButton *>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            const QImage drawn = button->grab().toImage();
            // Counts exact matches only. Smoothed glyph edges blend with the background and do not
            // match, so the test asks for more than 10 solid pixels rather than a share of the
            // button.
            int inTextColour = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x)
                    inTextColour += drawn.pixelColor(x, y).rgb() == text.rgb() ? 1 : 0;
            }
            EXPECT_GT(inTextColour, 10) << name << (dark ? " dark" : " light");
        }
        EXPECT_TRUE(testing_support::saveScreenshot(image, dark ? u"detail-list-dark.png"_s
                                                                : u"detail-list-light.png"_s));
    }
}

} // namespace
