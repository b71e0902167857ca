// Files written to hurt the reader: deep nesting, FIFOs, long lines, huge files and rules
// that would expand without end. Each sits beside a good event, which must still show; the
// call must return (a hang would meet the test's timeout), and the bad file is counted.

#include "CalendarDatabase/EventStore.h"
#include "CalendarDatabase/ItemFile.h"
#include "CalendarDatabase/SafeRead.h"

#include "TempDatabase.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace caldb;
using testing_support::calendarText;
using testing_support::TempDatabase;

namespace {

const QString kAccount = QStringLiteral("home");
const QString kCalendar = QStringLiteral("personal");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

QByteArray event(const QByteArray &uid, const QByteArray &title, const QByteArray &extra = {})
{
    return "BEGIN:VEVENT\r\nUID:" + uid
           + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20261201T100000Z\r\n"
             "DTEND:20261201T110000Z\r\nSUMMARY:"
           + title + "\r\n" + extra + "END:VEVENT\r\n";
}

QByteArray wrapped(const QByteArray &components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere Tests//EN\r\n" + components
           + "END:VCALENDAR\r\n";
}

// `depth` components nested inside a VEVENT, inside the calendar.
QByteArray nested(int depth, const QByteArray &begin = "BEGIN:X-NEST\r\n")
{
    QByteArray inner;
    inner.reserve(depth * 28);
    for (int i = 0; i < depth; ++i)
        inner += begin;
    for (int i = 0; i < depth; ++i)
        inner += "END:X-NEST\r\n";
    return wrapped(event("bad", "Bad", inner));
}

QByteArray folded(const QByteArray &line)
{
    QByteArray out;
    for (qsizetype i = 0; i < line.size(); i += 74)
        out += (i ? "\r\n " : "") + line.mid(i, 74);
    return out + "\r\n";
}

QByteArray repeated(const QByteArray &piece, qsizetype size)
{
    QByteArray out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    return out;
}

// `count` series of one minute each, from `start`; `rule` is the RRULE line(s).
QByteArray series(int count, const QByteArray &rule, const QByteArray &start = "20260101T000000Z",
                  const QByteArray &duration = "PT1M")
{
    QByteArray components;
    for (int i = 0; i < count; ++i)
        components += "BEGIN:VEVENT\r\nUID:series-" + QByteArray::number(i) + "\r\nDTSTART:" + start
                      + "\r\nDURATION:" + duration + "\r\nSUMMARY:Bad\r\n" + rule
                      + "END:VEVENT\r\n";
    return wrapped(components);
}

void makeFifo(const QString &path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

struct HostileCase {
    const char *name;
    // Adds the bad file(s) to the calendar folder.
    std::function<void(TempDatabase &, const QString &folder)> add;
    int skipped = 0;   // item files the store could not read
    int truncated = 0; // item files whose answer was cut
};

void PrintTo(const HostileCase &row, std::ostream *out)
{
    *out << row.name;
}

class HostileFileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFileTest, GoodEventShowsAndBadFileIsCounted)
{
    TempDatabase db;
    ASSERT_TRUE(db.isValid());
    db.addAccount(kAccount, QStringLiteral("caldav"));
    db.addCalendar(kAccount, kCalendar, QStringLiteral("Personal"));
    db.addItem(kAccount, kCalendar, QStringLiteral("good.ics"), wrapped(event("good", "Good")));
    GetParam().add(db, db.path(kAccount + QLatin1Char('/') + kCalendar));

    EventStore store(db.root());
    const QList<Event> events =
        store.events(utc("2026-12-01T00:00:00Z"), utc("2027-01-01T00:00:00Z"));
    QStringList good;
    for (const Event &occurrence : events) {
        if (occurrence.title() == QLatin1String("Good"))
            good.append(occurrence.eventIdentifier());
    }
    EXPECT_EQ(good, QStringList{QStringLiteral("home/personal/good.ics")});
    const EventStore::Statistics statistics = store.statistics();
    EXPECT_EQ(statistics.calendars, 1);
    EXPECT_EQ(statistics.skippedFiles, GetParam().skipped);
    EXPECT_EQ(statistics.truncatedFiles, GetParam().truncated);
}

void writeItem(TempDatabase &db, const char *name, const QByteArray &text)
{
    db.addItem(kAccount, kCalendar, QString::fromLatin1(name), text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    ::testing::Values(
        // libical frees nested components recursively: 300,000 levels in 6 MB overflow the stack.
        HostileCase{
            "NestedDeep",
            [](TempDatabase &db, const QString &) { writeItem(db, "nested.ics", nested(300'000)); },
            1, 0},
        // Folding inside the keyword still begins a component, as libical unfolds it.
        HostileCase{"NestedFoldedKeywords",
                    [](TempDatabase &db, const QString &) {
                        writeItem(db, "nested.ics", nested(40, "BEG\r\n IN  \r\n\t:X-NEST\r\n"));
                    },
                    1, 0},
        // The deepest nesting a file may have reads as usual (calendar, event, 14 more).
        HostileCase{"NestedToTheLimit",
                    [](TempDatabase &db, const QString &) {
                        writeItem(db, "nested.ics", nested(safe::kMaxNestingDepth - 2));
                    },
                    0, 0},
        HostileCase{"NestedOneTooDeep",
                    [](TempDatabase &db, const QString &) {
                        writeItem(db, "nested.ics", nested(safe::kMaxNestingDepth - 1));
                    },
                    1, 0},
        // A FIFO never has a writer: opening it for reading would wait forever. It is named
        // like an item, so it counts as one that could not be read.
        HostileCase{"FifoItem",
                    [](TempDatabase &, const QString &folder) {
                        makeFifo(folder + QStringLiteral("/x.ics"));
                    },
                    1, 0},
        HostileCase{"FifoCalendarMetadata",
                    [](TempDatabase &, const QString &folder) {
                        QFile::remove(folder + QStringLiteral("/displayname"));
                        for (const char *name : {"displayname", "color", "type", "readonly"})
                            makeFifo(folder + QLatin1Char('/') + QLatin1String(name));
                    },
                    0, 0},
        HostileCase{"FifoAccountMetadata",
                    [](TempDatabase &db, const QString &) {
                        const QString account = db.path(kAccount);
                        for (const char *name : {".displayname", ".type", ".addresses"}) {
                            QFile::remove(account + QLatin1Char('/') + QLatin1String(name));
                            makeFifo(account + QLatin1Char('/') + QLatin1String(name));
                        }
                    },
                    0, 0},
        // Larger than any item may be: not read at all (the file is sparse, so cheap to make).
        HostileCase{"Oversized",
                    [](TempDatabase &db, const QString &) {
                        const QString path =
                            db.addItem(kAccount, kCalendar, QStringLiteral("big.ics"),
                                       wrapped(event("big", "Bad")));
                        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(),
                                             safe::kMaxItemBytes + 1),
                                  0);
                    },
                    1, 0},
        // One unfolded line costs libical time that grows with its square.
        HostileCase{"LongUnfoldedLine",
                    [](TempDatabase &db, const QString &) {
                        const QByteArray line =
                            "DESCRIPTION:" + QByteArray(safe::kMaxPhysicalLineBytes, 'a') + "\r\n";
                        writeItem(db, "long.ics", wrapped(event("long", "Bad", line)));
                    },
                    1, 0},
        // Folded, a long line reads as usual (an inline attachment, say).
        HostileCase{"LongFoldedLine",
                    [](TempDatabase &db, const QString &) {
                        const QByteArray line =
                            folded("DESCRIPTION:" + QByteArray(1024 * 1024, 'a'));
                        writeItem(db, "long.ics", wrapped(event("long", "Long", line)));
                    },
                    0, 0},
        // Parameters make libical look through the rest of the line again, each of them.
        HostileCase{"ManyParameters",
                    [](TempDatabase &db, const QString &) {
                        const QByteArray line =
                            folded(repeated(";X-P=v", 120'000).prepend("X-A") + ":value");
                        writeItem(db, "params.ics", wrapped(event("params", "Bad", line)));
                    },
                    1, 0},
        HostileCase{"ManyListValues",
                    [](TempDatabase &db, const QString &) {
                        const QByteArray line =
                            folded("CATEGORIES:" + repeated("a,", 4 * 1024 * 1024));
                        writeItem(db, "values.ics", wrapped(event("values", "Bad", line)));
                    },
                    1, 0},
        // 10,000 minutely rules in one event: only the first few are read.
        HostileCase{"ManyRules",
                    [](TempDatabase &db, const QString &) {
                        writeItem(db, "rules.ics",
                                  series(1, repeated("RRULE:FREQ=MINUTELY\r\n", 210'000)));
                    },
                    0, 1},
        // 1,000 minutely series: a month of them is 43 million occurrences.
        HostileCase{"ManyMinutelySeries",
                    [](TempDatabase &db, const QString &) {
                        writeItem(db, "series.ics", series(1000, "RRULE:FREQ=MINUTELY\r\n"));
                    },
                    0, 1},
        // Rules that never match still step through their periods: from 1600 for an
        // occurrence as long as this one.
        HostileCase{"ManyBarrenSeries",
                    [](TempDatabase &db, const QString &) {
                        writeItem(db, "barren.ics",
                                  series(1000, "RRULE:FREQ=WEEKLY;BYMONTH=2;BYMONTHDAY=30\r\n",
                                         "16000101T000000Z", "P3650000D"));
                    },
                    0, 1},
        // Counting where a COUNT rule ends costs work at loading.
        HostileCase{"ManyCountedSeries",
                    [](TempDatabase &db, const QString &) {
                        writeItem(db, "counted.ics",
                                  series(1000, "RRULE:FREQ=SECONDLY;COUNT=100000\r\n"));
                    },
                    0, 1},
        // Many files, each within its own budget, still share one budget per query.
        HostileCase{"ManyHostileFiles",
                    [](TempDatabase &db, const QString &) {
                        const QByteArray text = series(10, "RRULE:FREQ=MINUTELY\r\n");
                        for (int i = 0; i < 12; ++i)
                            db.addItem(kAccount, kCalendar, QStringLiteral("many-%1.ics").arg(i),
                                       text);
                    },
                    0, 12}),
    [](const ::testing::TestParamInfo<HostileCase> &row) { return std::string(row.param.name); });

// A rewrite parses the file again with libical: another program's deeply nested copy must
// make the save fail, not crash, and leave the file as it is.
TEST(HostileFileSave, DeeplyNestedFileIsNotRewritten)
{
    TempDatabase db;
    ASSERT_TRUE(db.isValid());
    db.addAccount(kAccount, QStringLiteral("local"));
    db.addCalendar(kAccount, kCalendar);
    const QString path =
        db.addItem(kAccount, kCalendar, QStringLiteral("good.ics"), wrapped(event("good", "Good")));
    EventStore store(db.root());
    std::optional<Event> found = store.event(QStringLiteral("home/personal/good.ics"));
    ASSERT_TRUE(found);

    QByteArray inner;
    for (int i = 0; i < 70'000; ++i)
        inner += "BEGIN:X-NEST\r\n";
    const QByteArray hostile = wrapped(event("good", "Good", inner));
    db.addItem(kAccount, kCalendar, QStringLiteral("good.ics"), hostile);

    found->setTitle(QStringLiteral("Renamed"));
    QString error;
    EXPECT_FALSE(store.save(*found, Span::ThisEvent, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), hostile);
}

// What the guard calls a component boundary must match libical's reading of the lines, or a
// file could nest deeper than counted.
struct GuardCase {
    const char *name;
    QByteArray text;
    bool fits;
};

void PrintTo(const GuardCase &row, std::ostream *out)
{
    *out << row.name;
}

class ParserGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ParserGuardTest, JudgesNestingAsLibicalReadsIt)
{
    EXPECT_EQ(safe::fitsParser(GetParam().text), GetParam().fits);
}

QByteArray lines(int count, const QByteArray &line)
{
    return repeated(line, count * line.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParserGuardTest,
    ::testing::Values(
        GuardCase{"SixteenLevels", lines(16, "BEGIN:X\n"), true},
        GuardCase{"SeventeenLevels", lines(17, "BEGIN:X\n"), false},
        GuardCase{"EndsCloseLevels", lines(1000, "BEGIN:X\nEND:X\n"), true},
        GuardCase{"LowerCaseAndParameters", lines(17, "begin;x=1:X\r\n"), false},
        GuardCase{"TrailingWhiteSpaceInName", lines(17, "BEGIN \t:X\n"), false},
        // libical drops the carriage return at a fold.
        GuardCase{"FoldedKeyword", lines(17, "BE\r\n GIN:X\r\n"), false},
        // A fold after an empty line is a line of its own, whose name begins with a space:
        // neither a BEGIN nor an END to libical.
        GuardCase{"FoldAfterEmptyLineIsNoEnd", lines(17, "BEGIN:X\n\n END:X\n"), false},
        GuardCase{"IndentedBeginIsNoBegin", "BEGIN:X\n" + lines(40, "X-A:1\n BEGIN:Y\n"), true},
        GuardCase{"EndBeforeBeginIsIgnored", lines(40, "END:X\n") + lines(17, "BEGIN:X\n"), false},
        GuardCase{"QuotedNameIsNoBegin", lines(40, "BEGIN\";\":X\n"), true},
        GuardCase{"LongestPhysicalLine",
                  "X-A:" + QByteArray(safe::kMaxPhysicalLineBytes - 4, 'a') + "\n", true},
        GuardCase{"PhysicalLineTooLong",
                  "X-A:" + QByteArray(safe::kMaxPhysicalLineBytes - 3, 'a') + "\n", false},
        GuardCase{"EscapedSeparatorsAreText",
                  folded("DESCRIPTION:" + repeated("a\\;b\\,", 1024 * 1024)), true}),
    [](const ::testing::TestParamInfo<GuardCase> &row) { return std::string(row.param.name); });

} // namespace
