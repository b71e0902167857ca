// Events as values: the zone a new event is saved in, and the identity that tells copies of
// one occurrence from other occurrences.

#include "CalendarDatabase/EventStore.h"

#include "TempDatabase.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace caldb;
using testing_support::calendarText;
using testing_support::ScopedTimeZone;
using testing_support::TempDatabase;

namespace {

// Drives an EventStore over a temporary on-disk database and compares what comes back with UTC
// instants parsed from ISO text. The shared fixture pins the system zone to Europe/Berlin and adds
// one account with one calendar before each test. The table-driven test saves a new event, checks
// the raw iCalendar bytes on disk, then reads the event back by its identifier, so both the
// written form and the round trip are covered. The later tests save nothing: they look at the zone
// of fresh events and at the identities of events from repeated queries, edited copies and
// refreshes.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// A file that cannot be opened gives the same empty array as an empty file, so the caller sees a
// failed text check, not an error of its own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class EventTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an invalid
    // database.
    void SetUp() override
    {
        ASSERT_TRUE(m_db.isValid());
        m_db.addAccount(QStringLiteral("home"));
        m_db.addCalendar(QStringLiteral("home"), QStringLiteral("personal"));
    }

    // Declared before the database, so the zone is in force while the database is built and is put
    // back only after it is destroyed.
    ScopedTimeZone m_zone{"Europe/Berlin"};
    TempDatabase m_db;
};

// --- The zone of a new event ---------------------------------------------------------------

enum class ZoneChoice { Default, Floating };

// One row holds the inputs first, then what the file and the event read back must show.
struct NewEventZoneCase {
    const char *name;
    ZoneChoice zone;
    bool allDay;
    const char *start; // local times are in Europe/Berlin
    const char *end;
    const char *dtstart;      // the DTSTART line written
    const char *vtimezone;    // the TZID of the VTIMEZONE written, or nullptr for none
    const char *zoneReadBack; // the event's zone read back, or nullptr for none
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const NewEventZoneCase &row, std::ostream *out)
{
    *out << row.name;
}

// EventTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NewEventZoneTest : public EventTest,
                         public ::testing::WithParamInterface<NewEventZoneCase> {};

TEST_P(NewEventZoneTest, IsSavedAndReadBackAtTheSameInstants)
{
    const NewEventZoneCase &row = GetParam();
    EventStore store(m_db.root());
    Event event = store.newEvent();
    event.setCalendar(store.calendar(QStringLiteral("home/personal")));
    event.setTitle(QStringLiteral("New"));
    event.setAllDay(row.allDay);
    // Default leaves the zone that newEvent() gave. That includes the all-day row, which must
    // still read back without a zone.
    if (row.zone == ZoneChoice::Floating)
        event.setTimeZone(std::nullopt);
    // The text carries its own offset, so the instant does not depend on the system zone:
    // 13:00+01:00 becomes 12:00Z, yet the file must hold 130000, the local time.
    event.setStartDate(utc(row.start));
    event.setEndDate(utc(row.end));
    QString error;
    ASSERT_TRUE(store.save(event, Span::ThisEvent, &error)) << error.toStdString();

    const QByteArray text = readFile(event.itemPath());
    // The line breaks on both sides force a whole-line match. A floating DTSTART:20261203T130000
    // would not match if a Z followed it.
    EXPECT_TRUE(text.contains(QByteArray("\r\n") + row.dtstart + "\r\n")) << text.toStdString();
    EXPECT_EQ(text.contains("BEGIN:VTIMEZONE"), row.vtimezone != nullptr);
    if (row.vtimezone) {
        // The leading line break tells the TZID property from the TZID parameter inside the
        // DTSTART line.
        EXPECT_TRUE(text.contains(QByteArray("\r\nTZID:") + row.vtimezone + "\r\n"));
    }

    const std::optional<Event> read = store.event(event.eventIdentifier());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->startDate(), utc(row.start));
    EXPECT_EQ(read->endDate(), utc(row.end));
    EXPECT_EQ(read->isAllDay(), row.allDay);
    EXPECT_EQ(read->timeZone() ? read->timeZone()->id() : QByteArray(),
              QByteArray(row.zoneReadBack ? row.zoneReadBack : ""));
}

// In the all-day row the end is exclusive, so 3 December to midnight on the 4th is one day. Its
// start is 23:00Z on the 2nd, so a date taken in UTC would wrongly be 20261202. The row names
// become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, NewEventZoneTest,
    ::testing::Values(NewEventZoneCase{"timedInTheSystemZone", ZoneChoice::Default, false,
                                       "2026-12-03T13:00:00+01:00", "2026-12-03T14:30:00+01:00",
                                       "DTSTART;TZID=Europe/Berlin:20261203T130000",
                                       "Europe/Berlin", "Europe/Berlin"},
                      NewEventZoneCase{"timedInSummerTime", ZoneChoice::Default, false,
                                       "2026-07-01T09:00:00+02:00", "2026-07-01T10:00:00+02:00",
                                       "DTSTART;TZID=Europe/Berlin:20260701T090000",
                                       "Europe/Berlin", "Europe/Berlin"},
                      NewEventZoneCase{"floatingWhenAsked", ZoneChoice::Floating, false,
                                       "2026-12-03T13:00:00+01:00", "2026-12-03T14:30:00+01:00",
                                       "DTSTART:20261203T130000", nullptr, nullptr},
                      NewEventZoneCase{"allDayAsDates", ZoneChoice::Default, true,
                                       "2026-12-03T00:00:00+01:00", "2026-12-04T00:00:00+01:00",
                                       "DTSTART;VALUE=DATE:20261203", nullptr, nullptr}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(EventTest, NewEventFollowsTheSystemZoneOfTheMoment)
{
    // Built once under Berlin and kept through both zone changes, so a zone remembered from
    // construction would fail the Tokyo check.
    const EventStore store(m_db.root());
    {
        const ScopedTimeZone tokyo("Asia/Tokyo");
        ASSERT_TRUE(store.newEvent().timeZone());
        EXPECT_EQ(store.newEvent().timeZone()->id(), QByteArray("Asia/Tokyo"));
    }
    ASSERT_TRUE(store.newEvent().timeZone());
    EXPECT_EQ(store.newEvent().timeZone()->id(), QByteArray("Europe/Berlin"));
    // The zone is where the event starts, not a change the caller made.
    EXPECT_EQ(store.newEvent().changedFields(), 0u);
}

// --- Identity ------------------------------------------------------------------------------

TEST_F(EventTest, IdentityNamesOneOccurrenceAcrossCopies)
{
    // A weekly series whose second occurrence was moved two hours later, and a single event.
    m_db.addItem(QStringLiteral("home"), QStringLiteral("personal"), QStringLiteral("weekly.ics"),
                 calendarText(R"(BEGIN:VEVENT
UID:weekly
DTSTAMP:20260101T000000Z
DTSTART:20261202T170000Z
DTEND:20261202T173000Z
RRULE:FREQ=WEEKLY;COUNT=3
SUMMARY:Review
END:VEVENT
BEGIN:VEVENT
UID:weekly
DTSTAMP:20260101T000000Z
RECURRENCE-ID:20261209T170000Z
DTSTART:20261209T190000Z
DTEND:20261209T193000Z
SUMMARY:Review, later
END:VEVENT
BEGIN:VEVENT
UID:single
DTSTAMP:20260101T000000Z
DTSTART:20261203T100000Z
DTEND:20261203T110000Z
SUMMARY:Single
END:VEVENT)"));
    EventStore store(m_db.root());
    // The same range is queried twice to get two separately produced lists of the same
    // occurrences.
    const QList<Event> first =
        store.events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z"));
    const QList<Event> second =
        store.events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z"));
    // Three weekly occurrences (2, 9 and 16 December) and the single event make four; the moved
    // one replaces that of the 9th. The sizes are asserted because the loop indexes both lists.
    ASSERT_EQ(first.size(), 4);
    ASSERT_EQ(second.size(), 4);

    QSet<EventIdentity> identities;
    // Comparing by index also expects both queries to return the same order.
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].identity(), second[i].identity());
        EXPECT_EQ(qHash(first[i].identity()), qHash(second[i].identity()));
        // Eight insertions must leave four entries: copies collapse, while occurrences of one
        // series stay apart.
        identities.insert(first[i].identity());
        identities.insert(second[i].identity());
    }
    EXPECT_EQ(identities.size(), 4); // the occurrences share the series' identifier

    // The moved occurrence is named by its original start, and a refreshed copy keeps it.
    const auto moved = std::find_if(first.cbegin(), first.cend(), [](const Event &event) {
        return event.title() == QLatin1String("Review, later");
    });
    ASSERT_NE(moved, first.cend());
    EXPECT_EQ(moved->identity().occurrenceDate, utc("2026-12-09T17:00:00Z"));
    // The edit goes to a separate value, so the event in the list still serves as the reference.
    Event copy = *moved;
    copy.setTitle(QStringLiteral("Edited, not saved"));
    EXPECT_EQ(copy.identity(), moved->identity());
    ASSERT_TRUE(store.refresh(copy));
    EXPECT_EQ(copy.identity(), moved->identity());

    // Two unsaved events have no identity of their own to tell them apart.
    EXPECT_EQ(store.newEvent().identity(), (EventIdentity{QString(), QDateTime()}));
}

} // namespace
