/*
 * Checks how a stored calendar event is turned into a CalEvent value, and which days that value
 * covers. Most tests write VEVENT lines into a temporary database, read the one event back through
 * caldb::EventStore and hand it to CalEvent::from(), so parsing and conversion are exercised
 * together. A few change the event after reading it, or set CalEvent fields directly. The tests
 * share no database, but they all run in the time zone pinned by the fixture, on which local(),
 * floating times and all-day dates depend.
 */
#include "CalEvent.h"

#include "CalendarDatabase/EventStore.h"

#include "Printers.h"
#include "TempDatabase.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

using testing_support::calendarText;
using testing_support::TempDatabase;

namespace {

const QString kAccount = QStringLiteral("home");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Uses the process's local zone at the moment of the call, so it belongs inside a CalEventTest
// body, where the zone is already pinned; a namespace-level constant would be built before that.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// A database whose account knows the user as me@example.org, with one calendar of each kind
// that changes how an event is shown or scored.
void fillDatabase(TempDatabase &db)
{
    db.addAccount(kAccount, QStringLiteral("caldav"), QStringLiteral("Home"),
                  QStringLiteral("me@example.org\nme@work.example"));
    db.addCalendar(kAccount, QStringLiteral("personal"), QStringLiteral("Personal"),
                   QStringLiteral("#3366CC"));
    db.addCalendar(kAccount, QStringLiteral("tinted"), QStringLiteral("Tinted"),
                   QStringLiteral("#3366CC80"));
    db.addCalendar(kAccount, QStringLiteral("plain"));
    db.addCalendar(kAccount, QStringLiteral("shared"), QStringLiteral("Shared"));
    // The files written here set the kind of calendar: the richness rows expect one with readonly
    // to lose the writable term, and one whose type is subscription or birthday to score -4.
    db.writeFile(QStringLiteral("home/shared/readonly"), "");
    db.addCalendar(kAccount, QStringLiteral("holidays"), QStringLiteral("Holidays"));
    db.writeFile(QStringLiteral("home/holidays/type"), "subscription");
    db.addCalendar(kAccount, QStringLiteral("birthdays"), QStringLiteral("Birthdays"));
    db.writeFile(QStringLiteral("home/birthdays/type"), "birthday");
}

// The one event that the database reads from a VEVENT (its inner lines) stored as
// home/<calendar>/item.ics. Nothing when the database does not give exactly one event.
std::optional<caldb::Event> storedEvent(const QByteArray &lines,
                                        const QString &calendar = QStringLiteral("personal"))
{
    TempDatabase db;
    fillDatabase(db);
    QByteArray body = "BEGIN:VEVENT\nDTSTAMP:20260101T000000Z\n";
    // Blank lines are dropped so that a row may end in a newline or have no lines at all. Other
    // lines go in untrimmed, since the spaces around a summary are what some tests check.
    for (const QByteArray &line : lines.split('\n')) {
        if (!line.trimmed().isEmpty())
            body += line + '\n';
    }
    db.addItem(kAccount, calendar, QStringLiteral("item.ics"), calendarText(body + "END:VEVENT"));
    const caldb::EventStore store(db.root());
    const QList<caldb::Event> events =
        store.events(utc("1960-01-01T00:00:00Z"), utc("2100-01-01T00:00:00Z"));
    if (events.size() != 1)
        return std::nullopt;
    return events.first();
}

// Floating and all-day times follow the local zone: pin one with a DST change in March.
class CalEventTest : public ::testing::Test {
    // As a member it is built before each test body runs. In 2026 this zone's clocks go forward on
    // 8 March, which the day tests use.
    const testing_support::ScopedTimeZone m_zone{"America/New_York"};
};

TEST_F(CalEventTest, CarriesTheStoredEventsIdentityAndTrimmedTexts)
{
    // In this raw string the backslash and the n stay two characters, the iCalendar escape for a
    // line break, so trimming must remove decoded line breaks as well as spaces.
    const auto stored = storedEvent(R"(UID:dentist-1
DTSTART:20261201T150000Z
DTEND:20261201T160000Z
SUMMARY:  Dentist\n
LOCATION:\n Main Street 4  )");
    ASSERT_TRUE(stored);

    const CalEvent event = CalEvent::from(*stored);
    // The identity is the stored identifier, a bar and the start in whole seconds since 1970, so
    // two events from one file with different starts stay apart.
    EXPECT_EQ(event.id, QStringLiteral("home/personal/item.ics|1796137200"));
    EXPECT_EQ(event.eventIdentifier, QStringLiteral("home/personal/item.ics"));
    EXPECT_EQ(event.externalID, QStringLiteral("dentist-1"));
    EXPECT_EQ(event.title, QStringLiteral("Dentist"));
    EXPECT_EQ(event.location, QStringLiteral("Main Street 4"));
    EXPECT_EQ(event.start, utc("2026-12-01T15:00:00Z"));
    EXPECT_EQ(event.end, utc("2026-12-01T16:00:00Z"));
    EXPECT_FALSE(event.isAllDay);
    EXPECT_FALSE(event.isCanceled);
    // #3366CC gives 51/255 = 0.2, 102/255 = 0.4 and 204/255 = 0.8.
    EXPECT_EQ(event.calendars,
              (QList<CalendarRef>{{QStringLiteral("home/personal"), QStringLiteral("Personal"),
                                   RGB{0.2, 0.4, 0.8}}}));
    EXPECT_EQ(event.copies, 1);
    EXPECT_TRUE(event.duplicateIDs.isEmpty());

    // Stored events always have an identifier, so building twice gives the same value.
    const CalEvent again = CalEvent::from(*stored);
    EXPECT_EQ(again, event);
    EXPECT_EQ(qHash(again), qHash(event));
}

// A text of nothing but spaces and line breaks is treated like a missing one: the title falls back
// to a placeholder, while the location becomes nullopt and not an empty string.
TEST_F(CalEventTest, BlankTextsBecomeNoTitleAndNoLocation)
{
    struct Row {
        const char *name;
        QByteArray lines;
    };
    const Row rows[] = {
        {"blank summary and location", "SUMMARY:   \nLOCATION:  \\n "},
        {"no summary, no location", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto stored = storedEvent("UID:blank\nDTSTART:20260310T100000\n" + row.lines);
        ASSERT_TRUE(stored);
        const CalEvent event = CalEvent::from(*stored);
        EXPECT_EQ(event.title, QStringLiteral("(No title)"));
        EXPECT_EQ(event.location, std::nullopt);
        EXPECT_EQ(event.richness, 4); // the writable calendar only: a blank place scores nothing
    }
}

TEST_F(CalEventTest, RichnessAndOwnReplyFollowTheEventAndItsCalendar)
{
    struct Row {
        const char *name;
        QByteArray lines;
        const char *calendar = "personal";
        qint64 richness = 0;
        bool declined = false;
        bool tentative = false;
    };
    // The rows add up from these terms: 8 when the user organizes, 2 for attendees, 1 each for
    // location, notes and URL, plus 4 for a writable calendar or minus 4 for a subscription or
    // birthday one. Everything on a writable calendar is 8 + 2 + 1 + 1 + 1 + 4 = 17; on a
    // subscription it is 13 - 4 = 9. Two attendees still give 2. Single-term rows use the shared
    // calendar because its own term is 0, so the expected number is the term itself.
    const Row rows[] = {
        {"bare, writable calendar", "", "personal", 4},
        {"bare, read-only calendar", "", "shared", 0},
        {"bare, subscription calendar", "", "holidays", -4},
        {"bare, birthday calendar", "", "birthdays", -4},
        {"everything, writable calendar",
         "ORGANIZER:mailto:me@example.org\nATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@example.org\n"
         "LOCATION:Room 1\nDESCRIPTION:Agenda\nURL:https://example.org/meeting",
         "personal", 17},
        {"everything, subscription calendar",
         "ORGANIZER:mailto:me@example.org\nATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@example.org\n"
         "LOCATION:Room 1\nDESCRIPTION:Agenda\nURL:https://example.org/meeting",
         "holidays", 9},
        {"organizer is me, any case of the address", "ORGANIZER:mailto:ME@Work.Example", "shared",
         8},
        {"organizer is someone else", "ORGANIZER:mailto:boss@example.org", "shared", 0},
        {"attendees", "ATTENDEE:mailto:ann@example.org", "shared", 2},
        {"location", "LOCATION:Room 1", "shared", 1},
        {"notes", "DESCRIPTION:Bring the forms", "shared", 1},
        {"URL", "URL:https://example.org", "shared", 1},
        {"I declined",
         "ORGANIZER:mailto:boss@example.org\nATTENDEE;PARTSTAT=DECLINED:mailto:me@example.org",
         "shared", 2, true},
        {"I replied tentatively", "ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.org", "shared", 2,
         false, true},
        {"I have not replied", "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.org", "shared", 2,
         false, true},
        {"I accepted", "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.org", "shared", 2},
        {"someone else declined",
         "ATTENDEE;PARTSTAT=DECLINED:mailto:ann@example.org\n"
         "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.org",
         "shared", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto stored = storedEvent("UID:scored\nDTSTART:20260310T100000Z\n" + row.lines,
                                        QString::fromLatin1(row.calendar));
        ASSERT_TRUE(stored);
        const CalEvent event = CalEvent::from(*stored);
        EXPECT_EQ(event.richness, row.richness);
        // The flags follow the user's own attendee line: another person's DECLINED leaves both
        // false, and NEEDS-ACTION counts as tentative.
        EXPECT_EQ(event.isDeclined, row.declined);
        EXPECT_EQ(event.isTentative, row.tentative);
    }
}

TEST_F(CalEventTest, CanceledAndAllDayComeFromTheEvent)
{
    const auto stored = storedEvent(R"(UID:trip
DTSTART;VALUE=DATE:20260310
DTEND;VALUE=DATE:20260312
STATUS:CANCELLED
SUMMARY:Trip)");
    ASSERT_TRUE(stored);
    const CalEvent event = CalEvent::from(*stored);
    EXPECT_TRUE(event.isCanceled);
    EXPECT_TRUE(event.isAllDay);
    EXPECT_EQ(event.start, local(2026, 3, 10));
    // DTEND is exclusive: the trip covers the 10th and 11th and ends at local midnight as the 12th
    // begins.
    EXPECT_EQ(event.end, local(2026, 3, 12));
}

TEST_F(CalEventTest, IdentityCarriesWholeSecondsTruncatedTowardZero)
{
    const auto stored = storedEvent("UID:early\nDTSTART:19691231T235959Z\nSUMMARY:Early");
    ASSERT_TRUE(stored);
    struct Row {
        const char *name;
        const char *start;
        const char *seconds;
    };
    // Toward zero means that -1500 ms becomes -1 and -500 ms becomes 0, where rounding down would
    // give -2 and -1. Starts less than a second before or after 1970 thus share the number 0.
    const Row rows[] = {
        {"as stored, one second before 1970", nullptr, "-1"},
        {"1.5 seconds before 1970", "1969-12-31T23:59:58.500Z", "-1"},
        {"half a second before 1970", "1969-12-31T23:59:59.500Z", "0"},
        {"just after 1970", "1970-01-01T00:00:00.999Z", "0"},
        {"2026", "2026-03-03T10:00:00.250Z", "1772532000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        caldb::Event moved = *stored;
        if (row.start)
            moved.setStartDate(utc(row.start));
        EXPECT_EQ(CalEvent::from(moved).id,
                  QStringLiteral("home/personal/item.ics|") + QLatin1String(row.seconds));
    }
}

TEST_F(CalEventTest, EndBeforeStartBecomesTheStart)
{
    auto stored = storedEvent("UID:backwards\nDTSTART:20260310T100000Z\nDTEND:20260310T110000Z");
    ASSERT_TRUE(stored);
    // The end is moved back on the event object, so the test reaches the clamp in CalEvent::from()
    // whatever the store does with a backwards DTEND.
    stored->setEndDate(utc("2026-03-10T09:00:00Z"));
    const CalEvent event = CalEvent::from(*stored);
    EXPECT_EQ(event.start, utc("2026-03-10T10:00:00Z"));
    EXPECT_EQ(event.end, event.start);
}

TEST_F(CalEventTest, AnEventWithoutIdentifierOrCalendarGetsAFreshIdentityAndDefaults)
{
    TempDatabase db;
    fillDatabase(db);
    const caldb::EventStore store(db.root());
    caldb::Event unsaved = store.newEvent();
    unsaved.setStartDate(utc("2026-03-03T10:00:00Z"));
    unsaved.setEndDate(utc("2026-03-03T11:00:00Z"));

    // With no stored identifier to build on, from() puts a new UUID in front of the seconds each
    // time. Two conversions of one unsaved event are therefore unequal, so code that must
    // recognise it has to keep the first result.
    const CalEvent first = CalEvent::from(unsaved);
    const CalEvent second = CalEvent::from(unsaved);
    static const QRegularExpression uuidIdentity(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
                       "\\|1772532000$"));
    EXPECT_TRUE(uuidIdentity.match(first.id).hasMatch()) << first.id.toStdString();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.eventIdentifier, QString());
    EXPECT_EQ(first.externalID, std::nullopt);
    EXPECT_EQ(first.calendars,
              (QList<CalendarRef>{{QStringLiteral("?"), QString(), RGB{0.3, 0.5, 0.9}}}));
    EXPECT_EQ(first.richness, 0); // no calendar: neither the writable nor the subscribed term
}

TEST_F(CalEventTest, CalendarColourIsSrgbWithoutAlphaOrTheDefault)
{
    struct Row {
        const char *name;
        const char *calendar;
        RGB rgb;
    };
    const Row rows[] = {
        {"opaque colour", "personal", {0.2, 0.4, 0.8}},
        {"alpha is dropped", "tinted", {0.2, 0.4, 0.8}},
        {"no colour", "plain", {0.3, 0.5, 0.9}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto stored =
            storedEvent("UID:c\nDTSTART:20260310T100000Z", QString::fromLatin1(row.calendar));
        ASSERT_TRUE(stored);
        const CalEvent event = CalEvent::from(*stored);
        ASSERT_EQ(event.calendars.size(), 1);
        EXPECT_EQ(event.calendars.first().rgb, row.rgb);
    }

    EXPECT_EQ(RGB::from(QColor()), RGB::fallback()); // an invalid colour
    const RGB fromHsv = RGB::from(QColor::fromHsv(0, 255, 255));
    EXPECT_EQ(fromHsv, (RGB{1, 0, 0}));
}

TEST_F(CalEventTest, EqualValuesHashAlike)
{
    // 0.0 and -0.0 compare equal but differ in their sign bit, so a hash over the raw bits would
    // break the rule that equal values hash alike. Both qHash and std::hash have to keep it, since
    // Qt's containers use the one and the standard containers the other.
    EXPECT_EQ((RGB{0.0, 0.5, 0.5}), (RGB{-0.0, 0.5, 0.5}));
    EXPECT_EQ(qHash(RGB{0.0, 0.5, 0.5}), qHash(RGB{-0.0, 0.5, 0.5}));
    EXPECT_EQ(std::hash<RGB>()(RGB{0.0, -0.0, 0.0}), std::hash<RGB>()(RGB{-0.0, 0.0, -0.0}));

    const auto stored = storedEvent("UID:h\nDTSTART:20260310T100000Z\nSUMMARY:Hash");
    ASSERT_TRUE(stored);
    const CalEvent event = CalEvent::from(*stored);
    // The same instant in another representation is the same event.
    CalEvent inLocalTime = event;
    // QDateTime compares instants, so the UTC and New York forms of one time are equal; the hash
    // must not depend on the representation either.
    inLocalTime.start = event.start.toLocalTime();
    inLocalTime.end = event.end.toLocalTime();
    EXPECT_EQ(inLocalTime, event);
    EXPECT_EQ(qHash(inLocalTime), qHash(event));

    // Every field takes part in equality.
    const std::function<void(CalEvent &)> changes[] = {
        [](CalEvent &e) { e.id += QLatin1Char('x'); },
        [](CalEvent &e) { e.eventIdentifier += QLatin1Char('x'); },
        [](CalEvent &e) { e.externalID.reset(); },
        [](CalEvent &e) { e.title += QLatin1Char('x'); },
        [](CalEvent &e) { e.location = QString(); },
        [](CalEvent &e) { e.start = e.start.addMSecs(1); },
        [](CalEvent &e) { e.end = e.end.addSecs(60); },
        [](CalEvent &e) { e.isAllDay = true; },
        [](CalEvent &e) { e.isDeclined = true; },
        [](CalEvent &e) { e.isTentative = true; },
        [](CalEvent &e) { e.isCanceled = true; },
        [](CalEvent &e) { e.calendars.append(e.calendars.first()); },
        [](CalEvent &e) { e.copies = 2; },
        [](CalEvent &e) { e.richness = -4; },
        [](CalEvent &e) { e.duplicateIDs.append(QStringLiteral("other")); },
    };
    // The 15 changed copies must differ from one another as well as from the original, which gives
    // 16 entries. Each change relies on the base event, for example on its being timed and having
    // a UID but no location: an empty string differs from nullopt. A new CalEvent field needs its
    // own entry above, or nothing here notices when equality leaves it out.
    std::unordered_set<CalEvent> distinct{event};
    for (const auto &change : changes) {
        CalEvent changed = event;
        change(changed);
        EXPECT_NE(changed, event);
        distinct.insert(changed);
    }
    EXPECT_EQ(distinct.size(), std::size(changes) + 1);
}

// The result holds the local midnight of each day the event touches inside the range. An end at
// 00:00:00 leaves that day out while 00:00:01 brings it in, yet a zero-length event keeps its
// start day. An event that began on 25 February is listed from 1 March.
TEST_F(CalEventTest, DaysAnEventTouchesWithinTheAskedRange)
{
    const QDateTime march = local(2026, 3, 1);
    const QDateTime april = local(2026, 4, 1);
    struct Row {
        const char *name;
        QByteArray lines;
        QList<QDate> days;
        QDateTime rangeStart;
        QDateTime rangeEnd;
    };
    const auto dates = [](int from, int to) {
        QList<QDate> result;
        for (int day = from; day <= to; ++day)
            result.append(QDate(2026, 3, day));
        return result;
    };
    // 8 March has only 23 hours in this zone, so stepping 24 hours from its midnight would land at
    // 01:00 on the 9th and miss the expected midnight. The event that runs to 9999 must give 31
    // days, not millions. A range ending at noon on the 11th still includes the 11th, because that
    // day's midnight lies before the range's end.
    const QList<Row> rows = {
        {"all-day, midnight to midnight", "DTSTART;VALUE=DATE:20260310\nDTEND;VALUE=DATE:20260311",
         dates(10, 10), march, april},
        {"all-day over three days", "DTSTART;VALUE=DATE:20260310\nDTEND;VALUE=DATE:20260313",
         dates(10, 12), march, april},
        {"across midnight", "DTSTART:20260310T230000\nDTEND:20260311T010000", dates(10, 11), march,
         april},
        {"zero length", "DTSTART:20260310T100000\nDTEND:20260310T100000", dates(10, 10), march,
         april},
        {"ends exactly at midnight", "DTSTART:20260310T100000\nDTEND:20260311T000000",
         dates(10, 10), march, april},
        {"one second past midnight", "DTSTART:20260310T100000\nDTEND:20260311T000001",
         dates(10, 11), march, april},
        {"across the spring-forward day", "DTSTART:20260307T120000\nDTEND:20260309T120000",
         dates(7, 9), march, april},
        {"runs to the year 9999, walked across the month only",
         "DTSTART:20260115T100000\nDTEND:99991231T000000", dates(1, 31), march, april},
        {"starts before the range", "DTSTART:20260225T100000\nDTEND:20260302T100000", dates(1, 2),
         march, april},
        {"range ends inside a day", "DTSTART;VALUE=DATE:20260310\nDTEND;VALUE=DATE:20260320",
         dates(10, 11), march, local(2026, 3, 11, 12)},
        {"outside the range", "DTSTART:20260410T100000\nDTEND:20260410T110000", {}, march, april},
        {"empty range", "DTSTART:20260310T100000\nDTEND:20260310T110000", {}, april, march},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto stored = storedEvent("UID:d\n" + row.lines);
        ASSERT_TRUE(stored);
        QList<QDateTime> expected;
        for (const QDate &date : row.days)
            expected.append(date.startOfDay());
        EXPECT_EQ(CalEvent::from(*stored).days(row.rangeStart, row.rangeEnd), expected);
    }
}

TEST_F(CalEventTest, DaysOfAHandBuiltEventWithItsEndBeforeItsStart)
{
    // The merge and the widgets set the fields directly; a backwards end must still give the
    // start's day and never walk backwards.
    CalEvent event;
    // Setting the fields directly skips the clamp in from(), so days() has to cope by itself.
    event.start = local(2026, 3, 10, 10);
    event.end = local(2026, 3, 8, 10);
    EXPECT_EQ(event.days(local(2026, 3, 1), local(2026, 4, 1)),
              QList<QDateTime>{local(2026, 3, 10)});
    // Half a second long from midnight: still the one day it starts on.
    event.start = local(2026, 3, 10);
    // Finding the last day by stepping one second back from this end would give 9 March, the day
    // before the start.
    event.end = event.start.addMSecs(500);
    EXPECT_EQ(event.days(local(2026, 3, 1), local(2026, 4, 1)),
              QList<QDateTime>{local(2026, 3, 10)});
}

} // namespace
