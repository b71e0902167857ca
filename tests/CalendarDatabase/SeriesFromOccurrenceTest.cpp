// Saving, removing and replying to a repeating event from one occurrence on. The files are
// read back with libical's own rule iterator, so that a series written in a form our reader
// forgives but other programs misread shows.

#include "CalendarDatabase/IcalHandles.h"
#include "CalendarDatabase/ItemFile.h"
#include "CalendarDatabase/ItemWriter.h"
#include "LibicalFiles.h"

#include "TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace caldb;
using testing_support::calendarText;
using testing_support::ScopedTimeZone;
using testing_support::TempDatabase;

using testing_support::ComponentPtr;
using testing_support::parseFile;
using testing_support::readBytes;

// Text without an offset is read in the zone in force at the call, so within a test
// "2024-05-05T09:00:00" is New York wall time and becomes 13:00 UTC. A text that ends in Z or
// carries an offset such as -04:00 does not depend on that zone. The result is in UTC.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// --- Expanding a file with libical -------------------------------------------------------------

// One occurrence as other programs show it: where it was due (its RECURRENCE-ID), where it is
// shown and with what title, all in the local wall time of the test's zone ("yyyy-MM-dd" for
// a date), and whether an override gives it.
struct Shown {
    // The key that expand() sorts by and the tests split a series at. The texts run from year to
    // minute with fixed widths, so comparing them as strings compares them in time.
    QString due;
    QString start;
    QString title;
    // Part of the comparison, so an occurrence that turns from a plain one into an override, or
    // back, fails a test even when its time and title stay the same.
    bool detached = false;

    // Compares all four fields; the tests compare whole vectors of occurrences with it.
    friend bool operator==(const Shown &, const Shown &) = default;
};

// GoogleTest finds this through the argument's type and prints it for each element when two
// listings differ.
void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << shown.due.toStdString() << " -> " << shown.start.toStdString() << " \""
         << shown.title.toStdString() << "\"" << (shown.detached ? " (override)" : "");
}

// Looks the TZID up among libical's built-in zones by name and does not read the file's own
// VTIMEZONE. Null means that the property names no zone, as for a date, a floating time or a time
// in UTC, or that libical does not know the name. The zone belongs to libical and is not freed
// here.
const icaltimezone *zoneOf(icalproperty *property)
{
    icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return tzid ? icaltimezone_get_builtin_timezone(icalparameter_get_tzid(tzid)) : nullptr;
}

// Brings the forms a time can have in a file to one text, so that times written differently
// compare equal: 20240131T150000Z and 10:00 with TZID=America/New_York on that day both give
// "2024-01-31T10:00". Seconds are dropped.
QString wallText(icaltimetype value, const icaltimezone *zone)
{
    // Tested first because a date stands for no instant: taking it through a zone could move it to
    // the day before or after.
    if (value.is_date)
        return QDate(value.year, value.month, value.day).toString(Qt::ISODate);
    // A value in UTC counts as UTC even when a zone is passed along; otherwise the given zone says
    // which instant the digits mean.
    if (icaltime_is_utc(value) || zone) {
        const time_t instant = icaltime_as_timet_with_zone(
            value, icaltime_is_utc(value) ? icaltimezone_get_utc_timezone() : zone);
        // The local zone here is the one the fixture sets, so the texts hold only while a test of
        // this fixture runs.
        return QDateTime::fromSecsSinceEpoch(instant).toLocalTime().toString(
            QStringLiteral("yyyy-MM-ddTHH:mm"));
    }
    // A floating time has no zone to convert from: its digits are the wall time already.
    return QDateTime(QDate(value.year, value.month, value.day),
                     QTime(value.hour, value.minute, value.second))
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
}

// Reads one date or time, whichever the property holds. This is enough for an EXDATE line that
// lists several dates, because libical's parser turns such a line into one property for each date.
QString valueText(icalproperty *property)
{
    icaltimetype value = icalvalue_isa(icalproperty_get_value(property)) == ICAL_DATE_VALUE
                             ? icalvalue_get_date(icalproperty_get_value(property))
                             : icalvalue_get_datetime(icalproperty_get_value(property));
    // RDATE has a value type of its own, which can also hold a period, so its time is read through
    // its own accessor and replaces the value read above.
    if (icalproperty_isa(property) == ICAL_RDATE_PROPERTY)
        value = icalproperty_get_rdate(property).time;
    return wallText(value, zoneOf(property));
}

// A VEVENT without SUMMARY gives a null pointer, which becomes an empty title.
QString titleOf(icalcomponent *vevent)
{
    const char *summary = icalcomponent_get_summary(vevent);
    return summary ? QString::fromUtf8(summary) : QString();
}

// The occurrences of every series in the file up to `end` (local wall text), by start.
std::vector<Shown> expand(const QString &path, const QString &end = QStringLiteral("2031"))
{
    // A file that is missing or does not parse gives an empty listing, so a test that expects
    // occurrences fails on the comparison.
    std::vector<Shown> shown;
    const ComponentPtr calendar = parseFile(path);
    if (!calendar)
        return shown;
    // The overrides of the whole file are gathered before any series is expanded, since a file may
    // put an override before the series it belongs to.
    std::vector<icalcomponent *> overrides;
    for (icalcomponent *vevent : ical::children(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY))
            overrides.push_back(vevent);
    }
    // The second pass takes each VEVENT without a RECURRENCE-ID as a series, or as a single event,
    // which is a series with one date. It needs a DTSTART, since the due dates are counted from
    // it.
    for (icalcomponent *master : ical::children(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (icalcomponent_get_first_property(master, ICAL_RECURRENCEID_PROPERTY))
            continue;
        icalproperty *dtstart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
        const icaltimezone *zone = zoneOf(dtstart);
        icaltimetype start = icalproperty_get_dtstart(dtstart);
        // With its zone the start can be compared with an UNTIL in UTC. In the weekly split case
        // UNTIL=20240304T135959Z is 08:59:59 in New York and must keep out the occurrence at
        // 09:00; by digits alone, 09:00 would come before 13:59:59 and stay in.
        if (zone)
            start.zone = zone;
        // The start is an occurrence whether or not a rule produces it, and the only one besides
        // the RDATEs when there is no RRULE.
        QStringList due{wallText(start, zone)};
        for (icalproperty *rrule : ical::properties(master, ICAL_RRULE_PROPERTY)) {
            icalrecur_iterator *it = icalrecur_iterator_new(icalproperty_get_rrule(rrule), start);
            // The iterator returns a null time once COUNT or UNTIL is used up. A rule with neither
            // never gets there, and only the check against `end` stops the loop.
            for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next);
                 next = icalrecur_iterator_next(it)) {
                const QString text = wallText(next, zone);
                // Compared as text: "2031-01-01T09:00" is longer than "2031" and sorts after it,
                // so `end` is exclusive and nothing the rule gives in 2031 is listed. DTSTART and
                // the RDATEs are not held to this limit.
                if (text > end)
                    break;
                due.append(text);
            }
            // Reached after the break as well as at the rule's end, so the iterator is freed
            // either way.
            icalrecur_iterator_free(it);
        }
        // The added dates go in before the excluded ones are taken out, so an EXDATE can cancel an
        // RDATE too. Both are matched as local wall text, whatever form each was written in.
        for (icalproperty *rdate : ical::properties(master, ICAL_RDATE_PROPERTY))
            due.append(valueText(rdate));
        for (icalproperty *exdate : ical::properties(master, ICAL_EXDATE_PROPERTY))
            due.removeAll(valueText(exdate));
        // A rule usually produces DTSTART as well, which then stands in the list twice. The EXDATE
        // step can run before this one because removeAll takes out every copy.
        due.removeDuplicates();
        // One file may hold more than one series; the UID says which overrides belong to this one.
        const QString uid = QString::fromUtf8(icalcomponent_get_uid(master));
        for (const QString &when : due) {
            Shown occurrence{when, when, titleOf(master), false};
            for (icalcomponent *detached : overrides) {
                // An override counts when both its UID and its RECURRENCE-ID match. One that
                // matches no due date is left out of the listing altogether, so a test that wants
                // to know whether a stray override is still in the file has to look at the file's
                // text.
                if (QString::fromUtf8(icalcomponent_get_uid(detached)) != uid
                    || valueText(
                           icalcomponent_get_first_property(detached, ICAL_RECURRENCEID_PROPERTY))
                           != when)
                    continue;
                // The override gives the start and the title, while `due` stays where the series
                // had the occurrence. An override at 13:00 of the 09:00 occurrence is listed as
                // due 09:00, start 13:00.
                occurrence.start =
                    valueText(icalcomponent_get_first_property(detached, ICAL_DTSTART_PROPERTY));
                occurrence.title = titleOf(detached);
                occurrence.detached = true;
            }
            shown.push_back(occurrence);
        }
    }
    // Needed because RDATEs are appended after the rule's dates. Within one series no two due
    // texts are equal, so the order is fully determined.
    std::sort(shown.begin(), shown.end(),
              [](const Shown &a, const Shown &b) { return a.due < b.due; });
    return shown;
}

// Moves a listing's text the way a test moves the event: "2024-05-05T09:00" by 2 gives
// "2024-05-05T11:00".
QString movedByHours(const QString &wall, int hours)
{
    // A text without a "T" is a date and stays as it is, so all-day rows pass through unchanged.
    if (hours == 0 || !wall.contains(QLatin1Char('T')))
        return wall;
    // Read back as local time, the form in which wallText wrote it. The hours are then added as
    // elapsed seconds, so a move across a clock change would shift the wall text by an hour more
    // or less.
    const QDateTime local = QDateTime::fromString(wall, QStringLiteral("yyyy-MM-ddTHH:mm"));
    return QDateTime(local.date(), local.time())
        .addSecs(hours * 3600)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
}

// A property line of the file's first VEVENT with `name`, as written.
QByteArray firstLine(const QString &path, const QByteArray &name)
{
    // The search starts at the top of the file, so it finds calendar properties such as PRODID,
    // and it would also find a property of a VTIMEZONE that stands before the event.
    // eventRuleLine() below looks from the first VEVENT on instead.
    const QByteArray text = readBytes(path);
    for (const QByteArray &line : text.split('\n')) {
        // The colon or semicolon after the name keeps a longer name with the same beginning from
        // matching. Trimming removes the carriage return that ends the lines on disk. Of a folded
        // line only the first part is returned.
        if (line.startsWith(name + ':') || line.startsWith(name + ';'))
            return line.trimmed();
    }
    // A null byte array equals an empty one, so a table row can expect "" for a property that must
    // be absent.
    return {};
}

// --- Fixture ---------------------------------------------------------------------------------

constexpr const char *kOwnAddress = "me@example.com";

// Gives each test an empty calendar folder, a calendar object that points at it and a fixed local
// zone. The tests write a file with addItem(), pick an occurrence through the database's reader,
// change and save it through ItemWriter, and compare what expand() lists before and after.
class SeriesFromOccurrenceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and GoogleTest then does not run the test body.
        ASSERT_TRUE(m_db.isValid());
        m_db.addCalendar(QStringLiteral("home"), QStringLiteral("work"));
        auto source = std::make_shared<Source>();
        source->sourceIdentifier = QStringLiteral("home");
        // The address that makes the user a party to an event: kWeekly invites it as an attendee,
        // and organizedByMe() makes it the organizer. Whether a change to future events is refused
        // depends on this.
        source->ownAddresses = {QString::fromLatin1(kOwnAddress)};
        auto calendar = std::make_shared<Calendar>();
        calendar->calendarIdentifier = QStringLiteral("home/work");
        calendar->title = QStringLiteral("Work");
        calendar->allowsContentModifications = true;
        calendar->source = source;
        // Has to be the folder addItem() writes to, since new items are expected there and
        // entries() lists it.
        calendar->folderPath = m_db.path(QStringLiteral("home/work"));
        m_calendar = calendar;
    }

    // Wraps the body in a calendar and returns the path of the file. The bodies here end their
    // lines with a line feed, the file on disk with carriage return and line feed. A test that
    // edits a body therefore replaces "\n", and one that edits the bytes it read back replaces
    // "\r\n".
    QString addItem(const QString &file, const QByteArray &body)
    {
        return m_db.addItem(QStringLiteral("home"), QStringLiteral("work"), file,
                            calendarText(body));
    }

    // Hidden files are listed too, so a temporary file left behind by a save shows up as an extra
    // entry.
    [[nodiscard]] QStringList entries() const
    {
        return QDir(m_calendar->folderPath)
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The occurrence the reader shows whose original start is `due`.
    [[nodiscard]] std::optional<Event> occurrence(const QString &path, const QDateTime &due) const
    {
        // Loads the file anew at each call, so the result shows what is on disk now and not what
        // an earlier event object holds.
        const ItemFilePtr file = ItemFile::load(path, m_calendar);
        if (!file)
            return std::nullopt;
        QList<Event> found;
        // The window reaches two days to either side because an override may show the occurrence
        // at another time than it was due. The match itself is on the original start, so the one
        // due 18 March at 09:00 is found although its override shows it at 08:00. An excluded
        // occurrence gives nullopt.
        file->appendOccurrences(due.addDays(-2), due.addDays(2), found);
        for (const Event &event : found) {
            if (event.occurrenceDate() == due)
                return event;
        }
        return std::nullopt;
    }

    // Declared first, so the zone is in force before the other members are built and until they
    // are destroyed. at(), wallText() and the calls to toLocalTime() depend on it.
    ScopedTimeZone m_zone{"America/New_York"};
    TempDatabase m_db;
    CalendarPtr m_calendar;
};

// --- Splitting a series ------------------------------------------------------------------------

struct SplitCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    // Contains "VALUE=DATE" when the series is all-day; the test looks for that text to decide how
    // to cut the split date.
    const char *body;    // one series of UID "series"
    const char *due;     // the occurrence the change starts at (local time unless it ends in Z)
    // Counted from where the occurrence is shown, which for an override is not where it was due.
    int hours;           // how far the change moves it
    // Differs from `hours` when the change starts at an override. In
    // FromAMovedOverrideUtcDurationListedExdates the occurrence is due at 13:00Z and shown at
    // 14:00Z; one more hour makes it 15:00Z, two hours from where it was due, and the later
    // occurrences follow by those two.
    int seriesHours;     // how far that moves the later occurrences from where they were due
    // A COUNT keeps the places before the split, excluded ones included: 1 to 4 May are four
    // although 3 May is excluded, so COUNT=10 becomes 4. Otherwise the rule gets an UNTIL one
    // second before the split, in the form of the start: 20240505T085959 for a floating one,
    // 20240304T135959Z for 09:00 in New York in winter, and for a date the day before, 20240314.
    const char *oldRule; // the old series' RRULE afterwards ("" without one)
    // A COUNT keeps the remaining places, 10 - 4 = 6. An UNTIL moves with the series:
    // 20240415T130000Z becomes 20240415T140000Z when the series moves by an hour, or the last
    // occurrence would fall behind it. A rule without an end stays without one.
    const char *newRule; // the new series' RRULE
};

// The rows differ in the form of the start (floating, zoned, UTC, date) and of the end. In
// DailyFloatingCount an exclusion and an override lie on each side of 5 May (3 and 8 May, 2 and 7
// May), so each must land in the right file. FromAMovedOverrideUtcDurationListedExdates lists 15
// May and 10 July in one EXDATE line, so the line itself is divided at 12 June. RdatesZoned has no
// rule at all, only dates to share out.
const SplitCase kSplitCases[] = {
    {"DailyFloatingCount", R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART:20240501T090000
DTEND:20240501T100000
SUMMARY:Standup
RRULE:FREQ=DAILY;COUNT=10
EXDATE:20240503T090000
EXDATE:20240508T090000
X-OWN-NOTE;X-KEEP=yes:kept as written
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID:20240502T090000
DTSTART:20240502T080000
DTEND:20240502T090000
SUMMARY:Early standup
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID:20240507T090000
DTSTART:20240507T110000
DTEND:20240507T120000
SUMMARY:Late standup
END:VEVENT)",
     "2024-05-05T09:00:00", 1, 1, "RRULE:FREQ=DAILY;COUNT=4", "RRULE:FREQ=DAILY;COUNT=6"},
    {"DailyFloatingUntil", R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART:20240501T090000
DTEND:20240501T100000
SUMMARY:Standup
RRULE:FREQ=DAILY;UNTIL=20240512T090000
END:VEVENT)",
     "2024-05-05T09:00:00", 0, 0, "RRULE:FREQ=DAILY;UNTIL=20240505T085959",
     "RRULE:FREQ=DAILY;UNTIL=20240512T090000"},
    {"WeeklyByDayZonedAcrossDst", R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART;TZID=America/New_York:20240219T090000
DTEND;TZID=America/New_York:20240219T093000
SUMMARY:Review
RRULE:FREQ=WEEKLY;UNTIL=20240415T130000Z;BYDAY=MO,WE
EXDATE;TZID=America/New_York:20240228T090000
EXDATE;TZID=America/New_York:20240327T090000
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID;TZID=America/New_York:20240320T090000
DTSTART;TZID=America/New_York:20240320T150000
DTEND;TZID=America/New_York:20240320T153000
SUMMARY:Review moved
END:VEVENT)",
     "2024-03-04T09:00:00", 1, 1, "RRULE:FREQ=WEEKLY;UNTIL=20240304T135959Z;BYDAY=MO,WE",
     "RRULE:FREQ=WEEKLY;UNTIL=20240415T140000Z;BYDAY=MO,WE"},
    {"MonthlyBySetPosUtcCount", R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART:20240131T150000Z
DTEND:20240131T160000Z
SUMMARY:Month end
RRULE:FREQ=MONTHLY;COUNT=8;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1
EXDATE:20240628T150000Z
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID:20240229T150000Z
DTSTART:20240229T150000Z
DTEND:20240229T160000Z
SUMMARY:Leap month end
END:VEVENT)",
     "2024-04-30T15:00:00Z", 0, 0, "RRULE:FREQ=MONTHLY;COUNT=3;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
     "RRULE:FREQ=MONTHLY;COUNT=5;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
    {"YearlyAllDayUntil", R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART;VALUE=DATE:20200315
DTEND;VALUE=DATE:20200316
SUMMARY:Anniversary
RRULE:FREQ=YEARLY;UNTIL=20300315
EXDATE;VALUE=DATE:20220315
EXDATE;VALUE=DATE:20270315
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID;VALUE=DATE:20260315
DTSTART;VALUE=DATE:20260316
DTEND;VALUE=DATE:20260317
SUMMARY:Anniversary, a day late
END:VEVENT)",
     "2024-03-15T00:00:00", 0, 0, "RRULE:FREQ=YEARLY;UNTIL=20240314",
     "RRULE:FREQ=YEARLY;UNTIL=20300315"},
    {"FromAMovedOverrideUtcDurationListedExdates", R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART:20240501T130000Z
DURATION:PT45M
SUMMARY:Sync
RRULE:FREQ=WEEKLY;INTERVAL=2
EXDATE:20240515T130000Z,20240710T130000Z
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID:20240612T130000Z
DTSTART:20240612T140000Z
DTEND:20240612T144500Z
SUMMARY:Sync, moved
END:VEVENT)",
     "2024-06-12T13:00:00Z", 1, 2, "RRULE:FREQ=WEEKLY;UNTIL=20240612T125959Z;INTERVAL=2",
     "RRULE:FREQ=WEEKLY;INTERVAL=2"},
    {"RdatesZoned", R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART;TZID=America/New_York:20240601T100000
DTEND;TZID=America/New_York:20240601T110000
SUMMARY:Course
RDATE;TZID=America/New_York:20240605T100000
RDATE;TZID=America/New_York:20240610T100000
RDATE;TZID=America/New_York:20240620T100000
END:VEVENT)",
     "2024-06-10T10:00:00", 1, 1, "", ""},
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test.
class SplitTest : public SeriesFromOccurrenceTest, public testing::WithParamInterface<SplitCase> {};

// Every occurrence before the split shows exactly as before, in the old file; every one from
// there on shows in the new file, changed (an override of a later occurrence keeps its own
// title and time; only its place in the series moves).
TEST_P(SplitTest, OldSeriesKeepsTheEarlierOccurrencesAndANewOneCarriesTheChange)
{
    const SplitCase &row = GetParam();
    const QString path = addItem(QStringLiteral("series.ics"), row.body);
    // The bytes and the listing are both taken before the save, which rewrites this file in place.
    const QByteArray original = readBytes(path);
    const std::vector<Shown> before = expand(path);
    const QDateTime due = at(row.due);
    std::optional<Event> event = occurrence(path, due);
    ASSERT_TRUE(event) << "no occurrence at " << row.due;
    // Brings the split to the same text form as `due` in a listing, by passing the instant through
    // wallText as a UTC value.
    const QString split = wallText(icaltime_from_timet_with_zone(time_t(due.toSecsSinceEpoch()), 0,
                                                                 icaltimezone_get_utc_timezone()),
                                   nullptr);
    // The listing of an all-day series holds bare dates. Compared with "2024-03-15T00:00", the
    // shorter "2024-03-15" would sort before it and the split day itself would count as an earlier
    // occurrence, so the key is cut to its ten date characters.
    const QString splitKey = QString::fromLatin1(row.body).contains(QLatin1String("VALUE=DATE"))
                                 ? split.left(10)
                                 : split;

    event->setTitle(QStringLiteral("Changed"));
    // Start and end move together, so the duration stays. A row with 0 hours changes the title
    // alone.
    if (row.hours != 0) {
        event->setStartDate(event->startDate().addSecs(row.hours * 3600));
        event->setEndDate(event->endDate().addSecs(row.hours * 3600));
    }
    // The save also updates `event`: the checks below read the new series' UID, occurrence date
    // and times from it.
    const ItemWriter::Result saved = ItemWriter::save(*event, Span::FutureEvents);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();

    // A new item named as new items are, beside the old one, and no temporary file.
    const QString uid = event->calendarItemExternalIdentifier();
    // Two files with one UID would be two versions of the same series to other programs, so the
    // new series needs its own.
    EXPECT_NE(uid, QStringLiteral("series"));
    EXPECT_EQ(saved.itemPath, QDir(m_calendar->folderPath).filePath(uid + QStringLiteral(".ics")));
    // The new UID is not known beforehand, and it may sort before or after "series", hence the
    // sort to match the order of entries().
    QStringList expectedFiles{uid + QStringLiteral(".ics"), QStringLiteral("series.ics")};
    expectedFiles.sort();
    EXPECT_EQ(entries(), expectedFiles);

    std::vector<Shown> earlier;
    std::vector<Shown> later;
    // Builds both expected listings from the one taken before the save: what was due before the
    // split stays untouched, the rest is moved and retitled as the change demands.
    for (const Shown &shown : before) {
        if (shown.due < splitKey) {
            earlier.push_back(shown);
            continue;
        }
        // The occurrence as changed sets the times of the later ones.
        Shown changed = shown;
        // The place in the series moves for each later occurrence, overrides included, since an
        // override is found by its RECURRENCE-ID and would be lost if that stayed behind.
        changed.due = movedByHours(shown.due, row.seriesHours);
        if (shown.due == splitKey) {
            // The changed occurrence moves from where it was shown. For the override shown at
            // 10:00 New York time, one hour gives 11:00, the same as its due time 09:00 moved by
            // two. Its `detached` mark is kept, so a split that starts at an override expects an
            // override in the new file as well.
            changed.start = movedByHours(shown.start, row.hours);
            changed.title = QStringLiteral("Changed");
        } else if (!shown.detached) {
            // A plain later occurrence has no time of its own and is shown where it is now due.
            // Overrides skip this branch and keep their start and title.
            changed.start = changed.due;
            changed.title = QStringLiteral("Changed");
        }
        later.push_back(changed);
    }
    // Each row must have occurrences on both sides of the split, or one of the two comparisons
    // below would only compare empty lists.
    ASSERT_FALSE(earlier.empty());
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(expand(path), earlier);
    EXPECT_EQ(expand(saved.itemPath), later);

    // The listings alone cannot tell a COUNT from an UNTIL that ends at the same place, so the
    // rule lines are compared as written.
    EXPECT_EQ(firstLine(path, "RRULE"), QByteArray(row.oldRule));
    EXPECT_EQ(firstLine(saved.itemPath, "RRULE"), QByteArray(row.newRule));
    // The new file is ours; the old one stays the other program's.
    EXPECT_EQ(firstLine(saved.itemPath, "PRODID"), "PRODID:-//Quillmere//Quillmere//EN");
    // The old file is edited and not written anew, so it still names the program that made it.
    EXPECT_EQ(firstLine(path, "PRODID"), "PRODID:-//Quillmere Tests//EN");

    // The old file changed only the lines the split changes (a line that lists dates on both
    // sides keeps the earlier ones).
    const QByteArray shortened = readBytes(path);
    // Each remaining line must occur in the original text, which shows that lines were taken out
    // but none reworded. The rule and the time stamps are the lines a split may rewrite.
    for (const QByteArray &line : shortened.split('\n')) {
        if (line.startsWith("RRULE") || line.startsWith("DTSTAMP")
            || line.startsWith("LAST-MODIFIED"))
            continue;
        // A shortened list is the original line cut at a comma. The last character here is the
        // carriage return; with a comma in its place "EXDATE:20240515T130000Z," must be found in
        // the original.
        if (line.startsWith("EXDATE") && !original.contains(line)) {
            EXPECT_TRUE(original.contains(line.chopped(1) + ',')) << line.toStdString();
            continue;
        }
        EXPECT_TRUE(original.contains(line)) << line.toStdString();
    }
    // Our reader sees the same as libical: the moved occurrence, under its new identity.
    std::optional<Event> reread = occurrence(saved.itemPath, event->occurrenceDate());
    // Looked up by the occurrence date that the save gave the event, which is the moved one when
    // the row moves the series.
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->title(), QStringLiteral("Changed"));
    EXPECT_EQ(reread->startDate(), event->startDate());
    // The identifier returned by the save must be the one the reader makes from the file, or a
    // caller could not find the occurrence it has just saved.
    EXPECT_EQ(reread->eventIdentifier(), saved.eventIdentifier);
}

// Names each test after its row, so that a failure names the case and not a number.
INSTANTIATE_TEST_SUITE_P(Table, SplitTest, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase> &row) {
                             return std::string(row.param.name);
                         });

// --- The first occurrence ----------------------------------------------------------------------

constexpr const char *kWeekly = R"(BEGIN:VEVENT
UID:weekly
DTSTAMP:20240101T000000Z
DTSTART;TZID=America/New_York:20240226T090000
DTEND;TZID=America/New_York:20240226T100000
SUMMARY:Planning
RRULE:FREQ=WEEKLY;COUNT=6
EXDATE;TZID=America/New_York:20240311T090000
ORGANIZER:mailto:boss@example.com
ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:me@example.com
END:VEVENT
BEGIN:VEVENT
UID:weekly
DTSTAMP:20240101T000000Z
RECURRENCE-ID;TZID=America/New_York:20240304T090000
DTSTART;TZID=America/New_York:20240304T130000
DTEND;TZID=America/New_York:20240304T140000
SUMMARY:Planning after lunch
ORGANIZER:mailto:boss@example.com
ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:me@example.com
END:VEVENT
BEGIN:VEVENT
UID:weekly
DTSTAMP:20240101T000000Z
RECURRENCE-ID;TZID=America/New_York:20240318T090000
DTSTART;TZID=America/New_York:20240318T080000
DTEND;TZID=America/New_York:20240318T090000
SUMMARY:Early planning
ORGANIZER:mailto:boss@example.com
ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:me@example.com
END:VEVENT)";

// The same series organized by the user, who can change it from any occurrence on.
QByteArray organizedByMe(const char *body)
{
    // Replaces the line in the series and in both overrides, since each VEVENT carries its own
    // ORGANIZER. The user stays listed as an attendee as well.
    return QByteArray(body).replace("ORGANIZER:mailto:boss@example.com",
                                    QByteArray("ORGANIZER:mailto:") + kOwnAddress);
}

// With no earlier occurrence to keep, a change from the first one on edits the series in its own
// file instead of splitting it.
TEST_F(SeriesFromOccurrenceTest, FromTheFirstOccurrenceTheSeriesChangesAndItsDatesMoveWithIt)
{
    const QString path = addItem(QStringLiteral("weekly.ics"), organizedByMe(kWeekly));
    const std::vector<Shown> before = expand(path);
    std::optional<Event> first = occurrence(path, at("2024-02-26T09:00:00"));
    ASSERT_TRUE(first);
    first->setTitle(QStringLiteral("Planning, later"));
    // Moves the series by two hours, from 09:00 to 11:00, with its duration kept.
    first->setStartDate(first->startDate().addSecs(2 * 3600));
    first->setEndDate(first->endDate().addSecs(2 * 3600));

    const ItemWriter::Result saved = ItemWriter::save(*first, Span::FutureEvents);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    // The same path and a single file: no second series was made.
    EXPECT_EQ(saved.itemPath, path);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("weekly.ics")});

    std::vector<Shown> expected;
    for (Shown shown : before) {
        // Overrides move in the series but not in time. The one of 4 March is now the exception to
        // an 11:00 occurrence and is still shown at 13:00 under its own title.
        shown.due = movedByHours(shown.due, 2);
        if (!shown.detached) {
            shown.start = shown.due;
            shown.title = QStringLiteral("Planning, later");
        }
        expected.push_back(shown);
    }
    EXPECT_EQ(expand(path), expected);
    // The exclusion has to follow the start: an EXDATE left at 09:00 would match no occurrence any
    // more, and 11 March would come back at 11:00.
    EXPECT_EQ(firstLine(path, "EXDATE"), "EXDATE;TZID=America/New_York:20240311T110000");
    // A COUNT does not depend on the time of day and stays as it was.
    EXPECT_EQ(firstLine(path, "RRULE"), "RRULE:FREQ=WEEKLY;COUNT=6");
    // The event the caller holds now names the occurrence by its new start, and it can be found
    // under that date again.
    EXPECT_EQ(first->occurrenceDate(), first->startDate());
    EXPECT_TRUE(occurrence(path, first->occurrenceDate()));
}

// The same edit in place for dates: start, end, UNTIL, EXDATE and RECURRENCE-ID all shift by one
// day and all stay dates.
TEST_F(SeriesFromOccurrenceTest, AnAllDaySeriesMovedFromItsFirstDayKeepsItsEndAndExceptions)
{
    const QString path = addItem(QStringLiteral("yearly.ics"), R"(BEGIN:VEVENT
UID:yearly
DTSTAMP:20240101T000000Z
DTSTART;VALUE=DATE:20200315
DTEND;VALUE=DATE:20200316
SUMMARY:Anniversary
RRULE:FREQ=YEARLY;UNTIL=20250315
EXDATE;VALUE=DATE:20220315
END:VEVENT
BEGIN:VEVENT
UID:yearly
DTSTAMP:20240101T000000Z
RECURRENCE-ID;VALUE=DATE:20230315
DTSTART;VALUE=DATE:20230320
DTEND;VALUE=DATE:20230321
SUMMARY:Anniversary, later
END:VEVENT)");
    const std::vector<Shown> before = expand(path);
    // An all-day occurrence is due at local midnight in the reader, hence a time in this text
    // although the file holds a date.
    std::optional<Event> first = occurrence(path, at("2020-03-15T00:00:00"));
    ASSERT_TRUE(first);
    first->setStartDate(first->startDate().addDays(1));
    first->setEndDate(first->endDate().addDays(1));
    ASSERT_TRUE(ItemWriter::save(*first, Span::FutureEvents).ok);

    // movedByHours() leaves dates alone, so an all-day series needs its own shift.
    const auto nextDay = [](const QString &day) {
        return QDate::fromString(day, Qt::ISODate).addDays(1).toString(Qt::ISODate);
    };
    std::vector<Shown> expected;
    for (Shown shown : before) {
        shown.due = nextDay(shown.due);
        // The override of 2023 keeps 20 March as its start; only the day it stands for goes from
        // 15 to 16 March.
        if (!shown.detached)
            shown.start = shown.due;
        expected.push_back(shown);
    }
    EXPECT_EQ(expand(path), expected);
    // Without this shift the last occurrence, now on 16 March 2025, would lie after an UNTIL of 15
    // March and be lost.
    EXPECT_EQ(firstLine(path, "RRULE"), "RRULE:FREQ=YEARLY;UNTIL=20250316");
    // DTEND of an all-day event is exclusive, so an event on 16 March alone ends on the 17th.
    EXPECT_EQ(firstLine(path, "DTEND"), "DTEND;VALUE=DATE:20200317");
    EXPECT_EQ(firstLine(path, "EXDATE"), "EXDATE;VALUE=DATE:20220316");
}

// --- Removing ----------------------------------------------------------------------------------

TEST_F(SeriesFromOccurrenceTest, RemovingEndsTheSeriesBeforeTheOccurrenceOrRemovesItWhole)
{
    // The user organizes this series; on an invitation the same removal is refused, as a test
    // further down shows.
    const QString path = addItem(QStringLiteral("weekly.ics"), organizedByMe(kWeekly));
    const std::vector<Shown> before = expand(path);
    std::optional<Event> later = occurrence(path, at("2024-03-18T09:00:00"));
    ASSERT_TRUE(later);
    const ItemWriter::Result removed = ItemWriter::remove(*later, Span::FutureEvents);
    ASSERT_TRUE(removed.ok) << removed.error.toStdString();
    std::vector<Shown> earlier;
    // The bare date is a prefix of "2024-03-18T09:00" and sorts before it, so the occurrence of 18
    // March itself counts as removed.
    std::copy_if(before.begin(), before.end(), std::back_inserter(earlier),
                 [](const Shown &shown) { return shown.due < QLatin1String("2024-03-18"); });
    EXPECT_EQ(expand(path), earlier);
    // The places kept are 26 February, 4 March and 11 March. The last is excluded but still uses
    // up one of the COUNT, so it is 3 and not 2.
    EXPECT_EQ(firstLine(path, "RRULE"), "RRULE:FREQ=WEEKLY;COUNT=3");
    // The series and the override of 4 March remain. The override of 18 March must go from the
    // file too; expand() would not list it, so the components are counted.
    EXPECT_EQ(readBytes(path).count("BEGIN:VEVENT"), 2);

    // Read again from the shortened file, since the removal has changed it.
    std::optional<Event> first = occurrence(path, at("2024-02-26T09:00:00"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(ItemWriter::remove(*first, Span::FutureEvents).ok);
    // A removal from the first occurrence leaves nothing to keep, so the file goes as well.
    EXPECT_TRUE(entries().isEmpty());
}

// --- Replying ----------------------------------------------------------------------------------

TEST_F(SeriesFromOccurrenceTest, ReplySetsTheOwnStatusOnTheSeriesAndOnTheLaterOverrides)
{
    // Here the organizer is someone else and the user is invited, the case in which a status is a
    // reply.
    const QString path = addItem(QStringLiteral("weekly.ics"), kWeekly);
    std::optional<Event> event = occurrence(path, at("2024-03-11T09:00:00"));
    ASSERT_FALSE(event); // excluded
    event = occurrence(path, at("2024-03-18T09:00:00"));
    ASSERT_TRUE(event);
    // Sets only the user's own answer. This is the one change to future events that an invitation
    // accepts.
    ASSERT_TRUE(event->setCurrentUserStatus(ParticipantStatus::Accepted));

    const ItemWriter::Result replied = ItemWriter::save(*event, Span::FutureEvents);
    ASSERT_TRUE(replied.ok) << replied.error.toStdString();
    // A reply does not split the series, so the file stays the only one.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("weekly.ics")});
    const ComponentPtr after = parseFile(path);
    ASSERT_TRUE(after);
    QStringList statuses; // by component, in file order
    // The order is the file's: the series, the override of 4 March, the override of 18 March.
    for (icalcomponent *vevent : ical::children(after.get(), ICAL_VEVENT_COMPONENT)) {
        icalproperty *attendee = icalcomponent_get_first_property(vevent, ICAL_ATTENDEE_PROPERTY);
        statuses.append(QString::fromLatin1(icalparameter_as_ical_string(
            icalproperty_get_first_parameter(attendee, ICAL_PARTSTAT_PARAMETER))));
    }
    // The series takes the answer and so does the override from 18 March on, the occurrence
    // replied from. The override of 4 March lies before it and keeps its own status.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("PARTSTAT=ACCEPTED"),
                                     QStringLiteral("PARTSTAT=NEEDS-ACTION"),
                                     QStringLiteral("PARTSTAT=ACCEPTED")}));
    // The rule is still there, unshortened, which a split would have changed to COUNT=3.
    EXPECT_EQ(readBytes(path).count("RRULE:FREQ=WEEKLY;COUNT=6"), 1);
}

// The series of an invitation is the organizer's: neither a change nor a removal from an
// occurrence on touches it, from its first occurrence or a later one, so no second series
// under a UID the organizer never learns can show the organizer's later updates twice. A
// change of this occurrence alone still holds.
TEST_F(SeriesFromOccurrenceTest, AnInvitationsSeriesChangesFromAnOccurrenceOnOnlyByReplies)
{
    const QString path = addItem(QStringLiteral("weekly.ics"), kWeekly);
    const QByteArray original = readBytes(path);
    // The first occurrence would be an edit in place and the later one a split. Both ways must be
    // refused.
    for (const char *due : {"2024-02-26T09:00:00", "2024-03-25T09:00:00"}) {
        std::optional<Event> event = occurrence(path, at(due));
        ASSERT_TRUE(event) << due;
        // The precondition of the refusals below: the reader has to see the organizer as another
        // person.
        ASSERT_TRUE(event->isOrganizedBySomeoneElse());
        event->setTitle(QStringLiteral("Planning, mine"));
        const ItemWriter::Result saved = ItemWriter::save(*event, Span::FutureEvents);
        EXPECT_FALSE(saved.ok) << due;
        EXPECT_EQ(saved.error, QStringLiteral("Only the organizer can change future events."));
        // Tried with the same event, whose save has just been refused; the removal must fail with
        // a message of its own.
        const ItemWriter::Result removed = ItemWriter::remove(*event, Span::FutureEvents);
        EXPECT_FALSE(removed.ok) << due;
        EXPECT_EQ(removed.error, QStringLiteral("Only the organizer can delete future events."));
        // A refusal leaves the file as it was to the byte, time stamps included, and adds no other
        // file.
        EXPECT_EQ(readBytes(path), original) << due;
        EXPECT_EQ(entries(), QStringList{QStringLiteral("weekly.ics")});
    }
    // Read anew, so the refused attempts above play no part in this change.
    std::optional<Event> later = occurrence(path, at("2024-03-25T09:00:00"));
    ASSERT_TRUE(later);
    later->setTitle(QStringLiteral("Planning, mine"));
    ASSERT_TRUE(ItemWriter::save(*later, Span::ThisEvent).ok);

    // The organizer's next update, the whole rule again, replaces the file: every occurrence
    // shows once.
    QByteArray update =
        QByteArray(kWeekly).replace("SUMMARY:Planning\n", "SUMMARY:Planning\nSEQUENCE:1\n");
    // Overwrites the whole file, the change to 25 March included. The line end in the replaced
    // text confines the new SEQUENCE to the series, since the overrides' titles do not end there.
    m_db.writeFile(QStringLiteral("home/work/weekly.ics"), calendarText(update));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("weekly.ics")});
    const std::vector<Shown> shown = expand(path);
    QStringList dues;
    for (const Shown &one : shown)
        dues.append(one.due);
    // Six places less the excluded 11 March make five, each of them once.
    EXPECT_EQ(dues,
              (QStringList{QStringLiteral("2024-02-26T09:00"), QStringLiteral("2024-03-04T09:00"),
                           QStringLiteral("2024-03-18T09:00"), QStringLiteral("2024-03-25T09:00"),
                           QStringLiteral("2024-04-01T09:00")}));
}

// --- Another writer ----------------------------------------------------------------------------

TEST_F(SeriesFromOccurrenceTest, AnotherWritersChangeIsKeptOrTheSplitIsRefusedWhole)
{
    const QString path = addItem(QStringLiteral("weekly.ics"), organizedByMe(kWeekly));
    // The event holds the series as read at this point; the other program's write below comes
    // after it.
    std::optional<Event> event = occurrence(path, at("2024-03-25T09:00:00"));
    ASSERT_TRUE(event);

    // Another program adds a place after we read the series: the new series carries it too.
    const QByteArray placed =
        readBytes(path).replace("SUMMARY:Planning\r\n", "SUMMARY:Planning\r\nLOCATION:Room 4\r\n");
    // Only the place differs from what was read, and our change touches only the notes. The two do
    // not conflict, so the save has to bring them together.
    m_db.writeFile(QStringLiteral("home/work/weekly.ics"), placed);
    Event changed = *event;
    changed.setNotes(QStringLiteral("Bring the figures"));
    const ItemWriter::Result saved = ItemWriter::save(changed, Span::FutureEvents);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    std::optional<Event> reread = occurrence(saved.itemPath, at("2024-03-25T09:00:00"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->location(), QStringLiteral("Room 4"));
    EXPECT_EQ(reread->notes(), QStringLiteral("Bring the figures"));
    // The old series ends before 25 March, so the occurrence is found in the new file alone.
    EXPECT_FALSE(occurrence(path, at("2024-03-25T09:00:00")));

    // It renames the old series after we read it, and our change renames it too: nothing is
    // split, and their file stays as they wrote it.
    const QString other = addItem(QStringLiteral("other.ics"), organizedByMe(kWeekly));
    // Read before the other program's write, so its title is out of date when it is saved.
    std::optional<Event> stale = occurrence(other, at("2024-03-25T09:00:00"));
    ASSERT_TRUE(stale);
    const QByteArray theirs = readBytes(other).replace("SUMMARY:Planning\r\n", "SUMMARY:Plan\r\n");
    m_db.writeFile(QStringLiteral("home/work/other.ics"), theirs);
    stale->setTitle(QStringLiteral("Planning, final"));
    // Holds the first split's two files and other.ics. The same list afterwards shows that the
    // refused split left no half of itself behind.
    const QStringList files = entries();
    const ItemWriter::Result refused = ItemWriter::save(*stale, Span::FutureEvents);
    EXPECT_FALSE(refused.ok);
    // Both sides changed the title, so neither value can be taken without losing the other, and
    // the save reports it instead.
    EXPECT_TRUE(refused.error.startsWith(QLatin1String("The event was changed elsewhere")))
        << refused.error.toStdString();
    EXPECT_EQ(readBytes(other), theirs);
    EXPECT_EQ(entries(), files);
}

// --- How a series repeats ----------------------------------------------------------------------

RecurrenceRule rule(RecurrenceFrequency frequency, int interval = 1)
{
    RecurrenceRule made;
    made.frequency = frequency;
    made.interval = interval;
    return made;
}

RecurrenceRule withCount(RecurrenceRule made, int count)
{
    // An end is a date or a count: here the date is empty, in withEnd() the count is 0.
    made.recurrenceEnd = RecurrenceEnd{std::nullopt, count};
    return made;
}

RecurrenceRule withEnd(RecurrenceRule made, const QDateTime &end)
{
    made.recurrenceEnd = RecurrenceEnd{end, 0};
    return made;
}

// The form in which DTSTART is written. It decides the form of UNTIL too: UTC for a zoned start, a
// date for an all-day one.
enum class StartForm { Zoned, Utc, Floating, AllDay };

struct NewSeriesCase {
    const char *name;
    RecurrenceRule rule;
    StartForm form;
    // Wall time even in the row stored in UTC, where 10:00 in January is 15:00Z in the file.
    const char *start; // local wall time
    // Compared with the whole RRULE line, so the order of the rule's parts counts as well.
    const char *ruleLine;
    std::vector<const char *> starts; // every occurrence until 2025, local wall time
};

// The table is built before a fixture sets the zone, so the dates passed to at() carry their
// offset. The end 29 March 23:59:59-04:00 is 03:59:59Z on the 30th. Daily crosses the clock change
// of 10 March and stays at 09:00. MonthlyInUtc skips months without a 31st and goes from 10:00 to
// 11:00 because 15:00Z is an hour later on a summer clock. A yearly event of 29 February has no
// second date before 2026.
const NewSeriesCase kNewSeriesCases[] = {
    {"Daily",
     withCount(rule(RecurrenceFrequency::Daily), 3),
     StartForm::Zoned,
     "2024-03-09T09:00",
     "RRULE:FREQ=DAILY;COUNT=3",
     {"2024-03-09T09:00", "2024-03-10T09:00", "2024-03-11T09:00"}},
    {"EveryTwoWeeksUntilADayInUtc",
     withEnd(rule(RecurrenceFrequency::Weekly, 2), at("2024-03-29T23:59:59-04:00")),
     StartForm::Zoned,
     "2024-03-01T09:00",
     "RRULE:FREQ=WEEKLY;UNTIL=20240330T035959Z;INTERVAL=2",
     {"2024-03-01T09:00", "2024-03-15T09:00", "2024-03-29T09:00"}},
    {"MonthlyInUtc",
     withCount(rule(RecurrenceFrequency::Monthly), 3),
     StartForm::Utc,
     "2024-01-31T10:00",
     "RRULE:FREQ=MONTHLY;COUNT=3",
     {"2024-01-31T10:00", "2024-03-31T11:00", "2024-05-31T11:00"}},
    {"YearlyAllDayUntilADate",
     withEnd(rule(RecurrenceFrequency::Yearly), at("2026-02-28T00:00:00-05:00")),
     StartForm::AllDay,
     "2024-02-29",
     "RRULE:FREQ=YEARLY;UNTIL=20260228",
     {"2024-02-29"}},
    {"WeekdaysFloating",
     [] {
         // Each day is a pair: the weekday counted from Sunday as 1, so 2 and 4 are Monday and
         // Wednesday, then its place in the period, where 0 means each such day.
         RecurrenceRule made = withCount(rule(RecurrenceFrequency::Weekly), 4);
         made.daysOfTheWeek = {{2, 0}, {4, 0}};
         return made;
     }(),
     StartForm::Floating,
     "2024-05-06T07:30",
     "RRULE:FREQ=WEEKLY;COUNT=4;BYDAY=MO,WE",
     {"2024-05-06T07:30", "2024-05-08T07:30", "2024-05-13T07:30", "2024-05-15T07:30"}},
    {"LastWorkdayOfTheMonth",
     [] {
         // The five workdays with set position -1 pick the last of them in each month: Friday 30
         // August, then Monday 30 September.
         RecurrenceRule made = withCount(rule(RecurrenceFrequency::Monthly), 2);
         made.daysOfTheWeek = {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
         made.setPositions = {-1};
         return made;
     }(),
     StartForm::Zoned,
     "2024-08-30T16:00",
     "RRULE:FREQ=MONTHLY;COUNT=2;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
     {"2024-08-30T16:00", "2024-09-30T16:00"}},
    {"SecondSundayOfMay",
     [] {
         RecurrenceRule made = withCount(rule(RecurrenceFrequency::Yearly), 2);
         // The pair {1, 2} is the second Sunday, written 2SU. The month has to be given too, or it
         // would mean the second Sunday of the year.
         made.daysOfTheWeek = {{1, 2}};
         made.monthsOfTheYear = {5};
         return made;
     }(),
     StartForm::AllDay,
     "2024-05-12",
     "RRULE:FREQ=YEARLY;COUNT=2;BYDAY=2SU;BYMONTH=5",
     {"2024-05-12", "2025-05-11"}},
};

void PrintTo(const NewSeriesCase &row, std::ostream *out)
{
    *out << row.name;
}

// The RRULE line of the file's first VEVENT (a VTIMEZONE before it has rules of its own).
QByteArray eventRuleLine(const QString &path)
{
    const QByteArray text = readBytes(path);
    // Starts at the event because the rules of a VTIMEZONE, which say when the clocks change,
    // stand before it in the file.
    const qsizetype event = text.indexOf("BEGIN:VEVENT");
    // The line feed in front makes the match start a line, so the word inside a title or a note is
    // not taken for the rule. A file without an event, or without a rule after it, gives an empty
    // result.
    const qsizetype line = event < 0 ? -1 : text.indexOf("\nRRULE", event);
    return line < 0 ? QByteArray()
                    : text.mid(line + 1, text.indexOf('\n', line + 1) - line - 1).trimmed();
}

class NewSeriesTest : public SeriesFromOccurrenceTest,
                      public testing::WithParamInterface<NewSeriesCase> {};

// A new event written with a rule reads back, through the database's reader and libical's,
// with the occurrences the rule names; the UNTIL is in the form its DTSTART needs.
TEST_P(NewSeriesTest, ANewEventRepeatsByItsRule)
{
    const NewSeriesCase &row = GetParam();
    const bool allDay = row.form == StartForm::AllDay;
    const QString startText = QString::fromLatin1(row.start);
    // An all-day start is local midnight of its date; the others are read as local time, since
    // their texts carry no offset.
    const QDateTime start =
        allDay ? QDateTime(QDate::fromString(startText, Qt::ISODate), QTime(0, 0), Qt::LocalTime)
               : QDateTime::fromString(startText, Qt::ISODate);
    Event event;
    event.setCalendar(m_calendar);
    event.setTitle(QStringLiteral("Repeats"));
    event.setAllDay(allDay);
    event.setStartDate(start);
    // The end is exclusive: one day ends at the next midnight. A timed event lasts 30 minutes.
    event.setEndDate(allDay ? start.addDays(1) : start.addSecs(1800));
    // The start is the same instant in the zoned and the UTC form; only the way it is written
    // differs. No time zone at all means a floating time.
    if (row.form == StartForm::Zoned)
        event.setTimeZone(QTimeZone("America/New_York"));
    else if (row.form == StartForm::Utc)
        event.setTimeZone(QTimeZone::utc());
    else
        event.setTimeZone(std::nullopt);
    event.setRecurrenceRules({row.rule});
    // The event is new and has no series yet, so the span for one event is enough to store its
    // rule.
    const ItemWriter::Result saved = ItemWriter::save(event, Span::ThisEvent);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_TRUE(event.isSeries());
    EXPECT_EQ(eventRuleLine(saved.itemPath), QByteArray(row.ruleLine));

    QStringList expected;
    for (const char *when : row.starts)
        expected.append(QString::fromLatin1(when));
    QStringList libical;
    // The limit leaves out 2026 and later but keeps the one date in 2025 that a row expects.
    for (const Shown &shown : expand(saved.itemPath, QStringLiteral("2026")))
        libical.append(shown.start);
    EXPECT_EQ(libical, expected);

    const ItemFilePtr file = ItemFile::load(saved.itemPath, m_calendar);
    ASSERT_TRUE(file);
    QList<Event> found;
    // Wide enough for each row, so a date too many would show as well as one too few.
    file->appendOccurrences(at("2024-01-01T00:00:00Z"), at("2027-01-01T00:00:00Z"), found);
    QStringList read;
    for (const Event &occurrence : found) {
        const QDateTime local = occurrence.startDate().toLocalTime();
        // Written in the same form as the listing made with libical, so both are held against the
        // same expected texts.
        read.append(allDay ? local.date().toString(Qt::ISODate)
                           : local.toString(QStringLiteral("yyyy-MM-ddTHH:mm")));
        EXPECT_EQ(occurrence.recurrenceRules().size(), 1);
    }
    EXPECT_EQ(read, expected);
    ASSERT_FALSE(found.isEmpty());
    // The rule as read must equal the rule as set, field by field. The months and the end are not
    // compared here; they are covered by the rule line and the occurrences above.
    const RecurrenceRule &readRule = found.first().recurrenceRules().value(0);
    EXPECT_EQ(readRule.frequency, row.rule.frequency);
    EXPECT_EQ(readRule.interval, row.rule.interval);
    EXPECT_EQ(readRule.daysOfTheWeek, row.rule.daysOfTheWeek);
    EXPECT_EQ(readRule.setPositions, row.rule.setPositions);
}

INSTANTIATE_TEST_SUITE_P(Table, NewSeriesTest, testing::ValuesIn(kNewSeriesCases),
                         [](const testing::TestParamInfo<NewSeriesCase> &row) {
                             return std::string(row.param.name);
                         });

// From the first occurrence a new rule replaces the series' own, in its line. An override
// whose occurrence the new rule still has stays; one the rule no longer has goes, or it would
// show as an event of its own. Every other line stays as written.
TEST_F(SeriesFromOccurrenceTest, ANewRuleFromTheFirstOccurrenceReplacesTheSeriesRule)
{
    const QString path = addItem(QStringLiteral("weekly.ics"), organizedByMe(kWeekly));
    const QByteArray original = readBytes(path);
    std::optional<Event> first = occurrence(path, at("2024-02-26T09:00:00"));
    ASSERT_TRUE(first);
    // Eight days from 26 February 2024, a leap year, end on 4 March. That date is an occurrence of
    // the new rule and keeps its override; 18 March is not.
    first->setRecurrenceRules({withCount(rule(RecurrenceFrequency::Daily), 8)});
    const ItemWriter::Result saved = ItemWriter::save(*first, Span::FutureEvents);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(saved.itemPath, path);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("weekly.ics")});

    const QByteArray written = readBytes(path);
    // The rule starts at the same byte as before: it was replaced in its place and the text before
    // it kept its length.
    EXPECT_EQ(original.indexOf("RRULE:"), written.indexOf("RRULE:"));
    for (const QByteArray &line : written.split('\n')) {
        // A save may rewrite these four properties; each other line has to occur in the original.
        if (!line.startsWith("RRULE") && !line.startsWith("SEQUENCE") && !line.startsWith("DTSTAMP")
            && !line.startsWith("LAST-MODIFIED")) {
            EXPECT_TRUE(original.contains(line)) << line.toStdString();
        }
    }
    EXPECT_EQ(firstLine(path, "RRULE"), "RRULE:FREQ=DAILY;COUNT=8");
    // Looked for in the text, because expand() skips an override that matches no occurrence and
    // would not show that it is still there.
    EXPECT_FALSE(written.contains("Early planning"));
    std::vector<Shown> expected;
    // The offsets 0 to 6 cover 26 February to 3 March, the seven plain days. The eighth, 4 March,
    // is the override added below.
    for (const QDate day = QDate(2024, 2, 26); const int offset : {0, 1, 2, 3, 4, 5, 6}) {
        const QString when = day.addDays(offset).toString(Qt::ISODate) + QStringLiteral("T09:00");
        expected.push_back({when, when, QStringLiteral("Planning"), false});
    }
    expected.push_back({QStringLiteral("2024-03-04T09:00"), QStringLiteral("2024-03-04T13:00"),
                        QStringLiteral("Planning after lunch"), true});
    EXPECT_EQ(expand(path), expected);

    // Our reader shows the same, and nothing of the override that went.
    const ItemFilePtr file = ItemFile::load(path, m_calendar);
    ASSERT_TRUE(file);
    QList<Event> found;
    file->appendOccurrences(at("2024-01-01T00:00:00Z"), at("2025-01-01T00:00:00Z"), found);
    // Seven plain days and one override. An override left over from the old rule would make nine.
    EXPECT_EQ(found.size(), 8);
    EXPECT_TRUE(first->isSeries());
}

// From a later occurrence the series splits: the earlier occurrences stay as they were, and
// the new series starts at the occurrence with the new rule.
TEST_F(SeriesFromOccurrenceTest, ANewRuleFromALaterOccurrenceSplitsTheSeries)
{
    const QString path = addItem(QStringLiteral("weekly.ics"), organizedByMe(kWeekly));
    const std::vector<Shown> before = expand(path);
    std::optional<Event> later = occurrence(path, at("2024-03-18T09:00:00"));
    ASSERT_TRUE(later);
    // The end of 20 March in New York is 21 March 03:59:59Z, which is how the UNTIL is expected
    // below.
    later->setRecurrenceRules(
        {withEnd(rule(RecurrenceFrequency::Daily), at("2024-03-20T23:59:59-04:00"))});
    const ItemWriter::Result saved = ItemWriter::save(*later, Span::FutureEvents);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    ASSERT_NE(saved.itemPath, path);

    std::vector<Shown> earlier;
    std::copy_if(before.begin(), before.end(), std::back_inserter(earlier),
                 [](const Shown &shown) { return shown.due < QLatin1String("2024-03-18"); });
    // The old series keeps its weekly rule up to the split; the new rule applies to the new file
    // alone.
    EXPECT_EQ(expand(path), earlier);
    EXPECT_EQ(eventRuleLine(saved.itemPath), "RRULE:FREQ=DAILY;UNTIL=20240321T035959Z");
    const std::vector<Shown> split = expand(saved.itemPath);
    // The days are 18, 19 and 20 March, both ends included.
    ASSERT_EQ(split.size(), 3u);
    // The occurrence's own override (its earlier time) stays with it.
    EXPECT_EQ(split[0],
              (Shown{QStringLiteral("2024-03-18T09:00"), QStringLiteral("2024-03-18T08:00"),
                     QStringLiteral("Early planning"), true}));
    EXPECT_EQ(split[2].start, QStringLiteral("2024-03-20T09:00"));
}

// "Never": the series becomes the one event it starts with; its exclusions and the overrides
// of its other occurrences go, and an override of that occurrence is the event now.
TEST_F(SeriesFromOccurrenceTest, ASeriesThatStopsRepeatingBecomesASingleEvent)
{
    const QString path = addItem(QStringLiteral("weekly.ics"), organizedByMe(kWeekly));
    std::optional<Event> first = occurrence(path, at("2024-02-26T09:00:00"));
    ASSERT_TRUE(first);
    // An empty list means that the event no longer repeats. That differs from not setting the
    // rules at all, which leaves the rule in the file as it is.
    first->setRecurrenceRules({});
    ASSERT_TRUE(ItemWriter::save(*first, Span::FutureEvents).ok);
    const QByteArray single = readBytes(path);
    // Both overrides have to go with the rule. Left in the file, they would refer to occurrences
    // that no longer exist.
    EXPECT_EQ(single.count("BEGIN:VEVENT"), 1);
    EXPECT_FALSE(single.contains("RRULE") || single.contains("EXDATE")
                 || single.contains("RECURRENCE-ID"));
    EXPECT_FALSE(first->isSeries());
    const ItemFilePtr file = ItemFile::load(path, m_calendar);
    ASSERT_TRUE(file);
    QList<Event> found;
    file->appendOccurrences(at("2024-01-01T00:00:00Z"), at("2025-01-01T00:00:00Z"), found);
    // The window covers the whole year, so an occurrence left over from the rule would be counted.
    ASSERT_EQ(found.size(), 1);
    EXPECT_FALSE(found.first().isSeries());
    EXPECT_EQ(found.first().title(), QStringLiteral("Planning"));

    // From a later, detached occurrence: the old series ends before it, and its override
    // becomes a single event of its own, as the user saw it.
    const QString other = addItem(QStringLiteral("other.ics"), organizedByMe(kWeekly));
    // This occurrence has an override that shows it at 08:00, and the user sees it with that time
    // and title.
    std::optional<Event> later = occurrence(other, at("2024-03-18T09:00:00"));
    ASSERT_TRUE(later);
    later->setRecurrenceRules({});
    const ItemWriter::Result saved = ItemWriter::save(*later, Span::FutureEvents);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    const std::vector<Shown> alone = expand(saved.itemPath);
    // The new file holds one event that starts at 08:00. It has no RECURRENCE-ID, so it is not
    // listed as detached.
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].start, QStringLiteral("2024-03-18T08:00"));
    EXPECT_EQ(alone[0].title, QStringLiteral("Early planning"));
    EXPECT_FALSE(alone[0].detached);
    // The places kept are 26 February, 4 March and the excluded 11 March.
    EXPECT_EQ(firstLine(other, "RRULE"), "RRULE:FREQ=WEEKLY;COUNT=3");
}

// --- SEQUENCE --------------------------------------------------------------------------------

constexpr const char *kRevisedSeries = R"(BEGIN:VEVENT
UID:weekly
DTSTAMP:20240101T000000Z
SEQUENCE:2
DTSTART;TZID=America/New_York:20240226T090000
DTEND;TZID=America/New_York:20240226T100000
SUMMARY:Planning
RRULE:FREQ=WEEKLY;COUNT=6
END:VEVENT
BEGIN:VEVENT
UID:weekly
DTSTAMP:20240101T000000Z
SEQUENCE:1
RECURRENCE-ID;TZID=America/New_York:20240304T090000
DTSTART;TZID=America/New_York:20240304T130000
DTEND;TZID=America/New_York:20240304T140000
SUMMARY:Planning after lunch
END:VEVENT)";

// A single event that already stands at revision 2, so the expected 3 shows one added to what was
// there.
constexpr const char *kRevisedSingle = R"(BEGIN:VEVENT
UID:single
DTSTAMP:20240101T000000Z
SEQUENCE:2
DTSTART;TZID=America/New_York:20240226T090000
DTEND;TZID=America/New_York:20240226T100000
SUMMARY:Review
END:VEVENT)";

// Changes the times and nothing else. A function of its own, so that a table row can use it alone
// or together with repeatDaily().
void moveByAnHour(Event &event)
{
    event.setStartDate(event.startDate().addSecs(3600));
    event.setEndDate(event.endDate().addSecs(3600));
}

// Changes the rule and nothing else.
void repeatDaily(Event &event)
{
    event.setRecurrenceRules({withCount(rule(RecurrenceFrequency::Daily), 8)});
}

struct SequenceCase {
    const char *name;
    const char *body;
    const char *due; // the occurrence the change is made at, local time
    // A change to a series is saved for future events. The single event uses ThisEvent, since one
    // occurrence of a series cannot take a new rule.
    Span span;
    // A plain function pointer, so a lambda used in the table must not capture anything.
    void (*change)(Event &);
    // Read from the file the save names, which is a new one when the change starts at a later
    // occurrence. In the bodies above the series comes first, so its SEQUENCE is the one found and
    // not an override's.
    const char *sequence; // the first SEQUENCE line of the file afterwards
};

// Other programs and servers learn from a higher SEQUENCE that the schedule changed: new
// times or a new rule (none for "Never"), once per save; other fields leave it.
const SequenceCase kSequenceCases[] = {
    {"Retitled", kRevisedSeries, "2024-02-26T09:00:00", Span::FutureEvents,
     [](Event &event) { event.setTitle(QStringLiteral("Renamed")); }, "SEQUENCE:2"},
    {"Moved", kRevisedSeries, "2024-02-26T09:00:00", Span::FutureEvents, moveByAnHour,
     "SEQUENCE:3"},
    {"NewRule", kRevisedSeries, "2024-02-26T09:00:00", Span::FutureEvents, repeatDaily,
     "SEQUENCE:3"},
    {"MovedWithANewRule", kRevisedSeries, "2024-02-26T09:00:00", Span::FutureEvents,
     [](Event &event) {
         // Two changes to the schedule in one save still raise the number once, from 2 to 3.
         moveByAnHour(event);
         repeatDaily(event);
     },
     "SEQUENCE:3"},
    {"Never", kRevisedSeries, "2024-02-26T09:00:00", Span::FutureEvents,
     [](Event &event) { event.setRecurrenceRules({}); }, "SEQUENCE:3"},
    // The occurrence's override is the event then: above the series' revision and its own.
    {"NeverFromAnOverride", kRevisedSeries, "2024-03-04T09:00:00", Span::FutureEvents,
     [](Event &event) { event.setRecurrenceRules({}); }, "SEQUENCE:3"},
    {"SingleStartsRepeating", kRevisedSingle, "2024-02-26T09:00:00", Span::ThisEvent, repeatDaily,
     "SEQUENCE:3"},
};

class SequenceTest : public SeriesFromOccurrenceTest,
                     public testing::WithParamInterface<SequenceCase> {};

// The revision after NeverFromAnOverride shows which number is raised: the series has 2 and the
// override 1, and the event that remains gets 3, above both, so that no program takes it for an
// older version.
TEST_P(SequenceTest, RisesWithTheSchedule)
{
    const SequenceCase &row = GetParam();
    const QString path = addItem(QStringLiteral("item.ics"), row.body);
    std::optional<Event> event = occurrence(path, at(row.due));
    ASSERT_TRUE(event);
    row.change(*event);
    const ItemWriter::Result saved = ItemWriter::save(*event, row.span);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    // The whole line is compared, so a missing SEQUENCE fails as well as a wrong number.
    EXPECT_EQ(firstLine(saved.itemPath, "SEQUENCE"), QByteArray(row.sequence));
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceTest, testing::ValuesIn(kSequenceCases),
                         [](const testing::TestParamInfo<SequenceCase> &row) {
                             return std::string(row.param.name);
                         });

// A single event that starts repeating gets an RRULE line of its own; every other byte stays.
TEST_F(SeriesFromOccurrenceTest, ASingleEventStartsRepeatingInItsOwnFile)
{
    const QString path = addItem(QStringLiteral("single.ics"), R"(BEGIN:VEVENT
UID:single
DTSTAMP:20240101T000000Z
DTSTART;VALUE=DATE:20240105
DTEND;VALUE=DATE:20240106
SUMMARY:Review
X-OTHER;KEPT=1:as written
END:VEVENT)");
    const QByteArray original = readBytes(path);
    std::optional<Event> single = occurrence(path, at("2024-01-05T00:00:00"));
    ASSERT_TRUE(single);
    // The starting point has to be an event without a rule, for which saving a new rule as
    // ThisEvent is allowed.
    ASSERT_FALSE(single->isSeries());
    // The end is local midnight of 2 February; since the event is all-day, it is written as the
    // date alone.
    single->setRecurrenceRules(
        {withEnd(rule(RecurrenceFrequency::Weekly, 2), at("2024-02-02T00:00:00"))});
    const ItemWriter::Result saved = ItemWriter::save(*single, Span::ThisEvent);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(saved.itemPath, path);
    // The event in the caller's hands knows that it repeats now, without being read again.
    EXPECT_TRUE(single->isSeries());
    EXPECT_EQ(firstLine(path, "RRULE"), "RRULE:FREQ=WEEKLY;UNTIL=20240202;INTERVAL=2");
    // The unknown property with its parameter is among the lines that must stay as written.
    for (const QByteArray &line : readBytes(path).split('\n')) {
        if (!line.startsWith("RRULE") && !line.startsWith("SEQUENCE") && !line.startsWith("DTSTAMP")
            && !line.startsWith("LAST-MODIFIED")) {
            EXPECT_TRUE(original.contains(line)) << line.toStdString();
        }
    }
    QStringList days;
    for (const Shown &shown : expand(path))
        days.append(shown.start);
    // Every second week from 5 January gives 19 January and 2 February. The last is the UNTIL date
    // itself, which is included.
    EXPECT_EQ(days, (QStringList{QStringLiteral("2024-01-05"), QStringLiteral("2024-01-19"),
                                 QStringLiteral("2024-02-02")}));
    EXPECT_TRUE(occurrence(path, at("2024-01-19T00:00:00")));
}

// A rule the editor cannot show is not set, so a change of another field keeps its line byte
// for byte; one occurrence alone cannot take a new rule.
TEST_F(SeriesFromOccurrenceTest, AnUnsetRuleStaysAsWrittenAndOneOccurrenceCannotTakeANewRule)
{
    // Has parts a rebuilt line could easily change: a plus sign before a number, WKST and a part
    // with an unknown name.
    const QByteArray custom = "RRULE:FREQ=MONTHLY;BYDAY=+1MO,-1FR;BYSETPOS=1;WKST=SU;X-NAME=kept";
    const QString path =
        addItem(QStringLiteral("custom.ics"),
                organizedByMe(kWeekly).replace("RRULE:FREQ=WEEKLY;COUNT=6", custom).constData());
    // The start is listed as an occurrence although 26 February is neither the first Monday nor
    // the last Friday of its month.
    std::optional<Event> first = occurrence(path, at("2024-02-26T09:00:00"));
    ASSERT_TRUE(first);
    Event retitled = *first;
    // Only the title is set on this copy, so the save has no rule to write.
    retitled.setTitle(QStringLiteral("Planning, monthly"));
    ASSERT_TRUE(ItemWriter::save(retitled, Span::FutureEvents).ok);
    // The line end is part of the search, so nothing may have been added after the last part of
    // the rule.
    EXPECT_TRUE(readBytes(path).contains(custom + "\r\n"));

    std::optional<Event> one = occurrence(path, retitled.occurrenceDate());
    ASSERT_TRUE(one);
    // Taken after the first save, so the comparison below covers the refused one alone.
    const QByteArray before = readBytes(path);
    one->setRecurrenceRules({rule(RecurrenceFrequency::Daily)});
    // A rule belongs to the series as a whole. The save must refuse it with a message and leave
    // the file alone.
    const ItemWriter::Result refused = ItemWriter::save(*one, Span::ThisEvent);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(readBytes(path), before);
}

// --- Read back by khal -------------------------------------------------------------------------

// What khal lists for `folder` over 2024, one line per occurrence; empty when it fails.
QStringList khalListing(const QString &khal, const QString &folder, const QString &work)
{
    // The configuration lies in the work folder and not in the calendar, where entries() and khal
    // would find it.
    const QString config = QDir(work).filePath(QStringLiteral("khal.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Both paths go in with one call to arg(), which replaces %1 and %2 and leaves the time
    // formats such as %H and %Y alone. The zone is the fixture's, so khal shows the same wall
    // times as the tests.
    file.write(QStringLiteral("[calendars]\n[[work]]\npath = %1\n"
                              "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                              "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                              "longdatetimeformat = %Y-%m-%d %H:%M\n"
                              "local_timezone = America/New_York\n"
                              "default_timezone = America/New_York\n"
                              "[sqlite]\npath = %2\n")
                   .arg(folder, QDir(work).filePath(QStringLiteral("khal.db")))
                   .toUtf8());
    // Writes out what is still buffered; khal reads the file next.
    file.close();
    QProcess process;
    // The empty day format leaves out the headings for each day, so that what remains is one line
    // per occurrence, beginning with its start.
    process.start(khal, {QStringLiteral("-c"), config, QStringLiteral("list"),
                         QStringLiteral("--day-format"), QString(), QStringLiteral("--format"),
                         QStringLiteral("{start} {end} {title}"), QStringLiteral("2024-01-01"),
                         QStringLiteral("2024-12-31")});
    // Also false when the process could not be started. The caller sees an empty listing, which
    // its check of the number of lines turns into a failure.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// Where khal is installed, it lists a series split at a later occurrence as it listed it
// before, with the later occurrences carrying the change.
TEST_F(SeriesFromOccurrenceTest, KhalListsASplitSeriesAsBeforeWithTheLaterOccurrencesChanged)
{
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    // The test is skipped and not passed where the program is absent, so a report shows that the
    // check did not run.
    if (khal.isEmpty())
        GTEST_SKIP() << "khal is not installed";
    const QString path = addItem(QStringLiteral("series.ics"), R"(BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
DTSTART;TZID=America/New_York:20240304T090000
DTEND;TZID=America/New_York:20240304T100000
SUMMARY:Review
RRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20240425T130000Z
EXDATE;TZID=America/New_York:20240314T090000
EXDATE;TZID=America/New_York:20240411T090000
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID;TZID=America/New_York:20240318T090000
DTSTART;TZID=America/New_York:20240318T110000
DTEND;TZID=America/New_York:20240318T120000
SUMMARY:Review
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20240101T000000Z
RECURRENCE-ID;TZID=America/New_York:20240415T090000
DTSTART;TZID=America/New_York:20240415T140000
DTEND;TZID=America/New_York:20240415T150000
SUMMARY:Review
END:VEVENT
)");
    const QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QStringList before = khalListing(khal, m_calendar->folderPath, work.path());
    // Mondays and Thursdays from 4 March to 25 April are sixteen; the excluded 14 March and 11
    // April leave fourteen. The number also guards against an empty listing, with which the
    // comparison at the end would prove nothing.
    ASSERT_EQ(before.size(), 14) << before.join(QLatin1Char('\n')).toStdString();

    // From Monday 1 April on, across the change to summer time on 10 March.
    std::optional<Event> event = occurrence(path, at("2024-04-01T09:00:00"));
    ASSERT_TRUE(event);
    event->setTitle(QStringLiteral("Changed"));
    const ItemWriter::Result saved = ItemWriter::save(*event, Span::FutureEvents);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();

    // khal keeps what it has read in this database. Without it the next listing has to come from
    // the files as they are now.
    QFile::remove(QDir(work.path()).filePath(QStringLiteral("khal.db")));
    QStringList expected;
    // A line begins with its start as year, month and day, so it can be compared with a date as
    // text.
    for (QString line : before) {
        // The moved occurrence of 15 April keeps its own title, as its override says.
        if (line >= QStringLiteral("2024-04-01") && !line.startsWith(QStringLiteral("2024-04-15")))
            line.replace(QStringLiteral("Review"), QStringLiteral("Changed"));
        expected.append(line);
    }
    QStringList after = khalListing(khal, m_calendar->folderPath, work.path());
    // The occurrences now come from two files, so the comparison is made independent of the order
    // in which khal lists them.
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

// Where khal is installed, an invitation whose later occurrences the user tried to change keeps
// one series, and the organizer's next update lists each occurrence once.
TEST_F(SeriesFromOccurrenceTest, KhalListsAnInvitationOnceAfterTheOrganizersUpdate)
{
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    if (khal.isEmpty())
        GTEST_SKIP() << "khal is not installed";
    const QString path = addItem(QStringLiteral("weekly.ics"), kWeekly);
    const QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QStringList before = khalListing(khal, m_calendar->folderPath, work.path());
    // Six weekly places less the excluded 11 March.
    ASSERT_EQ(before.size(), 5) << before.join(QLatin1Char('\n')).toStdString();

    std::optional<Event> later = occurrence(path, at("2024-03-25T09:00:00"));
    ASSERT_TRUE(later);
    later->setTitle(QStringLiteral("Planning, mine"));
    // The refusal is what keeps a second series from being made; the listing below shows its
    // effect in another program.
    EXPECT_FALSE(ItemWriter::save(*later, Span::FutureEvents).ok);
    // The organizer's update is written over the file, as a server would deliver it. Only its
    // SEQUENCE is new, so the listing must equal the first one.
    m_db.writeFile(QStringLiteral("home/work/weekly.ics"),
                   calendarText(QByteArray(kWeekly).replace("SUMMARY:Planning\n",
                                                            "SUMMARY:Planning\nSEQUENCE:1\n")));

    // As in the test above, so that khal reads the updated file and not its stored copy.
    QFile::remove(QDir(work.path()).filePath(QStringLiteral("khal.db")));
    EXPECT_EQ(khalListing(khal, m_calendar->folderPath, work.path()), before);
}

} // namespace
