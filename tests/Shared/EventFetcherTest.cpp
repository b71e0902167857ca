/*
 * Runs the fetcher end to end against calendar items in a temporary database and checks which
 * events come out, from which copy and in what order. The path under test leaves out hidden
 * calendars, merges the copies that remain, drops events still declined after merging and sorts
 * for display; fetchByDay also files events under local days. The fixture pins the time zone and
 * fills a database, which the tests only read through an EventStore of their own. Expected values
 * rest on that data, so changing an item there can affect several tests.
 */
#include "EventFetcher.h"

#include "CalendarDatabase/EventStore.h"

#include "Printers.h"
#include "TempDatabase.h"

#include <gtest/gtest.h>

using testing_support::calendarText;
using testing_support::TempDatabase;

namespace {

// These must match the names used in fillDatabase(): a calendar is known as account/calendar and
// an item as account/calendar/file, for example home/work/standup.ics.
const QString kAccount = QStringLiteral("home");
const QString kWork = QStringLiteral("home/work");
const QString kOther = QStringLiteral("home/other");
const QString kFamily = QStringLiteral("home/family");
const QString kFamilyCopy = QStringLiteral("home/family-copy");

QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// The caller's lines carry no line break at the end, as one is added before END:VEVENT.
QByteArray vevent(const QByteArray &lines)
{
    return calendarText("BEGIN:VEVENT\nDTSTAMP:20260101T000000Z\n" + lines + "\nEND:VEVENT");
}

QByteArray invitation(const QByteArray &uid, const QByteArray &summary, const QByteArray &start,
                      const QByteArray &end, const QByteArray &myReply)
{
    return vevent("UID:" + uid + "\nSUMMARY:" + summary + "\nDTSTART:" + start + "\nDTEND:" + end
                  + "\nORGANIZER:mailto:boss@example.org\nATTENDEE;PARTSTAT=" + myReply
                  + ":mailto:me@example.org");
}

// One account whose user is me@example.org, with two calendars that mirror each other
// (family, family-copy) and two unrelated ones (work, other). On Tuesday 10 March 2026:
// a standup on work and other (same UID, different titles), a review declined on work and
// accepted on other, an offsite declined on both, and a family dinner on both family
// calendars.
void fillDatabase(TempDatabase &db)
{
    db.addAccount(kAccount, QStringLiteral("caldav"), QStringLiteral("Home"),
                  QStringLiteral("me@example.org"));
    db.addCalendar(kAccount, QStringLiteral("work"), QStringLiteral("Work"));
    db.addCalendar(kAccount, QStringLiteral("other"), QStringLiteral("Other"));
    db.addCalendar(kAccount, QStringLiteral("family"), QStringLiteral("Family"));
    db.addCalendar(kAccount, QStringLiteral("family-copy"), QStringLiteral("Family (Google)"));

    // Ends in SUMMARY: so that each copy adds its own title. The shared UID is then what joins the
    // two, as their normalized titles differ.
    const QByteArray standup =
        "UID:standup-1\nDTSTART:20260310T140000Z\nDTEND:20260310T143000Z\nSUMMARY:";
    db.addItem(kAccount, QStringLiteral("work"), QStringLiteral("standup.ics"),
               vevent(standup + "Standup"));
    db.addItem(kAccount, QStringLiteral("other"), QStringLiteral("standup.ics"),
               vevent(standup + "Standup (copy)"));
    db.addItem(kAccount, QStringLiteral("work"), QStringLiteral("review.ics"),
               invitation("review-1", "Design review", "20260310T160000Z", "20260310T170000Z",
                          "DECLINED"));
    db.addItem(kAccount, QStringLiteral("other"), QStringLiteral("review.ics"),
               invitation("review-1", "Design review", "20260310T160000Z", "20260310T170000Z",
                          "ACCEPTED"));
    for (const QString &calendar : {QStringLiteral("work"), QStringLiteral("other")}) {
        db.addItem(
            kAccount, calendar, QStringLiteral("offsite.ics"),
            invitation("offsite-1", "Offsite", "20260310T180000Z", "20260310T190000Z", "DECLINED"));
    }
    // 23:00 UTC is 19:00 in New York, so the dinner stays on Tuesday even though it ends on the
    // 11th in UTC.
    const QByteArray dinner = vevent("UID:dinner-1\nDTSTART:20260310T230000Z\n"
                                     "DTEND:20260311T000000Z\nSUMMARY:Family dinner");
    db.addItem(kAccount, QStringLiteral("family"), QStringLiteral("dinner.ics"), dinner);
    db.addItem(kAccount, QStringLiteral("family-copy"), QStringLiteral("dinner.ics"), dinner);

    // Later in the month: a night out across midnight, a call ending at midnight and a
    // two-day all-day event.
    db.addItem(kAccount, QStringLiteral("other"), QStringLiteral("night.ics"),
               vevent("UID:night-1\nDTSTART:20260312T220000\nDTEND:20260313T020000\n"
                      "SUMMARY:Night out"));
    // No Z on these times, so they are read in the local zone. The end falls exactly on the first
    // instant of the 21st, which must not count as touching that day.
    db.addItem(kAccount, QStringLiteral("other"), QStringLiteral("late-call.ics"),
               vevent("UID:call-1\nDTSTART:20260320T220000\nDTEND:20260321T000000\n"
                      "SUMMARY:Late call"));
    // The DTEND of a date-only event is the day after the last one: the trip covers the 16th and
    // 17th.
    db.addItem(kAccount, QStringLiteral("family"), QStringLiteral("trip.ics"),
               vevent("UID:trip-1\nDTSTART;VALUE=DATE:20260316\nDTEND;VALUE=DATE:20260318\n"
                      "SUMMARY:Trip"));
}

QStringList calendarIds(const CalEvent &event)
{
    QStringList ids;
    for (const CalendarRef &calendar : event.calendars)
        ids.append(calendar.id);
    return ids;
}

QStringList titles(const QList<CalEvent> &events)
{
    QStringList result;
    for (const CalEvent &event : events)
        result.append(event.title);
    return result;
}

FetchOptions mirroredFamily()
{
    FetchOptions options;
    // Listing kFamily first gives it the lower rank, so the dinner shows from there.
    options.mirrors = CalendarMirrors({{kFamily, kFamilyCopy}});
    return options;
}

class EventFetcherTest : public ::testing::Test {
protected:
    EventFetcherTest() { fillDatabase(m_db); }

    // Declared before m_db: members are set up in this order and the constructor body comes last,
    // so the zone is in force before the database is filled.
    const testing_support::ScopedTimeZone m_zone{"America/New_York"};
    TempDatabase m_db;
};

TEST_F(EventFetcherTest, FetchMergesCopiesDropsDeclinedAndOrdersForDisplay)
{
    const caldb::EventStore store(m_db.root());
    const QList<CalEvent> events =
        EventFetcher::fetch(store, local(2026, 3, 10), local(2026, 3, 11), mirroredFamily());

    // Offsite is absent because both of its copies are declined. A mismatch has to stop the test
    // here, as the lines below index three events.
    ASSERT_EQ(titles(events),
              (QStringList{QStringLiteral("Standup (copy)"), QStringLiteral("Design review"),
                           QStringLiteral("Family dinner")}));
    // Equal copies: the calendar identifier decides which shows.
    const CalEvent &standup = events[0];
    EXPECT_EQ(calendarIds(standup), (QStringList{kOther, kWork}));
    EXPECT_EQ(standup.copies, 2);
    EXPECT_EQ(standup.duplicateIDs, QStringList{QStringLiteral("home/work/standup.ics")});
    EXPECT_EQ(standup.calendars.first().title, QStringLiteral("Other"));

    // Declined on work, accepted on other: one event, shown from the accepted copy.
    const CalEvent &review = events[1];
    EXPECT_FALSE(review.isDeclined);
    EXPECT_EQ(review.eventIdentifier, QStringLiteral("home/other/review.ics"));
    // The declined copy's calendar is still listed, so declined events may only be dropped after
    // merging; dropping them first would leave kOther alone here.
    EXPECT_EQ(calendarIds(review), (QStringList{kOther, kWork}));

    // Mirrored calendars count once.
    const CalEvent &dinner = events[2];
    EXPECT_EQ(calendarIds(dinner), QStringList{kFamily});
    EXPECT_EQ(dinner.copies, 2);
    EXPECT_EQ(dinner.duplicateIDs, QStringList{QStringLiteral("home/family-copy/dinner.ics")});
}

TEST_F(EventFetcherTest, DeclinedEventsShowOnlyWhenAsked)
{
    const caldb::EventStore store(m_db.root());
    FetchOptions options = mirroredFamily();
    options.showDeclined = true;
    const QList<CalEvent> events =
        EventFetcher::fetch(store, local(2026, 3, 10), local(2026, 3, 11), options);

    ASSERT_EQ(titles(events),
              (QStringList{QStringLiteral("Standup (copy)"), QStringLiteral("Design review"),
                           QStringLiteral("Offsite"), QStringLiteral("Family dinner")}));
    EXPECT_FALSE(events[1].isDeclined);
    EXPECT_TRUE(events[2].isDeclined);
    // Declined copies merge like others: one Offsite, not two.
    EXPECT_EQ(events[2].copies, 2);
}

TEST_F(EventFetcherTest, HiddenCalendarsAreLeftOutBeforeMerging)
{
    const caldb::EventStore store(m_db.root());
    FetchOptions options = mirroredFamily();
    // Hiding acts on single calendars, not on mirror groups: kFamily goes, while kFamilyCopy stays
    // and supplies the dinner.
    options.hiddenCalendarIDs = {kOther, kFamily};
    const QList<CalEvent> events =
        EventFetcher::fetch(store, local(2026, 3, 10), local(2026, 3, 11), options);

    // Without the accepted copy on "other", the review is declined and drops out.
    ASSERT_EQ(titles(events),
              (QStringList{QStringLiteral("Standup"), QStringLiteral("Family dinner")}));
    EXPECT_EQ(calendarIds(events[0]), QStringList{kWork});
    // Hidden copies leave no trace in the count either, so this is the plain event from kWork.
    EXPECT_EQ(events[0].copies, 1);
    EXPECT_EQ(calendarIds(events[1]), QStringList{kFamilyCopy});
}

TEST_F(EventFetcherTest, FetchGivesNothingWithoutAccessRangeOrVisibleCalendar)
{
    const caldb::EventStore store(m_db.root());
    const caldb::EventStore noDatabase(m_db.path(QStringLiteral("missing")));
    const QDateTime tuesday = local(2026, 3, 10);
    const QDateTime wednesday = local(2026, 3, 11);
    FetchOptions allHidden;
    allHidden.hiddenCalendarIDs = {kWork, kOther, kFamily, kFamilyCopy};

    struct Row {
        const char *name;
        // Points at one of the two stores above, which outlive the table.
        const caldb::EventStore *store;
        QDateTime from;
        QDateTime to;
        FetchOptions options = {};
    };
    // Each row spoils one thing and leaves the rest usable, so an empty result has a single cause.
    const Row rows[] = {
        {"no database (access not determined)", &noDatabase, tuesday, wednesday},
        {"empty range", &store, tuesday, tuesday},
        {"reversed range", &store, wednesday, tuesday},
        {"invalid start", &store, QDateTime(), wednesday},
        {"every calendar hidden", &store, tuesday, wednesday, allHidden},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(EventFetcher::fetch(*row.store, row.from, row.to, row.options).isEmpty());
    }
    // The same range with a visible calendar does have events.
    EXPECT_FALSE(EventFetcher::fetch(store, tuesday, wednesday, {}).isEmpty());
}

TEST_F(EventFetcherTest, FetchByDayFilesEventsUnderEveryDayTheyTouch)
{
    const caldb::EventStore store(m_db.root());
    const QMap<QDateTime, QList<CalEvent>> byDay =
        EventFetcher::fetchByDay(store, local(2026, 3, 1), local(2026, 4, 1), mirroredFamily());

    // One key per local midnight, with the end of the range excluded. Stepping 24 hours at a time
    // would go wrong after the 8th, which has 23: the next key would be 01:00 on the 9th.
    ASSERT_EQ(byDay.size(), 31);
    EXPECT_EQ(byDay.firstKey(), local(2026, 3, 1));
    EXPECT_EQ(byDay.lastKey(), local(2026, 3, 31));
    EXPECT_TRUE(byDay.contains(local(2026, 3, 8))); // the day with 23 hours
    EXPECT_TRUE(byDay.value(local(2026, 3, 9)).isEmpty());

    // A day's entry has the same merging, filtering and order as a fetch of that day alone.
    EXPECT_EQ(byDay.value(local(2026, 3, 10)),
              EventFetcher::fetch(store, local(2026, 3, 10), local(2026, 3, 11), mirroredFamily()));
    EXPECT_EQ(titles(byDay.value(local(2026, 3, 12))), QStringList{QStringLiteral("Night out")});
    // Filed a second time because it runs until 02:00, while the call that ends at midnight is
    // absent from the 21st.
    EXPECT_EQ(titles(byDay.value(local(2026, 3, 13))), QStringList{QStringLiteral("Night out")});
    EXPECT_EQ(titles(byDay.value(local(2026, 3, 16))), QStringList{QStringLiteral("Trip")});
    EXPECT_EQ(titles(byDay.value(local(2026, 3, 17))), QStringList{QStringLiteral("Trip")});
    EXPECT_TRUE(byDay.value(local(2026, 3, 18)).isEmpty());
    EXPECT_EQ(titles(byDay.value(local(2026, 3, 20))), QStringList{QStringLiteral("Late call")});
    EXPECT_TRUE(byDay.value(local(2026, 3, 21)).isEmpty());
}

TEST_F(EventFetcherTest, FetchByDayGivesEveryDayAnEntryEvenWithoutEvents)
{
    const caldb::EventStore noDatabase(m_db.path(QStringLiteral("missing")));
    // A range starting mid-day still files from the start of that day.
    const QMap<QDateTime, QList<CalEvent>> byDay =
        EventFetcher::fetchByDay(noDatabase, local(2026, 3, 7, 15), local(2026, 3, 10), {});
    // 15:00 on the 7th is taken back to midnight for the key, and the 10th is excluded as the end,
    // which leaves three days.
    EXPECT_EQ(byDay.keys(),
              (QList<QDateTime>{local(2026, 3, 7), local(2026, 3, 8), local(2026, 3, 9)}));
    for (const QList<CalEvent> &events : byDay)
        EXPECT_TRUE(events.isEmpty());

    // With no day in the range there is no entry to give, even though the 10th has events.
    const caldb::EventStore store(m_db.root());
    EXPECT_TRUE(
        EventFetcher::fetchByDay(store, local(2026, 3, 10), local(2026, 3, 10), {}).isEmpty());
}

} // namespace
