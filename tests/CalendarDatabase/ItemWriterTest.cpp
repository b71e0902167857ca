/*
 * Drives ItemWriter's save, remove, writeAtomically and replyRefusal against files on disk in a
 * temporary calendar database, then checks what was written by parsing it with libical, comparing
 * bytes, or reading it back through ItemFile. The usual path is: put a file in the calendar
 * folder, get an Event for it, change it through its setters, hand it to the writer, and look at
 * both the Result and the folder. Events come either from the reader or from helpers that fill
 * EventData directly, so that the setters called afterwards are the sole source of changed fields.
 * The fixture pins the local zone to New York for the whole life of a test, and the expected
 * floating and all-day times depend on that. Where a save must be refused, the tests compare the
 * file with its earlier bytes and often list the folder too, so a partial write or a left-over
 * temporary file shows.
 */
#include "CalendarDatabase/ItemWriter.h"
#include "CalendarDatabase/IcalHandles.h"
#include "CalendarDatabase/ItemFile.h"
#include "LibicalFiles.h"

#include "Corpus.h"
#include "TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace caldb;
using testing_support::calendarText;
using testing_support::ScopedTimeZone;
using testing_support::TempDatabase;

// --- Reading what was written, with libical alone ------------------------------------------

using testing_support::ComponentPtr;
using testing_support::parseFile;
using testing_support::readBytes;

// A property as written, unfolded and without its line end.
QByteArray lineOf(icalproperty *property)
{
    // The "_r" form returns a buffer that the caller owns, so it is freed with libical's own
    // function once QByteArray has taken its copy. Freeing it before the copy would leave the
    // array reading released memory.
    char *text = icalproperty_as_ical_string_r(property);
    QByteArray line(text);
    icalmemory_free_buffer(text);
    // libical folds a long line with CRLF and one space, so removing that sequence joins the line
    // again. trimmed() then drops the final CRLF, and with it any blanks at the end of the value,
    // so comparisons made through here do not notice trailing spaces.
    return line.replace("\r\n ", "").trimmed();
}

// The first property of `kind` as written; empty when there is none.
QByteArray line(icalcomponent *component, icalproperty_kind kind)
{
    // This moves the component's own property cursor, so do not call it in the middle of a
    // get_next_property walk over the same component. Later properties of the same kind are
    // ignored; use lines() where a duplicate matters.
    icalproperty *property = icalcomponent_get_first_property(component, kind);
    return property ? lineOf(property) : QByteArray();
}

// Gives the properties of one kind in the order they are found. The EXDATE checks need this:
// line() would return the first one and hide a second EXDATE added by mistake.
QByteArrayList lines(icalcomponent *component, icalproperty_kind kind)
{
    QByteArrayList found;
    for (icalproperty *property : caldb::ical::properties(component, kind))
        found.append(lineOf(property));
    return found;
}

// A VEVENT without a UID gives an empty string, because libical returns null for it and fromUtf8
// turns null into an empty QString. A missing UID and an empty one therefore look alike to the
// callers.
QString uidOf(icalcomponent *vevent)
{
    return QString::fromUtf8(icalcomponent_get_uid(vevent));
}

// Returns the first VEVENT with that UID, whether it is a master or an override, or nullptr. The
// pointer is borrowed from the calendar, so the ComponentPtr it came from has to outlive it. For a
// series, master() and overrides() tell the two kinds apart.
icalcomponent *eventWithUid(icalcomponent *calendar, const char *uid)
{
    for (icalcomponent *vevent : caldb::ical::children(calendar, ICAL_VEVENT_COMPONENT)) {
        if (uidOf(vevent) == QLatin1String(uid))
            return vevent;
    }
    return nullptr;
}

// A master is taken to be the first VEVENT without a RECURRENCE-ID. The UID is not looked at, so
// this suits files that hold one event or one series; with several UIDs in a file use
// eventWithUid() instead. Returns nullptr when there are just overrides.
icalcomponent *master(icalcomponent *calendar)
{
    for (icalcomponent *vevent : caldb::ical::children(calendar, ICAL_VEVENT_COMPONENT)) {
        if (!icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY))
            return vevent;
    }
    return nullptr;
}

// The counterpart of master(): the VEVENTs that carry a RECURRENCE-ID, in file order and whatever
// their UID. The pointers belong to the calendar and are valid as long as it is.
std::vector<icalcomponent *> overrides(icalcomponent *calendar)
{
    std::vector<icalcomponent *> found;
    for (icalcomponent *vevent : caldb::ical::children(calendar, ICAL_VEVENT_COMPONENT)) {
        if (icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY))
            found.push_back(vevent);
    }
    return found;
}

QByteArray extensionLine(icalcomponent *component, const char *name)
{
    // libical files the X- properties it reads under one kind, so the name has to be compared to
    // find a particular one. The comparison is case-sensitive, and the first match is returned
    // with its parameters, as in "X-QUILL-UNKNOWN;X-PARAM=kept:some value".
    for (icalproperty *property : caldb::ical::properties(component, ICAL_X_PROPERTY)) {
        if (qstrcmp(icalproperty_get_x_name(property), name) == 0)
            return lineOf(property);
    }
    return {};
}

// An ISO date-time: with "Z" an instant, without it a local time. Tables keep the text, so
// that local times are read in the zone the fixture pins, not at program start.
QDateTime at(const char *text)
{
    // With New York pinned, "2024-05-01T00:00:00" becomes 04:00Z on that day, while
    // "2024-05-01T14:00:00Z" stays as it is. Converting both to UTC gives them one form, which
    // also matters where dates are compared as text.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Names a table's test after its row.
template <typename Row> std::string rowName(const testing::TestParamInfo<Row> &row)
{
    // GoogleTest accepts letters, digits and underscores in a parameterised test's name, and the
    // names must be unique within the suite. That is why the rows of the instantiated tables use
    // underscores, while rows shown through SCOPED_TRACE can hold plain sentences.
    return row.param.name;
}

// --- Fixture ---------------------------------------------------------------------------------

constexpr const char *kOwnAddress = "me@example.com";

// Gives a test its own database with two empty calendars, "work" and "private", in the account
// "home". m_calendar stands for "work" and is what newEvent() and storedEvent() attach to an
// event, so a test that replaces m_calendar changes the events built after that point.
class ItemWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // write through a database that could not be created.
        ASSERT_TRUE(m_db.isValid());
        // Both folders must exist before makeCalendar() is used, since that builds a Calendar
        // object pointing at a folder and creates nothing on disk. "private" is the target of the
        // tests that move an event between calendars.
        m_db.addCalendar(QStringLiteral("home"), QStringLiteral("work"));
        m_db.addCalendar(QStringLiteral("home"), QStringLiteral("private"));
        m_calendar = makeCalendar(QStringLiteral("work"), QStringLiteral("Work"), true);
    }

    // Builds a new Source and Calendar on each call, so two calls for the same folder give two
    // independent views of it. The read-only test uses this: it swaps in a calendar that may not
    // be modified over the folder that already holds its file.
    CalendarPtr makeCalendar(const QString &folder, const QString &title, bool writable) const
    {
        auto source = std::make_shared<Source>();
        source->sourceIdentifier = QStringLiteral("home");
        source->ownAddresses = {QString::fromLatin1(kOwnAddress)};
        auto calendar = std::make_shared<Calendar>();
        // This identifier is the front part of an event's identifier: "home/work" and the file
        // "pair.ics" give "home/work/pair.ics", with "#first" after it when the file holds events
        // of more than one UID.
        calendar->calendarIdentifier = QStringLiteral("home/") + folder;
        calendar->title = title;
        calendar->allowsContentModifications = writable;
        calendar->source = source;
        calendar->folderPath = m_db.path(QStringLiteral("home/") + folder);
        return calendar;
    }

    [[nodiscard]] QString folder() const { return m_calendar->folderPath; }

    // Every entry of the calendar folder, hidden ones too: a left-over temporary file shows.
    [[nodiscard]] QStringList entries(const QString &path = {}) const
    {
        // Sorting by name gives a fixed order, so the result can be compared directly with an
        // expected QStringList. Folders are listed as well as files, which the test with a folder
        // in the way of a write relies on.
        return QDir(path.isEmpty() ? folder() : path)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // For bodies made of components alone; calendarText() supplies what goes around them. Calling
    // it again with the same name replaces the file, which is how some tests play another program.
    // Tests that need exact bytes either read the file back afterwards or use m_db.writeFile()
    // with the whole text.
    QString addItem(const QString &file, const QByteArray &body)
    {
        return m_db.addItem(QStringLiteral("home"), QStringLiteral("work"), file,
                            calendarText(body));
    }

    // Goes through the public setters and sets no item path, so the writer sees a new event and
    // has to create a file for it. With no zone set, the times are written as floating local
    // times: 16:00Z comes out as 120000 in New York in May.
    Event newEvent(const QString &title, const QDateTime &start, const QDateTime &end) const
    {
        Event event;
        event.setCalendar(m_calendar);
        event.setTitle(title);
        event.setStartDate(start);
        event.setEndDate(end);
        return event;
    }

    // An event as the reader hands it out, with nothing changed yet.
    Event storedEvent(const QString &path, const QString &uid, const QDateTime &start,
                      const QDateTime &end) const
    {
        // The data is filled in before it is wrapped in an Event, without a setter being called,
        // so no field counts as changed. A later save then has just the fields the test sets to
        // write. Using setters here would turn a title save into a rewrite of the times as well.
        QSharedDataPointer<EventData> data(new EventData);
        data->itemPath = path;
        data->externalIdentifier = uid;
        // Built from the calendar and the file name alone, without the "#uid" that a shared file
        // calls for. After a save the event is expected to carry the identifier from the Result,
        // as the test on "pair.ics" checks.
        data->eventIdentifier =
            m_calendar->calendarIdentifier + QLatin1Char('/') + QFileInfo(path).fileName();
        data->calendar = m_calendar;
        data->startDate = start;
        data->endDate = end;
        // The occurrence date records which occurrence of a series this is, apart from where it
        // now starts. Moving the start later leaves it alone, so the RECURRENCE-ID can still name
        // the original time.
        data->occurrenceDate = start;
        return Event(data);
    }

    // The occurrences the reader shows from April to June 2024, by start.
    [[nodiscard]] QList<Event> shown(const QString &path) const
    {
        // A file that cannot be loaded gives an empty list rather than a failure, so callers check
        // the size or look for an occurrence. The sort lets them index the result, such as
        // after[2] for the third occurrence, without relying on the order in which the reader
        // appends.
        QList<Event> found;
        if (const ItemFilePtr file = ItemFile::load(path, m_calendar))
            file->appendOccurrences(at("2024-04-01T00:00:00Z"), at("2024-07-01T00:00:00Z"), found);
        std::sort(found.begin(), found.end(),
                  [](const Event &a, const Event &b) { return a.startDate() < b.startDate(); });
        return found;
    }

    // The shown occurrence that starts at `start`.
    [[nodiscard]] std::optional<Event> shownAt(const QString &path, const QDateTime &start) const
    {
        // The start must match to the instant. An empty result means that no occurrence starts
        // then between April and June 2024, or that the file could not be loaded; where two start
        // together the first one in the sorted list is returned.
        for (const Event &event : shown(path)) {
            if (event.startDate() == start)
                return event;
        }
        return std::nullopt;
    }

    Event storedOccurrence(const QString &path, const QString &uid,
                           const QDateTime &occurrence) const
    {
        // The length is fixed at one hour, for the all-day series too. That does no harm as long
        // as a test does not change the times, because an unchanged end is not taken from the
        // event; a test that cares about the end sets it itself.
        Event event = storedEvent(path, uid, occurrence, occurrence.addSecs(3600));
        // Marks the event as belonging to a series, which makes Span::ThisEvent mean one
        // occurrence rather than the whole item. It is written straight into the data, so that it
        // does not count as a change made by the user.
        event.mutableData().isSeries = true;
        return event;
    }

    // Declared first so that it is built before the database and the calendar and restored after
    // they are gone. New York is four hours behind UTC in May, and the expected local times in
    // these tests are worked out from that.
    ScopedTimeZone m_zone{"America/New_York"};
    TempDatabase m_db;
    CalendarPtr m_calendar;
};

// --- Creating ------------------------------------------------------------------------------

struct NamingCase {
    const char *name;
    const char *uid;
    // True when the file must be called after the UID, as in "Ab9_x.y-z+1.ics"; false when the
    // name must be a random UUID. In both cases the UID inside the file has to be the one given.
    bool namedAfterUid;
};

// Joins the fixture with a table row, so each row runs as a separate test with a fresh database
// and cannot see files another row wrote. The other parameterised classes below are built the same
// way.
class NamingTest : public ItemWriterTest, public testing::WithParamInterface<NamingCase> {};

// Checks three views of one save against each other: the Result, the Event that was passed in, and
// the file. They must agree on path, identifier and UID, because a caller may use any of them for
// its next step.
TEST_P(NamingTest, NewItemIsNamedAfterASafeUidElseARandomUuid)
{
    const NamingCase &row = GetParam();
    Event event =
        newEvent(QStringLiteral("Lunch"), at("2024-05-01T16:00:00Z"), at("2024-05-01T17:00:00Z"));
    // The UID goes straight into the data, since it is part of the item's identity and not
    // something this test edits. It is set before the save because the file name is chosen from
    // it.
    event.mutableData().externalIdentifier = QString::fromUtf8(row.uid);

    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const QStringList files = entries();
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString(); // no temporary file left
    const QString fileName = files.first();
    if (row.namedAfterUid) {
        EXPECT_EQ(fileName, QString::fromUtf8(row.uid) + QLatin1String(".ics"));
    } else {
        // The pattern wants upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, without
        // braces, followed by ".ics". A lower-case UUID would fail here.
        static const QRegularExpression uuidName(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.ics$"));
        EXPECT_TRUE(uuidName.match(fileName).hasMatch()) << fileName.toStdString();
    }

    const QString path = QDir(folder()).filePath(fileName);
    EXPECT_EQ(result.itemPath, path);
    EXPECT_EQ(result.eventIdentifier, QStringLiteral("home/work/") + fileName);
    EXPECT_EQ(event.itemPath(), path);
    EXPECT_EQ(event.eventIdentifier(), result.eventIdentifier);
    // A successful save brings the event in step with the file: it has its path, no changed
    // fields, and no longer counts as new. Without this a second save of the same object would try
    // to create another file.
    EXPECT_EQ(event.changedFields(), 0u);
    EXPECT_FALSE(event.isNew());

    const ComponentPtr calendar = parseFile(path);
    ASSERT_TRUE(calendar);
    const auto events = caldb::ical::children(calendar.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_EQ(events.size(), 1u);
    if (*row.uid)
        EXPECT_EQ(uidOf(events.front()), QString::fromUtf8(row.uid));
    else
        EXPECT_FALSE(uidOf(events.front()).isEmpty());
    // When the writer had to make up a UID, the event must take it over. Otherwise the next save
    // would look in the file for an event with an empty UID and not find it.
    EXPECT_EQ(event.calendarItemExternalIdentifier(), uidOf(events.front()));
}

// The first row shows the characters that may go into a file name: letters, digits, underscore,
// dot, hyphen and plus. An "@", a slash, a space, a leading dot or a letter outside ASCII sends
// the whole name to the UUID form instead of being replaced or escaped, so two UIDs cannot end up
// sharing a cleaned-up name.
INSTANTIATE_TEST_SUITE_P(
    Table, NamingTest,
    testing::Values(NamingCase{"letters_digits_and_punctuation", "Ab9_x.y-z+1", true},
                    NamingCase{"google_address", "4kq1@google.com", false},
                    NamingCase{"slash", "a/b", false}, NamingCase{"space", "a b", false},
                    NamingCase{"leading_dot_would_hide_the_file", ".hidden", false},
                    NamingCase{"non_ascii_letter", "caf\xC3\xA9", false},
                    NamingCase{"no_uid_gets_one", "", false}),
    rowName<NamingCase>);

// Checks a complete new item line by line. The texts hold a comma, a line break and an accented
// letter on purpose, so that escaping and UTF-8 are covered along with the plain properties.
TEST_F(ItemWriterTest, NewItemHoldsTheDocumentedPropertiesWithCrlfLines)
{
    Event event = newEvent(QStringLiteral("Lunch, with Ana"), at("2024-05-01T16:00:00Z"),
                           at("2024-05-01T17:00:00Z"));
    event.setLocation(QStringLiteral("Café Central"));
    event.setNotes(QStringLiteral("Bring the plans.\nAnd the keys."));
    event.setUrl(QUrl(QStringLiteral("https://example.com/lunch?id=1")));
    // An Alarm is an optional absolute time and an offset in seconds. Without a time the offset
    // counts from the start of the event, so -900 is fifteen minutes before it and must be written
    // as "-PT15M".
    event.setAlarms({Alarm{std::nullopt, -900}});
    event.mutableData().externalIdentifier = QStringLiteral("lunch");
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const QByteArray text = readBytes(result.itemPath);
    // The two counts are equal exactly when each LF has a CR in front of it. It has to be checked
    // on the raw bytes, since libical accepts either line end and would hide a mix.
    EXPECT_EQ(text.count('\n'), text.count("\r\n")) << "every line ends in CRLF";

    const ComponentPtr calendar = parseFile(result.itemPath);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(line(calendar.get(), ICAL_VERSION_PROPERTY), "VERSION:2.0");
    EXPECT_EQ(line(calendar.get(), ICAL_PRODID_PROPERTY), "PRODID:-//Quillmere//Quillmere//EN");
    icalcomponent *vevent = eventWithUid(calendar.get(), "lunch");
    ASSERT_TRUE(vevent);
    EXPECT_EQ(line(vevent, ICAL_SUMMARY_PROPERTY), "SUMMARY:Lunch\\, with Ana");
    // No zone was set, so the time is written in local form with neither "Z" nor TZID. 16:00Z is
    // 12:00 in New York in May, and the end at 17:00Z becomes 13:00.
    EXPECT_EQ(line(vevent, ICAL_DTSTART_PROPERTY), "DTSTART:20240501T120000");
    EXPECT_EQ(line(vevent, ICAL_DTEND_PROPERTY), "DTEND:20240501T130000");
    EXPECT_EQ(line(vevent, ICAL_LOCATION_PROPERTY), "LOCATION:Café Central");
    EXPECT_EQ(line(vevent, ICAL_DESCRIPTION_PROPERTY),
              "DESCRIPTION:Bring the plans.\\nAnd the keys.");
    EXPECT_EQ(line(vevent, ICAL_URL_PROPERTY), "URL:https://example.com/lunch?id=1");
    const auto alarms = caldb::ical::children(vevent, ICAL_VALARM_COMPONENT);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(line(alarms.front(), ICAL_TRIGGER_PROPERTY), "TRIGGER:-PT15M");
    // The values are the moment of the save and cannot be known beforehand, so the test checks
    // just that the three stamps exist and are in UTC.
    for (const icalproperty_kind kind :
         {ICAL_DTSTAMP_PROPERTY, ICAL_CREATED_PROPERTY, ICAL_LASTMODIFIED_PROPERTY}) {
        const icalproperty *stamp = icalcomponent_get_first_property(vevent, kind);
        ASSERT_TRUE(stamp) << icalproperty_kind_to_string(kind);
        EXPECT_TRUE(icaltime_is_utc(icalvalue_get_datetime(icalproperty_get_value(stamp))));
    }
}

TEST_F(ItemWriterTest, NewItemWritesNoEmptyTexts)
{
    // libical reads an empty value ("SUMMARY:") as an error, so none is written.
    Event event = newEvent(QString(), at("2024-05-01T16:00:00Z"), at("2024-05-01T17:00:00Z"));
    event.setLocation(QString());
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const ComponentPtr calendar = parseFile(result.itemPath);
    ASSERT_TRUE(calendar);
    icalcomponent *vevent = master(calendar.get());
    ASSERT_TRUE(vevent);
    // X-LIC-ERROR is in the list because libical adds such a property while parsing when it meets
    // a value it cannot accept. Its absence shows that the writer left no empty line behind, even
    // of a kind not named here.
    for (const icalproperty_kind kind :
         {ICAL_SUMMARY_PROPERTY, ICAL_LOCATION_PROPERTY, ICAL_DESCRIPTION_PROPERTY,
          ICAL_URL_PROPERTY, ICAL_XLICERROR_PROPERTY})
        EXPECT_EQ(line(vevent, kind), "") << icalproperty_kind_to_string(kind);
}

// One event's times as the user sets them and the lines they must become. Timed rows give start
// and end as instants with "Z"; all-day rows give local times, since an all-day event is about
// dates in the local zone.
struct NewTimesCase {
    const char *name;
    bool allDay;
    std::optional<QTimeZone> zone;
    const char *start;
    const char *end;
    const char *dtstart;
    const char *dtend;
    const char *vtimezone; // TZID of the one VTIMEZONE expected, or nullptr for none
};

class NewTimesTest : public ItemWriterTest, public testing::WithParamInterface<NewTimesCase> {};

// Saves one event per row and compares the whole DTSTART and DTEND lines, parameters included. The
// form follows from two settings: all-day gives dates, and otherwise the zone decides between
// floating, UTC and TZID times.
TEST_P(NewTimesTest, WritesTheEventsOwnTimeForm)
{
    const NewTimesCase &row = GetParam();
    Event event = newEvent(QStringLiteral("Times"), at(row.start), at(row.end));
    event.setAllDay(row.allDay);
    event.setTimeZone(row.zone);
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const ComponentPtr calendar = parseFile(result.itemPath);
    ASSERT_TRUE(calendar);
    icalcomponent *vevent = master(calendar.get());
    ASSERT_TRUE(vevent);
    EXPECT_EQ(line(vevent, ICAL_DTSTART_PROPERTY), row.dtstart);
    EXPECT_EQ(line(vevent, ICAL_DTEND_PROPERTY), row.dtend);

    // A TZID in the event needs a VTIMEZONE beside it, and the other forms must not bring one
    // along. The rows without an expected zone stop here, as there is nothing further to resolve.
    const auto zones = caldb::ical::children(calendar.get(), ICAL_VTIMEZONE_COMPONENT);
    if (!row.vtimezone) {
        EXPECT_TRUE(zones.empty());
        return;
    }
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(line(zones.front(), ICAL_TZID_PROPERTY), QByteArray("TZID:") + row.vtimezone);
    // The zone written must be usable: libical resolves the event's start through it.
    const icaltimetype start = icalcomponent_get_dtstart(vevent);
    ASSERT_TRUE(start.zone);
    // A VTIMEZONE with the right TZID but wrong rules would pass the checks above. Turning the
    // local time back into an instant catches that: 16:00 in Berlin must come out as 14:00Z.
    EXPECT_EQ(icaltime_as_timet_with_zone(start, start.zone), at(row.start).toSecsSinceEpoch());
}

// DTEND of an all-day event is the day after the last one. An end at 23:59:59 on 3 May therefore
// gives 4 May, an end at midnight on 2 May stays 2 May, and an end equal to the start becomes the
// next day. The clock-change row spans 47 hours in New York, so counting days by dividing seconds
// by 86400 would come out a day short. The zone with a fixed offset of three hours has no name
// libical knows, so its instants are written in UTC.
INSTANTIATE_TEST_SUITE_P(
    Table, NewTimesTest,
    testing::Values(
        NewTimesCase{"floating", false, std::nullopt, "2024-05-01T14:00:00Z",
                     "2024-05-01T15:30:00Z", "DTSTART:20240501T100000", "DTEND:20240501T113000",
                     nullptr},
        NewTimesCase{"utc", false, QTimeZone::utc(), "2024-05-01T14:00:00Z", "2024-05-01T15:00:00Z",
                     "DTSTART:20240501T140000Z", "DTEND:20240501T150000Z", nullptr},
        NewTimesCase{"zoned", false, QTimeZone("Europe/Berlin"), "2024-05-01T14:00:00Z",
                     "2024-05-01T15:00:00Z", "DTSTART;TZID=Europe/Berlin:20240501T160000",
                     "DTEND;TZID=Europe/Berlin:20240501T170000", "Europe/Berlin"},
        NewTimesCase{"zone_unknown_to_libical_is_written_in_utc", false, QTimeZone(3 * 3600),
                     "2024-05-01T14:00:00Z", "2024-05-01T15:00:00Z", "DTSTART:20240501T140000Z",
                     "DTEND:20240501T150000Z", nullptr},
        NewTimesCase{"end_before_start_becomes_the_start", false, QTimeZone::utc(),
                     "2024-05-01T14:00:00Z", "2024-05-01T13:00:00Z", "DTSTART:20240501T140000Z",
                     "DTEND:20240501T140000Z", nullptr},
        NewTimesCase{"all_day_ending_at_midnight", true, std::nullopt, "2024-05-01T00:00:00",
                     "2024-05-02T00:00:00", "DTSTART;VALUE=DATE:20240501",
                     "DTEND;VALUE=DATE:20240502", nullptr},
        NewTimesCase{"all_day_end_equal_to_start_lasts_a_day", true, std::nullopt,
                     "2024-05-01T00:00:00", "2024-05-01T00:00:00", "DTSTART;VALUE=DATE:20240501",
                     "DTEND;VALUE=DATE:20240502", nullptr},
        NewTimesCase{"all_day_ending_a_second_before_midnight", true, std::nullopt,
                     "2024-05-01T00:00:00", "2024-05-03T23:59:59", "DTSTART;VALUE=DATE:20240501",
                     "DTEND;VALUE=DATE:20240504", nullptr},
        NewTimesCase{"all_day_over_the_spring_clock_change", true, std::nullopt,
                     "2024-03-09T00:00:00", "2024-03-11T00:00:00", "DTSTART;VALUE=DATE:20240309",
                     "DTEND;VALUE=DATE:20240311", nullptr},
        NewTimesCase{"all_day_ignores_a_zone", true, QTimeZone("Asia/Tokyo"), "2024-05-01T00:00:00",
                     "2024-05-02T00:00:00", "DTSTART;VALUE=DATE:20240501",
                     "DTEND;VALUE=DATE:20240502", nullptr}),
    rowName<NewTimesCase>);

// The UID "taken" leads to the name "taken.ics", which is in use. The save must fail rather than
// replace the file or pick another name, and the event stays new so that the caller can still save
// it in some other way. The existing content is deliberately not an event, so nothing in it could
// be merged.
TEST_F(ItemWriterTest, CreatingNeverReplacesAnExistingFile)
{
    const QByteArray original = "BEGIN:VCALENDAR\r\nsomething else\r\nEND:VCALENDAR\r\n";
    const QString existing = m_db.writeFile(QStringLiteral("home/work/taken.ics"), original);
    Event event =
        newEvent(QStringLiteral("New"), at("2024-05-01T14:00:00Z"), at("2024-05-01T15:00:00Z"));
    event.mutableData().externalIdentifier = QStringLiteral("taken");

    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(readBytes(existing), original);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("taken.ics")});
    EXPECT_TRUE(event.isNew());
}

TEST_F(ItemWriterTest, AtomicWriteRefusesAFileThatAppearedAndLeavesNoTemporaryFile)
{
    // The store's check for a free name came too late: the file exists by the time we write.
    const QString path = m_db.writeFile(QStringLiteral("home/work/late.ics"), "theirs");
    // writeAtomically returns an error text, or nothing on success. The last argument says that
    // the file must not exist yet, and that has to be enforced at the moment the file is put in
    // place, not by an earlier look at the folder.
    const std::optional<QString> error = ItemWriter::writeAtomically(path, "ours", true);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QLatin1String("late.ics"))) << error->toStdString();
    EXPECT_EQ(readBytes(path), "theirs");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("late.ics")});
}

TEST_F(ItemWriterTest, AtomicWriteThatFailsLateLeavesNoTemporaryFile)
{
    // A folder in the way: the temporary file is written, then cannot be renamed.
    const QString blocked = m_db.path(QStringLiteral("home/work/blocked.ics"));
    // The name is taken by a folder, and one with something in it, so neither replacing it with a
    // file nor creating a file of that name can succeed.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    // Tries both ways of writing, replacing and creating, since either can fail after the
    // temporary file exists. Both must remove it and name the target in the error, not the
    // temporary file.
    for (const bool mustNotExist : {false, true}) {
        const std::optional<QString> error =
            ItemWriter::writeAtomically(blocked, "text", mustNotExist);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains(QLatin1String("blocked.ics"))) << error->toStdString();
        EXPECT_EQ(entries(), QStringList{QStringLiteral("blocked.ics")});
    }
}

TEST_F(ItemWriterTest, AtomicRewriteKeepsTheFilesPermissions)
{
    const QString path = m_db.writeFile(QStringLiteral("home/work/private.ics"), "old");
    // Owner read and write plus group read is mode 0640. It differs both from a private 0600 and
    // from the common 0644, so a rewrite that fell back to a default would be seen.
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    ASSERT_FALSE(ItemWriter::writeAtomically(path, "new", false).has_value());
    EXPECT_EQ(readBytes(path), "new");
    struct stat status {};
    // Replacing by rename puts a new file in place of the old one, so the mode has to be carried
    // over on purpose. stat gives the raw bits; the mask 07777 removes the file type and keeps the
    // permission and special bits.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("private.ics")});
}

// --- Rewriting -----------------------------------------------------------------------------

constexpr const char *kTwoEvents = R"(BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:first
DTSTAMP:20200101T000000Z
LAST-MODIFIED:20200101T000000Z
SEQUENCE:2
DTSTART;TZID=Europe/Berlin:20240501T090000
DURATION:PT1H
SUMMARY:Planning
LOCATION:Room 1
X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-TITLE=Room 1:geo:52.5,13.4
DESCRIPTION:Old notes
X-ALT-DESC;FMTTYPE=text/html:<p>Old notes</p>
X-QUILL-UNKNOWN;X-PARAM=kept:some value
CATEGORIES:Work
ATTENDEE;CN=Ana;PARTSTAT=ACCEPTED:mailto:ana@example.com
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Reminder
TRIGGER:-PT15M
END:VALARM
END:VEVENT
BEGIN:VEVENT
UID:second
DTSTAMP:20200101T000000Z
DTSTART:20240502T090000Z
DTEND:20240502T100000Z
SUMMARY:Other
X-OTHER:untouched
END:VEVENT)";

// Changes the title of one event in a file with two and checks that the rest survives: the other
// event, the zone, the unknown property, the attendee and the alarm. The event's times are 09:00
// to 10:00 in Berlin, which is 07:00Z to 08:00Z.
TEST_F(ItemWriterTest, RewriteChangesOnlyTheChangedFieldsAndKeepsEverythingElse)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    ComponentPtr before = parseFile(path);
    ASSERT_TRUE(before);
    // The returned text lives in a temporary buffer managed by libical, so it is copied into a
    // QByteArray at once. Holding on to the pointer across the later libical calls would not be
    // reliable.
    const QByteArray secondBefore =
        icalcomponent_as_ical_string(eventWithUid(before.get(), "second"));

    Event event = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"),
                              at("2024-05-01T08:00:00Z"));
    event.setTitle(QStringLiteral("Planning, revised"));
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.itemPath, path);
    // The file holds two UIDs, so the file name alone does not identify the event and "#first" is
    // added. A file with one UID, such as "daily.ics" below, has no such suffix.
    EXPECT_EQ(result.eventIdentifier, QStringLiteral("home/work/pair.ics#first"));
    EXPECT_EQ(event.eventIdentifier(), result.eventIdentifier);
    EXPECT_EQ(event.changedFields(), 0u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("pair.ics")});

    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(caldb::ical::children(after.get(), ICAL_VTIMEZONE_COMPONENT).size(), 1u);
    EXPECT_EQ(icalcomponent_as_ical_string(eventWithUid(after.get(), "second")), secondBefore);

    icalcomponent *first = eventWithUid(after.get(), "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(line(first, ICAL_SUMMARY_PROPERTY), "SUMMARY:Planning\\, revised");
    // Times did not change: their form, DURATION and SEQUENCE stay.
    EXPECT_EQ(line(first, ICAL_DTSTART_PROPERTY), "DTSTART;TZID=Europe/Berlin:20240501T090000");
    EXPECT_EQ(line(first, ICAL_DURATION_PROPERTY), "DURATION:PT1H");
    // SEQUENCE stays at 2 because a new title is no rescheduling. The test on changed times
    // expects 3 from the same file, so the two together fix the rule that moving the event raises
    // it.
    EXPECT_EQ(line(first, ICAL_SEQUENCE_PROPERTY), "SEQUENCE:2");
    EXPECT_EQ(line(first, ICAL_LOCATION_PROPERTY), "LOCATION:Room 1");
    EXPECT_EQ(extensionLine(first, "X-QUILL-UNKNOWN"), "X-QUILL-UNKNOWN;X-PARAM=kept:some value");
    EXPECT_FALSE(extensionLine(first, "X-ALT-DESC").isEmpty());
    EXPECT_EQ(line(first, ICAL_CATEGORIES_PROPERTY), "CATEGORIES:Work");
    EXPECT_EQ(line(first, ICAL_ATTENDEE_PROPERTY),
              "ATTENDEE;CN=Ana;PARTSTAT=ACCEPTED:mailto:ana@example.com");
    ASSERT_EQ(caldb::ical::children(first, ICAL_VALARM_COMPONENT).size(), 1u);
    EXPECT_NE(line(first, ICAL_DTSTAMP_PROPERTY), "DTSTAMP:20200101T000000Z");
    EXPECT_NE(line(first, ICAL_LASTMODIFIED_PROPERTY), "LAST-MODIFIED:20200101T000000Z");
}

// The file's lines, ending in LF, without the stamps that every write renews.
QByteArray withoutStamps(const QByteArray &text)
{
    // Works on LF-only text so that expected pieces can be written in plain C++ strings. Each
    // piece gets an LF back, so a text that ended in a newline gains an extra one; both sides of a
    // comparison must therefore go through here. Stamps are dropped from every component, so these
    // comparisons do not tell which event was restamped.
    QByteArray kept;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("DTSTAMP") && !line.startsWith("LAST-MODIFIED"))
            kept += QByteArray(line).replace('\r', QByteArray()) + '\n';
    }
    return kept;
}

// New alarms are added as display alarms, an alarm still asked for stays as it was written
// (one timed from the end too), one no longer asked for goes, and every other line of the
// file stays.
TEST_F(ItemWriterTest, AlarmsChangeOnlyTheirOwnComponents)
{
    QByteArray original(kTwoEvents);
    const QByteArray endAlarm = "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;RELATED=END:PT0S\n"
                                "END:VALARM\n";
    // The text searched for runs on into "UID:second", which ties the replacement to the alarm of
    // the first event. The new alarm becomes the second one there, so the first event has an alarm
    // from the start and one from the end.
    original.replace("END:VALARM\nEND:VEVENT\nBEGIN:VEVENT\nUID:second",
                     "END:VALARM\n" + endAlarm + "END:VEVENT\nBEGIN:VEVENT\nUID:second");
    const QString path = addItem(QStringLiteral("pair.ics"), original);
    const auto fileText = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray written = fileText();
    // Makes sure the setup really holds the end alarm. The expected texts below are made by
    // replacing this block, and a replacement that finds nothing changes nothing without a word.
    ASSERT_TRUE(withoutStamps(written).contains(endAlarm));
    const QByteArray kept15 = "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Reminder\n"
                              "TRIGGER:-PT15M\nEND:VALARM\n";
    const QByteArray added1d = "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Reminder\n"
                               "TRIGGER:-P1D\nEND:VALARM\n";

    Event event = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"),
                              at("2024-05-01T08:00:00Z"));
    // The end alarm as the reader shows it: at the end of the hour-long event.
    event.setAlarms(
        {Alarm{std::nullopt, -900}, Alarm{std::nullopt, 3600}, Alarm{std::nullopt, -86400}});
    ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    QByteArray expected = withoutStamps(written);
    // The added alarm is expected after the alarms already there, just before the event ends. The
    // two kept ones do not move, although the request lists them in a different form.
    expected.replace(endAlarm + "END:VEVENT", endAlarm + added1d + "END:VEVENT");
    EXPECT_EQ(withoutStamps(fileText()), expected);

    Event again = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"),
                              at("2024-05-01T08:00:00Z"));
    // storedEvent() gives the event no alarms, so the list handed in here is as empty as before.
    // The call still has to count as a change, or the three alarms in the file would stay.
    again.setAlarms({});
    result = ItemWriter::save(again, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    expected.replace(kept15, "");
    expected.replace(added1d, "");
    expected.replace(endAlarm, "");
    EXPECT_EQ(withoutStamps(fileText()), expected);
}

// An alarm timed from the end of the event, or at a floating time, is read as the event
// shows it, stays as written while it is asked for (even when the event's times change,
// then still timed from the new end), and goes when it is not; a changed one is written
// timed from the start. No other line of the file changes.
TEST_F(ItemWriterTest, AlarmsFromTheEndOrAtFloatingTimesCanBeKeptChangedAndRemoved)
{
    // The three alarms cover the three ways of stating a time: relative to the start, relative to
    // the end, and a date-time without a zone. The X- line in the second one shows whether an
    // alarm that is kept is really left alone or is rebuilt from its offset.
    const QByteArray fromStart = "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\n";
    const QByteArray fromEnd = "BEGIN:VALARM\nACTION:DISPLAY\nX-QUILL-NOTE:kept\n"
                               "TRIGGER;RELATED=END:-PT30M\nEND:VALARM\n";
    const QByteArray floating = "BEGIN:VALARM\nACTION:AUDIO\n"
                                "TRIGGER;VALUE=DATE-TIME:20240503T080000\nEND:VALARM\n";
    const QByteArray body = "BEGIN:VEVENT\nUID:ends\nDTSTAMP:20200101T000000Z\n"
                            "DTSTART:20240503T090000Z\nDTEND:20240503T110000Z\nSUMMARY:Review\n"
                            + fromStart + fromEnd + floating + "END:VEVENT\n";
    const Alarm startAlarm{std::nullopt, -900};
    // The event runs two hours, so thirty minutes before its end is 7200 - 1800 = 5400 seconds
    // after its start. This is the form in which the reader hands out the alarm and the form a
    // caller gives back.
    const Alarm endAlarm{std::nullopt, 5400}; // half an hour before the two-hour event ends
    const Alarm floatingAlarm{at("2024-05-03T12:00:00Z"), 0}; // 08:00 in New York
    const QByteArray added1h = "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Reminder\n"
                               "TRIGGER:PT1H\nEND:VALARM\n";

    // "asked" is what the user wants, and "removed" and "added" are the text differences that
    // should follow. "readAfter" is what the reader then shows, in file order, so a newly written
    // alarm comes last wherever it stood in the request.
    struct Case {
        const char *name;
        QList<Alarm> asked;
        QByteArray removed; // the lines that go
        QByteArray added;   // the lines added before END:VEVENT
        QList<Alarm> readAfter;
        QDateTime newEnd; // when the times change too
    };
    // In the last row the request still says 5400 for the end alarm, as it was shown before the
    // event grew. It must be matched against the old times, kept as written, and then read as
    // 10800 - 1800 = 9000 seconds for the three-hour event. Matching against the new times would
    // find no such alarm and write a second one.
    const std::vector<Case> cases{
        {"all asked again, in another order",
         {floatingAlarm, endAlarm, startAlarm},
         {},
         {},
         {startAlarm, endAlarm, floatingAlarm},
         {}},
        {"the end alarm removed",
         {startAlarm, floatingAlarm},
         fromEnd,
         {},
         {startAlarm, floatingAlarm},
         {}},
        {"the floating alarm removed",
         {startAlarm, endAlarm},
         floating,
         {},
         {startAlarm, endAlarm},
         {}},
        {"the end alarm changed",
         {startAlarm, Alarm{std::nullopt, 3600}, floatingAlarm},
         fromEnd,
         added1h,
         {startAlarm, floatingAlarm, Alarm{std::nullopt, 3600}},
         {}},
        {"the start alarm removed while the event grows by an hour",
         {endAlarm, floatingAlarm},
         fromStart,
         {},
         {Alarm{std::nullopt, 9000}, floatingAlarm},
         at("2024-05-03T12:00:00Z")},
    };
    int fileNumber = 0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each case gets a file of its own, so a case that fails leaves no changed file for the
        // next one to start from.
        const QString path = addItem(QStringLiteral("ends-%1.ics").arg(++fileNumber), body);
        QList<Event> before = shown(path);
        ASSERT_EQ(before.size(), 1);
        // Checks the starting point before anything is changed: if the reader saw the alarms
        // differently, the requests in the table would be about alarms that are not in the file.
        EXPECT_EQ(before.first().alarms(), (QList<Alarm>{startAlarm, endAlarm, floatingAlarm}));
        const QByteArray original = withoutStamps(readBytes(path));

        Event event = before.first();
        event.setAlarms(row.asked);
        if (row.newEnd.isValid())
            event.setEndDate(row.newEnd);
        const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
        ASSERT_TRUE(result.ok) << result.error.toStdString();

        QByteArray expected = original;
        if (!row.removed.isEmpty()) {
            // Guards the replacement below. If the lines were not there, the expected text would
            // stay unchanged and the case would no longer describe a removal.
            ASSERT_TRUE(expected.contains(row.removed));
            expected.replace(row.removed, "");
        }
        expected.replace("END:VEVENT", row.added + "END:VEVENT");
        if (row.newEnd.isValid()) {
            expected.replace("DTEND:20240503T110000Z", "DTEND:20240503T120000Z");
            // The file has no SEQUENCE, so a change of times starts it at 1. It lands after the
            // last property of the event and before its alarms, and SUMMARY is that last property
            // here.
            expected.replace("SUMMARY:Review", "SUMMARY:Review\nSEQUENCE:1");
        }
        const QByteArray after = withoutStamps(readBytes(path));
        EXPECT_EQ(after.toStdString(), expected.toStdString());
        const QList<Event> reread = shown(path);
        ASSERT_EQ(reread.size(), 1);
        EXPECT_EQ(reread.first().alarms(), row.readAfter);
    }
}

TEST_F(ItemWriterTest, RewriteOfTimesKeepsTheFilesZoneAndReplacesDuration)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    Event event = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"),
                              at("2024-05-01T08:00:00Z"));
    // The zone is put in directly because the reader would have supplied it; setting it through
    // the setter would make the zone a change of its own. With it the new times are written as
    // 10:00 and 12:30 in Berlin for 08:00Z and 10:30Z.
    event.mutableData().timeZone = QTimeZone("Europe/Berlin");
    event.setStartDate(at("2024-05-02T08:00:00Z"));
    event.setEndDate(at("2024-05-02T10:30:00Z"));
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    icalcomponent *first = eventWithUid(after.get(), "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(line(first, ICAL_DTSTART_PROPERTY), "DTSTART;TZID=Europe/Berlin:20240502T100000");
    EXPECT_EQ(line(first, ICAL_DTEND_PROPERTY), "DTEND;TZID=Europe/Berlin:20240502T123000");
    // An event may state its end by DTEND or by DURATION but not by both, so the old DURATION has
    // to go when DTEND is written. Left in place, it would contradict the new length of two and a
    // half hours.
    EXPECT_EQ(line(first, ICAL_DURATION_PROPERTY), "");
    EXPECT_EQ(line(first, ICAL_SEQUENCE_PROPERTY), "SEQUENCE:3");
    EXPECT_EQ(caldb::ical::children(after.get(), ICAL_VTIMEZONE_COMPONENT).size(), 1u);
}

TEST_F(ItemWriterTest, RewriteToAllDayAndToAnotherZone)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    Event allDay = storedEvent(path, QStringLiteral("second"), at("2024-05-02T09:00:00Z"),
                               at("2024-05-02T10:00:00Z"));
    allDay.setAllDay(true);
    allDay.setStartDate(at("2024-05-02T00:00:00"));
    allDay.setEndDate(at("2024-05-03T23:59:59"));
    // Both events share one file, and this save comes first. The second save must start from the
    // file as it is then, otherwise it would bring back the old times of the other event.
    ASSERT_TRUE(ItemWriter::save(allDay, Span::ThisEvent).ok);

    Event zoned = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"),
                              at("2024-05-01T08:00:00Z"));
    // Just the zone is changed, so the instants stay and the written times shift: 07:00Z is 16:00
    // in Tokyo. The dates of the event therefore have to be rewritten even though no date setter
    // was called.
    zoned.setTimeZone(QTimeZone("Asia/Tokyo"));
    ASSERT_TRUE(ItemWriter::save(zoned, Span::ThisEvent).ok);

    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    icalcomponent *second = eventWithUid(after.get(), "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(line(second, ICAL_DTSTART_PROPERTY), "DTSTART;VALUE=DATE:20240502");
    EXPECT_EQ(line(second, ICAL_DTEND_PROPERTY), "DTEND;VALUE=DATE:20240504");
    icalcomponent *first = eventWithUid(after.get(), "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(line(first, ICAL_DTSTART_PROPERTY), "DTSTART;TZID=Asia/Tokyo:20240501T160000");
    EXPECT_EQ(line(first, ICAL_DTEND_PROPERTY), "DTEND;TZID=Asia/Tokyo:20240501T170000");
    QByteArrayList zones;
    for (icalcomponent *zone : caldb::ical::children(after.get(), ICAL_VTIMEZONE_COMPONENT))
        zones.append(line(zone, ICAL_TZID_PROPERTY));
    std::sort(zones.begin(), zones.end());
    // The definition of Berlin time stays although neither event refers to it any more: one is now
    // a whole-day event and the other is in Tokyo time. Sorting makes the check independent of
    // where the new definition is put.
    EXPECT_EQ(zones, (QByteArrayList{"TZID:Asia/Tokyo", "TZID:Europe/Berlin"}));
}

// Clears four fields at once, using a null string for some and an empty one for the location, as
// both must mean the same. Setting the URL to an empty one must not add a line either, since this
// event has none.
TEST_F(ItemWriterTest, EmptyTextsRemoveTheirPropertiesAndWhatDerivesFromThem)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    Event event = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"),
                              at("2024-05-01T08:00:00Z"));
    event.setTitle(QString());
    event.setLocation(QStringLiteral(""));
    event.setNotes(QString());
    event.setUrl(QUrl());
    ASSERT_TRUE(ItemWriter::save(event, Span::ThisEvent).ok);

    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    icalcomponent *first = eventWithUid(after.get(), "first");
    ASSERT_TRUE(first);
    for (const icalproperty_kind kind : {ICAL_SUMMARY_PROPERTY, ICAL_LOCATION_PROPERTY,
                                         ICAL_DESCRIPTION_PROPERTY, ICAL_URL_PROPERTY})
        EXPECT_EQ(line(first, kind), "") << icalproperty_kind_to_string(kind);
    // These two repeat the notes and the location in another form. If they stayed, a program that
    // prefers them would go on showing the text that was just removed. The unrelated X- property
    // must not go with them.
    EXPECT_EQ(extensionLine(first, "X-ALT-DESC"), "");
    EXPECT_EQ(extensionLine(first, "X-APPLE-STRUCTURED-LOCATION"), "");
    EXPECT_FALSE(extensionLine(first, "X-QUILL-UNKNOWN").isEmpty());
}

// libical reports the two empty properties by adding X-LIC-ERROR notes to the parsed component.
// Such notes are about the parse and must not reach the file, and their presence must not be taken
// as a reason to refuse the save.
TEST_F(ItemWriterTest, AnEmptyPropertyDoesNotBlockARewriteAndLeavesNoErrorNote)
{
    const QString path = addItem(QStringLiteral("untitled.ics"), R"(BEGIN:VEVENT
UID:untitled
DTSTART:20240501T140000Z
SUMMARY:
DESCRIPTION:
END:VEVENT)");
    Event event = storedEvent(path, QStringLiteral("untitled"), at("2024-05-01T14:00:00Z"), {});
    event.setTitle(QStringLiteral("Named"));
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(readBytes(path).contains("X-LIC-ERROR"));
    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(line(master(after.get()), ICAL_SUMMARY_PROPERTY), "SUMMARY:Named");
}

// A whole file, written byte for byte, that cannot be taken as one calendar. The name doubles as
// the name of the test.
struct UnreadableCase {
    const char *name;
    const char *text;
};

// Keeps the rows apart from one another, so a file damaged by one row cannot be mistaken for the
// input of the next.
class UnreadableFileTest : public ItemWriterTest,
                           public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, IsNeverRewritten)
{
    const QByteArray original(GetParam().text);
    const QString path = m_db.writeFile(QStringLiteral("home/work/bad.ics"), original);
    // The rows that hold an event give it the UID "bad", the one asked for here. The refusal must
    // therefore come from the shape of the file and not from a failed search for the event.
    Event event = storedEvent(path, QStringLiteral("bad"), at("2024-05-01T14:00:00Z"),
                              at("2024-05-01T15:00:00Z"));
    event.setTitle(QStringLiteral("Changed"));

    const ItemWriter::Result saved = ItemWriter::save(event, Span::ThisEvent);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.error.contains(QLatin1String("bad.ics"))) << saved.error.toStdString();
    // After a failed save the title still counts as changed. Clearing the mark would make a later
    // attempt write nothing while the user believes the new title is stored.
    EXPECT_EQ(event.changedFields(), quint32(FieldTitle));

    Event occurrence = storedOccurrence(path, QStringLiteral("bad"), at("2024-05-02T14:00:00Z"));
    // Removing takes another way through the writer, so it gets its own check. An occurrence is
    // used because removing one means writing an EXDATE into the file, not deleting it.
    EXPECT_FALSE(ItemWriter::remove(occurrence, Span::ThisEvent).ok);

    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("bad.ics")});
}

// The first two rows are no complete calendar at all. The last two are made of well-formed lines
// but hold more than one VCALENDAR, one after the other or one inside the other, and the writer
// must not keep one and lose the rest.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableFileTest,
    testing::Values(
        UnreadableCase{"not_icalendar", "hello, world\n"},
        UnreadableCase{"cut_short", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:bad\r\n"
                                    "SUMMARY:Cut"},
        UnreadableCase{"two_calendars",
                       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:bad\r\nDTSTART:20240501T140000Z\r\n"
                       "END:VEVENT\r\nEND:VCALENDAR\r\nBEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n"
                       "UID:other\r\nDTSTART:20240501T140000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        UnreadableCase{"calendar_inside_a_calendar",
                       "BEGIN:VCALENDAR\r\nBEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:bad\r\n"
                       "DTSTART:20240501T140000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
                       "END:VCALENDAR\r\n"}),
    rowName<UnreadableCase>);

// Two ways for an event to be gone: the file no longer has its UID, or the file itself is missing.
// Both must fail, and the second must not create the file again, which the list of entries shows.
// Removing in the same two situations counts as success, as a later test checks.
TEST_F(ItemWriterTest, SavingAnEventThatLeftItsFileFailsWithoutWriting)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    const QByteArray original = readBytes(path);
    Event vanished = storedEvent(path, QStringLiteral("third"), at("2024-05-01T14:00:00Z"),
                                 at("2024-05-01T15:00:00Z"));
    vanished.setTitle(QStringLiteral("Changed"));
    const ItemWriter::Result result = ItemWriter::save(vanished, Span::ThisEvent);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(readBytes(path), original);

    Event fileGone =
        storedEvent(m_db.path(QStringLiteral("home/work/gone.ics")), QStringLiteral("gone"),
                    at("2024-05-01T14:00:00Z"), at("2024-05-01T15:00:00Z"));
    fileGone.setTitle(QStringLiteral("Changed"));
    EXPECT_FALSE(ItemWriter::save(fileGone, Span::ThisEvent).ok);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("pair.ics")});
}

// --- Replying to an invitation -------------------------------------------------------------

TEST_F(ItemWriterTest, ReplyWritesTheOwnPartstatAndDropsRsvp)
{
    const QString path = addItem(QStringLiteral("invite.ics"), R"(BEGIN:VEVENT
UID:invite
DTSTAMP:20200101T000000Z
DTSTART:20240501T140000Z
DTEND:20240501T150000Z
SEQUENCE:4
SUMMARY:Review
ORGANIZER;CN=Boss:mailto:boss@example.com
ATTENDEE;CN=Me;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;ROLE=REQ-PARTICIPANT:mailto:Me@Example.com
ATTENDEE;CN=Ana;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:ana@example.com
END:VEVENT)");
    Event event = storedEvent(path, QStringLiteral("invite"), at("2024-05-01T14:00:00Z"),
                              at("2024-05-01T15:00:00Z"));
    Participant me;
    me.url = QUrl(QStringLiteral("mailto:Me@Example.com"));
    me.participantStatus = ParticipantStatus::Pending;
    me.isCurrentUser = true;
    // The attendee list is put in directly, as the reader would have filled it, so that the reply
    // is the sole change. setCurrentUserStatus looks for the attendee marked as the current user
    // and reports whether it could set the status.
    event.mutableData().attendees = {me};
    ASSERT_TRUE(event.setCurrentUserStatus(ParticipantStatus::Declined));

    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    icalcomponent *vevent = eventWithUid(after.get(), "invite");
    ASSERT_TRUE(vevent);
    const auto attendees = caldb::ical::properties(vevent, ICAL_ATTENDEE_PROPERTY);
    ASSERT_EQ(attendees.size(), 2u);
    // The attendees come in file order, so the first is the user's line and the second is Ana's.
    // The line is found by comparing addresses without regard to case, and the address keeps the
    // spelling of the file.
    icalproperty *mine = attendees[0];
    EXPECT_STREQ(icalproperty_get_attendee(mine), "mailto:Me@Example.com");
    EXPECT_EQ(
        icalparameter_get_partstat(icalproperty_get_first_parameter(mine, ICAL_PARTSTAT_PARAMETER)),
        ICAL_PARTSTAT_DECLINED);
    // The request for a reply has been answered, so RSVP goes, while the role and the name on the
    // same line stay. Ana's line keeps its RSVP, since her answer is still open.
    EXPECT_FALSE(icalproperty_get_first_parameter(mine, ICAL_RSVP_PARAMETER));
    EXPECT_TRUE(icalproperty_get_first_parameter(mine, ICAL_ROLE_PARAMETER));
    EXPECT_TRUE(icalproperty_get_first_parameter(mine, ICAL_CN_PARAMETER));
    EXPECT_EQ(lineOf(attendees[1]),
              "ATTENDEE;CN=Ana;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:ana@example.com");
    // A reply does not raise SEQUENCE: that number counts the organizer's revisions, and 4 must
    // stay for the answer to fit the invitation it belongs to.
    EXPECT_EQ(line(vevent, ICAL_SEQUENCE_PROPERTY), "SEQUENCE:4");
}

TEST_F(ItemWriterTest, ReplyFailsWhenTheFileNamesNoneOfTheOwnAddresses)
{
    const QString path = addItem(QStringLiteral("invite.ics"), R"(BEGIN:VEVENT
UID:invite
DTSTART:20240501T140000Z
ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ana@example.com
END:VEVENT)");
    const QByteArray original = readBytes(path);
    Event event = storedEvent(path, QStringLiteral("invite"), at("2024-05-01T14:00:00Z"),
                              at("2024-05-01T15:00:00Z"));
    // The event in memory has a current user, so setting the status works, but the file names Ana
    // alone. The save then has no line to write the answer to, and it must say so instead of
    // adding an attendee or reporting success.
    Participant me;
    me.isCurrentUser = true;
    event.mutableData().attendees = {me};
    ASSERT_TRUE(event.setCurrentUserStatus(ParticipantStatus::Accepted));

    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(readBytes(path), original);
}

// A reply that must rewrite the user's own attendee line, which libical could not read whole
// (it dropped a parameter), is known to be refused before it is tried, with the reason; the
// save then refuses it and leaves the file as it was. Other unreadable lines do not stop a
// reply that can be saved with some span.
TEST_F(ItemWriterTest, AReplyThatWouldRewriteAnUnreadableLineIsKnownToBeRefused)
{
    // "refused" holds for both steps of a case: whether replyRefusal gives a reason beforehand,
    // and whether the save then fails. Keeping one flag for the two makes sure the early answer
    // and the real outcome agree.
    struct Case {
        const char *name;
        const char *body;
        bool refused;
    };
    const Case cases[] = {
        {"own line with a value type libical drops",
         "BEGIN:VEVENT\nUID:invite\nDTSTAMP:20200101T000000Z\nDTSTART:20240501T140000Z\n"
         "DTEND:20240501T150000Z\nORGANIZER:mailto:boss@example.com\n"
         "ATTENDEE;VALUE=URI;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\nEND:VEVENT",
         true},
        {"own line with a value type libical drops, in a series",
         "BEGIN:VEVENT\nUID:invite\nDTSTAMP:20200101T000000Z\nDTSTART:20240501T140000Z\n"
         "DTEND:20240501T150000Z\nRRULE:FREQ=DAILY;COUNT=3\nORGANIZER:mailto:boss@example.com\n"
         "ATTENDEE;PARTSTAT=ACCEPTED;VALUE=TEXT:mailto:me@example.com\nEND:VEVENT",
         true},
        {"a normal invitation",
         "BEGIN:VEVENT\nUID:invite\nDTSTAMP:20200101T000000Z\nDTSTART:20240501T140000Z\n"
         "DTEND:20240501T150000Z\nORGANIZER:mailto:boss@example.com\n"
         "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\nEND:VEVENT",
         false},
        {"another attendee's line unreadable",
         "BEGIN:VEVENT\nUID:invite\nDTSTAMP:20200101T000000Z\nDTSTART:20240501T140000Z\n"
         "DTEND:20240501T150000Z\nORGANIZER:mailto:boss@example.com\n"
         "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\n"
         "ATTENDEE;VALUE=URI:mailto:ana@example.com\nEND:VEVENT",
         false},
        {"a series line unreadable, which only an override would copy",
         "BEGIN:VEVENT\nUID:invite\nDTSTAMP:20200101T000000Z\nDTSTART:20240501T140000Z\n"
         "DTEND:20240501T150000Z\nRRULE:FREQ=DAILY;COUNT=3\nGEO:somewhere\n"
         "ORGANIZER:mailto:boss@example.com\n"
         "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\nEND:VEVENT",
         false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = addItem(QStringLiteral("invite.ics"), row.body);
        const QByteArray original = readBytes(path);
        // The event comes from the reader here and is not built by hand, because the test needs
        // the attendee list and the series mark that the reader makes out of lines libical could
        // not read whole.
        std::optional<Event> event = shownAt(path, at("2024-05-01T14:00:00Z"));
        ASSERT_TRUE(event);
        ASSERT_TRUE(event->currentUserAttendee());

        const std::optional<QString> refusal = ItemWriter::replyRefusal(*event);
        EXPECT_EQ(refusal.has_value(), row.refused);
        // Asking for the reason must not touch the file. The check stands before the save, so a
        // write made by the question cannot be blamed on the save.
        EXPECT_EQ(readBytes(path), original);
        if (refusal) {
            EXPECT_TRUE(refusal->contains(QLatin1String("cannot be read")))
                << refusal->toStdString();
            EXPECT_TRUE(refusal->contains(QLatin1String("invite.ics"))) << refusal->toStdString();
        }

        ASSERT_TRUE(event->setCurrentUserStatus(ParticipantStatus::Declined));
        // For a series the reply is saved from its first occurrence onwards, so the master itself
        // is changed and no override is made. That is why the unreadable GEO line does no harm in
        // the last case: it would have to be copied into an override, but stays put in the master.
        const Span span = event->isSeries() ? Span::FutureEvents : Span::ThisEvent;
        const ItemWriter::Result result = ItemWriter::save(*event, span);
        EXPECT_EQ(result.ok, !row.refused) << result.error.toStdString();
        if (row.refused)
            EXPECT_EQ(readBytes(path), original);
        else
            EXPECT_TRUE(readBytes(path).contains("PARTSTAT=DECLINED"));
        // The cases share the name "invite.ics", so the file is taken away before the next one is
        // written.
        QFile::remove(path);
    }
}

// --- Occurrences of a series ---------------------------------------------------------------

struct SeriesFormCase {
    // One way of writing DTSTART, together with the lines an override and an EXDATE must then
    // have. Both must use the form of the master's start, or a reader could not tell which
    // occurrence they mean.
    const char *name;
    const char *dtstart;       // the master's DTSTART line
    const char *occurrence;    // the third occurrence (local without "Z")
    const char *recurrenceId;  // expected RECURRENCE-ID line of its override
    const char *overrideStart; // expected DTSTART line of the override
    const char *exdate;        // expected EXDATE line after removing it
};

// The series starts on 1 May and repeats daily, so the third occurrence is on 3 May. 09:00 in
// Berlin is 07:00Z and 09:00 floating in New York is 13:00Z. Other tests take rows by index, 1 for
// the zoned form and 2 for UTC, so new rows belong at the end.
const SeriesFormCase kSeriesForms[] = {
    {"date", "DTSTART;VALUE=DATE:20240501", "2024-05-03T00:00:00",
     "RECURRENCE-ID;VALUE=DATE:20240503", "DTSTART;VALUE=DATE:20240503",
     "EXDATE;VALUE=DATE:20240503"},
    {"zoned", "DTSTART;TZID=Europe/Berlin:20240501T090000", "2024-05-03T07:00:00Z",
     "RECURRENCE-ID;TZID=Europe/Berlin:20240503T090000",
     "DTSTART;TZID=Europe/Berlin:20240503T090000", "EXDATE;TZID=Europe/Berlin:20240503T090000"},
    {"utc", "DTSTART:20240501T130000Z", "2024-05-03T13:00:00Z", "RECURRENCE-ID:20240503T130000Z",
     "DTSTART:20240503T130000Z", "EXDATE:20240503T130000Z"},
    {"floating", "DTSTART:20240501T090000", "2024-05-03T13:00:00Z", "RECURRENCE-ID:20240503T090000",
     "DTSTART:20240503T090000", "EXDATE:20240503T090000"},
};

QByteArray series(const SeriesFormCase &row, const QByteArray &extra = {})
{
    // An all-day series needs a length in days and a timed one a length in hours, so the DURATION
    // line depends on the form of the start.
    const bool allDay = QByteArray(row.dtstart).contains("VALUE=DATE");
    // Everything in kTwoEvents before its first VEVENT is the Berlin zone definition, and it is
    // reused here for the zoned row; the other rows simply carry it along. "extra" follows the
    // master, which is where tests put an override.
    return QByteArray(kTwoEvents).left(QByteArray(kTwoEvents).indexOf("BEGIN:VEVENT"))
           + "BEGIN:VEVENT\nUID:daily\nDTSTAMP:20200101T000000Z\n" + row.dtstart + "\n"
           + (allDay ? "DURATION:P1D" : "DURATION:PT1H")
           + "\nRRULE:FREQ=DAILY;COUNT=10\nSUMMARY:Standup\nX-QUILL-UNKNOWN:kept\n"
             "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ana@example.com\nEND:VEVENT\n"
           + extra;
}

class SeriesFormTest : public ItemWriterTest, public testing::WithParamInterface<SeriesFormCase> {};

// Changing one occurrence of a series must leave the master alone and add a second VEVENT with the
// same UID. The override is a copy of the master without the rule, with the occurrence's own start
// and the new title.
TEST_P(SeriesFormTest, SavingOneOccurrenceWritesAnOverride)
{
    const SeriesFormCase &row = GetParam();
    const QString path = addItem(QStringLiteral("daily.ics"), series(row));
    Event occurrence = storedOccurrence(path, QStringLiteral("daily"), at(row.occurrence));
    occurrence.setTitle(QStringLiteral("Standup, moved room"));

    const ItemWriter::Result result = ItemWriter::save(occurrence, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.eventIdentifier, QStringLiteral("home/work/daily.ics"));
    EXPECT_TRUE(occurrence.isDetached());

    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    icalcomponent *masterEvent = master(after.get());
    ASSERT_TRUE(masterEvent);
    EXPECT_EQ(line(masterEvent, ICAL_SUMMARY_PROPERTY), "SUMMARY:Standup");
    EXPECT_EQ(line(masterEvent, ICAL_RRULE_PROPERTY), "RRULE:FREQ=DAILY;COUNT=10");
    // The old stamp proves that the master was not rewritten. Had the save touched it, its DTSTAMP
    // would show the current time.
    EXPECT_EQ(line(masterEvent, ICAL_DTSTAMP_PROPERTY), "DTSTAMP:20200101T000000Z");

    const auto detached = overrides(after.get());
    ASSERT_EQ(detached.size(), 1u);
    icalcomponent *override = detached.front();
    EXPECT_EQ(uidOf(override), QStringLiteral("daily"));
    EXPECT_EQ(line(override, ICAL_RECURRENCEID_PROPERTY), row.recurrenceId);
    // No time was changed, so the override starts where the series puts this occurrence, on 3 May,
    // and not at the master's DTSTART of 1 May that was copied with it.
    EXPECT_EQ(line(override, ICAL_DTSTART_PROPERTY), row.overrideStart);
    EXPECT_EQ(line(override, ICAL_SUMMARY_PROPERTY), "SUMMARY:Standup\\, moved room");
    // An override that kept the rule would be a second series with the same UID, and its
    // occurrences would be shown on top of the first.
    EXPECT_EQ(line(override, ICAL_RRULE_PROPERTY), "");
    EXPECT_EQ(extensionLine(override, "X-QUILL-UNKNOWN"), "X-QUILL-UNKNOWN:kept");
    EXPECT_EQ(line(override, ICAL_ATTENDEE_PROPERTY),
              "ATTENDEE;PARTSTAT=ACCEPTED:mailto:ana@example.com");

    // Saving the same occurrence again updates that override rather than adding one.
    occurrence.setLocation(QStringLiteral("Room 2"));
    ASSERT_TRUE(ItemWriter::save(occurrence, Span::ThisEvent).ok);
    const ComponentPtr again = parseFile(path);
    ASSERT_TRUE(again);
    const auto updated = overrides(again.get());
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(line(updated.front(), ICAL_LOCATION_PROPERTY), "LOCATION:Room 2");
    EXPECT_EQ(line(updated.front(), ICAL_SUMMARY_PROPERTY), "SUMMARY:Standup\\, moved room");
}

TEST_P(SeriesFormTest, RemovingOneOccurrenceAddsAnExdateAndDropsItsOverride)
{
    const SeriesFormCase &row = GetParam();
    // This local text hides the overrides() function inside this test. It gives the third
    // occurrence an override in the file, so that the removal has both an EXDATE to add and a
    // component to take out.
    const QByteArray overrides = QByteArray("BEGIN:VEVENT\nUID:daily\n") + row.recurrenceId + "\n"
                                 + row.overrideStart + "\nSUMMARY:Moved\nEND:VEVENT\n";
    const QString path = addItem(QStringLiteral("daily.ics"), series(row, overrides));
    const Event occurrence = storedOccurrence(path, QStringLiteral("daily"), at(row.occurrence));

    const ItemWriter::Result result = ItemWriter::remove(occurrence, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    // The override must go along with the occurrence. If it stayed, a reader could still show it,
    // since it is a component with a start of its own, whatever the EXDATE in the master says.
    ASSERT_EQ(caldb::ical::children(after.get(), ICAL_VEVENT_COMPONENT).size(), 1u);
    icalcomponent *masterEvent = master(after.get());
    ASSERT_TRUE(masterEvent);
    // All EXDATE lines are compared as a list, so one in the wrong form or a second one fails. The
    // rule keeps its COUNT of 10: the removed occurrence is excluded, not made up for by a shorter
    // or longer series.
    EXPECT_EQ(lines(masterEvent, ICAL_EXDATE_PROPERTY), QByteArrayList{row.exdate});
    EXPECT_EQ(line(masterEvent, ICAL_RRULE_PROPERTY), "RRULE:FREQ=DAILY;COUNT=10");

    // Removing it twice adds no second EXDATE.
    ASSERT_TRUE(ItemWriter::remove(occurrence, Span::ThisEvent).ok);
    const ComponentPtr twice = parseFile(path);
    ASSERT_TRUE(twice);
    EXPECT_EQ(lines(master(twice.get()), ICAL_EXDATE_PROPERTY), QByteArrayList{row.exdate});
}

INSTANTIATE_TEST_SUITE_P(Table, SeriesFormTest, testing::ValuesIn(kSeriesForms),
                         rowName<SeriesFormCase>);

// Moves an occurrence by an hour and makes it half an hour longer. RECURRENCE-ID stays at 09:00,
// the place in the series, while DTSTART is 10:00 and DTEND 11:30 in Berlin. The DURATION copied
// from the master has to give way to DTEND in the override, and the master keeps its own hour.
TEST_F(ItemWriterTest, OverrideOfAZonedSeriesKeepsTheMastersLengthWhenMoved)
{
    const QString path = addItem(QStringLiteral("daily.ics"), series(kSeriesForms[1]));
    Event occurrence =
        storedOccurrence(path, QStringLiteral("daily"), at(kSeriesForms[1].occurrence));
    occurrence.mutableData().timeZone = QTimeZone("Europe/Berlin");
    occurrence.setStartDate(at("2024-05-03T08:00:00Z"));
    occurrence.setEndDate(at("2024-05-03T09:30:00Z"));
    ASSERT_TRUE(ItemWriter::save(occurrence, Span::ThisEvent).ok);

    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    const auto detached = overrides(after.get());
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(line(detached.front(), ICAL_RECURRENCEID_PROPERTY),
              "RECURRENCE-ID;TZID=Europe/Berlin:20240503T090000");
    EXPECT_EQ(line(detached.front(), ICAL_DTSTART_PROPERTY),
              "DTSTART;TZID=Europe/Berlin:20240503T100000");
    EXPECT_EQ(line(detached.front(), ICAL_DTEND_PROPERTY),
              "DTEND;TZID=Europe/Berlin:20240503T113000");
    EXPECT_EQ(line(detached.front(), ICAL_DURATION_PROPERTY), "");
    EXPECT_EQ(line(master(after.get()), ICAL_DURATION_PROPERTY), "DURATION:PT1H");
}

// Two overrides whose series is not in the file. The first has been moved from 13:00Z to 14:00Z,
// so its RECURRENCE-ID and its start differ, which shows which of the two a removal goes by.
constexpr const char *kOverridesOnly = R"(BEGIN:VEVENT
UID:orphans
RECURRENCE-ID:20240503T130000Z
DTSTART:20240503T140000Z
SUMMARY:Third
END:VEVENT
BEGIN:VEVENT
UID:orphans
RECURRENCE-ID:20240504T130000Z
DTSTART:20240504T130000Z
SUMMARY:Fourth
END:VEVENT)";

TEST_F(ItemWriterTest, RemovingOverridesWithoutAMasterDeletesTheFileWhenNoneIsLeft)
{
    const QString path = addItem(QStringLiteral("orphans.ics"), kOverridesOnly);
    // The time given is 13:00Z, the RECURRENCE-ID of the moved occurrence, and not its start at
    // 14:00Z. The removal must find the component by the place in the series.
    const Event third =
        storedOccurrence(path, QStringLiteral("orphans"), at("2024-05-03T13:00:00Z"));
    ASSERT_TRUE(ItemWriter::remove(third, Span::ThisEvent).ok);
    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    const auto left = caldb::ical::children(after.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(line(left.front(), ICAL_SUMMARY_PROPERTY), "SUMMARY:Fourth");
    // An EXDATE belongs to a master, and there is none here. Putting it into the other override
    // would change an event that was not touched.
    EXPECT_EQ(line(left.front(), ICAL_EXDATE_PROPERTY), "");

    const Event fourth =
        storedOccurrence(path, QStringLiteral("orphans"), at("2024-05-04T13:00:00Z"));
    ASSERT_TRUE(ItemWriter::remove(fourth, Span::ThisEvent).ok);
    // With the last event gone there is nothing left to keep, so the file itself is deleted
    // instead of staying behind as an empty calendar.
    EXPECT_TRUE(entries().isEmpty());
}

// --- Removing single events ----------------------------------------------------------------

TEST_F(ItemWriterTest, RemovingASingleEventDeletesItsFileOrOnlyItsComponents)
{
    // Puts the two outcomes side by side: a file that holds just the removed event is deleted,
    // while one with another event is rewritten without it. The invalid end date passed to
    // storedEvent() plays no part in a removal.
    const QString single = addItem(QStringLiteral("single.ics"), R"(BEGIN:VEVENT
UID:single
DTSTART:20240501T140000Z
END:VEVENT)");
    const QString pair = addItem(QStringLiteral("pair.ics"), kTwoEvents);

    const ItemWriter::Result removed = ItemWriter::remove(
        storedEvent(single, QStringLiteral("single"), at("2024-05-01T14:00:00Z"), {}),
        Span::ThisEvent);
    ASSERT_TRUE(removed.ok) << removed.error.toStdString();
    EXPECT_EQ(removed.itemPath, single);

    ASSERT_TRUE(ItemWriter::remove(
                    storedEvent(pair, QStringLiteral("first"), at("2024-05-01T07:00:00Z"), {}),
                    Span::ThisEvent)
                    .ok);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("pair.ics")});
    const ComponentPtr after = parseFile(pair);
    ASSERT_TRUE(after);
    const auto left = caldb::ical::children(after.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(uidOf(left.front()), QStringLiteral("second"));
    EXPECT_EQ(extensionLine(left.front(), "X-OTHER"), "X-OTHER:untouched");
    // The zone definition stays even though the remaining event is in UTC and does not use it.
    // Removing an event takes out its components and leaves the other parts of the file as they
    // were.
    EXPECT_EQ(caldb::ical::children(after.get(), ICAL_VTIMEZONE_COMPONENT).size(), 1u);
}

// What the caller wants is already so, and an error would leave nothing to do about it. Success
// must not hide a write, though, so the file with the other two events is compared byte for byte.
TEST_F(ItemWriterTest, RemovingAnEventThatIsGoneAlreadySucceeds)
{
    const QString pair = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    const QByteArray original = readBytes(pair);
    EXPECT_TRUE(
        ItemWriter::remove(storedEvent(m_db.path(QStringLiteral("home/work/gone.ics")),
                                       QStringLiteral("gone"), at("2024-05-01T14:00:00Z"), {}),
                           Span::ThisEvent)
            .ok);
    EXPECT_TRUE(ItemWriter::remove(
                    storedEvent(pair, QStringLiteral("third"), at("2024-05-01T14:00:00Z"), {}),
                    Span::ThisEvent)
                    .ok);
    EXPECT_EQ(readBytes(pair), original);
}

// --- Calendars -----------------------------------------------------------------------------

TEST_F(ItemWriterTest, NoCalendarOrAReadOnlyOneIsRefused)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    const QByteArray original = readBytes(path);

    // An event that was never given a calendar has no folder to be written to. The refusal has to
    // come before anything that would need the calendar's path.
    Event homeless;
    homeless.setTitle(QStringLiteral("Nowhere"));
    homeless.setStartDate(at("2024-05-01T14:00:00Z"));
    const ItemWriter::Result noCalendar = ItemWriter::save(homeless, Span::ThisEvent);
    EXPECT_FALSE(noCalendar.ok);
    EXPECT_EQ(noCalendar.error, QStringLiteral("No calendar has been set."));

    // Replaces the fixture's calendar by a read-only one for the same folder. The two events made
    // next are attached to it, and the file written earlier is still there to be compared.
    m_calendar = makeCalendar(QStringLiteral("work"), QStringLiteral("Holidays"), false);
    Event created =
        newEvent(QStringLiteral("New"), at("2024-05-01T14:00:00Z"), at("2024-05-01T15:00:00Z"));
    Event edited = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"), {});
    edited.setTitle(QStringLiteral("Changed"));
    // The calendar's title appears in the text, so the message is compared whole. Creating,
    // changing and removing must all give the same one, and the checks at the end show that none
    // of them wrote first.
    const QString readOnly = QStringLiteral("The calendar “Holidays” is read-only.");
    EXPECT_EQ(ItemWriter::save(created, Span::ThisEvent).error, readOnly);
    EXPECT_EQ(ItemWriter::save(edited, Span::ThisEvent).error, readOnly);
    EXPECT_EQ(ItemWriter::remove(edited, Span::ThisEvent).error, readOnly);

    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("pair.ics")});
}

// A date in the file has four digits for the year, so a time whose written form falls outside 1 to
// 9999 must be refused as a whole. Each row is tried both as a new event and as a change to a
// stored one, because the two reach the file by different ways.
TEST_F(ItemWriterTest, TimesOutsideTheYearsAFileHoldsAreRefused)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    const QByteArray original = readBytes(path);
    const QTimeZone berlin("Europe/Berlin");
    struct Row {
        const char *name;
        bool allDay;
        std::optional<QTimeZone> zone;
        QDateTime start;
        QDateTime end;
    };
    // The check has to look at the form that is written. The first row ends at 00:59 on 1 January
    // 10000 in Berlin, which is still 23:59Z in year 9999. The all-day row ends within 9999, but
    // its DTEND is the following day. 2024 plus 997975 gives year 999999. QDate has no year 0, so
    // the year before year 1 is -1.
    const Row rows[] = {
        {"ending in year 10000 in its zone", false, berlin,
         QDateTime(QDate(9999, 12, 31), QTime(23, 59), berlin),
         QDateTime(QDate(10000, 1, 1), QTime(0, 59), berlin)},
        {"all day on the last day of year 9999", true, std::nullopt,
         QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::LocalTime),
         QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::LocalTime)},
        {"in year 999999", false, QTimeZone::utc(), at("2024-05-01T14:00:00Z").addYears(997975),
         at("2024-05-01T15:00:00Z").addYears(997975)},
        {"starting in the year before year 1", false, QTimeZone::utc(),
         QDateTime(QDate(-1, 12, 31), QTime(23, 0), QTimeZone::utc()),
         QDateTime(QDate(1, 1, 1), QTime(1, 0), QTimeZone::utc())},
    };
    const QString refused =
        QStringLiteral("The event could not be saved, because its dates lie outside the years "
                       "1 to 9999.");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Event created = newEvent(QStringLiteral("Far away"), row.start, row.end);
        created.setAllDay(row.allDay);
        created.setTimeZone(row.zone);
        EXPECT_EQ(ItemWriter::save(created, Span::ThisEvent).error, refused);

        Event edited = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"), {});
        edited.setAllDay(row.allDay);
        edited.setTimeZone(row.zone);
        edited.setStartDate(row.start);
        edited.setEndDate(row.end);
        EXPECT_EQ(ItemWriter::save(edited, Span::ThisEvent).error, refused);
    }
    // Checked once after all rows: the file and the folder must be untouched by every one of the
    // refused saves, both the new events and the edits.
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("pair.ics")});
}

// The file holds two events, so moving one means a new file in the other calendar and a rewrite of
// the old one. A new title is set at the same time to show that the copy also takes the pending
// change.
TEST_F(ItemWriterTest, MovingToAnotherCalendarWritesThereFirstAndKeepsTheEventWhole)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    Event event = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"), {});
    const CalendarPtr target =
        makeCalendar(QStringLiteral("private"), QStringLiteral("Private"), true);
    event.setCalendar(target);
    event.setTitle(QStringLiteral("Planning at home"));

    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The new file is named by the same rule as a new item: the UID "first" is fit for a file
    // name, so it becomes "first.ics" and not a copy of the name "pair.ics". The identifier loses
    // its "#first", as the event is now alone in its file.
    const QString moved = QDir(target->folderPath).filePath(QStringLiteral("first.ics"));
    EXPECT_EQ(result.itemPath, moved);
    EXPECT_EQ(result.eventIdentifier, QStringLiteral("home/private/first.ics"));
    EXPECT_EQ(event.itemPath(), moved);
    EXPECT_EQ(entries(target->folderPath), QStringList{QStringLiteral("first.ics")});

    const ComponentPtr copy = parseFile(moved);
    ASSERT_TRUE(copy);
    ASSERT_EQ(caldb::ical::children(copy.get(), ICAL_VEVENT_COMPONENT).size(), 1u);
    icalcomponent *vevent = eventWithUid(copy.get(), "first");
    ASSERT_TRUE(vevent);
    EXPECT_EQ(line(vevent, ICAL_SUMMARY_PROPERTY), "SUMMARY:Planning at home");
    EXPECT_FALSE(extensionLine(vevent, "X-QUILL-UNKNOWN").isEmpty());
    EXPECT_EQ(caldb::ical::children(vevent, ICAL_VALARM_COMPONENT).size(), 1u);
    // The event's start refers to Berlin time by TZID, so the definition must travel with it.
    // Without it the new file would name a zone it does not describe.
    EXPECT_EQ(caldb::ical::children(copy.get(), ICAL_VTIMEZONE_COMPONENT).size(), 1u);
    // The copy is made of the old file's lines.
    EXPECT_TRUE(readBytes(moved).contains(
        "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-TITLE=Room 1:geo:52.5,13.4\r\n"));

    const ComponentPtr old = parseFile(path);
    ASSERT_TRUE(old);
    const auto left = caldb::ical::children(old.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(uidOf(left.front()), QStringLiteral("second"));
}

// --- Permissions ---------------------------------------------------------------------------

mode_t modeOf(const QString &path)
{
    struct stat status {};
    // Returns 0 when the file cannot be examined. The tests expect modes with at least owner
    // access, so a missing file fails the comparison instead of passing by chance.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool setMode(const QString &path, mode_t mode)
{
    // chmod sets the bits exactly and is not narrowed by the umask, so a test gets the mode it
    // asks for even while ScopedUmask is in force.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Pins the process's umask for a scope.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one in a single call, which is kept to be put
    // back at the end of the scope. The mask belongs to the whole process, so other threads
    // creating files at the same time would be affected.
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {}
    ~ScopedUmask() { ::umask(m_previous); }
    // A copy would restore the mask a second time, perhaps after another scope has set its own.
    // The object therefore has to stay where it was made.
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

// The conditions that decide a new item's mode: the folder's permissions, the modes of the items
// already there, and the process's umask. "expected" is the exact mode, not an upper limit.
struct ModeCase {
    const char *name;
    mode_t folder;
    std::vector<mode_t> items; // the calendar's items before the write
    mode_t umask;
    mode_t expected;
};

class NewItemModeTest : public ItemWriterTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(NewItemModeTest, TakesTheItemsModeWithinWhatTheFolderGrants)
{
    const ModeCase &row = GetParam();
    // The object needs a name: an unnamed temporary would put the old mask back at the end of this
    // line, before the save.
    const ScopedUmask mask(row.umask);
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        const QString item =
            addItem(QStringLiteral("item%1.ics").arg(i),
                    "BEGIN:VEVENT\nUID:item\nDTSTART:20240501T100000Z\nEND:VEVENT");
        // Each item gets its mode after it was written. The UIDs are the same in all of them,
        // which does not matter, as just the files' permissions are of interest.
        ASSERT_TRUE(setMode(item, row.items[i]));
    }
    ASSERT_TRUE(setMode(folder(), row.folder));

    Event event =
        newEvent(QStringLiteral("New"), at("2024-05-01T14:00:00Z"), at("2024-05-01T15:00:00Z"));
    event.mutableData().externalIdentifier = QStringLiteral("new");
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(modeOf(result.itemPath), row.expected) << std::oct << modeOf(result.itemPath);
}

// The starting value is the set of bits all items share, without execute and special bits and with
// the owner's write: 04755 and 0444 share 0444, which becomes 0644. The folder then limits it, so
// 0644 in a folder with 0700 gives 0600. The umask takes no part: 0644 stays 0644 under 077, and
// without items the result is 0600 whatever the mask.
INSTANTIATE_TEST_SUITE_P(
    Table, NewItemModeTest,
    testing::Values(
        // vdirsyncer keeps items private.
        ModeCase{"private_items_private_folder", 0700, {0600, 0600}, 022, 0600},
        ModeCase{"shared_items_open_folder", 0755, {0644}, 077, 0644},
        ModeCase{"shared_items_private_folder", 0700, {0644}, 022, 0600},
        ModeCase{"group_items_group_folder", 0750, {0640}, 022, 0640},
        // Never wider than the narrowest item, nor executable, nor without the owner's write.
        ModeCase{"mixed_items_take_the_narrowest", 0755, {0644, 0600}, 022, 0600},
        ModeCase{"odd_items_are_tamed", 0755, {04755, 0444}, 022, 0644},
        // Without items: private, as vdirsyncer and khal write them, whatever the umask and
        // the folder grant; later items then follow it.
        ModeCase{"no_items_open_folder", 0755, {}, 022, 0600},
        ModeCase{"no_items_group_folder", 0750, {}, 022, 0600},
        ModeCase{"no_items_private_folder", 0700, {}, 022, 0600},
        ModeCase{"no_items_group_writable", 0775, {}, 002, 0600},
        ModeCase{"no_items_strict_umask", 0755, {}, 077, 0600}),
    rowName<ModeCase>);

// One event goes through both rules. A rewrite in place keeps the file's own 0640. The move
// creates a file, and that takes its mode from the item already in the target calendar, 0600,
// rather than bringing the old mode along.
TEST_F(ItemWriterTest, RewriteKeepsTheItemsModeAndAMoveTakesTheNewCalendars)
{
    const QString path = addItem(QStringLiteral("pair.ics"), kTwoEvents);
    ASSERT_TRUE(setMode(path, 0640));
    ASSERT_TRUE(setMode(folder(), 0750));
    Event event = storedEvent(path, QStringLiteral("first"), at("2024-05-01T07:00:00Z"), {});
    event.setTitle(QStringLiteral("Renamed"));
    ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(modeOf(path), 0640u);

    const CalendarPtr target =
        makeCalendar(QStringLiteral("private"), QStringLiteral("Private"), true);
    // Gives the target calendar an item whose mode the moved event has to follow. Its folder is
    // opened to 0755 below, so the narrow result can come from the item alone and not from the
    // folder.
    const QString existing = m_db.addItem(QStringLiteral("home"), QStringLiteral("private"),
                                          QStringLiteral("other.ics"), "");
    ASSERT_TRUE(setMode(existing, 0600));
    ASSERT_TRUE(setMode(target->folderPath, 0755));
    event.setCalendar(target);
    result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(QFileInfo(result.itemPath).absolutePath(), target->folderPath);
    EXPECT_EQ(modeOf(result.itemPath), 0600u);
    EXPECT_EQ(modeOf(path), 0640u); // the rest of the old file stays, as it was
}

// One occurrence cannot leave its series: the rule would stay in one calendar and the exception
// land in another. The save must be refused before either folder is changed, so both are checked.
TEST_F(ItemWriterTest, MovingOneOccurrenceToAnotherCalendarIsRefused)
{
    const QString path = addItem(QStringLiteral("daily.ics"), series(kSeriesForms[2]));
    const QByteArray original = readBytes(path);
    Event occurrence =
        storedOccurrence(path, QStringLiteral("daily"), at(kSeriesForms[2].occurrence));
    const CalendarPtr target =
        makeCalendar(QStringLiteral("private"), QStringLiteral("Private"), true);
    occurrence.setCalendar(target);

    const ItemWriter::Result result = ItemWriter::save(occurrence, Span::ThisEvent);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(readBytes(path), original);
    EXPECT_TRUE(entries(target->folderPath).isEmpty());
}

// --- Another program writing the same file ----------------------------------------------------

TEST_F(ItemWriterTest, ChangeIsMadeAgainOnTopOfAnotherProgramsChangeOrRefused)
{
    const QByteArray body = R"(BEGIN:VEVENT
UID:shared
DTSTAMP:20200101T000000Z
DTSTART:20240501T130000Z
DTEND:20240501T140000Z
SUMMARY:Planning
LOCATION:Room 1
END:VEVENT)";
    const QString path = addItem(QStringLiteral("shared.ics"), body);
    std::optional<Event> event = shownAt(path, at("2024-05-01T13:00:00Z"));
    ASSERT_TRUE(event);

    // Another program moves the event to another room after we read it: our new title goes
    // on top of that.
    addItem(QStringLiteral("shared.ics"), QByteArray(body).replace("Room 1", "Room 2"));
    event->setTitle(QStringLiteral("Planning, revised"));
    const ItemWriter::Result saved = ItemWriter::save(*event, Span::ThisEvent);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    std::optional<Event> after = shownAt(path, at("2024-05-01T13:00:00Z"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title(), QStringLiteral("Planning, revised"));
    EXPECT_EQ(after->location(), QStringLiteral("Room 2"));

    // It adds a link; our new alert, another field, goes on top of that too.
    event = after;
    const QByteArray linked =
        QByteArray(readBytes(path))
            .replace("LOCATION:", "URL:https://example.org/plan\r\nLOCATION:");
    m_db.writeFile(QStringLiteral("home/work/shared.ics"), linked);
    event->setAlarms({Alarm{std::nullopt, -900}});
    const ItemWriter::Result alerted = ItemWriter::save(*event, Span::ThisEvent);
    ASSERT_TRUE(alerted.ok) << alerted.error.toStdString();
    after = shownAt(path, at("2024-05-01T13:00:00Z"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->url(), QUrl(QStringLiteral("https://example.org/plan")));
    EXPECT_EQ(after->alarms().size(), 1);

    // Then it renames the event, which we rename too: ours must not undo theirs.
    const QByteArray theirs = QByteArray(readBytes(path)).replace("Planning\\, revised", "Review");
    m_db.writeFile(QStringLiteral("home/work/shared.ics"), theirs);
    event->setTitle(QStringLiteral("Planning, final"));
    const ItemWriter::Result refused = ItemWriter::save(*event, Span::ThisEvent);
    EXPECT_FALSE(refused.ok);
    // Both sides changed the same field since it was last read, so neither title can be dropped
    // quietly. Compare the two saves above, where the other program had changed a different field
    // and ours was added to its version.
    EXPECT_TRUE(refused.error.startsWith(QLatin1String("The event was changed elsewhere")))
        << refused.error.toStdString();
    EXPECT_EQ(readBytes(path), theirs);
}

// --- Only the lines that change ---------------------------------------------------------------

// The content lines of `text` as written (folded lines joined, line endings kept), leaving out
// the lines named in `names` of the VEVENT of `uid` without RECURRENCE-ID that a save edits
// (not those of its VALARMs): where the file repeats it, the copy with the highest SEQUENCE,
// then the latest DTSTAMP, then the last one.
QByteArrayList linesWithout(const QByteArray &text, const QByteArray &uid,
                            const QByteArrayList &names)
{
    QByteArrayList lines;
    // Splits the text into content lines while keeping their bytes. The inner loop goes on past a
    // newline as long as the next line starts with a space or a tab, which marks a continuation:
    // "A:1\n 2\nB:3\n" gives "A:1\n 2\n" and "B:3\n". A last line without a newline runs to the
    // end of the text.
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype end = pos;
        do {
            const qsizetype newline = text.indexOf('\n', end);
            end = newline < 0 ? text.size() : newline + 1;
        } while (end < text.size() && (text[end] == ' ' || text[end] == '\t'));
        lines.append(text.mid(pos, end - pos));
        pos = end;
    }
    // Used for looking at a line, not for the result: names and values can be compared without
    // regard to where a producer folded them, while the list returned keeps the folds, so a
    // changed fold still counts as a difference.
    const auto unfolded = [](const QByteArray &line) {
        return QByteArray(line).replace("\r\n ", "").replace("\n ", "").trimmed();
    };
    const auto valueOf = [](const QByteArray &line) { return line.mid(line.indexOf(':') + 1); };
    // Find the component: its BEGIN line, its own lines, its END line.
    int depth = 0;
    // -1 means outside a VEVENT. Together with the depth at which the event began, it tells the
    // event's own lines from those of components nested in it.
    int start = -1;
    int startDepth = 0;
    QList<int> own;
    QList<int> targetLines;
    // std::pair compares the first member and then the second, which gives the order wanted:
    // SEQUENCE decides, and DTSTAMP breaks a tie. As text, "20240101T120000Z" is greater than
    // "20240101T100000", so the stamp without "Z" is the earlier one.
    std::pair<int, QByteArray> revision;       // SEQUENCE, then DTSTAMP (UTC text orders)
    std::pair<int, QByteArray> targetRevision; // of the copy found so far
    bool isTarget = false;
    bool found = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = unfolded(lines[i]).toUpper();
        if (line.startsWith("BEGIN:")) {
            ++depth;
            // Starts a new candidate only when none is open, so a VEVENT nested in another would
            // not take over. A candidate counts as the target until one of its own lines speaks
            // against it.
            if (start < 0 && line == "BEGIN:VEVENT") {
                start = i;
                startDepth = depth;
                own.clear();
                revision = {};
                isTarget = true;
            }
            continue;
        }
        if (line.startsWith("END:")) {
            --depth;
            if (start >= 0 && line == "END:VEVENT" && depth == startDepth - 1) {
                // "Greater or equal" lets the later copy win when SEQUENCE and DTSTAMP are the
                // same. The lines of the losing copies are not in the target and so stay in the
                // result, where a change to them would show.
                if (isTarget && (!found || revision >= targetRevision)) {
                    found = true;
                    targetLines = own;
                    targetRevision = revision;
                }
                start = -1;
            }
            continue;
        }
        // Skips lines outside a VEVENT and those inside its alarms or other nested components. A
        // DESCRIPTION in an alarm is thus not mistaken for the event's own.
        if (start < 0 || depth != startDepth)
            continue;
        own.append(i);
        // The value is taken from the line before it was turned to upper case, as UIDs that differ
        // in case are different events. A VEVENT without a UID line stays a candidate, which is
        // how the empty UID that uidsIn() reports can find its event.
        const QByteArray original = unfolded(lines[i]);
        if (line.startsWith("RECURRENCE-ID"))
            isTarget = false;
        if (line.startsWith("UID") && valueOf(original) != uid)
            isTarget = false;
        if (line.startsWith("SEQUENCE"))
            revision.first = valueOf(original).toInt();
        if (line.startsWith("DTSTAMP"))
            revision.second = valueOf(original);
    }
    own = targetLines;
    // Without a target nothing is left out, so the comparison covers the whole text and is at its
    // strictest.
    if (!found)
        return lines;
    QByteArrayList kept;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = unfolded(lines[i]).toUpper();
        // The name must be followed by ":" or ";", so "SUMMARY" matches with or without parameters
        // but not a longer name that begins the same way.
        const bool named = std::any_of(names.cbegin(), names.cend(), [&](const QByteArray &n) {
            return line.startsWith(n + ':') || line.startsWith(n + ';');
        });
        // A line is left out when it both belongs to the chosen event and has one of the names.
        // The same property in another event or in an alarm is kept and compared.
        if (!(own.contains(i) && named))
            kept.append(lines[i]);
    }
    return kept;
}

// The lines a title save may change, add or drop. SEQUENCE is not among them, so a save that
// raised it for a new title would fail the comparisons.
const QByteArrayList kTitleSaveLines = {"SUMMARY", "DTSTAMP", "LAST-MODIFIED"};

struct TitleSaveCase {
    const char *name;
    const char *text;    // the whole file, as written
    const char *summary; // the SUMMARY line expected after the save, line ending included
};

class TitleSaveTest : public ItemWriterTest, public testing::WithParamInterface<TitleSaveCase> {};

TEST_P(TitleSaveTest, ChangesOnlyTheLinesItMeansTo)
{
    const TitleSaveCase &row = GetParam();
    const QByteArray original(row.text);
    const QString path = m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
    Event event = storedEvent(path, QStringLiteral("item"), at("2024-05-01T13:00:00Z"), {});
    // The title is longer than one line can be and has two-byte letters near the fold, so the
    // tests see whether lines are measured in bytes and whether a fold could cut a letter in two.
    event.setTitle(QString::fromUtf8(
        "Edited title, long enough to be folded when it is written: zwölf Wörter mehr"));
    const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const QByteArray after = readBytes(path);
    // Both texts lose the same kinds of lines, and the rest must be equal in bytes and in order.
    // An added LAST-MODIFIED is fine, while a moved, refolded or differently ended line is not.
    EXPECT_EQ(linesWithout(after, "item", kTitleSaveLines),
              linesWithout(original, "item", kTitleSaveLines));
    EXPECT_TRUE(after.contains(row.summary)) << after.toStdString();
    // value(0) gives a default event when the reader shows nothing, so a file that was spoiled
    // fails on the title instead of ending the test run with an index out of range.
    EXPECT_EQ(shown(path).value(0).title(),
              QString::fromUtf8(
                  "Edited title, long enough to be folded when it is written: zwölf Wörter mehr"));
}

// Lines are folded at 75 bytes. In the first row "SUMMARY:" and the text up to the blank after
// "zwölf" make exactly 75, counting "ö" as two. In the second "LANG=de" takes eight more, so the
// fold comes after "written:"; the next line starts with two spaces, one for the fold and one from
// the title. ALTREP goes because it points to another form of the old text, and LANG stays. The
// new lines take the file's own line ends.
INSTANTIATE_TEST_SUITE_P(
    Table, TitleSaveTest,
    testing::Values(
        TitleSaveCase{"lf_file_with_folded_lines",
                      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:item\n"
                      "DTSTAMP:20200101T000000Z\nDTSTART:20240501T130000Z\nSUMMARY:Old\n"
                      "DESCRIPTION:A long description that a producer folded at an odd plac\n e, "
                      "kept as it is\nEND:VEVENT\nEND:VCALENDAR\n",
                      "SUMMARY:Edited title\\, long enough to be folded when it is written: zw"
                      "\xC3\xB6lf \n W\xC3\xB6rter mehr\n"},
        TitleSaveCase{"crlf_file_keeps_lang_and_drops_altrep",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:item\r\nDTSTART:20240501T130000Z\r\n"
                      "SUMMARY;LANG=de;ALTREP=\"cid:x\":Alt\r\n"
                      "DESCRIPTION;LANG=de;DERIVED=TRUE:Beschreibung\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n",
                      "SUMMARY;LANG=de:Edited title\\, long enough to be folded when it is written:"
                      "\r\n  zw\xC3\xB6lf W\xC3\xB6rter mehr\r\n"},
        TitleSaveCase{"x_components_and_lines_outside_the_calendar",
                      "junk before\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                      "BEGIN:X-VENDOR-THING\r\nX-A:1\r\nEND:X-VENDOR-THING\r\nBEGIN:VEVENT\r\n"
                      "UID:item\r\nDTSTART:20240501T130000Z\r\nSUMMARY:Old\r\n"
                      "BEGIN:X-INNER\r\nX-B:2\r\nEND:X-INNER\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
                      "junk after\r\n",
                      "SUMMARY:Edited title\\, long"},
        TitleSaveCase{"several_delegates_escapes_and_request_status",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:item\r\nDTSTART:20240501T130000Z\r\nSUMMARY:Old\r\n"
                      "ATTENDEE;DELEGATED-TO=\"mailto:a@example.com\",\"mailto:b@example.com\":"
                      "mailto:c@example.com\r\nCATEGORIES:Meeting\\, John\r\n"
                      "X-NOTE:a\\,b\\;c\r\nREQUEST-STATUS:2.0;Success\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n",
                      "SUMMARY:Edited title\\, long"},
        // The stamp without "Z" reads as UTC, so the first copy is the later one, in any zone.
        TitleSaveCase{"repeated_event_whose_later_copy_has_a_stamp_without_utc_mark",
                      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:item\n"
                      "SEQUENCE:1\nDTSTAMP:20240101T120000Z\nDTSTART:20240501T130000Z\n"
                      "SUMMARY:Shown\nEND:VEVENT\nBEGIN:VEVENT\nUID:item\nSEQUENCE:1\n"
                      "DTSTAMP:20240101T100000\nDTSTART:20240501T130000Z\nSUMMARY:Older\n"
                      "END:VEVENT\nEND:VCALENDAR\n",
                      "SUMMARY:Edited title\\, long"}),
    rowName<TitleSaveCase>);

// --- Lines libical cannot read, bare events, periods of dates ------------------------------

// The stamp the fixtures below were written with.
constexpr const char *kFixtureStamp = "20200101T000000Z";

// `text` with the times a save stamps (DTSTAMP and LAST-MODIFIED in UTC, other than the
// fixture's own) written as "<now>".
QByteArray withStampsBlanked(QByteArray text)
{
    // The look-ahead leaves the fixture's own stamp as it is. A stamp that should have been
    // renewed but was not, or the other way round, therefore still differs from the expected text.
    // The multiline option makes "^" match at the start of each line and not just of the text.
    static const QRegularExpression stamp(
        QStringLiteral("^(DTSTAMP|LAST-MODIFIED):(?!%1)\\d{8}T\\d{6}Z").arg(kFixtureStamp),
        QRegularExpression::MultilineOption);
    return QString::fromUtf8(text).replace(stamp, QStringLiteral("\\1:<now>")).toUtf8();
}

// What the reader shows: each occurrence's start, end and title.
QStringList occurrenceTexts(const QList<Event> &events)
{
    QStringList texts;
    for (const Event &event : events) {
        // The start comes first and the title last on purpose: the test below finds the edited
        // occurrence by how the text begins and swaps the title at its end.
        texts.append(event.startDate().toString(Qt::ISODate) + QLatin1Char(' ')
                     + event.endDate().toString(Qt::ISODate) + QLatin1Char(' ') + event.title());
    }
    return texts;
}

// Input and output are whole files, so the place of each new line and the line ends count, not
// just their presence.
struct KeptLinesCase {
    const char *name;
    const char *text;             // the file as another program wrote it
    const char *edited;           // the start of the occurrence whose title is changed
    const char *expected;         // the whole file after the save, stamps as "<now>"
    // The default lets the rows leave this member out; the row about the title's own unreadable
    // parameter sets it, to have characters that must be escaped.
    const char *title = "Edited"; // the new title, UTF-8
};

class KeptLinesTest : public ItemWriterTest, public testing::WithParamInterface<KeptLinesCase> {};

// A title save writes the SUMMARY (and the stamps, or an override for one occurrence of a
// series); every other byte stays, lines libical cannot read included, and the reader shows
// the same occurrences as before but for the new title.
TEST_P(KeptLinesTest, TitleSaveWritesOnlyItsOwnLines)
{
    const KeptLinesCase &row = GetParam();
    const QString path = m_db.writeFile(QStringLiteral("home/work/item.ics"), row.text);
    const QStringList before = occurrenceTexts(shown(path));
    std::optional<Event> event = shownAt(path, at(row.edited));
    ASSERT_TRUE(event);
    // The old title is fetched before the setter replaces it, because its length is needed below
    // to cut it off the expected text.
    const QString title = event->title();
    const QString newTitle = QString::fromUtf8(row.title);
    event->setTitle(newTitle);

    const ItemWriter::Result result = ItemWriter::save(*event, Span::ThisEvent);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // Compared as std::string so that a failure prints the two files as text with their line ends,
    // instead of a dump of a Qt type.
    EXPECT_EQ(withStampsBlanked(readBytes(path)).toStdString(), std::string(row.expected));

    QStringList expected = before;
    const QString edited = at(row.edited).toString(Qt::ISODate);
    for (QString &occurrence : expected) {
        // Replaces the last characters, as many as the old title has: "... Old" becomes "...
        // Edited". Texts of other occurrences begin with another start and stay, so the comparison
        // also proves that no occurrence was lost, doubled or moved.
        if (occurrence.startsWith(edited))
            occurrence.replace(occurrence.size() - title.size(), title.size(), newTitle);
    }
    EXPECT_EQ(occurrenceTexts(shown(path)), expected);
}

// LAST-MODIFIED, where missing, goes after the event's last own property and before a nested
// alarm, while an existing stamp is renewed in place. An override follows its series and puts
// RECURRENCE-ID after the copied lines. The title folded in the middle of an escape is cut at 75
// bytes, between the backslash and the semicolon, and reads correctly once joined. In the last row
// "20240510/P2D" starts at the series' 13:00Z, so its override runs to 13:00Z on 12 May and not
// for the hour of the series.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptLinesTest,
    testing::Values(
        // khal's own files are one VEVENT: a change to it keeps it so.
        KeptLinesCase{"bare_event_stays_bare",
                      "BEGIN:VEVENT\nUID:item\nDTSTAMP:20200101T000000Z\n"
                      "DTSTART:20240501T130000Z\nSUMMARY:Old\nEND:VEVENT\n",
                      "2024-05-01T13:00:00Z",
                      "BEGIN:VEVENT\nUID:item\nDTSTAMP:<now>\nDTSTART:20240501T130000Z\n"
                      "SUMMARY:Edited\nLAST-MODIFIED:<now>\nEND:VEVENT\n"},
        // An override cannot stand beside a bare event: both go into a calendar, the
        // event's bytes unchanged.
        KeptLinesCase{"bare_series_is_wrapped_for_its_override",
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:20200101T000000Z\r\n"
                      "DTSTART:20240501T130000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                      "SUMMARY:Old\r\nEND:VEVENT",
                      "2024-05-02T13:00:00Z",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere//Quillmere//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:20200101T000000Z\r\n"
                      "DTSTART:20240501T130000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                      "SUMMARY:Old\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:<now>\r\nDTSTART:20240502T130000Z\r\n"
                      "DURATION:PT1H\r\nSUMMARY:Edited\r\nRECURRENCE-ID:20240502T130000Z\r\n"
                      "LAST-MODIFIED:<now>\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        // Proton Calendar writes a VALUE parameter that libical cannot read (and drops,
        // with a note), here on the other event's SUMMARY and on this one's DESCRIPTION.
        KeptLinesCase{"unreadable_parameters_on_untouched_lines",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Proton AG//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:other\r\nDTSTAMP:20200101T000000Z\r\n"
                      "SUMMARY;VALUE=\"IBE150 NAME NAMESON^n A285^n\":IBE150 NAME NAMESON\\n A2\r\n"
                      " 85\\n\r\nDTSTART:20240502T130000Z\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:20200101T000000Z\r\n"
                      "DTSTART:20240501T130000Z\r\nSUMMARY:Old\r\n"
                      "DESCRIPTION;VALUE=\"Notes^n\":Notes\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                      "2024-05-01T13:00:00Z",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Proton AG//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:other\r\nDTSTAMP:20200101T000000Z\r\n"
                      "SUMMARY;VALUE=\"IBE150 NAME NAMESON^n A285^n\":IBE150 NAME NAMESON\\n A2\r\n"
                      " 85\\n\r\nDTSTART:20240502T130000Z\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:<now>\r\n"
                      "DTSTART:20240501T130000Z\r\nSUMMARY:Edited\r\n"
                      "DESCRIPTION;VALUE=\"Notes^n\":Notes\r\nLAST-MODIFIED:<now>\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n"},
        // The title's own line has such a parameter, after one whose quoted value holds
        // ':', ';' and ',': the name and parameters stay as written, the value is new.
        KeptLinesCase{
            "unreadable_parameter_on_the_title_itself",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Proton AG//EN\r\n"
            "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:20200101T000000Z\r\n"
            "DTSTART:20240501T130000Z\r\nSUMMARY;X-ROOM=\"B:1;2,3\";VALUE=\"IBE150 NAME \r\n"
            " NAMESON^n A285^n\":Old title\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
            "2024-05-01T13:00:00Z",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Proton AG//EN\r\n"
            "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:<now>\r\n"
            "DTSTART:20240501T130000Z\r\nSUMMARY;X-ROOM=\"B:1;2,3\";VALUE=\"IBE150 NAME "
            "NAMESON^n A285^n\":Lunch\\, then\\\r\n ; a walk\\nin the park\r\n"
            "LAST-MODIFIED:<now>\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
            "Lunch, then; a walk\nin the park"},
        // A stamp libical cannot read is renewed where it stands: a value it cannot parse,
        // and a parameter it drops.
        KeptLinesCase{
            "unreadable_stamps_are_renewed",
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\n"
            "DTSTAMP:19970324T1200Z\nUID:item\nLAST-MODIFIED;VALUE=\"x\":20200101T000000Z\n"
            "DTSTART:20240501T130000Z\nSUMMARY:Old\nEND:VEVENT\nEND:VCALENDAR\n",
            "2024-05-01T13:00:00Z",
            "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\n"
            "DTSTAMP:<now>\nUID:item\nLAST-MODIFIED:<now>\n"
            "DTSTART:20240501T130000Z\nSUMMARY:Edited\nEND:VEVENT\nEND:VCALENDAR\n"},
        // The override of a series whose stamp libical cannot read gets stamps of its own;
        // the series' line stays.
        KeptLinesCase{"override_of_a_series_with_an_unreadable_stamp",
                      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:item\n"
                      "DTSTAMP;VALUE=\"x\":20200101T000000Z\nDTSTART:20240501T130000Z\n"
                      "RRULE:FREQ=DAILY;COUNT=2\nSUMMARY:Old\nEND:VEVENT\nEND:VCALENDAR\n",
                      "2024-05-02T13:00:00Z",
                      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:item\n"
                      "DTSTAMP;VALUE=\"x\":20200101T000000Z\nDTSTART:20240501T130000Z\n"
                      "RRULE:FREQ=DAILY;COUNT=2\nSUMMARY:Old\nEND:VEVENT\n"
                      "BEGIN:VEVENT\nUID:item\nDTSTAMP:<now>\nDTSTART:20240502T130000Z\n"
                      "SUMMARY:Edited\nRECURRENCE-ID:20240502T130000Z\nLAST-MODIFIED:<now>\n"
                      "END:VEVENT\nEND:VCALENDAR\n"},
        // The override of one occurrence is written anew: a text of the series whose
        // parameter libical dropped goes into it without that parameter, while the series'
        // own line stays as written.
        KeptLinesCase{"override_of_a_series_with_an_unreadable_location",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:item\r\n"
                      "DTSTAMP:20200101T000000Z\r\nDTSTART:20240501T130000Z\r\n"
                      "RRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Old\r\nLOCATION;VALUE=\"x\":Room\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n",
                      "2024-05-02T13:00:00Z",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:item\r\n"
                      "DTSTAMP:20200101T000000Z\r\nDTSTART:20240501T130000Z\r\n"
                      "RRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Old\r\nLOCATION;VALUE=\"x\":Room\r\n"
                      "END:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:<now>\r\nDTSTART:20240502T130000Z\r\n"
                      "SUMMARY:Edited\r\nLOCATION:Room\r\nRECURRENCE-ID:20240502T130000Z\r\n"
                      "LAST-MODIFIED:<now>\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        // Proton Calendar's series: the title itself has such a parameter, and so has the
        // description, whose LANG libical drops with it.
        KeptLinesCase{"override_of_a_proton_series",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Proton AG//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:20200101T000000Z\r\n"
                      "DTSTART:20240501T130000Z\r\nDTEND:20240501T140000Z\r\n"
                      "RRULE:FREQ=DAILY;COUNT=3\r\n"
                      "SUMMARY;VALUE=\"IBE150 NAME NAMESON^n A285^n\":IBE150 NAME NAMESON\\n A2\r\n"
                      " 85\\n\r\nDESCRIPTION;LANG=de;VALUE=\"Notes^n\":Notes\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n",
                      "2024-05-03T13:00:00Z",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Proton AG//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:20200101T000000Z\r\n"
                      "DTSTART:20240501T130000Z\r\nDTEND:20240501T140000Z\r\n"
                      "RRULE:FREQ=DAILY;COUNT=3\r\n"
                      "SUMMARY;VALUE=\"IBE150 NAME NAMESON^n A285^n\":IBE150 NAME NAMESON\\n A2\r\n"
                      " 85\\n\r\nDESCRIPTION;LANG=de;VALUE=\"Notes^n\":Notes\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:<now>\r\nDTSTART:20240503T130000Z\r\n"
                      "DTEND:20240503T140000Z\r\nSUMMARY:Edited\r\nDESCRIPTION:Notes\r\n"
                      "RECURRENCE-ID:20240503T130000Z\r\nLAST-MODIFIED:<now>\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n"},
        // Whole lines libical drops: a property it does not know, a rule and an alarm's
        // trigger it cannot read.
        KeptLinesCase{"dropped_lines_stay",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:item\r\nDTSTAMP:20200101T000000Z\r\nDTSTART:20240501T130000Z\r\n"
                      "FUTURE-THING:1\r\nRRULE:FREQ=DAILY;X-NAME=1\r\nSUMMARY:Old\r\n"
                      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT-2H\r\nEND:VALARM\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n",
                      "2024-05-01T13:00:00Z",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:item\r\nDTSTAMP:<now>\r\nDTSTART:20240501T130000Z\r\n"
                      "FUTURE-THING:1\r\nRRULE:FREQ=DAILY;X-NAME=1\r\nSUMMARY:Edited\r\n"
                      "LAST-MODIFIED:<now>\r\n"
                      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT-2H\r\nEND:VALARM\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n"},
        // Periods of dates in a timed series start at the series' time of day and last
        // their own length: so does the override of one.
        KeptLinesCase{"period_of_dates_keeps_its_length",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:item\r\nDTSTAMP:20200101T000000Z\r\nDTSTART:20240501T130000Z\r\n"
                      "DTEND:20240501T140000Z\r\n"
                      "RDATE;VALUE=PERIOD:20240503/20240505,20240510/P2D\r\nSUMMARY:Old\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n",
                      "2024-05-10T13:00:00Z",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:item\r\nDTSTAMP:20200101T000000Z\r\nDTSTART:20240501T130000Z\r\n"
                      "DTEND:20240501T140000Z\r\n"
                      "RDATE;VALUE=PERIOD:20240503/20240505,20240510/P2D\r\nSUMMARY:Old\r\n"
                      "END:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:item\r\nDTSTAMP:<now>\r\nDTSTART:20240510T130000Z\r\n"
                      "DTEND:20240512T130000Z\r\nSUMMARY:Edited\r\n"
                      "RECURRENCE-ID:20240510T130000Z\r\nLAST-MODIFIED:<now>\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n"}),
    rowName<KeptLinesCase>);

// A change that must rewrite a line libical could not read is refused, saying so; the file
// stays as it was. Only a text written as a new value and the stamps are written there, and
// an override of a series leaves out only a text's unreadable parameter.
TEST_F(ItemWriterTest, ChangeToALineLibicalCannotReadIsRefused)
{
    struct Case {
        const char *name;
        const char *text;
        // A plain function pointer, so the lambdas in the table may not capture anything; what
        // they need has to come in through the event.
        void (*edit)(Event &);
    };
    const auto retitle = [](Event &event) { event.setTitle(QStringLiteral("Edited")); };
    const Case cases[] = {
        {"override leaving behind a line of its series that libical dropped",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:item\r\n"
         "DTSTAMP:20200101T000000Z\r\nDTSTART:20240501T130000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
         "SUMMARY:Old\r\nGEO:somewhere\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         retitle},
        {"override copying a list of its series whose parameter was dropped",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:item\r\n"
         "DTSTAMP:20200101T000000Z\r\nDTSTART:20240501T130000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
         "SUMMARY:Old\r\nCATEGORIES;VALUE=\"x\":Work\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         retitle},
        {"move rewriting a start whose parameter was dropped",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:item\r\n"
         "DTSTAMP:20200101T000000Z\r\nDTSTART;VALUE=\"x\":20240501T130000Z\r\n"
         "SUMMARY:Old\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         [](Event &event) {
             // Moves the event by two hours, which means writing DTSTART anew. The parameter
             // libical dropped from that line would be lost, and unlike for a text the save must
             // not take that upon itself.
             event.setStartDate(at("2024-05-01T15:00:00Z"));
             event.setEndDate(at("2024-05-01T16:00:00Z"));
         }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray original(row.text);
        const QString path = m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
        // The two series are opened at their second occurrence, so that saving has to make an
        // override and copy the master's lines. The event without a rule has no occurrence on that
        // day, and the start on 1 May is used instead.
        std::optional<Event> event = shownAt(path, at("2024-05-02T13:00:00Z"));
        if (!event)
            event = shownAt(path, at("2024-05-01T13:00:00Z"));
        ASSERT_TRUE(event);
        row.edit(*event);
        const ItemWriter::Result result = ItemWriter::save(*event, Span::ThisEvent);
        EXPECT_FALSE(result.ok);
        // The reason must be the unreadable line. A refusal for another cause, such as an
        // occurrence that was not found, would otherwise pass for the right behaviour.
        EXPECT_TRUE(result.error.contains(QLatin1String("cannot be read")))
            << result.error.toStdString();
        EXPECT_EQ(readBytes(path), original);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("item.ics")});
    }
}

TEST_F(ItemWriterTest, AnOverrideAndAnExdateAreTheOnlyAddedLines)
{
    const QByteArray original =
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:item\n"
        "DTSTART:20240501T130000Z\nDURATION:PT1H\nRRULE:FREQ=DAILY;COUNT=5\n"
        "SUMMARY;LANG=en:Standup\nX-VENDOR;X-P=1:kept\nEND:VEVENT\nEND:VCALENDAR\n";
    const QString path = m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
    std::optional<Event> third = shownAt(path, at("2024-05-03T13:00:00Z"));
    ASSERT_TRUE(third);
    third->setTitle(QStringLiteral("Moved"));
    ASSERT_TRUE(ItemWriter::save(*third, Span::ThisEvent).ok);
    QByteArray after = readBytes(path);
    EXPECT_FALSE(after.contains('\r'));
    // The master is as it was; the override follows it, made of the master's lines.
    const qsizetype overrideStart = after.indexOf("BEGIN:VEVENT", after.indexOf("END:VEVENT"));
    ASSERT_GT(overrideStart, 0);
    // What stands before the override must equal the original up to where the calendar ended. This
    // covers the master byte for byte, including its lack of a DTSTAMP, which a save of one
    // occurrence has no reason to add.
    EXPECT_EQ(after.left(overrideStart), original.left(original.indexOf("END:VCALENDAR")));
    EXPECT_TRUE(after.contains("SUMMARY;LANG=en:Moved\n"));
    EXPECT_TRUE(after.contains("RECURRENCE-ID:20240503T130000Z\n"));
    // Once in the master and once in the override, each with its parameter. One would mean that
    // the override lost the line, three that a second override was written.
    EXPECT_EQ(after.count("X-VENDOR;X-P=1:kept\n"), 2);
    EXPECT_TRUE(after.endsWith("END:VEVENT\nEND:VCALENDAR\n"));

    std::optional<Event> fourth = shownAt(path, at("2024-05-04T13:00:00Z"));
    ASSERT_TRUE(fourth);
    const QByteArray beforeRemoval = readBytes(path);
    ASSERT_TRUE(ItemWriter::remove(*fourth, Span::ThisEvent).ok);
    after = readBytes(path);
    // Here the master is what changes, so its stamps may change with the EXDATE. The override has
    // a RECURRENCE-ID and is not the target, so each of its lines is compared.
    EXPECT_EQ(linesWithout(after, "item", {"EXDATE", "DTSTAMP", "LAST-MODIFIED"}),
              linesWithout(beforeRemoval, "item", {"EXDATE", "DTSTAMP", "LAST-MODIFIED"}));
    EXPECT_TRUE(after.contains("EXDATE:20240504T130000Z\n"));
    // Five occurrences less the removed one. The override made earlier takes the place of the
    // third occurrence and does not add to the count.
    EXPECT_EQ(shown(path).size(), 4);
}

// --- Zones the reader and the writer read alike ---------------------------------------------

// "Eastern" names no zone the system knows and the file has no VTIMEZONE for it: the reader
// shows 09:00 local time (13:00Z in New York in May).
constexpr const char *kUnknownZoneSeries = R"(BEGIN:VEVENT
UID:eastern
DTSTAMP:20200101T000000Z
DTSTART;TZID=Eastern:20240501T090000
DTEND;TZID=Eastern:20240501T100000
RRULE:FREQ=DAILY;COUNT=5
SUMMARY:Standup
END:VEVENT)";

// The reader falls back to local time for a zone it cannot resolve, and the writer has to do the
// same when it works out RECURRENCE-ID and EXDATE. If the two disagreed, the override would name
// another occurrence and the reader would show both.
TEST_F(ItemWriterTest, UnknownTzidIsEditedWhereTheReaderShowsIt)
{
    const QString path = addItem(QStringLiteral("eastern.ics"), kUnknownZoneSeries);
    ASSERT_EQ(shown(path).size(), 5);
    std::optional<Event> third = shownAt(path, at("2024-05-03T13:00:00Z"));
    ASSERT_TRUE(third);

    third->setTitle(QStringLiteral("Renamed"));
    const ItemWriter::Result saved = ItemWriter::save(*third, Span::ThisEvent);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    QList<Event> after = shown(path);
    ASSERT_EQ(after.size(), 5) << "no second copy of the occurrence";
    EXPECT_EQ(after[2].startDate(), at("2024-05-03T13:00:00Z"));
    EXPECT_EQ(after[2].title(), QStringLiteral("Renamed"));

    std::optional<Event> fourth = shownAt(path, at("2024-05-04T13:00:00Z"));
    ASSERT_TRUE(fourth);
    ASSERT_TRUE(ItemWriter::remove(*fourth, Span::ThisEvent).ok);
    after = shown(path);
    ASSERT_EQ(after.size(), 4);
    EXPECT_FALSE(shownAt(path, at("2024-05-04T13:00:00Z")));

    // A single event moved by an hour is shown an hour later, in the file's own form.
    const QString single = addItem(QStringLiteral("single.ics"), R"(BEGIN:VEVENT
UID:single
DTSTART;TZID=Eastern:20240501T090000
DTEND;TZID=Eastern:20240501T100000
END:VEVENT)");
    std::optional<Event> event = shownAt(single, at("2024-05-01T13:00:00Z"));
    ASSERT_TRUE(event);
    // The move is made relative to what the reader showed, 13:00Z to 14:00Z. It must be written as
    // 10:00 with the same TZID, so that another program that does know the zone also sees a shift
    // of one hour.
    event->setStartDate(event->startDate().addSecs(3600));
    event->setEndDate(event->endDate().addSecs(3600));
    ASSERT_TRUE(ItemWriter::save(*event, Span::ThisEvent).ok);
    const QList<Event> moved = shown(single);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.front().startDate(), at("2024-05-01T14:00:00Z"));
    EXPECT_EQ(moved.front().endDate(), at("2024-05-01T15:00:00Z"));
    const ComponentPtr calendar = parseFile(single);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(line(master(calendar.get()), ICAL_DTSTART_PROPERTY),
              "DTSTART;TZID=Eastern:20240501T100000");
}

// The blanks around the TZID in the event are not in the definition, so the two match only when
// trimmed. 09:00 at three hours east of UTC is 06:00Z; had the definition not been found, the time
// would have been read as New York time and the first lookup would fail.
TEST_F(ItemWriterTest, TzidWithSurroundingSpaceNamesItsVtimezone)
{
    // A zone only this file defines, three hours east of UTC all year.
    const QString path = addItem(QStringLiteral("spaced.ics"), R"(BEGIN:VTIMEZONE
TZID:Office Time
BEGIN:STANDARD
DTSTART:19700101T000000
TZOFFSETFROM:+0300
TZOFFSETTO:+0300
END:STANDARD
END:VTIMEZONE
BEGIN:VEVENT
UID:spaced
DTSTART;TZID= Office Time :20240501T090000
DTEND;TZID= Office Time :20240501T100000
SUMMARY:Call
END:VEVENT)");
    std::optional<Event> event = shownAt(path, at("2024-05-01T06:00:00Z"));
    ASSERT_TRUE(event) << "read at 09:00 in the file's zone";
    event->setTitle(QStringLiteral("Call, moved"));
    event->setStartDate(at("2024-05-01T07:00:00Z"));
    event->setEndDate(at("2024-05-01T08:00:00Z"));
    const ItemWriter::Result saved = ItemWriter::save(*event, Span::ThisEvent);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    const QList<Event> after = shown(path);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.front().startDate(), at("2024-05-01T07:00:00Z"));
    EXPECT_EQ(after.front().endDate(), at("2024-05-01T08:00:00Z"));
    EXPECT_EQ(after.front().title(), QStringLiteral("Call, moved"));
}

// --- Occurrences that are not there ----------------------------------------------------------

TEST_F(ItemWriterTest, PeriodOccurrenceKeepsItsOwnTimesInItsOverride)
{
    // The added occurrence brings its own length, 15:00Z to 18:00Z, while the series lasts an
    // hour. The override must take those three hours: copying the master's DURATION would cut the
    // occurrence short although just its title was changed.
    const QString path = addItem(QStringLiteral("period.ics"), R"(BEGIN:VEVENT
UID:period
DTSTART:20240501T130000Z
DURATION:PT1H
RDATE;VALUE=PERIOD:20240505T150000Z/20240505T180000Z
SUMMARY:Workshop
END:VEVENT)");
    std::optional<Event> long_ = shownAt(path, at("2024-05-05T15:00:00Z"));
    ASSERT_TRUE(long_);
    ASSERT_EQ(long_->endDate(), at("2024-05-05T18:00:00Z"));
    long_->setTitle(QStringLiteral("Workshop, part two"));
    const ItemWriter::Result saved = ItemWriter::save(*long_, Span::ThisEvent);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    const QList<Event> after = shown(path);
    // The start of the series and the added period make two. A third would mean that the override
    // did not replace the occurrence it stands for.
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[1].title(), QStringLiteral("Workshop, part two"));
    EXPECT_EQ(after[1].startDate(), at("2024-05-05T15:00:00Z"));
    EXPECT_EQ(after[1].endDate(), at("2024-05-05T18:00:00Z"));
}

TEST_F(ItemWriterTest, OccurrenceThatIsGoneIsNotBroughtBack)
{
    const QByteArray withRule = R"(BEGIN:VEVENT
UID:daily
DTSTART:20240501T130000Z
DURATION:PT1H
RRULE:FREQ=DAILY;COUNT=5
SUMMARY:Standup
END:VEVENT)";
    const QString path = addItem(QStringLiteral("daily.ics"), withRule);
    std::optional<Event> third = shownAt(path, at("2024-05-03T13:00:00Z"));
    ASSERT_TRUE(third);

    // Another program takes the rule away while the occurrence is open.
    addItem(QStringLiteral("daily.ics"),
            QByteArray(withRule).replace("RRULE:FREQ=DAILY;COUNT=5\n", ""));
    const QByteArray ruleless = readBytes(path);
    third->setTitle(QStringLiteral("Changed"));
    const ItemWriter::Result stale = ItemWriter::save(*third, Span::ThisEvent);
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.error,
              QStringLiteral("This occurrence of the repeating event no longer exists."));
    EXPECT_EQ(readBytes(path), ruleless);
    EXPECT_EQ(shown(path).size(), 1);

    // A series start that an EXDATE removes is no occurrence either.
    const QString excluded = addItem(QStringLiteral("excluded.ics"), R"(BEGIN:VEVENT
UID:excluded
DTSTART:20240501T130000Z
DURATION:PT1H
RRULE:FREQ=DAILY;COUNT=3
EXDATE:20240501T130000Z
SUMMARY:Standup
END:VEVENT)");
    const QByteArray original = readBytes(excluded);
    ASSERT_EQ(shown(excluded).size(), 2);
    // The reader does not show this occurrence, so it is built by hand, as a caller with an
    // outdated view would have it. Being the series' DTSTART must not be enough to count as
    // existing when an EXDATE removes it.
    Event start =
        storedOccurrence(excluded, QStringLiteral("excluded"), at("2024-05-01T13:00:00Z"));
    start.setTitle(QStringLiteral("Changed"));
    EXPECT_FALSE(ItemWriter::save(start, Span::ThisEvent).ok);
    EXPECT_EQ(readBytes(excluded), original);
    EXPECT_EQ(shown(excluded).size(), 2);
}

TEST_F(ItemWriterTest, ComponentsWithoutUidAreNeverTakenForOneEvent)
{
    const QString path = addItem(QStringLiteral("nameless.ics"), R"(BEGIN:VEVENT
DTSTART:20240501T130000Z
SUMMARY:First
END:VEVENT
BEGIN:VEVENT
DTSTART:20240502T130000Z
SUMMARY:Second
END:VEVENT)");
    const QByteArray original = readBytes(path);
    // An empty UID fits both components, so there is no telling which one is meant. Both saving
    // and removing must refuse, since either could hit the wrong event.
    Event first = storedEvent(path, QString(), at("2024-05-01T13:00:00Z"), {});
    first.setTitle(QStringLiteral("Changed"));
    const ItemWriter::Result saved = ItemWriter::save(first, Span::ThisEvent);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.error.contains(QLatin1String("nameless.ics"))) << saved.error.toStdString();
    EXPECT_FALSE(ItemWriter::remove(first, Span::ThisEvent).ok);
    EXPECT_EQ(readBytes(path), original);

    // One without a UID beside another event: removing it leaves the other.
    const QString mixed = addItem(QStringLiteral("mixed.ics"), R"(BEGIN:VEVENT
DTSTART:20240501T130000Z
SUMMARY:Nameless
END:VEVENT
BEGIN:VEVENT
UID:named
DTSTART:20240502T130000Z
SUMMARY:Named
END:VEVENT)");
    // Here one component alone has no UID, so the empty UID is clear and the removal may go ahead.
    // It must take out that component and leave the one named "named".
    ASSERT_TRUE(ItemWriter::remove(storedEvent(mixed, QString(), at("2024-05-01T13:00:00Z"), {}),
                                   Span::ThisEvent)
                    .ok);
    const QList<Event> left = shown(mixed);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.front().title(), QStringLiteral("Named"));
}

// --- Real files ----------------------------------------------------------------------------

// libical needs seconds for each of the largest fuzzer files (which never parse); the
// reader's own corpus test reads those.
constexpr qint64 kLargestCorpusFile = 200 * 1024;

QStringList corpusFiles()
{
    // Collects the corpus files in a fixed order by name within each folder. Licences and notes
    // that lie beside the calendar files are passed over, as are files above the size limit.
    QStringList files;
    for (const char *folder : {"khal-ics", "libical"}) {
        const QDir dir(testing_support::corpusPath(QLatin1String(folder)));
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            if (info.size() <= kLargestCorpusFile
                && !info.fileName().startsWith(QLatin1String("LICENSE"))
                && info.suffix() != QLatin1String("txt") && info.suffix() != QLatin1String("md"))
                files.append(info.absoluteFilePath());
        }
    }
    return files;
}

QStringList uidsIn(const QByteArray &text)
{
    QStringList uids;
    // The parser returns a component that the caller owns, so it goes straight into a
    // ComponentPtr. A text libical can make nothing of gives null and an empty list, and the tests
    // then have no event to try in that file.
    const ComponentPtr root(icalparser_parse_string(text.constData()));
    if (!root)
        return uids;
    std::vector<icalcomponent *> events = caldb::ical::children(root.get(), ICAL_VEVENT_COMPONENT);
    // children() looks below the root, and a file may be a bare VEVENT without a calendar around
    // it. The root is then added itself.
    if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT)
        events.push_back(root.get());
    for (icalcomponent *vevent : events) {
        const icalproperty *uid = icalcomponent_get_first_property(vevent, ICAL_UID_PROPERTY);
        const QString value = uid ? QString::fromUtf8(icalproperty_get_uid(uid)) : QString();
        // A UID is listed once even when a series has overrides, since the tests work through
        // events and not components. A VEVENT without a UID is listed as an empty string.
        if (!uids.contains(value))
            uids.append(value);
    }
    return uids;
}

// A title-only save of each event of every real file changes only the event's SUMMARY,
// DTSTAMP and LAST-MODIFIED lines, or refuses and leaves the file as it was.
TEST_F(ItemWriterTest, TitleSaveOfRealFilesChangesOnlyTheTitleLines)
{
    // Skips the test where the corpus is not at hand, as the counts checked at the end could not
    // be reached without it.
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    const QString path = QDir(folder()).filePath(QStringLiteral("item.ics"));
    int saved = 0;
    int refused = 0;
    for (const QString &file : corpusFiles()) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray original = readBytes(file);
        // At most three events are tried per file, which bounds the time for files with many
        // events.
        for (const QString &uid : uidsIn(original).mid(0, 3)) {
            // The file is written afresh for each event, so a save is judged against the original
            // and not against the result of the one before.
            m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
            // The start given here need not be the event's real one. Just the title is marked as
            // changed, so the times in the file must stay as they are, and the comparison would
            // show it if this date got in.
            Event event = storedEvent(path, uid, at("2024-05-01T14:00:00Z"), {});
            event.setTitle(QStringLiteral("Edited"));
            const ItemWriter::Result result = ItemWriter::save(event, Span::ThisEvent);
            const QByteArray after = readBytes(path);
            if (!result.ok) {
                EXPECT_EQ(after, original);
                ++refused;
                continue;
            }
            ++saved;
            EXPECT_EQ(linesWithout(after, uid.toUtf8(), kTitleSaveLines),
                      linesWithout(original, uid.toUtf8(), kTitleSaveLines))
                << uid.toStdString();
            EXPECT_TRUE(after.contains("SUMMARY:Edited")) << uid.toStdString();
        }
    }
    // The files refused are those libical cannot read whole, or without a master.
    EXPECT_GT(saved, 50);
    // The limits keep the test from passing without doing its work. A writer that refused every
    // file would leave each one unchanged and satisfy the checks in the loop, but not these.
    EXPECT_LT(refused, saved / 2);
}

// Every real file, however odd, either stays byte for byte as it was or becomes a file that
// libical reads with every other event still in it.
TEST_F(ItemWriterTest, RealFilesAreChangedWhollyOrNotAtAll)
{
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    const QStringList files = corpusFiles();
    ASSERT_FALSE(files.isEmpty());
    const QString path = QDir(folder()).filePath(QStringLiteral("item.ics"));
    int refused = 0;
    int changed = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray original = readBytes(file);
        const QStringList allUids = uidsIn(original);
        for (const QString &uid : allUids.mid(0, 3)) {
            // The remaining UIDs are the ones an operation on this event has no business with;
            // each must still be found in the file afterwards.
            QStringList others = allUids;
            others.removeAll(uid);
            // Shared by the four operations below. "removesUid" is true for the removal of the
            // whole event, the one operation after which its UID must be gone. A refusal has to
            // leave the original bytes, whatever the operation was.
            const auto check = [&](const ItemWriter::Result &result, bool removesUid) {
                const QByteArray now = readBytes(path);
                if (!result.ok) {
                    EXPECT_EQ(now, original);
                    ++refused;
                    return;
                }
                ++changed;
                if (now.isEmpty())
                    return; // the file was deleted with its only event
                const QStringList left = uidsIn(now);
                for (const QString &other : others)
                    EXPECT_TRUE(left.contains(other)) << other.toStdString();
                EXPECT_EQ(left.contains(uid), !removesUid);
                // An error note that was in the original may stay, but libical's notes from
                // parsing must not be written into a file that had none.
                EXPECT_FALSE(now.contains("X-LIC-ERROR") && !original.contains("X-LIC-ERROR"));
            };

            m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
            Event edited = storedEvent(path, uid, at("2024-05-01T14:00:00Z"), {});
            edited.setTitle(QStringLiteral("Edited"));
            // Unlike in the title test the start is changed as well, so DTSTART and what depends
            // on it are rewritten in files with all sorts of forms.
            edited.setStartDate(at("2024-05-02T14:00:00Z"));
            check(ItemWriter::save(edited, Span::ThisEvent), false);

            m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
            // The date is given without knowing the event's real occurrences, so in many files
            // nothing happens then. Both outcomes are fine here, as long as the file is changed as
            // a whole or not at all.
            Event occurrence = storedOccurrence(path, uid, at("2024-05-01T14:00:00Z"));
            occurrence.setLocation(QStringLiteral("Elsewhere"));
            check(ItemWriter::save(occurrence, Span::ThisEvent), false);
            m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
            // Taking out one occurrence must leave the event itself in the file, hence false. The
            // file was put back just before, so the override from the previous save is not part of
            // this.
            check(ItemWriter::remove(occurrence, Span::ThisEvent), false);

            m_db.writeFile(QStringLiteral("home/work/item.ics"), original);
            check(ItemWriter::remove(storedEvent(path, uid, at("2024-05-01T14:00:00Z"), {}),
                                     Span::ThisEvent),
                  true);
            QFile::remove(path);
            // The item may already have been deleted by the last removal, so the result of
            // deleting it is not looked at. An empty folder afterwards shows that none of the four
            // operations left a temporary file.
            ASSERT_EQ(entries(), QStringList());
        }
    }
    // Both outcomes occur, so neither half of the check is empty.
    EXPECT_GT(changed, 100);
    EXPECT_GT(refused, 10);
}

} // namespace
