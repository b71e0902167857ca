/*
 * Checks the export of one event as iCalendar text and as a file on disk. Helpers build an
 * ICSEvent with Berlin times, ICS::calendar turns it into text with a fixed stamp, and the tests
 * compare the unfolded event lines, the whole text or its folds. Escaping, folding, dates and file
 * names also have tables of their own. The write tests look at what is left in the folder, and the
 * round trip writes into a calendar folder, then reads it back through libical and
 * caldb::EventStore.
 */
#include "ICSExport.h"
#include "../Shared/Printers.h"

#include "CalendarDatabase/EventStore.h"
#include "CalendarDatabase/IcalHandles.h"
#include "TempDatabase.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Table rows print as their names.
template <typename Row>
requires requires(const Row &row)
{
    // Keeps the template away from types without a name, for which its body would not compile.
    row.name;
}
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}
using testing_support::ScopedTimeZone;
using testing_support::TempDatabase;

const QTimeZone kBerlin("Europe/Berlin");
const QTimeZone kNewYork("America/New_York");
// Passed in as the time of writing, so DTSTAMP can be compared literally. ICS::write takes no
// stamp, and the tests that use it leave that line unchecked.
const QDateTime kStamp(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// A time in January 2026, when Berlin is one hour ahead of UTC: berlin(5, 9) is written as
// 20260105T080000Z.
QDateTime berlin(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), kBerlin);
}

// The lines of a VEVENT between its BEGIN and END, unfolded.
QStringList eventLines(const QString &calendarText)
{
    QString unfolded = calendarText;
    // Has to come before the split. A fold is CR LF and a space, so splitting first would cut a
    // long property into pieces.
    unfolded.replace("\r\n "_L1, QString());
    const QStringList lines = unfolded.split("\r\n"_L1);
    const qsizetype begin = lines.indexOf("BEGIN:VEVENT"_L1);
    const qsizetype end = lines.indexOf("END:VEVENT"_L1);
    // Text without a complete event gives an empty list, which then fails the comparison with the
    // expected lines.
    if (begin < 0 || end < begin)
        return {};
    return lines.mid(begin + 1, end - begin - 1);
}

// The last four fields stay empty, so only the UID, times and title are written besides the stamp.
ICSEvent timed(const QDateTime &start, const QDateTime &end)
{
    return ICSEvent{u"abc"_s, u"Lunch"_s, start, end, false, {}, {}, {}, {}};
}

// The end is exclusive: allDay(5, 6) covers the 5th alone and allDay(5, 8) covers the 5th to the
// 7th.
ICSEvent allDay(int firstDay, int dayAfter)
{
    return ICSEvent{u"abc"_s, u"Trip"_s, berlin(firstDay, 0), berlin(dayAfter, 0), true, {}, {},
                    {},       {}};
}

ICSEvent withOccurrence(ICSEvent event, const QDateTime &occurrence)
{
    event.occurrence = occurrence;
    return event;
}

// ---------------------------------------------------------------------------------------------
// The event lines: times, UIDs and the optional properties.

struct EventLinesRow {
    std::string name;
    ICSEvent event;
    QStringList lines;
};

class ICSEventLinesTest : public testing::TestWithParam<EventLinesRow> {};

// Compares the full list, so an extra, missing or reordered property fails as well as a wrong
// value.
TEST_P(ICSEventLinesTest, WritesTheseLines)
{
    EXPECT_EQ(eventLines(ICS::calendar(GetParam().event, kStamp, kBerlin)), GetParam().lines);
}

// Whitespace around the texts has to go while the characters inside them are escaped. The URL has
// a raw space, a bare "+" and an escaped "%2B", which have to remain distinct from each other.
ICSEvent describedEvent()
{
    ICSEvent event = timed(berlin(5, 9), berlin(5, 10));
    event.title = u"  Lunch, with Ana  "_s;
    event.location = u"Café; Mitte"_s;
    event.notes = u"\n  Bring the C:\\ drive  \r\n"_s;
    event.url = QUrl(u"https://example.com/a b?q=C++&r=C%2B%2B"_s);
    return event;
}

// The texts are present but hold nothing except whitespace, or nothing at all. They have to be
// left out just like absent ones, with no empty SUMMARY or LOCATION line.
ICSEvent blankEvent()
{
    ICSEvent event = timed(berlin(5, 9), berlin(5, 10));
    event.title = u" \t "_s;
    event.location = u"\n"_s;
    event.notes = QString();
    event.url = QUrl();
    return event;
}

// An end before the start is raised to the start, so both read 08:00 UTC, and an all-day event of
// no length is given one day. An occurrence adds its own time to the UID and leaves DTSTART alone:
// one planned for 09:00 and moved to 10:00 has the suffix 20260105T080000Z but starts at 09:00
// UTC. The all-day occurrence is 00:30 on the 7th in Berlin, 23:30 UTC on the 6th, and the suffix
// has to say the 7th.
INSTANTIATE_TEST_SUITE_P(
    ICS, ICSEventLinesTest,
    testing::Values(
        EventLinesRow{"timed_in_Berlin",
                      timed(berlin(5, 9), berlin(5, 10)),
                      {u"UID:abc"_s, u"DTSTAMP:20260101T120000Z"_s, u"DTSTART:20260105T080000Z"_s,
                       u"DTEND:20260105T090000Z"_s, u"SUMMARY:Lunch"_s}},
        EventLinesRow{"timed_ending_before_its_start",
                      timed(berlin(5, 9), berlin(5, 8)),
                      {u"UID:abc"_s, u"DTSTAMP:20260101T120000Z"_s, u"DTSTART:20260105T080000Z"_s,
                       u"DTEND:20260105T080000Z"_s, u"SUMMARY:Lunch"_s}},
        EventLinesRow{"one_all_day",
                      allDay(5, 6),
                      {u"UID:abc"_s, u"DTSTAMP:20260101T120000Z"_s,
                       u"DTSTART;VALUE=DATE:20260105"_s, u"DTEND;VALUE=DATE:20260106"_s,
                       u"SUMMARY:Trip"_s}},
        EventLinesRow{"three_all_days",
                      allDay(5, 8),
                      {u"UID:abc"_s, u"DTSTAMP:20260101T120000Z"_s,
                       u"DTSTART;VALUE=DATE:20260105"_s, u"DTEND;VALUE=DATE:20260108"_s,
                       u"SUMMARY:Trip"_s}},
        EventLinesRow{"zero_length_all_day",
                      allDay(5, 5),
                      {u"UID:abc"_s, u"DTSTAMP:20260101T120000Z"_s,
                       u"DTSTART;VALUE=DATE:20260105"_s, u"DTEND;VALUE=DATE:20260106"_s,
                       u"SUMMARY:Trip"_s}},
        EventLinesRow{"timed_occurrence",
                      withOccurrence(timed(berlin(5, 10), berlin(5, 11)), berlin(5, 9)),
                      {u"UID:abc-20260105T080000Z"_s, u"DTSTAMP:20260101T120000Z"_s,
                       u"DTSTART:20260105T090000Z"_s, u"DTEND:20260105T100000Z"_s,
                       u"SUMMARY:Lunch"_s}},
        // Just after midnight in Berlin is still the day before in UTC.
        EventLinesRow{"all_day_occurrence_on_the_calendar_s_day",
                      withOccurrence(allDay(5, 6), berlin(7, 0, 30)),
                      {u"UID:abc-20260107"_s, u"DTSTAMP:20260101T120000Z"_s,
                       u"DTSTART;VALUE=DATE:20260105"_s, u"DTEND;VALUE=DATE:20260106"_s,
                       u"SUMMARY:Trip"_s}},
        EventLinesRow{"texts_trimmed_and_escaped_url_encoded",
                      describedEvent(),
                      {u"UID:abc"_s, u"DTSTAMP:20260101T120000Z"_s, u"DTSTART:20260105T080000Z"_s,
                       u"DTEND:20260105T090000Z"_s, u"SUMMARY:Lunch\\, with Ana"_s,
                       u"LOCATION:Café\\; Mitte"_s, u"DESCRIPTION:Bring the C:\\\\ drive"_s,
                       u"URL:https://example.com/a%20b?q=C++&r=C%2B%2B"_s}},
        EventLinesRow{"blank_texts_and_empty_url_left_out",
                      blankEvent(),
                      {u"UID:abc"_s, u"DTSTAMP:20260101T120000Z"_s, u"DTSTART:20260105T080000Z"_s,
                       u"DTEND:20260105T090000Z"_s}}),
    [](const auto &row) { return row.param.name; });

// Covers the calendar lines around the event, which eventLines cuts away, and the line break after
// the last line.
TEST(ICSCalendarTest, WholeTextInCrLfLinesEndingWithCrLf)
{
    const QString text = ICS::calendar(timed(berlin(5, 9), berlin(5, 10)), kStamp, kBerlin);
    EXPECT_EQ(text, u"BEGIN:VCALENDAR\r\n"
                    "VERSION:2.0\r\n"
                    "PRODID:-//Quillmere//Quillmere//EN\r\n"
                    "CALSCALE:GREGORIAN\r\n"
                    "METHOD:PUBLISH\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:abc\r\n"
                    "DTSTAMP:20260101T120000Z\r\n"
                    "DTSTART:20260105T080000Z\r\n"
                    "DTEND:20260105T090000Z\r\n"
                    "SUMMARY:Lunch\r\n"
                    "END:VEVENT\r\n"
                    "END:VCALENDAR\r\n"_s);
}

TEST(ICSCalendarTest, UrlCannotBreakItsLine)
{
    ICSEvent event = timed(berlin(5, 9), berlin(5, 10));
    // The CR LF in the query has to come out as %0D%0A. Written raw, it would end the URL line and
    // make ATTACH a property of its own.
    event.url = QUrl(u"https://example.com/?x=1\r\nATTACH:evil y"_s);
    const QStringList lines = eventLines(ICS::calendar(event, kStamp, kBerlin));
    // Calling last() on an empty list is not allowed, so the test has to stop here.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), u"URL:https://example.com/?x=1%0D%0AATTACH:evil%20y"_s);
}

TEST(ICSCalendarTest, LongNotesFoldAt75Octets)
{
    ICSEvent event = timed(berlin(5, 9), berlin(5, 10));
    event.notes = QString(200, u'x');
    const QString text = ICS::calendar(event, kStamp, kBerlin);
    // "DESCRIPTION:" takes 12 octets, which leaves 63 of the 75 for text. The next line spends one
    // on its leading space and holds 74, and the last holds the remaining 200 - 63 - 74 = 63.
    EXPECT_TRUE(text.contains(u"\r\nDESCRIPTION:"_s + QString(63, u'x') + u"\r\n "_s
                              + QString(74, u'x') + u"\r\n "_s + QString(63, u'x') + u"\r\n"_s));
}

// ---------------------------------------------------------------------------------------------
// Text values and folding.

struct TextRow {
    std::string name;
    QString value;
    QString escaped;
};

class ICSTextTest : public testing::TestWithParam<TextRow> {};

TEST_P(ICSTextTest, Escapes)
{
    EXPECT_EQ(ICS::text(GetParam().value), GetParam().escaped);
}

// CR LF counts as one break, and so does a lone CR or LF. "\r\r\n" is therefore a lone CR followed
// by a pair, which gives two. The control characters are dropped without a space in their place,
// but the tab stays. The "c" is a separate literal because "\x7fc" would be read as one longer hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    ICS, ICSTextTest,
    testing::Values(TextRow{"empty", {}, {}},
                    TextRow{"specials_and_one_crlf", u"a,b;c\\d\r\ne"_s, u"a\\,b\\;c\\\\d\\ne"_s},
                    TextRow{"lone_cr_and_lf", u"a\rb\nc"_s, u"a\\nb\\nc"_s},
                    TextRow{"cr_cr_lf_gives_two", u"a\r\r\nb"_s, u"a\\n\\nb"_s},
                    TextRow{"lf_lf_gives_two", u"a\n\nb"_s, u"a\\n\\nb"_s},
                    TextRow{"tab_kept_controls_dropped",
                            u"a\tb\x01\x1f\x7f"
                            "c"_s,
                            u"a\tbc"_s},
                    TextRow{"colon_and_non_ascii_kept", u"Zoom: ☕ 🎉 ü"_s, u"Zoom: ☕ 🎉 ü"_s}),
    [](const auto &row) { return row.param.name; });

// Octets of each physical line of a folded line, and the line unfolded.
std::pair<QList<qsizetype>, QString> physicalLines(const QString &folded)
{
    // Counted in UTF-8, since the limit is in octets: a QString's size counts UTF-16 units, which
    // would make é one instead of two.
    QList<qsizetype> octets;
    for (const QString &line : folded.split("\r\n"_L1))
        octets.append(line.toUtf8().size());
    QString unfolded = folded;
    unfolded.replace("\r\n "_L1, QString());
    return {octets, unfolded};
}

struct FoldRow {
    std::string name;
    QString line;
    QList<qsizetype> octets; // of each physical line, the leading space included
};

class ICSFoldTest : public testing::TestWithParam<FoldRow> {};

// Checks three things: the length of each physical line, that unfolding gives back the input, and
// that no character was cut in two.
TEST_P(ICSFoldTest, FoldsAt75OctetsBetweenCharacters)
{
    const QString folded = ICS::fold(GetParam().line);
    const auto [octets, unfolded] = physicalLines(folded);
    EXPECT_EQ(octets, GetParam().octets);
    EXPECT_EQ(unfolded, GetParam().line);
    // Each physical line is whole UTF-8: a split character would not survive the round trip.
    for (const QString &line : folded.split("\r\n"_L1))
        EXPECT_EQ(QString::fromUtf8(line.toUtf8()), line);
}

// A continuation line loses one octet to its space, so 200 letters split into 75, 74 and 51, the
// last two counted as 75 and 52. After 72 letters an emoji of 4 octets would reach 76, so both
// move to the next line: 1 + 8 = 9.
INSTANTIATE_TEST_SUITE_P(
    ICS, ICSFoldTest,
    testing::Values(FoldRow{"empty", {}, {0}}, FoldRow{"exactly_75", QString(75, u'a'), {75}},
                    FoldRow{"ascii_200", QString(200, u'a'), {75, 75, 52}},
                    // 2-octet é: 37 fit (74 octets); the 38th would make 76.
                    FoldRow{"two_octets", QString(40, u'é'), {74, 7}},
                    // 3-octet 日: 25 fill 75 exactly; then a space and 24 (73), then the last.
                    FoldRow{"three_octets", QString(50, u'日'), {75, 73, 4}},
                    FoldRow{"four_octets_after_ascii", QString(72, u'a') + u"🎉🎉"_s, {72, 9}}),
    [](const auto &row) { return row.param.name; });

TEST(ICSDateTest, DatesInTheGivenZoneAndUtcInWholeSeconds)
{
    const QDateTime lateEvening(QDate(2026, 1, 5), QTime(23, 30), Qt::UTC);
    // 23:30 UTC is 00:30 on the 6th in Berlin but 18:30 on the 5th in New York.
    EXPECT_EQ(ICS::date(lateEvening, kBerlin), u"20260106"_s);
    EXPECT_EQ(ICS::date(lateEvening, kNewYork), u"20260105"_s);
    // The 999 milliseconds are cut off, not rounded up to the next second.
    EXPECT_EQ(ICS::utc(berlin(5, 9).addMSecs(999)), u"20260105T080000Z"_s);
    // Half a second before 1970 is -500 ms since the epoch. Dividing that with truncation toward
    // zero would give second 0, which is 1 January 1970, so the seconds have to be rounded down.
    EXPECT_EQ(ICS::utc(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC)),
              u"19691231T235959Z"_s);
}

// ---------------------------------------------------------------------------------------------
// File names.

struct FileNameRow {
    std::string name;
    QString title;
    QString fileName;
};

class ICSFileNameTest : public testing::TestWithParam<FileNameRow> {};

TEST_P(ICSFileNameTest, NamesTheFile)
{
    const QString fileName = ICS::fileName(GetParam().title);
    EXPECT_EQ(fileName, GetParam().fileName);
    // The limit includes ".ics", which leaves 196 octets for the name itself.
    EXPECT_LE(fileName.toUtf8().size(), 200);
}

// Four emoji of 4 octets and three joiners of 3 make 16 + 9 = 25. Cutting between them would break
// the family into separate people.
const QString kFamily = u"👨‍👩‍👧‍👦"_s; // one character of 25 octets

// QString(n, ch) repeats a single UTF-16 unit, so text made of several units needs this.
QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Forbidden characters and controls become spaces, runs of whitespace shrink to one, and leading
// dots go. If nothing is left, the name is "Event". Two limits apply, 60 characters as a reader
// counts them and 196 octets, and trimming has to follow both. In the 59-letter row the 60th
// character is the space, which then goes. In the last row 175 octets and a space leave no room
// for another 25, so the name would end in that space.
INSTANTIATE_TEST_SUITE_P(
    ICS, ICSFileNameTest,
    testing::Values(FileNameRow{"plain", u"Lunch"_s, u"Lunch.ics"_s},
                    FileNameRow{"forbidden_characters", u"a/b\\c:d?e*f\"g<h>i|j"_s,
                                u"a b c d e f g h i j.ics"_s},
                    FileNameRow{"controls_and_line_breaks",
                                u"a\x01"
                                "b\nc\u2028d"_s,
                                u"a b c d.ics"_s},
                    FileNameRow{"whitespace_collapsed", u"  Team \t\n sync\u00a0 "_s,
                                u"Team sync.ics"_s},
                    FileNameRow{"leading_dots", u"...hidden.v2"_s, u"hidden.v2.ics"_s},
                    FileNameRow{"empty", {}, u"Event.ics"_s},
                    FileNameRow{"only_spaces", u"   "_s, u"Event.ics"_s},
                    FileNameRow{"only_separators_and_dots", u"/.../"_s, u"Event.ics"_s},
                    FileNameRow{"80_letters", QString(80, u'x'), QString(60, u'x') + u".ics"_s},
                    FileNameRow{"cut_at_60_then_trimmed", QString(59, u'x') + u" yz"_s,
                                QString(59, u'x') + u".ics"_s},
                    // Seventy e + combining acute: 60 characters of 3 octets, 180 in all.
                    FileNameRow{"combining_marks_count_as_one", repeated(u"e\u0301"_s, 70),
                                repeated(u"e\u0301"_s, 60) + u".ics"_s},
                    // 60 families would take 1500 octets: 7 whole ones (175) fit in 196.
                    FileNameRow{"emoji_capped_by_bytes", repeated(kFamily, 60),
                                repeated(kFamily, 7) + u".ics"_s},
                    FileNameRow{"byte_cap_then_trimmed", repeated(kFamily, 7) + u" "_s + kFamily,
                                repeated(kFamily, 7) + u".ics"_s}),
    [](const auto &row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// Writing the file.

TEST(ICSWriteTest, ReplacesTheFolderWithOneFile)
{
    TempDatabase temp;
    const QString folder = temp.path(u"Share/abc"_s);
    // The folder starts with a subfolder and an older file, and both have to be gone after the
    // write.
    QDir().mkpath(folder + u"/old"_s);
    QFile stale(folder + u"/Earlier.ics"_s);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    QString error;
    const std::optional<QString> path =
        ICS::write(timed(berlin(5, 9), berlin(5, 10)), folder, &error);
    ASSERT_TRUE(path) << error.toStdString();
    EXPECT_EQ(*path, QDir(folder).absoluteFilePath(u"Lunch.ics"_s));
    // Hidden entries are listed too, so a leftover dot file would fail the comparison.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"Lunch.ics"_s});
    QFile file(*path);
    // Opened without the Text flag, so the CR LF pairs reach the checks below as they are on disk.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCALENDAR\r\n"));
    EXPECT_TRUE(bytes.endsWith("END:VCALENDAR\r\n"));
}

TEST(ICSWriteTest, FolderThatCannotBeMadeIsAnError)
{
    TempDatabase temp;
    // A regular file where a parent folder is needed, so the folder cannot be created. The file
    // itself has to survive the attempt.
    const QString blocker = temp.writeFile(u"file"_s, "not a folder");
    QString error;
    EXPECT_FALSE(ICS::write(timed(berlin(5, 9), berlin(5, 10)), blocker + u"/Share"_s, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(temp.read(u"file"_s), QByteArray("not a folder"));
}

// An empty path names the working directory to QDir; clearing it would lose whatever is there.
TEST(ICSWriteTest, EmptyFolderPathTouchesNothing)
{
    TempDatabase temp;
    const QString kept = temp.writeFile(u"kept.txt"_s, "mine");
    const QString previous = QDir::currentPath();
    // Has to stop the test on failure. Otherwise the write below would run with the real working
    // directory as the current one.
    ASSERT_TRUE(QDir::setCurrent(temp.root()));
    QString error;
    const std::optional<QString> path =
        ICS::write(timed(berlin(5, 9), berlin(5, 10)), QString(), &error);
    // Restored before the checks, so a failing one cannot leave later tests in the temporary
    // folder.
    QDir::setCurrent(previous);
    EXPECT_FALSE(path);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(temp.read(u"kept.txt"_s), QByteArray("mine"));
    EXPECT_FALSE(QFile::exists(temp.path(u"Lunch.ics"_s)));
}

TEST(ICSEventTest, EqualityAndHashTakeEveryField)
{
    const ICSEvent plain = timed(berlin(5, 9), berlin(5, 10));
    const ICSEvent occurrence = withOccurrence(plain, berlin(5, 9));
    ICSEvent emptyNotes = plain;
    // The optional now holds an empty text, while in plain it holds nothing.
    emptyNotes.notes = QString();
    EXPECT_EQ(plain, timed(berlin(5, 9), berlin(5, 10)));
    EXPECT_EQ(qHash(plain), qHash(timed(berlin(5, 9), berlin(5, 10))));
    EXPECT_NE(plain, occurrence);
    EXPECT_NE(plain, emptyNotes); // absent differs from empty
    // Unequal events may share a hash in general. This checks only that the occurrence changes the
    // hash for these two values.
    EXPECT_NE(qHash(plain), qHash(occurrence));
}

// ---------------------------------------------------------------------------------------------
// Reading the file back: libical accepts it, and the calendar database reads the same fields.

struct RoundTripRow {
    std::string name;
    ICSEvent event;
    QString uid; // as the database reads it
};

class ICSRoundTripTest : public testing::TestWithParam<RoundTripRow> {};

// Every property libical could not read is kept as an X-LIC-ERROR property.
int parseErrors(const QByteArray &bytes)
{
    // The pointer owns the whole component tree. The event found below belongs to that tree and
    // must not be freed separately.
    const caldb::ical::ComponentPtr root(icalparser_parse_string(bytes.constData()));
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return -1;
    icalcomponent *vevent = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
    // A calendar without an event could have no errors and still be useless, so it returns -1,
    // which no error count can equal.
    if (!vevent)
        return -1;
    return icalcomponent_count_errors(root.get());
}

TEST_P(ICSRoundTripTest, ParsesAndReadsBackTheSameFields)
{
    // The file's all-day dates carry no zone and are read as midnights in the local one. They
    // equal the row's Berlin midnights only while the process runs in Berlin time.
    const ScopedTimeZone zone("Europe/Berlin");
    const RoundTripRow &row = GetParam();
    TempDatabase db;
    db.addAccount(u"local"_s, u"local"_s);
    db.addCalendar(u"local"_s, u"shared"_s);
    // Writes straight into the calendar's folder. ICS::write clears that folder first, which is
    // harmless here because the calendar was only just added.
    const std::optional<QString> path = ICS::write(row.event, db.path(u"local/shared"_s));
    ASSERT_TRUE(path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(parseErrors(file.readAll()), 0);

    const caldb::EventStore store(db.root());
    // The range is two days wider on both sides, so an event read back with a shifted time is
    // still found and fails on its dates instead of its absence.
    const QList<caldb::Event> events =
        store.events(row.event.start.addDays(-2), row.event.end.addDays(2));
    // More than one event would mean the export was split or read twice, and first() below needs
    // at least one.
    ASSERT_EQ(events.size(), 1);
    const caldb::Event &read = events.first();
    EXPECT_EQ(read.calendarItemExternalIdentifier(), row.uid);
    EXPECT_EQ(read.title(), row.event.title.trimmed());
    EXPECT_EQ(read.location(), row.event.location.value_or(QString()).trimmed());
    // A line break of any kind is written as "\n", so CR LF reads back as LF.
    EXPECT_EQ(read.notes(),
              row.event.notes.value_or(QString()).trimmed().replace("\r\n"_L1, "\n"_L1));
    // An absent URL reads back as an empty one, so both sides meet at QUrl().
    EXPECT_EQ(read.url(), row.event.url.value_or(QUrl()));
    EXPECT_EQ(read.isAllDay(), row.event.isAllDay);
    // QDateTime compares instants, so a time read back in another zone is equal as long as it is
    // the same moment.
    EXPECT_EQ(read.startDate(), row.event.start);
    EXPECT_EQ(read.endDate(), row.event.end);
}

// Berlin's clocks go from 02:00 to 03:00 in this night. The start is 00:30 UTC and the end 02:15
// UTC, so 1 hour 45 minutes pass while the clock moves by 2 hours 45, and using one offset for
// both would shift one of them by an hour.
ICSEvent richTimed()
{
    ICSEvent event = timed(QDateTime(QDate(2026, 3, 29), QTime(1, 30), kBerlin),
                           QDateTime(QDate(2026, 3, 29), QTime(4, 15), kBerlin));
    event.uid = u"7kukuqrfedlm2f9t0vm9rb1d2c@google.com"_s;
    event.title = u"Review, planning; and \\ more — «ünïcode» 🎉"_s;
    event.location = u"Room 4, Floor 2; Building \"C\""_s;
    // Twelve repeats of text with 3 octets a character force folds between Japanese characters,
    // and the CR LF beside plain LFs covers both kinds of break.
    event.notes = u"Agenda:\r\n- one, two\n- three;\n\n"_s + repeated(u"日本語のテキスト "_s, 12)
                  + u"\nend 🎉"_s;
    event.url = QUrl(u"https://example.com/meet/a b?q=C++&lang=de#top"_s);
    return event;
}

// Covers 1 to 3 July, with the exclusive end on the 4th. The comma and semicolon in the uid are
// special in iCalendar text and have to read back unchanged.
ICSEvent allDayOccurrence()
{
    // Midnights in the zone the test pins, where the database reads all-day dates.
    ICSEvent event{u"series,1;x"_s,
                   u"Holiday"_s,
                   QDateTime(QDate(2026, 7, 1), QTime(0, 0), kBerlin),
                   QDateTime(QDate(2026, 7, 4), QTime(0, 0), kBerlin),
                   true,
                   {},
                   {},
                   {},
                   {}};
    // The occurrence adds its day to the UID, so the database has to read "series,1;x-20260701".
    event.occurrence = event.start;
    return event;
}

INSTANTIATE_TEST_SUITE_P(ICS, ICSRoundTripTest,
                         testing::Values(RoundTripRow{"timed_across_a_DST_change", richTimed(),
                                                      u"7kukuqrfedlm2f9t0vm9rb1d2c@google.com"_s},
                                         RoundTripRow{"all_day_occurrence", allDayOccurrence(),
                                                      u"series,1;x-20260701"_s}),
                         [](const auto &row) { return row.param.name; });

} // namespace
