// Reading item files: contents, times and zones, participants, alarms, recurrence with its
// exceptions, and the bounds the cache indexes by.

#include "ItemFileFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

// Readable failure messages for Qt strings.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using caldb::Event;
using caldb::EventStatus;
using caldb::ItemFile;
using caldb::ItemFilePtr;
using caldb::Participant;
using caldb::ParticipantRole;
using caldb::ParticipantStatus;
using caldb::ParticipantType;
using testing_support::calendarText;
using testing_support::ScopedTimeZone;

using item_file_testing::iso;
using item_file_testing::kPath;
using item_file_testing::makeCalendar;
using item_file_testing::utc;

using ItemFileTest = item_file_testing::ItemFileFixture;

// --- Contents ------------------------------------------------------------------------------

TEST_F(ItemFileTest, ReadsAnEventAsStored)
{
    // The raw string passes the backslashes through, so the parser itself has to undo "\," and
    // "\n". The two spaces in the title and the line break at the end of the description show that
    // text is neither collapsed nor trimmed.
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:abc-123
        SUMMARY:Plan  ning
        LOCATION:Room 4\, second floor
        DESCRIPTION:Line one\nLine two\n
        URL:https://example.com/meet?id=7
        GEO:52.52;13.405
        STATUS:TENTATIVE
        DTSTART:20240105T140000Z
        DTEND:20240105T150000Z
        END:VEVENT)");
    ASSERT_TRUE(file);
    const QList<Event> events = between(file, "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z");
    ASSERT_EQ(events.size(), 1);
    const Event &event = events.first();
    // The identifier comes from the calendar and the file name. The UID is reported separately, as
    // the external identifier on the next line.
    EXPECT_EQ(event.eventIdentifier(), QStringLiteral("work/team/item.ics"));
    EXPECT_EQ(event.calendarItemExternalIdentifier(), QStringLiteral("abc-123"));
    EXPECT_EQ(event.itemPath(), kPath);
    EXPECT_EQ(event.calendar(), m_calendar);
    EXPECT_EQ(event.title(), QStringLiteral("Plan  ning"));
    EXPECT_EQ(event.location(), QStringLiteral("Room 4, second floor"));
    EXPECT_EQ(event.notes(), QStringLiteral("Line one\nLine two\n"));
    EXPECT_EQ(event.url(), QUrl(QStringLiteral("https://example.com/meet?id=7")));
    // The extra parentheses are needed: the preprocessor would otherwise split the braces at their
    // comma and pass the macro too many arguments.
    EXPECT_EQ(event.geoLocation(), (caldb::GeoLocation{52.52, 13.405}));
    EXPECT_EQ(event.status(), EventStatus::Tentative);
    EXPECT_EQ(iso(event.startDate()), QStringLiteral("2024-01-05T14:00:00Z"));
    EXPECT_EQ(iso(event.endDate()), QStringLiteral("2024-01-05T15:00:00Z"));
    // For an event that was not moved, the original start and the actual start are the same
    // instant.
    EXPECT_EQ(event.occurrenceDate(), event.startDate());
    EXPECT_EQ(event.timeZone(), QTimeZone::utc());
    EXPECT_FALSE(event.isAllDay());
    EXPECT_FALSE(event.isSeries());
    EXPECT_FALSE(event.isDetached());
    EXPECT_FALSE(file->recurs());
    EXPECT_EQ(file->componentCount(), 1);
}

// Keeps "the file says nothing" apart from "the file has an empty value". SUMMARY and DESCRIPTION
// are present without text, LOCATION is missing.
TEST_F(ItemFileTest, AbsentPropertiesAreNullAndEmptyOnesAreNot)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:empty
        SUMMARY:
        DESCRIPTION:
        DTSTART:20240105T140000Z
        END:VEVENT)");
    ASSERT_TRUE(file);
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    // A null QString is also empty, so isEmpty() alone could not tell the two cases apart; both
    // questions are needed.
    EXPECT_FALSE(event->title().isNull());
    EXPECT_TRUE(event->title().isEmpty());
    EXPECT_TRUE(event->notes().isEmpty());
    EXPECT_FALSE(event->notes().isNull());
    // hasNotes() asks for text, so a DESCRIPTION that is present but empty does not count.
    EXPECT_FALSE(event->hasNotes());
    EXPECT_TRUE(event->location().isNull());
    EXPECT_TRUE(event->url().isEmpty());
    EXPECT_FALSE(event->geoLocation());
    EXPECT_EQ(event->status(), EventStatus::None);
    EXPECT_FALSE(event->organizer());
    EXPECT_FALSE(event->hasAttendees());
}

TEST_F(ItemFileTest, MapsStatus)
{
    // The last row uses an unrelated X- property, so that the body is built the same way while
    // STATUS is absent.
    const struct {
        const char *line;
        EventStatus status;
    } cases[] = {
        {"STATUS:TENTATIVE", EventStatus::Tentative},
        {"STATUS:CONFIRMED", EventStatus::Confirmed},
        {"STATUS:CANCELLED", EventStatus::Canceled},
        {"X-NO-STATUS:1", EventStatus::None},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.line);
        const ItemFilePtr file = parse(QByteArray("BEGIN:VEVENT\nUID:s\nDTSTART:20240105T140000Z\n")
                                       + row.line + "\nEND:VEVENT");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->event(QStringLiteral("work/team/item.ics"))->status(), row.status);
    }
}

// Once a file holds more than one UID, its path no longer names one event, and "#" with the UID is
// added to each identifier.
TEST_F(ItemFileTest, SeveralUidsGetTheirOwnIdentifiers)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:first
        SUMMARY:One
        DTSTART:20240105T140000Z
        END:VEVENT
        BEGIN:VEVENT
        UID:second
        SUMMARY:Two
        DTSTART:20240106T140000Z
        END:VEVENT)");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->eventIdentifiers(), QStringList({QStringLiteral("work/team/item.ics#first"),
                                                     QStringLiteral("work/team/item.ics#second")}));
    const std::optional<Event> second = file->event(QStringLiteral("work/team/item.ics#second"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title(), QStringLiteral("Two"));
    EXPECT_EQ(second->calendarItemExternalIdentifier(), QStringLiteral("second"));
    // The plain path is not a shorthand for the first event; with several UIDs it names nothing.
    EXPECT_FALSE(file->event(QStringLiteral("work/team/item.ics")));
    EXPECT_EQ(file->componentCount(), 2);
}

// A missing UID is no reason to reject the file. The event is still found under the file's
// identifier, and its external identifier is empty.
TEST_F(ItemFileTest, FileWithoutUidIsOneEvent)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        SUMMARY:Anonymous
        DTSTART;VALUE=DATE:20140409
        END:VEVENT)");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->eventIdentifiers(), QStringList(QStringLiteral("work/team/item.ics")));
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->calendarItemExternalIdentifier().isEmpty());
}

// A file of one event answers its identifier and UID from its name where it can; the answers
// must not depend on how the file is named.
TEST_F(ItemFileTest, IdentifierAndUidDoNotDependOnTheFileName)
{
    // The rows bring the UID close to the file name: equal without the suffix, with an upper-case
    // suffix, different in one letter's case, equal to the whole name, and with no suffix at all.
    // The last has an empty base name and no UID, so a UID taken from the name must not be
    // confused with a missing one.
    const struct {
        const char *path;
        const char *uid;
        const char *identifier;
    } cases[] = {
        {"/db/work/team/meeting-7.ics", "meeting-7", "work/team/meeting-7.ics"},
        {"/db/work/team/MEETING.ICS", "MEETING", "work/team/MEETING.ICS"},
        {"/db/work/team/meeting.ics", "Meeting", "work/team/meeting.ics"},
        {"/db/work/team/meeting.ics", "meeting.ics", "work/team/meeting.ics"},
        {"/db/work/team/meeting", "meeting", "work/team/meeting"},
        {"/db/work/team/.ics", "", "work/team/.ics"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.path);
        const QString uid = QString::fromUtf8(row.uid);
        const QString identifier = QString::fromUtf8(row.identifier);
        // Without a UID the whole line is left out, as an empty UID line would be a different
        // input.
        const QByteArray uidLine = uid.isEmpty() ? QByteArray() : "UID:" + uid.toUtf8() + "\n";
        // Calls the parser directly because the fixture's parse() always uses kPath, and the path
        // is what varies here.
        const ItemFilePtr file = ItemFile::parse(
            calendarText("BEGIN:VEVENT\n" + uidLine + "DTSTART:20240105T140000Z\nEND:VEVENT"),
            QString::fromUtf8(row.path), m_calendar);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->eventIdentifiers(), QStringList(identifier));
        // Reads the UID by component index; there is one component, so 0 is the valid index.
        EXPECT_EQ(file->uidRevision(0).uid, uid);
        const QList<Event> events = between(file, "2024-01-05T00:00:00Z", "2024-01-06T00:00:00Z");
        ASSERT_EQ(events.size(), 1);
        // The window query and the lookups below must agree on the identifier, since a caller
        // takes it from one and passes it to the other.
        EXPECT_EQ(events.first().eventIdentifier(), identifier);
        EXPECT_EQ(events.first().calendarItemExternalIdentifier(), uid);
        EXPECT_TRUE(file->event(identifier));
        EXPECT_TRUE(file->occurrence(identifier, utc("2024-01-05T14:00:00Z")));
        // Identifiers that differ in any part, or only in length, name nothing here.
        for (const QString &other : {identifier.sliced(1), identifier + QLatin1Char('x'),
                                     QStringLiteral("work/tean") + identifier.sliced(9),
                                     QStringLiteral("work/team#") + identifier.sliced(10),
                                     identifier.chopped(1) + QLatin1Char('?')}) {
            // The variants drop the first letter, add one at the end, change the calendar's last
            // letter ("team" to "tean"), replace the "/" after the calendar with "#", and change
            // the last character at equal length. sliced(9) and sliced(10) fit the nine characters
            // of "work/team"; a row in another calendar would need other numbers.
            SCOPED_TRACE(other.toStdString());
            EXPECT_FALSE(file->event(other));
        }
    }
}

// Covers no text, text in another format, a calendar without events, and an event that cannot be
// placed in time. All give a null pointer rather than an empty file object.
TEST_F(ItemFileTest, UnreadableInputGivesNothing)
{
    const struct {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"not iCalendar", "Dear diary,\nnothing happened today.\n"},
        {"only a task", calendarText("BEGIN:VTODO\nUID:t\nSUMMARY:Task\nEND:VTODO")},
        {"event without start", calendarText("BEGIN:VEVENT\nUID:x\nSUMMARY:When?\nEND:VEVENT")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ItemFile::parse(row.text, kPath, m_calendar));
    }
    // A path that cannot be opened gives the same null result as unreadable text.
    EXPECT_FALSE(ItemFile::load(QStringLiteral("/nonexistent/folder/item.ics"), m_calendar));
}

// Goes through the disk rather than through text in memory, and compares the bytes afterwards.
TEST_F(ItemFileTest, LoadsAFileWithoutChangingIt)
{
    testing_support::TempDatabase database;
    ASSERT_TRUE(database.isValid());
    // Some producers write a bare VEVENT without a calendar around it.
    const QByteArray text = "BEGIN:VEVENT\r\nUID:bare\r\nDTSTART:20240105T140000Z\r\n"
                            "SUMMARY:Bare\r\nEND:VEVENT\r\n";
    // addItem() returns the path of the new file, which is needed because the temporary folder
    // differs from the calendar's "/db/work/team".
    const QString path = database.addItem(QStringLiteral("work"), QStringLiteral("team"),
                                          QStringLiteral("bare.ics"), text);
    const ItemFilePtr file = ItemFile::load(path, m_calendar);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(file->calendar(), m_calendar);
    // The file lies outside the calendar's folderPath and still gets "work/team/bare.ics", so here
    // the identifier follows the calendar's identifier and the file name, not the folder on disk.
    EXPECT_EQ(file->eventIdentifiers(), QStringList(QStringLiteral("work/team/bare.ics")));
    // Reading adds the missing calendar wrapper at most in memory: the stored bytes, CRLF line
    // ends included, stay as written.
    EXPECT_EQ(database.read(QStringLiteral("work/team/bare.ics")), text);
}

// --- Times ---------------------------------------------------------------------------------

constexpr char kOfficeZone[] = R"(
    BEGIN:VTIMEZONE
    TZID:Office Time
    BEGIN:STANDARD
    DTSTART:19700101T000000
    TZOFFSETFROM:+0200
    TZOFFSETTO:+0200
    END:STANDARD
    END:VTIMEZONE
)";

// A Berlin zone as an old file may carry it: no summer time.
constexpr char kBerlinWithoutSummerTime[] = R"(
    BEGIN:VTIMEZONE
    TZID:Europe/Berlin
    BEGIN:STANDARD
    DTSTART:19700101T000000
    TZOFFSETFROM:+0100
    TZOFFSETTO:+0100
    END:STANDARD
    END:VTIMEZONE
)";

struct TimeCase {
    const char *name;
    QByteArray lines; // DTSTART, DTEND, DURATION
    const char *start;
    const char *end;
    // Expected even where the instants would match by chance: a floating event has no zone,
    // although it is placed in time by the current one.
    const char *zone; // the event's zone: an IANA name, "+N" for N seconds east, "" for none
    bool allDay = false;
    // Placed before the event. With the Berlin definition that lacks summer time, 10:00 in July is
    // 09:00Z; the system's Berlin gives 08:00Z, so the result shows which definition was used.
    QByteArray timezones = {}; // VTIMEZONEs of the file
};

// gtest would otherwise print the struct's bytes, pointers included, which says nothing in a
// failure message.
void PrintTo(const TimeCase &row, std::ostream *out)
{
    *out << row.name;
}

class ItemFileTimes : public ItemFileTest, public ::testing::WithParamInterface<TimeCase> {};

// Resolves one event's start, end and zone from the property lines, once through the lookup and
// once through a window. Floating times and dates use New York, the fixture's zone: 10:00 in July
// is 14:00Z.
TEST_P(ItemFileTimes, ResolvesStartEndAndZone)
{
    const TimeCase &row = GetParam();
    const ItemFilePtr file =
        parse(row.timezones + "BEGIN:VEVENT\nUID:t\n" + row.lines + "\nEND:VEVENT");
    ASSERT_TRUE(file);
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    // A wall time that the clock skips is read with the offset from before the jump: 02:30 on
    // March 10 at five hours behind UTC is 07:30Z, shown locally as 03:30. A wall time that occurs
    // twice means the first pass: 01:30 on November 3 at four hours behind is 05:30Z.
    EXPECT_EQ(iso(event->startDate()), QString::fromLatin1(row.start));
    // Without DTEND and DURATION a date lasts one day and a timed event ends at its start. An end
    // before the start is raised to the start, so the length is not negative.
    EXPECT_EQ(iso(event->endDate()), QString::fromLatin1(row.end));
    const QByteArray zone(row.zone);
    // Turns the text into what timeZone() returns: "" into no zone, "+7200" into a fixed offset of
    // 7200 seconds, and anything else into a zone looked up by name. The "+" has to be tested
    // before the name lookup.
    const std::optional<QTimeZone> expectedZone =
        zone.isEmpty()         ? std::nullopt
        : zone.startsWith('+') ? std::optional<QTimeZone>(QTimeZone(zone.mid(1).toInt()))
                               : std::optional<QTimeZone>(QTimeZone(zone));
    EXPECT_EQ(event->timeZone(), expectedZone);
    EXPECT_EQ(event->isAllDay(), row.allDay);
    // The window query gives the same instants as the lookup.
    const QList<Event> events = between(file, "2000-01-01T00:00:00Z", "2040-01-01T00:00:00Z");
    // Fatal, since first() below needs an element. The window of forty years is wide enough for
    // all rows, so a new row outside 2000 to 2040 would fail here.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().startDate(), event->startDate());
    EXPECT_EQ(events.first().endDate(), event->endDate());
}

// "Office Time" is no system zone, so the file's definition yields a bare offset. Windows names
// and names with a vendor prefix lead to the IANA zone, and a name that leads nowhere makes the
// time floating. P1D counts calendar days: from noon on March 9 to noon on March 10 is 23 hours,
// 17:00Z to 16:00Z, because summer time begins between them. DTEND is resolved in its own zone, so
// 05:00 in New York ends a Berlin event at 09:00Z.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileTimes,
    ::testing::Values(
        TimeCase{"utc", "DTSTART:20240105T140000Z\nDTEND:20240105T153000Z", "2024-01-05T14:00:00Z",
                 "2024-01-05T15:30:00Z", "UTC"},
        TimeCase{"zone_from_the_file",
                 "DTSTART;TZID=Office Time:20240705T100000\n"
                 "DTEND;TZID=Office Time:20240705T110000",
                 "2024-07-05T08:00:00Z", "2024-07-05T09:00:00Z", "+7200", false, kOfficeZone},
        TimeCase{"file_zone_before_system_zone", "DTSTART;TZID=Europe/Berlin:20240705T100000",
                 "2024-07-05T09:00:00Z", "2024-07-05T09:00:00Z", "Europe/Berlin", false,
                 kBerlinWithoutSummerTime},
        TimeCase{"system_zone", "DTSTART;TZID=Europe/Berlin:20240705T100000",
                 "2024-07-05T08:00:00Z", "2024-07-05T08:00:00Z", "Europe/Berlin"},
        TimeCase{"windows_zone_name", "DTSTART;TZID=W. Europe Standard Time:20240705T100000",
                 "2024-07-05T08:00:00Z", "2024-07-05T08:00:00Z", "Europe/Berlin"},
        TimeCase{"vendor_prefixed_zone_name",
                 "DTSTART;TZID=/mozilla.org/20050126_1/Europe/Berlin:20240705T100000",
                 "2024-07-05T08:00:00Z", "2024-07-05T08:00:00Z", "Europe/Berlin"},
        TimeCase{"unknown_zone_is_floating", "DTSTART;TZID=Nowhere/Special:20240705T100000",
                 "2024-07-05T14:00:00Z", "2024-07-05T14:00:00Z", ""},
        TimeCase{"word_that_names_no_zone_is_floating", "DTSTART;TZID=LOLOLOL:20240705T100000",
                 "2024-07-05T14:00:00Z", "2024-07-05T14:00:00Z", ""},
        TimeCase{"floating", "DTSTART:20240705T100000\nDTEND:20240705T113000",
                 "2024-07-05T14:00:00Z", "2024-07-05T15:30:00Z", ""},
        TimeCase{"floating_time_skipped_by_dst", "DTSTART:20240310T023000", "2024-03-10T07:30:00Z",
                 "2024-03-10T07:30:00Z", ""},
        TimeCase{"zoned_time_skipped_by_dst", "DTSTART;TZID=America/New_York:20240310T023000",
                 "2024-03-10T07:30:00Z", "2024-03-10T07:30:00Z", "America/New_York"},
        TimeCase{"repeated_time_is_the_first", "DTSTART;TZID=America/New_York:20241103T013000",
                 "2024-11-03T05:30:00Z", "2024-11-03T05:30:00Z", "America/New_York"},
        TimeCase{"all_day_without_end_lasts_a_day", "DTSTART;VALUE=DATE:20240705",
                 "2024-07-05T04:00:00Z", "2024-07-06T04:00:00Z", "", true},
        TimeCase{"all_day_over_days", "DTSTART;VALUE=DATE:20240705\nDTEND;VALUE=DATE:20240708",
                 "2024-07-05T04:00:00Z", "2024-07-08T04:00:00Z", "", true},
        TimeCase{"timed_without_end_ends_at_start", "DTSTART:20240705T100000Z",
                 "2024-07-05T10:00:00Z", "2024-07-05T10:00:00Z", "UTC"},
        TimeCase{"duration", "DTSTART:20240705T100000Z\nDURATION:PT1H30M", "2024-07-05T10:00:00Z",
                 "2024-07-05T11:30:00Z", "UTC"},
        TimeCase{"duration_in_days_is_nominal_across_dst",
                 "DTSTART;TZID=America/New_York:20240309T120000\nDURATION:P1D",
                 "2024-03-09T17:00:00Z", "2024-03-10T16:00:00Z", "America/New_York"},
        TimeCase{"end_before_start_ends_at_start",
                 "DTSTART:20240705T100000Z\nDTEND:20240705T090000Z", "2024-07-05T10:00:00Z",
                 "2024-07-05T10:00:00Z", "UTC"},
        TimeCase{"end_in_another_zone",
                 "DTSTART;TZID=Europe/Berlin:20240705T100000\n"
                 "DTEND;TZID=America/New_York:20240705T050000",
                 "2024-07-05T08:00:00Z", "2024-07-05T09:00:00Z", "Europe/Berlin"}),
    [](const ::testing::TestParamInfo<TimeCase> &param) { return std::string(param.param.name); });

// Dates and floating times belong to the wall clock of whoever looks, so they move when the
// system's zone changes. An event with a zone of its own stays at its instant.
TEST_F(ItemFileTest, AllDayAndFloatingTimesFollowTheCurrentZone)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:all-day
        DTSTART;VALUE=DATE:20240705
        END:VEVENT
        BEGIN:VEVENT
        UID:floating
        DTSTART:20240705T090000
        END:VEVENT
        BEGIN:VEVENT
        UID:zoned
        DTSTART;TZID=Europe/Berlin:20240705T090000
        END:VEVENT)");
    ASSERT_TRUE(file);
    // An identifier that is not found gives an empty string, which fails the comparison instead of
    // dereferencing an empty optional.
    const auto startOf = [&](const char *uid) {
        const auto event = file->event(QStringLiteral("work/team/item.ics#") + QLatin1String(uid));
        return event ? iso(event->startDate()) : QString();
    };
    // The window starts a day early on purpose: in Tokyo the all-day event begins on July 4 in
    // UTC.
    const auto windowStarts = [&] {
        return startsOf(between(file, "2024-07-03T00:00:00Z", "2024-07-08T00:00:00Z"));
    };
    // Midnight in New York is 04:00Z in July and 09:00 is 13:00Z; 09:00 in Berlin is 07:00Z.
    EXPECT_EQ(startOf("all-day"), QStringLiteral("2024-07-05T04:00:00Z"));
    EXPECT_EQ(startOf("floating"), QStringLiteral("2024-07-05T13:00:00Z"));
    EXPECT_EQ(startOf("zoned"), QStringLiteral("2024-07-05T07:00:00Z"));
    EXPECT_EQ(windowStarts(), QStringList({QStringLiteral("2024-07-05T04:00:00Z"),
                                           QStringLiteral("2024-07-05T07:00:00Z"),
                                           QStringLiteral("2024-07-05T13:00:00Z")}));
    {
        // The file is not parsed again, so its floating times have to be resolved when they are
        // asked for. Instants stored at parse time would still show New York. The former zone
        // returns at the end of the block.
        const ScopedTimeZone tokyo("Asia/Tokyo");
        // Tokyo is nine hours ahead of UTC: midnight on July 5 is 15:00Z the day before, and 09:00
        // is 00:00Z.
        EXPECT_EQ(startOf("all-day"), QStringLiteral("2024-07-04T15:00:00Z"));
        EXPECT_EQ(startOf("floating"), QStringLiteral("2024-07-05T00:00:00Z"));
        EXPECT_EQ(startOf("zoned"), QStringLiteral("2024-07-05T07:00:00Z"));
        // The order changes as well: the floating event now comes before the Berlin one, so a list
        // sorted under the old zone could not be kept.
        EXPECT_EQ(windowStarts(), QStringList({QStringLiteral("2024-07-04T15:00:00Z"),
                                               QStringLiteral("2024-07-05T00:00:00Z"),
                                               QStringLiteral("2024-07-05T07:00:00Z")}));
    }
}

// --- Participants and alarms ---------------------------------------------------------------

Participant participant(const char *name, const char *url, ParticipantStatus status,
                        ParticipantRole role = ParticipantRole::Required,
                        ParticipantType type = ParticipantType::Person, bool me = false)
{
    // Builds an expected value. The defaults are what a plain ATTENDEE line means, a required
    // person who is not the user, so a row names just what differs.
    Participant result;
    // nullptr stands for a line without CN; the name stays null and is not filled from the
    // address.
    result.name = name ? QString::fromUtf8(name) : QString();
    result.url = QUrl(QString::fromUtf8(url));
    result.participantStatus = status;
    result.participantRole = role;
    result.participantType = type;
    result.isCurrentUser = me;
    return result;
}

// Puts one attendee line for each mapping into a single meeting, so the test also checks that the
// order of the lines is kept.
TEST_F(ItemFileTest, MapsParticipants)
{
    // A missing PARTSTAT means pending, but a value that is not known gives Unknown; ROLE follows
    // the same pattern with Required and Unknown. In the row with EMAIL the address replaces the
    // urn as the participant's URL and is what identifies the user.
    const struct {
        const char *line;
        Participant expected;
    } cases[] = {
        {"ATTENDEE;CN=Ann:mailto:ann@example.com",
         participant("Ann", "mailto:ann@example.com", ParticipantStatus::Pending)},
        {"ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:b@example.com",
         participant(nullptr, "mailto:b@example.com", ParticipantStatus::Pending)},
        {"ATTENDEE;PARTSTAT=ACCEPTED:mailto:c@example.com",
         participant(nullptr, "mailto:c@example.com", ParticipantStatus::Accepted)},
        {"ATTENDEE;PARTSTAT=DECLINED:mailto:d@example.com",
         participant(nullptr, "mailto:d@example.com", ParticipantStatus::Declined)},
        {"ATTENDEE;PARTSTAT=TENTATIVE:mailto:e@example.com",
         participant(nullptr, "mailto:e@example.com", ParticipantStatus::Tentative)},
        {"ATTENDEE;PARTSTAT=DELEGATED:mailto:f@example.com",
         participant(nullptr, "mailto:f@example.com", ParticipantStatus::Delegated)},
        {"ATTENDEE;PARTSTAT=COMPLETED:mailto:g@example.com",
         participant(nullptr, "mailto:g@example.com", ParticipantStatus::Completed)},
        {"ATTENDEE;PARTSTAT=IN-PROCESS:mailto:h@example.com",
         participant(nullptr, "mailto:h@example.com", ParticipantStatus::InProcess)},
        {"ATTENDEE;PARTSTAT=X-MAYBE:mailto:i@example.com",
         participant(nullptr, "mailto:i@example.com", ParticipantStatus::Unknown)},
        {"ATTENDEE;ROLE=OPT-PARTICIPANT:mailto:j@example.com",
         participant(nullptr, "mailto:j@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Optional)},
        {"ATTENDEE;ROLE=CHAIR:mailto:k@example.com",
         participant(nullptr, "mailto:k@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Chair)},
        {"ATTENDEE;ROLE=NON-PARTICIPANT:mailto:l@example.com",
         participant(nullptr, "mailto:l@example.com", ParticipantStatus::Pending,
                     ParticipantRole::NonParticipant)},
        {"ATTENDEE;ROLE=X-OBSERVER:mailto:m@example.com",
         participant(nullptr, "mailto:m@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Unknown)},
        {"ATTENDEE;CUTYPE=ROOM;CN=Room 4:mailto:room4@example.com",
         participant("Room 4", "mailto:room4@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Required, ParticipantType::Room)},
        {"ATTENDEE;CUTYPE=RESOURCE:mailto:projector@example.com",
         participant(nullptr, "mailto:projector@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Required, ParticipantType::Resource)},
        {"ATTENDEE;CUTYPE=GROUP:mailto:team@example.com",
         participant(nullptr, "mailto:team@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Required, ParticipantType::Group)},
        {"ATTENDEE;CUTYPE=UNKNOWN:mailto:n@example.com",
         participant(nullptr, "mailto:n@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Required, ParticipantType::Unknown)},
        {"ATTENDEE;PARTSTAT=ACCEPTED:MAILTO:Me@Example.COM",
         participant(nullptr, "mailto:Me@Example.COM", ParticipantStatus::Accepted,
                     ParticipantRole::Required, ParticipantType::Person, true)},
        {"ATTENDEE;EMAIL=me@example.com:urn:uuid:3f1c",
         participant(nullptr, "mailto:me@example.com", ParticipantStatus::Pending,
                     ParticipantRole::Required, ParticipantType::Person, true)},
    };
    QByteArray body = "BEGIN:VEVENT\nUID:meeting\nDTSTART:20240105T140000Z\n"
                      "ORGANIZER;CN=Boss:mailto:boss@example.com\n";
    QList<Participant> expected;
    // Fills the body and the expected list in one loop, so that index i below stands for the same
    // row in `cases`, `expected` and the parsed attendees.
    for (const auto &row : cases) {
        body += QByteArray(row.line) + '\n';
        expected.append(row.expected);
    }
    // The second event has an organizer and no attendees, to read the organizer's own PARTSTAT.
    // Two UIDs in the file mean that both lookups below need the "#uid" form.
    body += "END:VEVENT\nBEGIN:VEVENT\nUID:mine\nDTSTART:20240106T140000Z\n"
            "ORGANIZER;PARTSTAT=TENTATIVE:mailto:ME@example.com\nEND:VEVENT";
    const ItemFilePtr file = parse(body);
    ASSERT_TRUE(file);

    const std::optional<Event> meeting = file->event(QStringLiteral("work/team/item.ics#meeting"));
    ASSERT_TRUE(meeting);
    const QList<Participant> &attendees = meeting->attendees();
    // Fatal, because the loop indexes both lists with the same i.
    ASSERT_EQ(attendees.size(), expected.size());
    for (qsizetype i = 0; i < attendees.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        // "MAILTO:" comes back in lower case while the address keeps its capitals. The address is
        // still recognised as the user's, so that comparison ignores case.
        EXPECT_EQ(attendees[i], expected[i]);
    }
    // An organizer without PARTSTAT has accepted their own meeting.
    EXPECT_EQ(meeting->organizer(),
              participant("Boss", "mailto:boss@example.com", ParticipantStatus::Accepted));
    ASSERT_TRUE(meeting->currentUserAttendee());
    // Two lines belong to the user, one accepted and one without a reply. The first in file order
    // is returned, so moving those rows would change this result.
    EXPECT_EQ(meeting->currentUserAttendee()->participantStatus, ParticipantStatus::Accepted);

    const std::optional<Event> mine = file->event(QStringLiteral("work/team/item.ics#mine"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->organizer(),
              participant(nullptr, "mailto:ME@example.com", ParticipantStatus::Tentative,
                          ParticipantRole::Required, ParticipantType::Person, true));
}

// Alarms come in three forms: before the start, relative to the end, and at a fixed instant. The
// first two are stored as seconds from the start, the third as a date.
TEST_F(ItemFileTest, ReadsAlarms)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:alarms
        DTSTART:20240105T140000Z
        DTEND:20240105T150000Z
        BEGIN:VALARM
        ACTION:DISPLAY
        TRIGGER:-PT15M
        END:VALARM
        BEGIN:VALARM
        ACTION:DISPLAY
        TRIGGER;RELATED=END:PT5M
        END:VALARM
        BEGIN:VALARM
        ACTION:DISPLAY
        TRIGGER;VALUE=DATE-TIME:20240105T120000Z
        END:VALARM
        END:VEVENT)");
    ASSERT_TRUE(file);
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    // 15 minutes before the start is -900. Five minutes after the end becomes 3600 + 300, since
    // the event lasts an hour. The fixed alarm has a date and an offset of 0.
    const QList<caldb::Alarm> expected = {
        {std::nullopt, -900},
        {std::nullopt, 3600 + 300}, // relative to the start, like the others
        {utc("2024-01-05T12:00:00Z"), 0},
    };
    EXPECT_EQ(event->alarms(), expected);
}

// --- Recurrence ----------------------------------------------------------------------------

constexpr char kWeeklyWithExceptions[] = R"(
    BEGIN:VEVENT
    UID:weekly
    SUMMARY:Standup
    DTSTART;TZID=America/New_York:20240101T090000
    DTEND;TZID=America/New_York:20240101T093000
    RRULE:FREQ=WEEKLY;COUNT=5
    EXDATE;TZID=America/New_York:20240115T090000
    RDATE;TZID=America/New_York:20240103T120000
    RDATE;VALUE=PERIOD:20240104T170000Z/20240104T190000Z
    END:VEVENT
    BEGIN:VEVENT
    UID:weekly
    RECURRENCE-ID;TZID=America/New_York:20240108T090000
    SUMMARY:Standup (moved)
    DTSTART;TZID=America/New_York:20240108T100000
    DTEND;TZID=America/New_York:20240108T110000
    END:VEVENT
)";

// Checks the parts of a series together: rule, excluded date, added dates and a moved occurrence
// have to merge into one list without gaps or doubles.
TEST_F(ItemFileTest, ExpandsSeriesWithOverrideExdateAndRdate)
{
    const ItemFilePtr file = parse(kWeeklyWithExceptions);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->recurs());
    // Counts VEVENTs, not events: the series and its override are two components under one
    // identifier.
    EXPECT_EQ(file->componentCount(), 2);
    // The added date of January 3, noon in New York, is 17:00Z and takes the series' length of 30
    // minutes. The one given as a period brings its own end and lasts two hours.
    const QList<Event> events = between(file, "2023-12-01T00:00:00Z", "2024-03-01T00:00:00Z");
    QStringList seen;
    for (const Event &event : events) {
        // Holds for the moved occurrence too, although its component has no RRULE of its own.
        EXPECT_TRUE(event.isSeries());
        EXPECT_EQ(event.eventIdentifier(), QStringLiteral("work/team/item.ics"));
        // mid(11) cuts the date and the "T" from the end, leaving for example "14:30:00Z". The
        // last field is the original start, which differs from the actual one for the override
        // alone.
        seen.append(QStringLiteral("%1..%2 %3 %4 from %5")
                        .arg(iso(event.startDate()), iso(event.endDate()).mid(11), event.title(),
                             event.isDetached() ? QStringLiteral("detached") : QStringLiteral("-"),
                             iso(event.occurrenceDate())));
    }
    // COUNT=5 takes the weeks of Jan 1 to Jan 29; Jan 15 is excluded, Jan 8 overridden.
    EXPECT_EQ(seen, QStringList({
                        "2024-01-01T14:00:00Z..14:30:00Z Standup - from 2024-01-01T14:00:00Z",
                        "2024-01-03T17:00:00Z..17:30:00Z Standup - from 2024-01-03T17:00:00Z",
                        "2024-01-04T17:00:00Z..19:00:00Z Standup - from 2024-01-04T17:00:00Z",
                        "2024-01-08T15:00:00Z..16:00:00Z Standup (moved) detached from "
                        "2024-01-08T14:00:00Z",
                        "2024-01-22T14:00:00Z..14:30:00Z Standup - from 2024-01-22T14:00:00Z",
                        "2024-01-29T14:00:00Z..14:30:00Z Standup - from 2024-01-29T14:00:00Z",
                    }));
}

// An occurrence is named by where the series first put it, so the name stays valid when the
// occurrence is moved.
TEST_F(ItemFileTest, FindsOneOccurrenceByItsOriginalStart)
{
    const ItemFilePtr file = parse(kWeeklyWithExceptions);
    ASSERT_TRUE(file);
    const QString id = QStringLiteral("work/team/item.ics");
    // Joins title and actual start, so that one comparison shows both which component answered and
    // when it takes place.
    const auto titleAt = [&](const char *when) {
        const std::optional<Event> event = file->occurrence(id, utc(when));
        return event ? event->title() + QLatin1Char(' ') + iso(event->startDate())
                     : QStringLiteral("none");
    };
    // Asked for at 14:00Z, the original time, and returned with its new start of 15:00Z.
    EXPECT_EQ(titleAt("2024-01-08T14:00:00Z"), "Standup (moved) 2024-01-08T15:00:00Z");
    EXPECT_EQ(titleAt("2024-01-22T14:00:00Z"), "Standup 2024-01-22T14:00:00Z");
    // This one comes from the RDATE period, so the lookup has to search added dates as well as the
    // rule.
    EXPECT_EQ(titleAt("2024-01-04T17:00:00Z"), "Standup 2024-01-04T17:00:00Z");
    EXPECT_EQ(titleAt("2024-01-15T14:00:00Z"), "none"); // excluded
    EXPECT_EQ(titleAt("2024-01-02T14:00:00Z"), "none"); // not in the rule
    // The fifth and last week is January 29. The excluded January 15 still uses up one of the
    // five, so February 5 does not take its place.
    EXPECT_EQ(titleAt("2024-02-05T14:00:00Z"), "none"); // after COUNT

    // The series itself is its first occurrence.
    const std::optional<Event> series = file->event(id);
    ASSERT_TRUE(series);
    EXPECT_EQ(iso(series->startDate()), QStringLiteral("2024-01-01T14:00:00Z"));
    EXPECT_FALSE(series->isDetached());
    EXPECT_TRUE(series->isSeries());
    // The time would match, but the identifier belongs to another file. Both have to fit.
    EXPECT_FALSE(
        file->occurrence(QStringLiteral("work/team/other.ics"), utc("2024-01-22T14:00:00Z")));
}

// An event that does not repeat still has to check the time it is asked for, instead of returning
// its one occurrence for any instant.
TEST_F(ItemFileTest, SingleEventOccursOnlyAtItsStart)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:once
        DTSTART:20240105T140000Z
        END:VEVENT)");
    ASSERT_TRUE(file);
    const QString id = QStringLiteral("work/team/item.ics");
    EXPECT_TRUE(file->occurrence(id, utc("2024-01-05T14:00:00Z")));
    EXPECT_FALSE(file->occurrence(id, utc("2024-01-05T15:00:00Z")));
}

// An override takes away the occurrence at its RECURRENCE-ID and appears at its own DTSTART,
// however far apart the two are. One that matches nothing in the series is still shown.
TEST_F(ItemFileTest, OverridesReplaceTheirOccurrenceWhereverTheyMove)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:daily
        SUMMARY:Daily
        DTSTART:20240101T090000Z
        RRULE:FREQ=DAILY
        END:VEVENT
        BEGIN:VEVENT
        UID:daily
        RECURRENCE-ID:20240110T090000Z
        SUMMARY:Moved to February
        DTSTART:20240220T090000Z
        END:VEVENT
        BEGIN:VEVENT
        UID:daily
        RECURRENCE-ID:20240111T120000Z
        SUMMARY:Matches no occurrence
        DTSTART:20240111T120000Z
        END:VEVENT
        BEGIN:VEVENT
        UID:daily
        RECURRENCE-ID:20240112T090000Z
        SUMMARY:Cancelled
        STATUS:CANCELLED
        DTSTART:20240112T090000Z
        END:VEVENT)");
    ASSERT_TRUE(file);
    QStringList seen;
    // January 10 is missing because its override moved away. January 11 appears twice, as the
    // override for 12:00 replaces nothing at 09:00. The cancelled occurrence stays in the list
    // with its status, so hiding it is up to the caller.
    for (const Event &event : between(file, "2024-01-09T00:00:00Z", "2024-01-13T00:00:00Z"))
        seen.append(iso(event.startDate()) + QLatin1Char(' ') + event.title()
                    + (event.status() == EventStatus::Canceled ? QStringLiteral(" (canceled)")
                                                               : QString()));
    EXPECT_EQ(seen, QStringList({
                        "2024-01-09T09:00:00Z Daily",
                        "2024-01-11T09:00:00Z Daily",
                        "2024-01-11T12:00:00Z Matches no occurrence",
                        "2024-01-12T09:00:00Z Cancelled (canceled)",
                    }));
    // The override is found in a window far from the date it replaces, so listing cannot look just
    // at the RECURRENCE-IDs inside the window.
    const QList<Event> february = between(file, "2024-02-20T00:00:00Z", "2024-02-21T00:00:00Z");
    ASSERT_EQ(february.size(), 2);
    // Both start at 09:00Z. The fixture sorts stably, so their order is the one in which the file
    // appended them: the series first, then its overrides.
    EXPECT_EQ(february[0].title(), QStringLiteral("Daily"));
    EXPECT_EQ(february[1].title(), QStringLiteral("Moved to February"));
    EXPECT_EQ(iso(february[1].occurrenceDate()), QStringLiteral("2024-01-10T09:00:00Z"));
}

// The EXDATE lines stand before DTSTART in the file, so they can be matched only once the start
// and its zone are known.
TEST_F(ItemFileTest, ExclusionsInOtherFormsExcludeTheSameOccurrence)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:soccer
        RRULE:FREQ=WEEKLY;UNTIL=20111231T205000Z
        EXDATE:20111126T205000Z
        EXDATE;VALUE=DATE:20111203
        EXDATE:20111210T155000
        DTSTART;TZID=America/New_York:20111112T155000
        DTEND;TZID=America/New_York:20111112T170000
        END:VEVENT)");
    ASSERT_TRUE(file);
    // Nov 26 by its instant in UTC, Dec 3 by its date, Dec 10 by its wall time in the zone.
    EXPECT_EQ(startsOf(between(file, "2011-11-01T00:00:00Z", "2012-01-01T00:00:00Z")),
              QStringList({"2011-11-12T20:50:00Z", "2011-11-19T20:50:00Z", "2011-12-17T20:50:00Z",
                           "2011-12-24T20:50:00Z", "2011-12-31T20:50:00Z"}));
}

// A file may hold one moved occurrence without the series it belongs to, as when someone is
// invited to a single date.
TEST_F(ItemFileTest, RecurrenceIdWithoutMasterAppearsAlone)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:lonely
        RECURRENCE-ID;TZID=Europe/Berlin:20140707T070000
        DTSTART;TZID=Europe/Berlin:20140707T090000
        DTEND;TZID=Europe/Berlin:20140707T120000
        SUMMARY:Arbeit
        END:VEVENT)");
    ASSERT_TRUE(file);
    // True without any RRULE: the RECURRENCE-ID alone shows that the event is part of a series.
    EXPECT_TRUE(file->recurs());
    const QList<Event> events = between(file, "2014-07-01T00:00:00Z", "2014-08-01T00:00:00Z");
    ASSERT_EQ(events.size(), 1);
    // Berlin is two hours ahead in July, so the moved start of 09:00 is 07:00Z and the original
    // 07:00 is 05:00Z.
    EXPECT_EQ(iso(events[0].startDate()), QStringLiteral("2014-07-07T07:00:00Z"));
    EXPECT_EQ(iso(events[0].occurrenceDate()), QStringLiteral("2014-07-07T05:00:00Z"));
    EXPECT_TRUE(events[0].isDetached());
    EXPECT_TRUE(events[0].isSeries());
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    // With no series component to describe, the lookup falls back to the moved occurrence.
    EXPECT_EQ(event->startDate(), events[0].startDate());
}

// An endless rule has no last date, so the window has to end the expansion. The last check uses a
// window that begins when one occurrence ends and ends when the next begins, touching both and
// holding neither.
TEST_F(ItemFileTest, EndlessSeriesIsBoundedByTheWindow)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:forever
        DTSTART:20240101T090000Z
        DTEND:20240101T100000Z
        RRULE:FREQ=DAILY
        END:VEVENT)");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->earliestStart(), utc("2024-01-01T09:00:00Z").toSecsSinceEpoch());
    // A fixed marker instead of a computed instant, so that a search by bounds keeps the file for
    // windows however late.
    EXPECT_EQ(file->latestEnd(), ItemFile::kEndless);
    EXPECT_EQ(between(file, "2030-06-01T00:00:00Z", "2030-06-08T00:00:00Z").size(), 7);
    // Half-open window: an occurrence ending where the window starts is not in it.
    EXPECT_EQ(startsOf(between(file, "2030-06-01T10:00:00Z", "2030-06-02T09:00:00Z")),
              QStringList());
}

// Reaches a week some 7,400 steps after the start. The step is one day on Berlin's wall clock, not
// 24 hours, so the hour in UTC changes between winter and summer.
TEST_F(ItemFileTest, WeekOfADailySeriesFromTwentyYearsAgoKeepsItsWallTime)
{
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:old
        DTSTART;TZID=Europe/Berlin:20040105T090000
        DTEND;TZID=Europe/Berlin:20040105T091500
        RRULE:FREQ=DAILY
        END:VEVENT)");
    ASSERT_TRUE(file);
    // 09:00 in Berlin: 08:00 UTC in the winter it began, 07:00 UTC in summer.
    EXPECT_EQ(file->earliestStart(), utc("2004-01-05T08:00:00Z").toSecsSinceEpoch());
    const QList<Event> week = between(file, "2024-07-01T00:00:00Z", "2024-07-08T00:00:00Z");
    EXPECT_EQ(startsOf(week),
              QStringList({"2024-07-01T07:00:00Z", "2024-07-02T07:00:00Z", "2024-07-03T07:00:00Z",
                           "2024-07-04T07:00:00Z", "2024-07-05T07:00:00Z", "2024-07-06T07:00:00Z",
                           "2024-07-07T07:00:00Z"}));
    // The length is checked apart from the start, because the end of an occurrence is derived from
    // the first one's 15 minutes.
    for (const Event &event : week)
        EXPECT_EQ(event.startDate().secsTo(event.endDate()), 15 * 60);
}

TEST_F(ItemFileTest, CountIncludesAStartOutsideTheRule)
{
    // DTSTART is a Tuesday, the rule picks Thursdays: DTSTART is the first of six.
    const ItemFilePtr file = parse(R"(
        BEGIN:VEVENT
        UID:count
        DTSTART:20020402T114500Z
        RRULE:FREQ=WEEKLY;COUNT=6;BYDAY=TH
        END:VEVENT)");
    ASSERT_TRUE(file);
    // DTSTART takes one of the six although the rule does not produce it, leaving five Thursdays
    // from April 4 to May 2. Counting Thursdays alone would add May 9.
    EXPECT_EQ(
        startsOf(between(file, "2002-01-01T00:00:00Z", "2003-01-01T00:00:00Z")),
        QStringList({"2002-04-02T11:45:00Z", "2002-04-04T11:45:00Z", "2002-04-11T11:45:00Z",
                     "2002-04-18T11:45:00Z", "2002-04-25T11:45:00Z", "2002-05-02T11:45:00Z"}));
    // The event has no end, so its last occurrence ends where it starts, and COUNT makes that
    // bound finite.
    EXPECT_EQ(file->latestEnd(), utc("2002-05-02T11:45:00Z").toSecsSinceEpoch());
}

// Rules that contradict themselves, cannot be read or produce too much must still end in a usable
// file: the start remains, and dense rules stop at the cap.
TEST_F(ItemFileTest, UnusableRulesGiveDefinedResults)
{
    const struct {
        const char *name;
        QByteArray lines;
        // 1 stands for the start alone. The two rows with FREQ=SECONDLY would reach about two
        // billion, so there the cap is the answer.
        qsizetype occurrences; // from 2000 to 2100
    } cases[] = {
        {"rule that never fires",
         "DTSTART:20240101T090000Z\nRRULE:FREQ=YEARLY;BYMONTH=2;"
         "BYMONTHDAY=30",
         1},
        {"until before the start",
         "DTSTART:20240101T090000Z\nRRULE:FREQ=DAILY;UNTIL=19701119T203000Z", 1},
        {"value out of range", "DTSTART:20240101T090000Z\nRRULE:FREQ=MONTHLY;BYMONTHDAY=40", 1},
        {"no frequency", "DTSTART:20240101T090000Z\nRRULE:INTERVAL=2", 1},
        {"hourly rule on a date", "DTSTART;VALUE=DATE:20240101\nRRULE:FREQ=HOURLY", 1},
        {"minutely rule that never fires over a century",
         "DTSTART:20240101T090000Z\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", 1},
        {"every second forever", "DTSTART:20240101T090000Z\nRRULE:FREQ=SECONDLY",
         ItemFile::kMaxOccurrencesPerSeries},
        {"count beyond reason", "DTSTART:20240101T090000Z\nRRULE:FREQ=SECONDLY;COUNT=2000000000",
         ItemFile::kMaxOccurrencesPerSeries},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const ItemFilePtr file = parse("BEGIN:VEVENT\nUID:odd\n" + row.lines + "\nEND:VEVENT");
        ASSERT_TRUE(file);
        // The minutely rule for February 30 also tests time: trying each minute up to 2100 would
        // mean some 40 million steps without a result.
        EXPECT_EQ(between(file, "2000-01-01T00:00:00Z", "2100-01-01T00:00:00Z").size(),
                  row.occurrences);
        // An UNTIL in 1970 must not pull the latest end before the start in 2024, as bounds in
        // reverse order would describe an empty range.
        EXPECT_GE(file->latestEnd(), file->earliestStart());
    }
}

// Translates each RRULE part into the fields of RecurrenceRule. Three rules are given and two are
// listed, in file order.
TEST_F(ItemFileTest, ListsRecurrenceRules)
{
    const ItemFilePtr file = parse("BEGIN:VEVENT\n"
                                   "UID:rules\n"
                                   "DTSTART:20240101T090000Z\n"
                                   "RRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=1MO,-1FR;BYMONTHDAY=1,-1;"
                                   "BYMONTH=1,6;BYSETPOS=1;WKST=SU;UNTIL=20251231T235959Z\n"
                                   "RRULE:FREQ=HOURLY;COUNT=3\n"
                                   "RRULE:FREQ=YEARLY;BYYEARDAY=100;BYWEEKNO=20;COUNT=3\n"
                                   "END:VEVENT");
    ASSERT_TRUE(file);
    caldb::RecurrenceRule monthly;
    monthly.frequency = caldb::RecurrenceFrequency::Monthly;
    monthly.interval = 2;
    // Pairs of weekday and position, with Sunday as 1: "1MO" becomes {2, 1}, the first Monday, and
    // "-1FR" becomes {6, -1}, the last Friday.
    monthly.daysOfTheWeek = {{2, 1}, {6, -1}};
    monthly.daysOfTheMonth = {1, -1};
    monthly.monthsOfTheYear = {1, 6};
    monthly.setPositions = {1};
    monthly.firstDayOfTheWeek = 1;
    // An end holds either a date or a count: UNTIL gives the date with count 0, and COUNT=3 below
    // gives no date with count 3.
    monthly.recurrenceEnd = caldb::RecurrenceEnd{utc("2025-12-31T23:59:59Z"), 0};
    caldb::RecurrenceRule yearly;
    // The rule has no INTERVAL and no WKST, so those fields keep their defaults and must still
    // compare equal.
    yearly.frequency = caldb::RecurrenceFrequency::Yearly;
    yearly.daysOfTheYear = {100};
    yearly.weeksOfTheYear = {20};
    yearly.recurrenceEnd = caldb::RecurrenceEnd{std::nullopt, 3};
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    // The hourly rule is expanded but has no place in the list.
    EXPECT_EQ(event->recurrenceRules(), QList<caldb::RecurrenceRule>({monthly, yearly}));
    // The hourly rule gives 09:00, 10:00 and 11:00. The window opens at 09:30 and so holds the
    // last two, which shows that the rule is expanded although it is not listed.
    EXPECT_EQ(between(file, "2024-01-01T09:30:00Z", "2024-01-01T12:00:00Z").size(), 2);
}

// The bounds decide whether a file is looked at for a window, so an occurrence outside them would
// be missed. They may be wider than needed but not narrower.
TEST_F(ItemFileTest, BoundsHoldEveryOccurrence)
{
    const struct {
        const char *name;
        QByteArray lines;
        // For the all-day event, July 5 to July 6 grows by a day on both sides, to July 4 and July
        // 7. Zones lie less than a day from UTC, so the bounds hold wherever the date is read and
        // need not change with the system's zone.
        const char *earliest;
        const char *latest;
    } cases[] = {
        {"zoned", "DTSTART;TZID=Europe/Berlin:20240705T100000\nDURATION:PT1H",
         "2024-07-05T08:00:00Z", "2024-07-05T09:00:00Z"},
        {"all day, widened by a day", "DTSTART;VALUE=DATE:20240705", "2024-07-04T00:00:00Z",
         "2024-07-07T00:00:00Z"},
        {"series until a date",
         "DTSTART:20240701T100000Z\nDURATION:PT1H\n"
         "RRULE:FREQ=WEEKLY;UNTIL=20240729T100000Z",
         "2024-07-01T10:00:00Z", "2024-07-29T11:00:00Z"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const ItemFilePtr file = parse("BEGIN:VEVENT\nUID:b\n" + row.lines + "\nEND:VEVENT");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->earliestStart(), utc(row.earliest).toSecsSinceEpoch());
        // UNTIL includes its own instant, so the last weekly start is July 29 at 10:00Z, and the
        // hour's length puts the bound at 11:00Z.
        EXPECT_EQ(file->latestEnd(), utc(row.latest).toSecsSinceEpoch());
        // Compares the bounds with the real occurrences as well, in New York time, where the
        // all-day event runs from 04:00Z to 04:00Z the next day.
        for (const Event &event : between(file, "2000-01-01T00:00:00Z", "2100-01-01T00:00:00Z")) {
            EXPECT_GE(event.startDate().toSecsSinceEpoch(), file->earliestStart());
            EXPECT_LE(event.endDate().toSecsSinceEpoch(), file->latestEnd());
        }
    }
}

} // namespace
