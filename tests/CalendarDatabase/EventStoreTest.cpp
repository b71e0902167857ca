/*
 * Drives EventStore, and in places the DatabaseCache beneath it, against real folders of iCalendar
 * files in temporary directories. Most tests put files on disk, open a store on the root, then
 * query a time window or an identifier and compare titles, starts and counts. Changes reach a
 * store through its own save and remove, a watcher that sends databaseChanged, or an explicit
 * refreshSourcesIfNecessary; the cache is told with markFolderChanged. Tests that expect a signal
 * create their spy before the change and then run the event loop. The concurrency tests hold a
 * sync just before it publishes, using a pair of semaphores, and look at what other readers see.
 */
#include "CalendarDatabase/EventStore.h"
#include "CalendarDatabase/DatabaseCache.h"
#include "CalendarDatabase/FileNames.h"

#include "Corpus.h"
#include "LogCapture.h"
#include "TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace caldb;
using namespace Qt::StringLiterals;
using testing_support::calendarText;
using testing_support::ScopedLogCapture;
using testing_support::TempDatabase;

namespace {

// The texts passed in end in Z, so they parse as UTC already and toUTC() changes nothing; a text
// without a zone would be read as local time and shifted. A text that does not parse gives an
// invalid QDateTime, with no failure here.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// The arguments go into the text as they are, without iCalendar escaping, so a title with a comma,
// semicolon or line break would need escaping by the caller. Start and end are in the basic form,
// such as 20261201T150000Z.
QByteArray singleEvent(const QByteArray &uid, const QByteArray &start, const QByteArray &end,
                       const QByteArray &title)
{
    return calendarText("BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20260101T000000Z\nDTSTART:" + start
                        + "\nDTEND:" + end + "\nSUMMARY:" + title + "\nEND:VEVENT");
}

// Waits until the files just written are older than a file time's tick, so that a sync
// trusts their stamps.
void settleFiles()
{
    // kTickNs is in nanoseconds and msleep takes milliseconds, hence the division. It drops a
    // fraction of a millisecond, which the extra 50 ms more than covers.
    QThread::msleep(FileStamp::kTickNs / 1'000'000 + 50);
}

// Keeps the order of the events and their repeats, so comparing the result with a list checks
// sorting and the number of occurrences along with the titles.
QStringList titles(const QList<Event> &events)
{
    QStringList result;
    for (const Event &event : events)
        result.append(event.title());
    return result;
}

// Each test starts from a fresh database of three item files that give six occurrences in December
// 2026: Standup and Dentist on the 1st, Review on the 2nd, 9th, 16th and 23rd. Many tests count on
// these numbers (3 items, 6 occurrences), so a file added here changes their expectations too.
class EventStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // folder that could not be made.
        ASSERT_TRUE(db.isValid());
        db.addAccount(QStringLiteral("home"), QStringLiteral("caldav"), QStringLiteral("Home"),
                      QStringLiteral("me@example.org"));
        db.addCalendar(QStringLiteral("home"), QStringLiteral("personal"),
                       QStringLiteral("Personal"), QStringLiteral("#3366CC"));
        db.addCalendar(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("Work"));
        // Dentist is added before Standup but starts two hours later, 15:00 against 13:00, and
        // lies in another calendar. A result in the order of files or calendars would therefore
        // differ from one ordered by start.
        db.addItem(QStringLiteral("home"), QStringLiteral("personal"), QStringLiteral("a.ics"),
                   singleEvent("a", "20261201T150000Z", "20261201T160000Z", "Dentist"));
        db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("b.ics"),
                   singleEvent("b", "20261201T130000Z", "20261201T140000Z", "Standup"));
        // COUNT=4 includes the first occurrence, so the series runs on 2, 9, 16 and 23 December,
        // each from 17:00 to 17:30 UTC.
        db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("weekly.ics"),
                   calendarText(R"(BEGIN:VEVENT
UID:weekly
DTSTAMP:20260101T000000Z
DTSTART:20261202T170000Z
DTEND:20261202T173000Z
RRULE:FREQ=WEEKLY;COUNT=4
SUMMARY:Review
END:VEVENT)"));
    }

    // A member of the fixture, so it outlives the stores that the test bodies create as locals.
    TempDatabase db;
};

TEST_F(EventStoreTest, WindowQueryOrdersOccurrencesAcrossCalendars)
{
    EventStore store(db.root());
    ASSERT_EQ(store.authorizationStatus(), AuthorizationStatus::FullAccess);

    // The window closes at midnight on 17 December, which lets in the Reviews of the 2nd, 9th and
    // 16th and leaves out the one of the 23rd: five occurrences with the two single events.
    const QList<Event> all = store.events(utc("2026-12-01T00:00:00Z"), utc("2026-12-17T00:00:00Z"));
    EXPECT_EQ(titles(all), (QStringList{QStringLiteral("Standup"), QStringLiteral("Dentist"),
                                        QStringLiteral("Review"), QStringLiteral("Review"),
                                        QStringLiteral("Review")}));
    ASSERT_EQ(all.size(), 5);
    // Occurrences of one series share an identifier, and the start date tells them apart. Index 2
    // is the Review of the 2nd, index 3 that of the 9th.
    EXPECT_EQ(all[2].eventIdentifier(), all[3].eventIdentifier());
    EXPECT_EQ(all[3].startDate(), utc("2026-12-09T17:00:00Z"));

    const QList<Event> personal =
        store.events(utc("2026-12-01T00:00:00Z"), utc("2026-12-17T00:00:00Z"),
                     QList{store.calendar(QStringLiteral("home/personal"))});
    EXPECT_EQ(titles(personal), QStringList{QStringLiteral("Dentist")});

    // A window whose end lies before its start yields no events.
    EXPECT_TRUE(store.events(utc("2026-12-02T00:00:00Z"), utc("2026-12-01T00:00:00Z")).isEmpty());
    // An empty list of calendars means no calendar, whereas leaving the argument out, as in the
    // first query, means all of them. Code that passes on a user's selection depends on this
    // difference.
    EXPECT_TRUE(
        store.events(utc("2026-12-01T00:00:00Z"), utc("2026-12-17T00:00:00Z"), QList<CalendarPtr>{})
            .isEmpty());
}

TEST_F(EventStoreTest, EventByIdentifierAndRefresh)
{
    EventStore store(db.root());
    std::optional<Event> dentist = store.event(QStringLiteral("home/personal/a.ics"));
    ASSERT_TRUE(dentist);
    EXPECT_EQ(dentist->title(), QStringLiteral("Dentist"));
    EXPECT_FALSE(store.event(QStringLiteral("home/personal/missing.ics")));

    Event stale = *dentist;
    QFile::remove(db.path(QStringLiteral("home/personal/a.ics")));
    // Brings the removal in at once, without waiting for a change notification. After it,
    // refresh() on a copy taken earlier returns false, which is how a caller learns that the event
    // it holds is gone.
    store.refreshSourcesIfNecessary();
    EXPECT_FALSE(store.refresh(stale));
}

// The reader's idea of "me" and the reply writer's must be one: every form that shows as
// the user's own attendee can be answered, and the answer reads back.
struct OwnAttendeeCase {
    // Becomes the end of the test's name, so it has to be unique among the rows and made of
    // letters, digits and underscores.
    const char *name;
    const char *attendee; // the ATTENDEE line
};

class OwnAttendeeTest : public ::testing::TestWithParam<OwnAttendeeCase> {};

TEST_P(OwnAttendeeTest, ReplyIsWrittenAndReadBack)
{
    TempDatabase db;
    db.addAccount(QStringLiteral("home"), QStringLiteral("caldav"), QStringLiteral("Home"),
                  QStringLiteral("me@example.org"));
    db.addCalendar(QStringLiteral("home"), QStringLiteral("work"));
    // The raw string ends with a line break after ORGANIZER, so the attendee line of the row
    // starts on a line of its own.
    db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("invite.ics"),
               calendarText(QByteArray(R"(BEGIN:VEVENT
UID:invite
DTSTAMP:20260101T000000Z
DTSTART:20261201T150000Z
DTEND:20261201T160000Z
SUMMARY:Review
ORGANIZER:mailto:boss@example.org
)") + GetParam().attendee + "\nEND:VEVENT"));
    EventStore store(db.root());
    std::optional<Event> invite = store.event(QStringLiteral("home/work/invite.ics"));
    ASSERT_TRUE(invite);
    ASSERT_TRUE(invite->currentUserAttendee()) << "not read as the user's own attendee";
    ASSERT_TRUE(invite->setCurrentUserStatus(ParticipantStatus::Accepted));

    QString error;
    ASSERT_TRUE(store.save(*invite, Span::ThisEvent, &error)) << error.toStdString();
    // Fetched anew, because the event passed to save() would show the status set on it in memory
    // even if the file had been left as it was.
    const std::optional<Event> after = store.event(QStringLiteral("home/work/invite.ics"));
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->currentUserAttendee());
    EXPECT_EQ(after->currentUserAttendee()->participantStatus, ParticipantStatus::Accepted);
}

// The rows cover a plain address, the same one with scheme and address in other case, and an EMAIL
// parameter beside a value that is not the user's address. The last row carries no PARTSTAT, so
// there the reply has to add a status and not just replace one.
INSTANTIATE_TEST_SUITE_P(
    Forms, OwnAttendeeTest,
    ::testing::Values(
        OwnAttendeeCase{"mailto", "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.org"},
        OwnAttendeeCase{"mailtoInOtherCase",
                        "ATTENDEE;PARTSTAT=NEEDS-ACTION:MAILTO:Me@Example.ORG"},
        OwnAttendeeCase{"emailParameter",
                        "ATTENDEE;EMAIL=me@example.org;PARTSTAT=NEEDS-ACTION:urn:uuid:3f1c"},
        OwnAttendeeCase{"emailParameterBesideOtherAddress",
                        "ATTENDEE;EMAIL=Me@example.org:mailto:alias@elsewhere.example"}),
    [](const auto &row) { return std::string(row.param.name); });

// A file that repeats a UID shows its latest revision; an edit must land on that copy, not on
// a hidden one.
TEST(EventStoreDuplicateTest, EditLandsOnTheCopyThatShows)
{
    TempDatabase db;
    db.addAccount(QStringLiteral("home"));
    db.addCalendar(QStringLiteral("home"), QStringLiteral("work"));
    // SEQUENCE is weighed before DTSTAMP: the first copy has the later stamp, March against
    // January, but revision 1, so the second copy with revision 3 is the one shown.
    db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("twice.ics"),
               calendarText(R"(BEGIN:VEVENT
UID:twice
SEQUENCE:1
DTSTAMP:20260301T000000Z
DTSTART:20261201T090000Z
DTEND:20261201T100000Z
SUMMARY:Review
END:VEVENT
BEGIN:VEVENT
UID:twice
SEQUENCE:3
DTSTAMP:20260101T000000Z
DTSTART:20261201T150000Z
DTEND:20261201T160000Z
SUMMARY:Moved review
END:VEVENT)"));
    EventStore store(db.root());
    std::optional<Event> shown = store.event(QStringLiteral("home/work/twice.ics"));
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->title(), QStringLiteral("Moved review"));

    shown->setTitle(QStringLiteral("Moved review, room 4"));
    QString error;
    ASSERT_TRUE(store.save(*shown, Span::ThisEvent, &error)) << error.toStdString();
    const std::optional<Event> after = store.event(QStringLiteral("home/work/twice.ics"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title(), QStringLiteral("Moved review, room 4"));
    // The start tells the copies apart: 15:00 belongs to the one that was shown, 09:00 to the
    // hidden one.
    EXPECT_EQ(after->startDate(), utc("2026-12-01T15:00:00Z"));
    // The line end in the search text makes it match the whole title, so a hidden copy whose title
    // had been lengthened to something starting with "Review" would not pass.
    EXPECT_TRUE(db.read(QStringLiteral("home/work/twice.ics")).contains("SUMMARY:Review\r\n"))
        << "the hidden copy is left as it was";
}

// Files of one calendar that hold the same UID: one file's copy stands in the windows.
QByteArray component(const char *uid, const char *title, const char *extra,
                     const char *start = "20240105T140000Z")
{
    // An empty uid leaves the UID line out altogether, which is not the same as an empty UID. The
    // extra text may hold several lines joined by line breaks, such as SEQUENCE and DTSTAMP. The
    // default start puts the event on 5 January 2024, inside the window that january() asks for.
    QByteArray text = "BEGIN:VEVENT\n";
    if (*uid)
        text += QByteArray("UID:") + uid + '\n';
    return text + "SUMMARY:" + title + "\nDTSTART:" + start + "\nDURATION:PT1H\n" + extra
           + "\nEND:VEVENT";
}

struct ItemOfCase {
    const char *calendar; // "personal" or "work"
    const char *file;
    // One or more components without the calendar around them; add() supplies that through
    // calendarText().
    QByteArray body;
};

struct DuplicateUidCase {
    std::string name;
    // Written to disk in this order, which need not be the order of the file names; the tie case
    // below depends on that.
    std::vector<ItemOfCase> items;
    QStringList titles; // of the occurrences in January 2024, by start, then identifier
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the type. With it, a failure names the row instead of dumping the bytes of the struct.
void PrintTo(const DuplicateUidCase &row, std::ostream *out)
{
    *out << row.name;
}

// Used by the TEST_P below and by a TEST_F as well. The latter has no parameter, so SetUp and the
// helpers must not call GetParam().
class DuplicateUidTest : public ::testing::TestWithParam<DuplicateUidCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.isValid());
        db.addAccount(QStringLiteral("home"));
        db.addCalendar(QStringLiteral("home"), QStringLiteral("personal"));
        db.addCalendar(QStringLiteral("home"), QStringLiteral("work"));
    }

    void add(const ItemOfCase &item)
    {
        db.addItem(QStringLiteral("home"), QString::fromLatin1(item.calendar),
                   QString::fromLatin1(item.file), calendarText(item.body));
    }

    // Occurrences with the same start come in the order of their identifiers. In the case of two
    // calendars, "Mine" in home/personal/a.ics comes before "Mirror" in home/work/a.ics although
    // both start at 14:00.
    static QStringList january(const EventStore &store)
    {
        return titles(store.events(utc("2024-01-01T00:00:00Z"), utc("2024-02-01T00:00:00Z")));
    }

    TempDatabase db;
};

// Within a calendar the higher SEQUENCE stands, then the later DTSTAMP, then the later path. In
// the full tie, b.ics is written before a.ics and still wins, so the path decides and not the
// order of writing. Copies in different calendars do not compete, and events without a UID are not
// taken for copies of each other.
TEST_P(DuplicateUidTest, OneCopyStandsPerCalendar)
{
    for (const ItemOfCase &item : GetParam().items)
        add(item);
    const EventStore store(db.root());
    EXPECT_EQ(january(store), GetParam().titles);
}

// With series, a whole file's copy of the UID wins or loses. The stale file loses its moved
// occurrence of 27 January too, leaving "New" on the 5th and 12th. A file with the series beats
// one with mere overrides, even at SEQUENCE 3 against none. Between files of overrides the highest
// revision in each counts: b.ics has 2 against 1, so its "Other" stands as well, though that
// component has no SEQUENCE.
INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateUidTest,
    ::testing::Values(
        DuplicateUidCase{"higherSequenceInTheLaterFile",
                         {{"personal", "a.ics", component("a", "Old", "SEQUENCE:1")},
                          {"personal", "b.ics", component("a", "New", "SEQUENCE:2")}},
                         {"New"}},
        DuplicateUidCase{"higherSequenceInTheEarlierFile",
                         {{"personal", "a.ics", component("a", "New", "SEQUENCE:2")},
                          {"personal", "b.ics", component("a", "Old", "SEQUENCE:1")}},
                         {"New"}},
        DuplicateUidCase{
            "laterStampOnEqualSequence",
            {{"personal", "a.ics", component("a", "New", "SEQUENCE:1\nDTSTAMP:20231201T090000Z")},
             {"personal", "b.ics", component("a", "Old", "SEQUENCE:1\nDTSTAMP:20231130T090000Z")}},
            {"New"}},
        DuplicateUidCase{"fullTieTakesTheLaterPath",
                         {{"personal", "b.ics", component("a", "New", "DTSTAMP:20231201T090000Z")},
                          {"personal", "a.ics", component("a", "Old", "DTSTAMP:20231201T090000Z")}},
                         {"New"}},
        DuplicateUidCase{"sameUidInTwoCalendars",
                         {{"personal", "a.ics", component("a", "Mine", "SEQUENCE:1")},
                          {"work", "a.ics", component("a", "Mirror", "SEQUENCE:2")}},
                         {"Mine", "Mirror"}},
        DuplicateUidCase{"componentsWithoutUid",
                         {{"personal", "a.ics", component("", "First", "")},
                          {"personal", "b.ics", component("", "Second", "")}},
                         {"First", "Second"}},
        DuplicateUidCase{"staleCopyOfASeries",
                         {{"personal", "series.ics",
                           component("s", "New", "SEQUENCE:1\nRRULE:FREQ=WEEKLY;COUNT=2")},
                          {"personal", "stale.ics",
                           component("s", "Old", "RRULE:FREQ=WEEKLY;COUNT=4") + "\n"
                               + component("s", "Old moved", "RECURRENCE-ID:20240126T140000Z",
                                           "20240127T140000Z")}},
                         {"New", "New"}},
        // An update of one occurrence does not replace the series; the files are not merged.
        DuplicateUidCase{
            "seriesStandsOverOverridesAlone",
            {{"personal", "series.ics", component("s", "Series", "RRULE:FREQ=WEEKLY;COUNT=2")},
             {"personal", "update.ics",
              component("s", "Moved", "SEQUENCE:3\nRECURRENCE-ID:20240112T140000Z",
                        "20240113T140000Z")}},
            {"Series", "Series"}},
        DuplicateUidCase{
            "overridesAloneByTheirLatestRevision",
            {{"personal", "a.ics",
              component("s", "Old", "SEQUENCE:1\nRECURRENCE-ID:20240105T140000Z")},
             {"personal", "b.ics",
              component("s", "Other", "RECURRENCE-ID:20240112T140000Z", "20240112T140000Z") + "\n"
                  + component("s", "New", "SEQUENCE:2\nRECURRENCE-ID:20240105T140000Z")}},
            {"New", "Other"}},
        DuplicateUidCase{
            "otherUidsOfTheLosingFileStay",
            {{"personal", "both.ics",
              component("a", "Old", "") + "\n" + component("b", "Kept", "", "20240106T140000Z")},
             {"personal", "a.ics", component("a", "New", "SEQUENCE:1")}},
            {"New", "Kept"}}),
    [](const auto &row) { return row.param.name; });

// A copy that stands down is still found by its own identifier; it comes back once the copy
// that stood is gone, and a change elsewhere keeps the choice.
TEST_F(DuplicateUidTest, RemovingTheStandingFileBringsBackTheOtherCopy)
{
    add({"personal", "old.ics", component("a", "Old", "SEQUENCE:1")});
    add({"personal", "new.ics", component("a", "New", "SEQUENCE:2")});
    EventStore store(db.root());
    EXPECT_EQ(january(store), QStringList{QStringLiteral("New")});
    // The choice between copies concerns window queries; a lookup by identifier names one file and
    // returns what that file holds.
    const std::optional<Event> hidden = store.event(QStringLiteral("home/personal/old.ics"));
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->title(), QStringLiteral("Old"));

    // A change in the other calendar makes the store sync while both copies of "a" stay untouched.
    // "Old" must not slip back into the window because of it.
    add({"work", "w.ics", component("w", "Elsewhere", "", "20240110T140000Z")});
    store.refreshSourcesIfNecessary();
    EXPECT_EQ(january(store), (QStringList{QStringLiteral("New"), QStringLiteral("Elsewhere")}));

    // The file of the hidden copy does not change here. The sync has to choose anew among the
    // copies that remain, not just drop the events of the removed file.
    ASSERT_TRUE(QFile::remove(db.path(QStringLiteral("home/personal/new.ics"))));
    store.refreshSourcesIfNecessary();
    EXPECT_EQ(january(store), (QStringList{QStringLiteral("Old"), QStringLiteral("Elsewhere")}));
}

TEST_F(EventStoreTest, SaveCreatesAnItemAndNotifiesOnce)
{
    EventStore store(db.root());
    // A spy records signals from its creation on, so it has to exist before the save.
    QSignalSpy changed(&store, &EventStore::databaseChanged);

    Event event = store.newEvent();
    event.setCalendar(store.calendar(QStringLiteral("home/personal")));
    event.setTitle(QStringLiteral("Lunch"));
    event.setStartDate(utc("2026-12-03T12:00:00Z"));
    event.setEndDate(utc("2026-12-03T13:00:00Z"));
    QString error;
    ASSERT_TRUE(store.save(event, Span::ThisEvent, &error)) << error.toStdString();
    // save() fills in the identifier on the event passed to it, so the caller can look the new
    // event up or refresh it without a query.
    EXPECT_FALSE(event.eventIdentifier().isEmpty());

    // Read directly after the save, before the event loop has run: the store has to show its own
    // write without waiting for the change signal. The fixture has nothing on 3 December, so Lunch
    // stands alone.
    const QList<Event> found =
        store.events(utc("2026-12-03T00:00:00Z"), utc("2026-12-04T00:00:00Z"));
    EXPECT_EQ(titles(found), QStringList{QStringLiteral("Lunch")});

    ASSERT_TRUE(changed.wait(3000));
    // wait() returns at the first signal. Two more coalescing spans give a second one, such as
    // from the watcher seeing the store's own file, time to arrive and be counted.
    QTest::qWait(2 * EventStore::kChangeCoalescingMs);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(EventStoreTest, RemovingOneOccurrenceKeepsTheRestOfTheSeries)
{
    EventStore store(db.root());
    const QList<Event> reviews =
        store.events(utc("2026-12-09T00:00:00Z"), utc("2026-12-10T00:00:00Z"));
    ASSERT_EQ(reviews.size(), 1);
    Event second = reviews.first();
    // The lookup by identifier alone gives a different occurrence from the one found on 9
    // December: after the removal, refresh() fails for `second` and still succeeds for `first`.
    Event first = *store.event(second.eventIdentifier());

    QString error;
    ASSERT_TRUE(store.remove(second, Span::ThisEvent, &error)) << error.toStdString();

    EXPECT_TRUE(store.events(utc("2026-12-09T00:00:00Z"), utc("2026-12-10T00:00:00Z")).isEmpty());
    // Six occurrences less the removed one. A removal that took the whole series would leave two.
    EXPECT_EQ(store.events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z")).size(), 5);
    EXPECT_FALSE(store.refresh(second));
    EXPECT_TRUE(store.refresh(first));
}

TEST_F(EventStoreTest, SavingFromALaterOccurrenceListsTwoSeriesThatRefreshAsSaved)
{
    EventStore store(db.root());
    const QList<Event> thirds =
        store.events(utc("2026-12-16T00:00:00Z"), utc("2026-12-17T00:00:00Z"));
    ASSERT_EQ(thirds.size(), 1);
    Event third = thirds.first();
    // Noted before the save, which gives the event a new identifier; the old one is needed at the
    // end to look up the first part of the series.
    const QString oldIdentifier = third.eventIdentifier();
    third.setTitle(QStringLiteral("Review, shorter"));
    // Shortens the occurrence from 30 to 15 minutes, so that the list below can tell by length as
    // well as by title which series an entry belongs to.
    third.setEndDate(third.startDate().addSecs(15 * 60));

    QString error;
    // Saving with FutureEvents splits the series at the third occurrence. The original keeps 2 and
    // 9 December, and a new series takes over the 16th and 23rd, so the four occurrences of
    // COUNT=4 become two and two.
    ASSERT_TRUE(store.save(third, Span::FutureEvents, &error)) << error.toStdString();
    EXPECT_NE(third.eventIdentifier(), oldIdentifier);
    EXPECT_TRUE(third.eventIdentifier().startsWith(QLatin1String("home/work/")));

    const QList<Event> all = store.events(utc("2026-12-02T00:00:00Z"), utc("2027-01-01T00:00:00Z"),
                                          QList<CalendarPtr>{store.calendar(u"home/work"_s)});
    QStringList shown;
    for (const Event &event : all) {
        // Keeps only occurrences that belong to a series. If the split wrote single events in
        // place of a second series, their lines would be missing from the list.
        if (event.isSeries())
            shown.append(event.startDate().toString(Qt::ISODate) + u' ' + event.title() + u' '
                         + QString::number(event.startDate().secsTo(event.endDate()) / 60));
    }
    EXPECT_EQ(shown,
              (QStringList{u"2026-12-02T17:00:00Z Review 30"_s, u"2026-12-09T17:00:00Z Review 30"_s,
                           u"2026-12-16T17:00:00Z Review, shorter 15"_s,
                           u"2026-12-23T17:00:00Z Review, shorter 15"_s}));
    // The saved event now carries the identifier of the new series, so refresh() must find that
    // one; the old identifier still leads to the part that kept its title.
    EXPECT_TRUE(store.refresh(third));
    EXPECT_EQ(third.title(), QStringLiteral("Review, shorter"));
    EXPECT_EQ(store.event(oldIdentifier)->title(), QStringLiteral("Review"));
}

TEST_F(EventStoreTest, WritesFailWithATextForReadOnlyAndMissingCalendars)
{
    db.addCalendar(QStringLiteral("home"), QStringLiteral("shared"), QStringLiteral("Shared"));
    // An empty file of this name in a calendar's folder is enough to make the calendar read-only.
    // It is written before the store is opened, so the first load sees it.
    db.writeFile(QStringLiteral("home/shared/readonly"), "");
    EventStore store(db.root());
    ASSERT_TRUE(store.calendar(QStringLiteral("home/shared")));
    EXPECT_FALSE(store.calendar(QStringLiteral("home/shared"))->allowsContentModifications);

    // No calendar is set on this event at first, so the first save must fail for want of a target,
    // and the second because the target is read-only. Clearing the error between them keeps the
    // first text from passing for the second.
    Event event = store.newEvent();
    event.setTitle(QStringLiteral("Nowhere"));
    event.setStartDate(utc("2026-12-03T12:00:00Z"));
    event.setEndDate(utc("2026-12-03T13:00:00Z"));
    QString error;
    EXPECT_FALSE(store.save(event, Span::ThisEvent, &error));
    EXPECT_FALSE(error.isEmpty());

    event.setCalendar(store.calendar(QStringLiteral("home/shared")));
    error.clear();
    EXPECT_FALSE(store.save(event, Span::ThisEvent, &error));
    EXPECT_FALSE(error.isEmpty());
    // The refusal must leave nothing behind in the folder, not even an item written and then
    // reported as failed.
    EXPECT_EQ(
        QDir(db.path(QStringLiteral("home/shared"))).entryList({QStringLiteral("*.ics")}).size(),
        0);
}

// A skipped file and a refused save leave one line each, naming the file, never what an event
// says; with the default rules a run prints nothing.
TEST_F(EventStoreTest, SkippedFilesAndRefusedSavesAreLoggedOnlyWhenAsked)
{
    // A calendar without any event, which the loader skips. The X-NOTE text is there to show up in
    // the log if a message ever quoted the file's content.
    db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("broken.ics"),
               "BEGIN:VCALENDAR\nVERSION:2.0\nX-NOTE:Secret plans\nEND:VCALENDAR\n");
    db.addCalendar(QStringLiteral("home"), QStringLiteral("shared"), QStringLiteral("Shared"));
    db.writeFile(QStringLiteral("home/shared/readonly"), "");
    // Opens a new store at each call, so the broken file is met and skipped in both runs, once
    // with the logging off and once with it on. The two events expected are Dentist and Standup;
    // the broken file must not keep them from loading.
    const auto loadAndSave = [this] {
        EventStore store(db.root());
        EXPECT_EQ(store.events(utc("2026-12-01T00:00:00Z"), utc("2026-12-02T00:00:00Z")).size(), 2);
        Event event = store.newEvent();
        event.setTitle(QStringLiteral("Surprise party"));
        event.setStartDate(utc("2026-12-03T12:00:00Z"));
        event.setEndDate(utc("2026-12-03T13:00:00Z"));
        event.setCalendar(store.calendar(QStringLiteral("home/shared")));
        QString error;
        EXPECT_FALSE(store.save(event, Span::ThisEvent, &error));
        return error;
    };

    {
        // The enclosing block ends this capture before the next one begins, so the two do not
        // overlap.
        const ScopedLogCapture quiet{QString()};
        static_cast<void>(loadAndSave());
        EXPECT_EQ(quiet.lines(), QStringList());
    }
    const ScopedLogCapture log(u"quillmere.*=true"_s);
    const QString error = loadAndSave();
    ASSERT_FALSE(error.isEmpty());
    const QStringList lines = log.lines();
    EXPECT_TRUE(
        lines.contains(u"quillmere.caldb: skipped broken.ics (no event that can be read)"_s))
        << lines.join(u'\n').toStdString();
    // The logged reason is the same text the caller got through the error argument.
    EXPECT_TRUE(lines.contains(u"quillmere.caldb: save of a new event refused: "_s + error))
        << lines.join(u'\n').toStdString();
    // The event's title and the text from the broken file are looked for in each captured line,
    // not just in the two expected ones.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains("Secret plans"_L1) || line.contains("Surprise party"_L1))
            << line.toStdString();
    }
}

TEST_F(EventStoreTest, DefaultCalendarPrefersTheChosenWritableOne)
{
    db.addCalendar(QStringLiteral("home"), QStringLiteral("shared"), QStringLiteral("Shared"));
    db.writeFile(QStringLiteral("home/shared/readonly"), "");
    EventStore store(db.root());

    EXPECT_EQ(store.defaultCalendarForNewEvents()->calendarIdentifier,
              QStringLiteral("home/personal"));
    store.setDefaultCalendarIdentifier(QStringLiteral("home/work"));
    EXPECT_EQ(store.defaultCalendarForNewEvents()->calendarIdentifier, QStringLiteral("home/work"));
    // A read-only choice is passed over. The result is the calendar used when nothing is chosen,
    // home/personal, and not the earlier choice home/work.
    store.setDefaultCalendarIdentifier(QStringLiteral("home/shared"));
    EXPECT_EQ(store.defaultCalendarForNewEvents()->calendarIdentifier,
              QStringLiteral("home/personal"));
}

TEST_F(EventStoreTest, BurstOfExternalChangesGivesOneNotification)
{
    EventStore store(db.root());
    ASSERT_TRUE(store.isWatching());
    // Loads the data before the burst, so that what follows is a change to a state already read.
    ASSERT_EQ(store.events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z")).size(), 6);
    QSignalSpy changed(&store, &EventStore::databaseChanged);

    for (int i = 0; i < 60; ++i) {
        const QByteArray uid = "burst-" + QByteArray::number(i);
        db.addItem(QStringLiteral("home"), QStringLiteral("work"),
                   QString::fromLatin1(uid + ".ics"),
                   singleEvent(uid, "20261210T100000Z", "20261210T110000Z", "Synced"));
        // At every tenth file the event loop runs for 20 ms, so the watcher's events come in over
        // several turns instead of all at the end. They must still be gathered into one signal.
        if (i % 10 == 0)
            QTest::qWait(20);
    }
    ASSERT_TRUE(changed.wait(3000));
    QTest::qWait(2 * EventStore::kChangeCoalescingMs);
    EXPECT_EQ(changed.count(), 1);
    // The single signal has to stand for the whole burst: a read after it finds the 60 events, not
    // the part written before some first notification.
    EXPECT_EQ(store.events(utc("2026-12-10T00:00:00Z"), utc("2026-12-11T00:00:00Z")).size(), 60);
}

TEST_F(EventStoreTest, FileRewrittenInPlaceIsNoticed)
{
    EventStore store(db.root());
    ASSERT_EQ(store.event(QStringLiteral("home/personal/a.ics"))->title(),
              QStringLiteral("Dentist"));
    QSignalSpy changed(&store, &EventStore::databaseChanged);

    QFile file(db.path(QStringLiteral("home/personal/a.ics")));
    // Truncating keeps the file's entry in its folder, so nothing is created, renamed or removed
    // there. A watch that heeded only such changes would miss this write.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(singleEvent("a", "20261201T150000Z", "20261201T160000Z", "Orthodontist"));
    file.close();

    ASSERT_TRUE(changed.wait(3000));
    EXPECT_EQ(store.event(QStringLiteral("home/personal/a.ics"))->title(),
              QStringLiteral("Orthodontist"));
}

// A sync keeps the files that did not change as they were, with the path strings they hold
// (a copy per sync would grow the process with each burst of changes), and the file it
// replaced is freed as soon as no reader holds the snapshot before it.
TEST_F(EventStoreTest, SyncKeepsUnchangedFilesAndFreesTheReplacedOneWithTheOldSnapshot)
{
    // Without this wait the first sync would hold the stamps as unsure, and the second would read
    // weekly.ics again and put a new object in place of the kept one.
    settleFiles();
    DatabaseCache cache(db.root(), QString());
    SnapshotPtr before = cache.snapshot();
    const QString changedPath = db.path(QStringLiteral("home/work/b.ics"));
    const QString keptPath = db.path(QStringLiteral("home/work/weekly.ics"));
    // A weak pointer, so the test does not itself keep the replaced file alive and can see when
    // the last owner lets go.
    const std::weak_ptr<const ItemFile> replaced = before->items.value(changedPath);
    // Held as an owner on purpose: while it lives, its address cannot be used again, so the
    // pointer comparison after the sync does show that it is the same object.
    const ItemFilePtr kept = before->items.value(keptPath);
    ASSERT_FALSE(replaced.expired());
    ASSERT_TRUE(kept);

    QFile file(changedPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(singleEvent("b", "20261201T130000Z", "20261201T141500Z", "Longer standup"));
    file.close();
    // Stands in for the watcher. The mark makes the next snapshot() sync this folder.
    cache.markFolderChanged(db.path(QStringLiteral("home/work")));
    const SnapshotPtr after = cache.snapshot();

    ASSERT_NE(after, before);
    EXPECT_EQ(after->items.value(keptPath), kept);
    const auto keptKey = after->stamps.constFind(keptPath);
    ASSERT_NE(keptKey, after->stamps.constEnd());
    // isSharedWith() compares the buffers, not the text. An equal string built anew by the sync
    // would fail here, and that is the copy per sync to be avoided.
    EXPECT_TRUE(keptKey.key().isSharedWith(kept->path()));
    EXPECT_EQ(after->items.value(changedPath)->event(QStringLiteral("home/work/b.ics"))->title(),
              QStringLiteral("Longer standup"));
    EXPECT_FALSE(replaced.expired()); // a reader still holds the snapshot before
    // Drops the last owner of the old snapshot. If the cache or the new snapshot still held the
    // replaced file, the weak pointer would not expire.
    before.reset();
    EXPECT_TRUE(replaced.expired());
}

// A file may be written again in the tick of its last change with its stamp unmoved: a sync
// that reads it so soon holds its stamp as unsure, and the next sync reads it again.
TEST(FileStampTest, IsHeldAsUnsureWithinATickOfItsChange)
{
    // Times are in nanoseconds. The start falls on a whole second, so a row whose distance is a
    // multiple of 1000 ms gives a change time in whole seconds too.
    constexpr qint64 start = 1'800'000'000'000'000'000;
    constexpr qint64 ms = 1'000'000;
    struct Case {
        const char *name;
        // Nanoseconds from the change to the start of the sync; negative when the file's time lies
        // after that start.
        qint64 changedBeforeStart;
        bool unsure;
    };
    // The 7 ns keep a change time off the whole second. This matters because whole-second times
    // get a wider margin: one second before the start is unsure for an exact second, but sure with
    // the 7 ns added. The row three seconds before lies outside the wider margin again.
    for (const Case &row :
         {Case{"a second before", 1000 * ms + 7, false}, Case{"within the tick", 50 * ms + 7, true},
          Case{"later than the start", -5000 * ms - 7, true},
          Case{"whole seconds, within two", 1000 * ms, true},
          Case{"whole seconds, three before", 3000 * ms, false}}) {
        SCOPED_TRACE(row.name);
        // The first time lies a second before the change in each row. At 50 ms the stamp is unsure
        // although the first time is over a second old, so here the margin is measured from the
        // second, later time.
        const FileStamp stamp{start - row.changedBeforeStart - 1000 * ms,
                              start - row.changedBeforeStart, 120, 42};
        const FileStamp held = stamp.heldFrom(start);
        EXPECT_EQ(held.isUnsure(), row.unsure);
        // An unsure stamp must differ from the one on disk. That inequality is what makes the next
        // sync read the file again, even if nothing about it has moved.
        EXPECT_EQ(held == stamp, !row.unsure);
        EXPECT_EQ(held.size, stamp.size);
        // Holding a stamp that is already held must not turn unsure into sure, or the other way
        // round.
        EXPECT_TRUE(held.heldFrom(start).isUnsure() == row.unsure);
    }
}

TEST_F(EventStoreTest, FileReadWithinATickOfItsChangeIsReadAgainAtTheNextSync)
{
    const QString path = db.path(QStringLiteral("home/work/b.ics"));
    // A time ahead of the clock stands for a change in the tick the sync runs in, however
    // slowly this test runs.
    const timespec ahead[2] = {{std::time(nullptr) + 60, 0}, {std::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ahead, 0), 0);
    DatabaseCache cache(db.root(), QString());
    const ItemFilePtr first = cache.snapshot()->items.value(path);
    ASSERT_TRUE(first);
    // Nothing was written since the first sync; the mark alone has the folder looked at again.
    // `first` is still held, so a new object cannot get its address and the comparison is
    // reliable.
    cache.markFolderChanged(db.path(QStringLiteral("home/work")));
    const ItemFilePtr second = cache.snapshot()->items.value(path);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "read again, though its stamp is as it was";

    const timespec past[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    // Setting the times back is itself a change to the file and moves its change time to now. The
    // wait that follows lets that time age past a tick; without it the stamp would be unsure once
    // more.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);
    settleFiles();
    cache.markFolderChanged(db.path(QStringLiteral("home/work")));
    // This sync reads the file and keeps a stamp it can rely on. The one after the next mark must
    // then hand out the same object.
    const ItemFilePtr settled = cache.snapshot()->items.value(path);
    cache.markFolderChanged(db.path(QStringLiteral("home/work")));
    EXPECT_EQ(cache.snapshot()->items.value(path), settled) << "trusted once it is older";
}

TEST_F(EventStoreTest, BackgroundStoreSharesDataWatchesNothingAndRunsOnAWorker)
{
    EventStore store(db.root());
    std::unique_ptr<EventStore> background = store.backgroundStore();
    EXPECT_FALSE(background->isWatching());
    QSignalSpy quiet(background.get(), &EventStore::databaseChanged);

    // Runs the query on another thread, as a worker would. get() below waits for it, so the file
    // is added after this first count.
    auto count = std::async(std::launch::async, [&background] {
        return background->events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z")).size();
    });
    EXPECT_EQ(count.get(), 6);

    db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("late.ics"),
               singleEvent("late", "20261205T100000Z", "20261205T110000Z", "Late"));
    // Runs the event loop, so the watching store can take note of the new file. The background
    // store stays silent, yet its next read counts seven.
    QTest::qWait(3 * EventStore::kChangeCoalescingMs);
    EXPECT_EQ(quiet.count(), 0);
    EXPECT_EQ(background->events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z")).size(),
              7);
}

// A sync held at its publication, and readers on other threads meanwhile. The sync has taken the
// marks in; until it publishes, the change still counts as pending, and a read that syncs first
// waits for it instead of answering from the state before the change.
TEST_F(EventStoreTest, ChangeTakenInByARunningSyncIsPendingUntilPublished)
{
    const QString work = db.path(QStringLiteral("home/work"));
    DatabaseCache cache(db.root(), QString());
    // Publishes a first state, so the sync that is held next has an older one behind it for
    // readers to fall back on.
    ASSERT_EQ(cache.snapshot()->items.size(), 3);
    db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("late.ics"),
               singleEvent("late", "20261205T100000Z", "20261205T110000Z", "Late"));
    cache.markFolderChanged(work);

    // `entered` tells the test that the sync has reached the point before publishing; `release`
    // lets the sync go on. The callback runs on the thread that syncs, hence semaphores and not
    // plain flags.
    QSemaphore entered;
    QSemaphore release;
    auto held = std::async(std::launch::async, [&] {
        return cache.snapshot([&] {
            entered.release();
            release.acquire();
        });
    });
    // The future of std::async waits for its thread when destroyed. If an assertion returned
    // early, that thread would sit in acquire() for good. This guard is declared after `held`, so
    // it is destroyed first and frees the thread. On the normal path it merely leaves a permit
    // that nobody takes.
    const auto releaseHeld = qScopeGuard([&] { release.release(); });
    // The limit of 30 seconds turns a sync that does not reach its callback into a failure instead
    // of a hang.
    ASSERT_TRUE(entered.tryAcquire(1, 30000));
    EXPECT_TRUE(cache.hasPendingChanges());
    // publishedSnapshot() does not wait for the running sync and gives the three items from before
    // the change.
    EXPECT_EQ(cache.publishedSnapshot()->items.size(), 3);
    auto reader = std::async(std::launch::async, [&] { return cache.snapshot(); });
    // A timeout is the wanted result: the reader is still waiting 200 ms on. An answer by now
    // would have to come from the state before the change.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    release.release();
    EXPECT_EQ(held.get()->items.size(), 4);
    EXPECT_EQ(reader.get()->items.size(), 4);
    EXPECT_FALSE(cache.hasPendingChanges());
}

// The same through the stores: while the application's store syncs in the background, a worker's
// read over the shared data sees the change that sync took in; the store itself reads the
// published state at once.
TEST_F(EventStoreTest, WorkerReadDuringABackgroundSyncSeesItsChange)
{
    const QDateTime from = utc("2026-12-01T00:00:00Z");
    const QDateTime to = utc("2027-01-01T00:00:00Z");
    // Declared before the store, so they are destroyed after it: the callback given to the store
    // uses both.
    QSemaphore entered;
    QSemaphore release;
    EventStore store(db.root());
    // Declared after the store, so it runs before the store is torn down and a background sync is
    // not left waiting. The thousand permits let further syncs through as well, should more than
    // one reach the callback.
    const auto releaseHeld = qScopeGuard([&] { release.release(1000); });
    store.setSyncsInBackground(true);
    // The first load is done before the callback is set, so it is the sync for the added file that
    // gets held, not this one.
    ASSERT_EQ(store.events(from, to).size(), 6);
    store.setBeforeBackgroundPublish([&] {
        entered.release();
        release.acquire();
    });
    db.addItem(QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("late.ics"),
               singleEvent("late", "20261205T100000Z", "20261205T110000Z", "Late"));
    // Returns although the sync is held, because the store syncs in the background; isSyncing()
    // shows that the work is still under way.
    store.refreshSourcesIfNecessary();
    ASSERT_TRUE(store.isSyncing());
    ASSERT_TRUE(entered.tryAcquire(1, 30000));

    std::unique_ptr<EventStore> background = store.backgroundStore();
    auto count = std::async(std::launch::async, [&background, &from, &to] {
        return background->events(from, to).size();
    });
    // The worker waits for the held sync, while the store on this thread answers with the six
    // occurrences published before it.
    EXPECT_EQ(count.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(store.events(from, to).size(), 6); // the published state, at once

    // Taken away before the release, so that a later sync does not stop in it.
    store.setBeforeBackgroundPublish({});
    release.release();
    EXPECT_EQ(count.get(), 7);
    // qWaitFor() handles events while it polls, so whatever the background sync hands to this
    // thread can arrive. A plain sleep would not let it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isSyncing(); }, 30000));
    EXPECT_EQ(store.events(from, to).size(), 7);
}

// The real-world files, linked into one calendar: the store reads what it can and counts what
// it cannot. (Fuzzer output, which libical takes seconds over, is read file by file in the
// item file tests.)
TEST(EventStoreCorpusTest, CorpusLoadsAndUnreadableFilesAreCounted)
{
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    TempDatabase db;
    db.addAccount(QStringLiteral("corpus"));
    db.addCalendar(QStringLiteral("corpus"), QStringLiteral("all"));
    const QString folder = db.path(QStringLiteral("corpus/all"));
    // Counts the links made, so that the store's statistics can be checked against the number of
    // files given to it.
    int linked = 0;
    for (const char *sub : {"khal-ics", "libical"}) {
        const QDir corpus(testing_support::corpusPath(QLatin1String(sub)));
        for (const QFileInfo &file : corpus.entryInfoList(QDir::Files)) {
            const QString name = file.fileName();
            const bool fuzzed =
                name.contains(QLatin1String("fuzz")) || name.startsWith(QLatin1String("poc-"));
            // Notes and licence files are no calendars. Linked under an .ics name, they would
            // swell the number of skipped files.
            if (fuzzed || file.suffix() == QLatin1String("txt")
                || name.startsWith(QLatin1String("LICENSE")))
                continue;
            // The folder's name in front keeps files of the same name in the two corpora apart.
            // Whatever suffix a file had, the link ends in .ics. Two files of one folder that
            // differ only in their last suffix would collide, and the assertion on link() would
            // report it.
            const QString link = folder + QLatin1Char('/') + QLatin1String(sub) + QLatin1Char('-')
                                 + file.completeBaseName() + QStringLiteral(".ics");
            ASSERT_TRUE(QFile::link(file.absoluteFilePath(), link));
            ++linked;
        }
    }
    // Guards against a corpus that is present but nearly empty, with which the checks below would
    // say little.
    ASSERT_GT(linked, 80);

    EventStore store(db.root());
    const QList<Event> events =
        store.events(utc("1990-01-01T00:00:00Z"), utc("2040-01-01T00:00:00Z"));
    const EventStore::Statistics stats = store.statistics();
    // Each linked file has to turn up once, as an item or as skipped; a file dropped without being
    // counted breaks the sum.
    EXPECT_EQ(stats.items + stats.skippedFiles, linked);
    EXPECT_GT(stats.items, linked / 2);
    EXPECT_GT(stats.skippedFiles, 0);
    EXPECT_FALSE(events.isEmpty());
    for (const Event &event : events)
        EXPECT_LE(event.startDate(), event.endDate()) << event.eventIdentifier().toStdString();
}

// cp -p and rsync -t --inplace rewrite a file and put its size and modification time back;
// only the change time tells.
TEST_F(EventStoreTest, RewriteThatKeepsSizeInodeAndModificationTimeIsSeen)
{
    // Without a watcher no event can hint at the rewrite, so the store has to find it by comparing
    // the file's stamp.
    const std::unique_ptr<EventStore> store = EventStore::unwatched(db.root());
    const QString id = QStringLiteral("home/personal/a.ics");
    ASSERT_EQ(store->event(id)->title(), QStringLiteral("Dentist"));
    const QByteArray path = QFile::encodeName(db.path(QStringLiteral("home/personal/a.ics")));
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    QThread::msleep(20); // past the file system clock's tick
    QFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // "Surgeon" has as many letters as "Dentist", and the other fields are alike, so the file
    // keeps its size.
    file.write(singleEvent("a", "20261201T150000Z", "20261201T160000Z", "Surgeon"));
    file.close();
    // Puts the old access and modification times back. The call moves the change time to now, and
    // that time cannot be set through utimensat().
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    // These checks make sure the rewrite is as hidden as intended. If size, inode or modification
    // time differed, the store could notice it by those and the test would prove nothing.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    store->refreshSourcesIfNecessary();
    EXPECT_EQ(store->event(id)->title(), QStringLiteral("Surgeon"));
}

// The root removed and made again (a restore from backup, a sync tool starting over): the
// store notices, and goes on noticing changes inside the new folders.
TEST(EventStoreWatchTest, RootRemovedAndMadeAgainIsWatchedAgain)
{
    // The root is a folder inside this one, so it can be removed and made again while its parent
    // stays.
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString root = parent.filePath(QStringLiteral("calendars"));
    // Makes the missing folders on the way, so one call can bring back the root, the account and
    // the calendar. It reports false if the file cannot be opened or nothing is written; the file
    // is closed on return, which flushes it. The uid serves as title too.
    const auto addItem = [&root](const QByteArray &uid) {
        const QString folder = root + QStringLiteral("/home/personal");
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + QString::fromLatin1(uid) + QStringLiteral(".ics"));
        return file.open(QIODevice::WriteOnly)
               && file.write(singleEvent(uid, "20261201T150000Z", "20261201T160000Z", uid)) > 0;
    };
    const auto shownTitles = [](const EventStore &store) {
        return titles(store.events(utc("2026-12-01T00:00:00Z"), utc("2026-12-02T00:00:00Z")));
    };
    ASSERT_TRUE(addItem("first"));
    EventStore store(root);
    ASSERT_TRUE(store.isWatching());
    ASSERT_EQ(shownTitles(store), QStringList{"first"});
    QSignalSpy changed(&store, &EventStore::databaseChanged);

    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(changed.wait(3000));
    EXPECT_TRUE(shownTitles(store).isEmpty());

    changed.clear();
    // The folders and the file are made in one go, so the file may be there before the new folder
    // is watched. The store has to look into the folders it finds, not just wait for events from
    // them.
    ASSERT_TRUE(addItem("second"));
    ASSERT_TRUE(changed.wait(3000));
    EXPECT_EQ(shownTitles(store), QStringList{"second"});

    changed.clear();
    // Written into a folder that exists by now, so this signal shows that the new folder itself is
    // watched and not merely the way down to it.
    ASSERT_TRUE(addItem("third"));
    ASSERT_TRUE(changed.wait(3000));
    EXPECT_EQ(shownTitles(store), QStringList({"second", "third"}));
}

// The plain tree vdirsyncer writes for one account (`<root>/<collection>/<item>.ics`, with
// `displayname` and `color` files without a line end), read as one account named after the
// root. Identifiers, reads and writes all reach the real folders.
class EventStorePlainTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.isValid());
        ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("personal"))));
        // The folder's name has nothing in common with the display name "Work" beyond its last
        // part, so the tests can tell whether an identifier was built from the folder or from the
        // title.
        ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("4c6b5f8e-work"))));
        write(QStringLiteral("personal/displayname"), "Personal");
        write(QStringLiteral("personal/color"), "#FF2968FF");
        write(
            QStringLiteral("personal/dentist@example.com.ics"),
            singleEvent("dentist@example.com", "20261201T150000Z", "20261201T160000Z", "Dentist"));
        write(QStringLiteral("4c6b5f8e-work/displayname"), "Work");
        write(QStringLiteral("4c6b5f8e-work/color"), "#1BADF8");
        write(QStringLiteral("4c6b5f8e-work/standup.ics"),
              singleEvent("standup", "20261201T130000Z", "20261201T140000Z", "Standup"));
    }

    // Joins any relative path to the root; write() and the tests use it for files as well as for
    // folders.
    [[nodiscard]] QString folder(const QString &name) const
    {
        return root + QLatin1Char('/') + name;
    }

    // On a failed open the assertion marks the test as failed and leaves just this function, so
    // the caller goes on. Such assertions need a function that returns void. The text reaches the
    // disk when the QFile is destroyed at the end.
    void write(const QString &relativePath, const QByteArray &text) const
    {
        QFile file(folder(relativePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The window is the single day of 1 December, so events that these tests want to see must be
    // put on that day.
    [[nodiscard]] QList<Event> december(const EventStore &store) const
    {
        return store.events(utc("2026-12-01T00:00:00Z"), utc("2026-12-02T00:00:00Z"));
    }

    // Has to be declared before `root`, whose initializer calls it: members are initialized in the
    // order of their declaration.
    QTemporaryDir parent;
    const QString root = parent.filePath(QStringLiteral("calendars"));
};

TEST_F(EventStorePlainTreeTest, ReadsAsOneAccountNamedAfterTheRoot)
{
    EventStore store(root);
    ASSERT_EQ(store.sources().size(), 1);
    EXPECT_EQ(store.sources().first()->sourceIdentifier, QStringLiteral("calendars"));
    QStringList calendars;
    for (const CalendarPtr &calendar : store.calendars())
        calendars.append(calendar->calendarIdentifier + QLatin1Char('=') + calendar->title);
    // Work comes before Personal, so the list does not follow the titles. The identifiers start
    // with the root's own name, "calendars", in place of an account folder.
    EXPECT_EQ(calendars, QStringList({QStringLiteral("calendars/4c6b5f8e-work=Work"),
                                      QStringLiteral("calendars/personal=Personal")}));

    const QList<Event> shown = december(store);
    ASSERT_EQ(titles(shown), QStringList({QStringLiteral("Standup"), QStringLiteral("Dentist")}));
    const QString dentist = QStringLiteral("calendars/personal/dentist@example.com.ics");
    EXPECT_EQ(shown.last().eventIdentifier(), dentist);
    ASSERT_TRUE(store.event(dentist));
    // The account part of the identifier has no folder of its own: calendars/personal/… maps to
    // personal/… directly under the root, and the file name with its "@" is taken as it is.
    EXPECT_EQ(store.event(dentist)->itemPath(),
              folder(QStringLiteral("personal/dentist@example.com.ics")));
}

TEST_F(EventStorePlainTreeTest, WritesLandInTheCalendarFolders)
{
    EventStore store(root);
    QString error;

    Event lunch = store.newEvent();
    lunch.setCalendar(store.calendar(QStringLiteral("calendars/4c6b5f8e-work")));
    lunch.setTitle(QStringLiteral("Lunch"));
    lunch.setStartDate(utc("2026-12-01T17:00:00Z"));
    lunch.setEndDate(utc("2026-12-01T18:00:00Z"));
    ASSERT_TRUE(store.save(lunch, Span::ThisEvent, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(lunch.itemPath()).absolutePath(), folder(QStringLiteral("4c6b5f8e-work")));
    EXPECT_TRUE(lunch.eventIdentifier().startsWith(QStringLiteral("calendars/4c6b5f8e-work/")));
    EXPECT_TRUE(store.event(lunch.eventIdentifier()));
    // The root is itself named "calendars". A writer that used the identifier as a path below the
    // root would have made a second folder of that name inside it.
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("calendars"))));

    std::optional<Event> dentist =
        store.event(QStringLiteral("calendars/personal/dentist@example.com.ics"));
    ASSERT_TRUE(dentist);
    dentist->setTitle(QStringLiteral("Orthodontist"));
    ASSERT_TRUE(store.save(*dentist, Span::ThisEvent, &error)) << error.toStdString();
    QFile edited(folder(QStringLiteral("personal/dentist@example.com.ics")));
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    EXPECT_TRUE(edited.readAll().contains("SUMMARY:Orthodontist\r\n"));

    const std::optional<Event> standup =
        store.event(QStringLiteral("calendars/4c6b5f8e-work/standup.ics"));
    ASSERT_TRUE(standup);
    ASSERT_TRUE(store.remove(*standup, Span::ThisEvent, &error)) << error.toStdString();
    // The item held a single event, so removing that event removes its file.
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("4c6b5f8e-work/standup.ics"))));
    EXPECT_EQ(titles(december(store)),
              QStringList({QStringLiteral("Orthodontist"), QStringLiteral("Lunch")}));
}

TEST_F(EventStorePlainTreeTest, ChangesInTheCalendarFoldersAreNoticed)
{
    EventStore store(root);
    ASSERT_TRUE(store.isWatching());
    ASSERT_EQ(december(store).size(), 2);
    QSignalSpy changed(&store, &EventStore::databaseChanged);

    write(QStringLiteral("4c6b5f8e-work/review.ics"),
          singleEvent("review", "20261201T200000Z", "20261201T210000Z", "Review"));
    ASSERT_TRUE(changed.wait(3000));
    EXPECT_EQ(december(store).size(), 3);

    // A calendar made by the sync tool starts out empty, then fills.
    changed.clear();
    // An empty calendar changes no event, yet a signal is expected and the calendar must be
    // listed. The file written afterwards then shows that the new folder is watched too.
    ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("family"))));
    ASSERT_TRUE(changed.wait(3000));
    ASSERT_TRUE(store.calendar(QStringLiteral("calendars/family")));
    changed.clear();
    write(QStringLiteral("family/party.ics"),
          singleEvent("party", "20261201T220000Z", "20261201T230000Z", "Party"));
    ASSERT_TRUE(changed.wait(3000));
    EXPECT_EQ(december(store).size(), 4);
}

// Entries that a listing by name would miss or not count: a name that is not valid UTF-8 is
// loaded (and, since the writer cannot reach it, refused for changes without touching it);
// entries named like items that cannot be read are counted as skipped.
struct OddEntry {
    const char *name;
    // Raw bytes and not a QString, since a name need not be valid in the encoding that Qt uses for
    // file names.
    QByteArray fileName;
    enum Kind { LegacyName, DanglingLink, Pipe, NoPermission } kind;
};

// WithParamInterface adds the parameter without bringing in a second ::testing::Test base, so the
// folders and the three items of EventStoreTest are reused.
class EventStoreOddEntryTest : public EventStoreTest,
                               public ::testing::WithParamInterface<OddEntry> {};

TEST_P(EventStoreOddEntryTest, LoadedOrCountedAsSkipped)
{
    const OddEntry &row = GetParam();
    if (row.kind == OddEntry::NoPermission && ::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser from reading";
    // Put together as bytes, and used below with the system calls, because a QString could not
    // carry the legacy name through unchanged.
    const QByteArray path =
        QFile::encodeName(db.path(QStringLiteral("home/personal"))) + '/' + row.fileName;
    const QByteArray text = singleEvent("odd", "20261203T100000Z", "20261203T110000Z", "Odd");
    switch (row.kind) {
    case OddEntry::LegacyName:
    case OddEntry::NoPermission: {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
        ::close(fd);
        if (row.kind == OddEntry::NoPermission) {
            // Permissions are taken away after the writing, so the file has proper content and the
            // missing permission is the one reason it cannot be read.
            ASSERT_EQ(::chmod(path.constData(), 0), 0);
        }
        break;
    }
    case OddEntry::DanglingLink:
        // The relative target is looked up in the calendar's folder, where no missing.ics exists.
        ASSERT_EQ(::symlink("missing.ics", path.constData()), 0);
        break;
    case OddEntry::Pipe:
        // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
        // does here, so a loader that opened it like a plain file would hang.
        ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
        break;
    }

    EventStore store(db.root());
    const QList<Event> events =
        store.events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z"));
    const EventStore::Statistics stats = store.statistics();
    if (row.kind != OddEntry::LegacyName) {
        // The fixture's three items and their six occurrences are still there: an entry that
        // cannot be read costs one skipped file and nothing else.
        EXPECT_EQ(stats.items, 3);
        EXPECT_EQ(stats.skippedFiles, 1);
        EXPECT_EQ(events.size(), 6);
        return;
    }
    EXPECT_EQ(stats.items, 4);
    EXPECT_EQ(stats.skippedFiles, 0);
    ASSERT_EQ(titles(events).count(QStringLiteral("Odd")), 1);
    Event odd = *std::find_if(events.cbegin(), events.cend(), [](const Event &event) {
        return event.title() == QLatin1String("Odd");
    });
    // Encoding the item's path gives back the exact bytes of the name on disk, so the path
    // identifies the file even though its name is not valid UTF-8.
    EXPECT_EQ(encodeFileName(odd.itemPath()), path);
    ASSERT_TRUE(store.event(odd.eventIdentifier()).has_value());

    odd.setTitle(QStringLiteral("Renamed"));
    QString error;
    // Both save and remove must be refused. The comparison at the end of the test shows that the
    // file still holds its original bytes.
    EXPECT_FALSE(store.save(odd, Span::ThisEvent, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(store.remove(odd, Span::ThisEvent, &error));
    QFile kept; // Qt cannot name the file: it is opened by its bytes
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kept.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(kept.readAll(), text);
}

// The byte E9 followed by a dot is not valid UTF-8. The dot also ends the hex escape in the
// literal; a hex digit in that place would be taken as part of it.
INSTANTIATE_TEST_SUITE_P(
    Entries, EventStoreOddEntryTest,
    ::testing::Values(OddEntry{"legacy_name", "caf\xe9.ics", OddEntry::LegacyName},
                      OddEntry{"dangling_link", "dead.ics", OddEntry::DanglingLink},
                      OddEntry{"pipe", "pipe.ics", OddEntry::Pipe},
                      OddEntry{"no_permission", "locked.ics", OddEntry::NoPermission}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(EventStoreAccessTest, AuthorizationFollowsTheRootFolder)
{
    TempDatabase db;
    const QString root = db.path(QStringLiteral("calendars"));
    // The path has not been created, and opening a store on it must not report a refusal: the
    // status is undetermined, with no calendars and no events, until access is asked for.
    EventStore store(root);
    EXPECT_EQ(store.authorizationStatus(), AuthorizationStatus::NotDetermined);
    EXPECT_TRUE(store.calendars().isEmpty());
    EXPECT_TRUE(store.events(utc("2026-01-01T00:00:00Z"), utc("2027-01-01T00:00:00Z")).isEmpty());

    QSignalSpy changed(&store, &EventStore::databaseChanged);
    // Asking for access creates the database with one local calendar, and from then on the same
    // store object can be used.
    ASSERT_TRUE(store.requestFullAccess());
    EXPECT_EQ(store.authorizationStatus(), AuthorizationStatus::FullAccess);
    // Making the database is no change to tell of: whoever asked reads it now.
    QTest::qWait(3 * EventStore::kChangeCoalescingMs);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(store.calendars().size(), 1);
    EXPECT_EQ(store.calendars().first()->title, QStringLiteral("Calendar"));
    EXPECT_EQ(store.calendars().first()->source->sourceType, SourceType::Local);
    EXPECT_EQ(store.defaultCalendarForNewEvents(), store.calendars().first());

    // A root that exists but is a plain file is denied from the start, and asking for access
    // cannot change that.
    const QString file = db.writeFile(QStringLiteral("not-a-folder"), "x");
    EventStore denied(file);
    EXPECT_EQ(denied.authorizationStatus(), AuthorizationStatus::Denied);
    EXPECT_FALSE(denied.requestFullAccess());
}

} // namespace
