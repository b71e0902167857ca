// Checks the recurrence expander against libical's table of rules and their expected instances
// (icalrecur_test.txt): each record has an RRULE, a DTSTART, optionally a START-AT from which
// the listing begins, and the INSTANCES. The rule's instances are compared as the table lists
// them: COUNT counts the rule's own instances, and a DTSTART that the rule does not produce is
// not one of them (an event adds its start itself).

#include "CalendarDatabase/Recurrence.h"
#include "Corpus.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace {

using caldb::civil::kMaxWall;
using caldb::recurrence::Expander;

struct Record {
    int line = 0;
    QString title; // the comment above the record
    QByteArray rule;
    QByteArray start;
    QByteArray startAt;
    QByteArray instances;
};

// Records left out, named by their comment and rule (several records share a comment).
struct Skipped {
    const char *title;
    const char *rule;
    const char *reason;
};
constexpr Skipped kSkipped[] = {
    {"30.12 in WEEK 1 with expansion on BYMONTH, BYMONTHDAY, BYWEEKNO",
     "FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30;BYWEEKNO=1;UNTIL=20320101",
     "libical reports this combination as unimplemented; the record expects that error, not "
     "instances"},
    {"github issue1223", "FREQ=YEARLY;BYWEEKNO=53;INTERVAL=6;BYDAY=TH;COUNT=1",
     "BYWEEKNO with an INTERVAL from a DTSTART that is no instance: libical counts the interval "
     "from DTSTART's calendar year here, but from its week-numbering year in the other records "
     "(\"BYWEEKNO=53;BYDAY=TU,SA;INTERVAL=6\", \"BYWEEKNO=1;BYDAY=MO,TU;INTERVAL=3\"); we always "
     "count from the week-numbering year"},
    {"github issue1223", "FREQ=YEARLY;BYWEEKNO=53;INTERVAL=5;BYDAY=TH;COUNT=1",
     "as the record with INTERVAL=6 above"},
};

const Skipped *skipped(const Record &record)
{
    for (const Skipped &entry : kSkipped) {
        if (record.title == QLatin1String(entry.title) && record.rule == entry.rule)
            return &entry;
    }
    return nullptr;
}

std::vector<Record> readRecords()
{
    QFile file(testing_support::corpusPath(QStringLiteral("libical/icalrecur_test.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<Record> records;
    Record current;
    QString comment;
    int lineNumber = 0;
    const auto finish = [&] {
        if (!current.rule.isEmpty())
            records.push_back(current);
        current = Record();
    };
    for (const QByteArray &raw : file.readAll().split('\n')) {
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) {
            finish();
        } else if (line.startsWith('#')) {
            comment = QString::fromUtf8(line.mid(1).trimmed());
        } else if (line.startsWith("RRULE:")) {
            current.line = lineNumber;
            current.title = comment;
            current.rule = line.mid(6);
        } else if (line.startsWith("DTSTART:")) {
            current.start = line.mid(8);
        } else if (line.startsWith("START-AT:")) {
            current.startAt = line.mid(9);
        } else if (line.startsWith("INSTANCES:")) {
            current.instances = line.mid(10);
        }
    }
    finish();
    return records;
}

struct WallTime {
    qint64 wall = 0;
    bool isDate = false;
    bool isUtc = false;
};

std::optional<WallTime> parseTime(const QByteArray &text)
{
    const auto number = [&](int at, int length) { return text.mid(at, length).toInt(); };
    if (text.size() != 8 && text.size() != 15 && text.size() != 16)
        return std::nullopt;
    WallTime time;
    time.isDate = text.size() == 8;
    time.isUtc = text.endsWith('Z');
    caldb::civil::DateTime value{{number(0, 4), number(4, 2), number(6, 2)}, 0, 0, 0};
    if (!time.isDate)
        value = {value.date, number(9, 2), number(11, 2), number(13, 2)};
    time.wall = caldb::civil::wallSeconds(value);
    return time;
}

QByteArray formatTime(qint64 wall, const WallTime &like)
{
    const caldb::civil::DateTime t = caldb::civil::fromWallSeconds(wall);
    QByteArray text =
        QString::asprintf("%04d%02d%02d", t.date.year, t.date.month, t.date.day).toLatin1();
    if (!like.isDate)
        text += QString::asprintf("T%02d%02d%02d", t.hour, t.minute, t.second).toLatin1();
    if (like.isUtc)
        text += 'Z';
    return text;
}

QByteArray join(const std::vector<qint64> &walls, const WallTime &like)
{
    QByteArrayList parts;
    for (const qint64 wall : walls)
        parts.append(formatTime(wall, like));
    return parts.join(',');
}

void PrintTo(const Record &record, std::ostream *out)
{
    *out << "line " << record.line << " (" << record.title.toStdString() << ")";
}

// The rows of the table, or one row without a rule when there are none: the suite is then
// still instantiated, and its one test skips without the corpus and fails with it.
std::vector<Record> tableRows()
{
    std::vector<Record> records = readRecords();
    if (records.empty())
        records.push_back(Record());
    return records;
}

class RecurrenceOracle : public ::testing::TestWithParam<Record> {};

TEST_P(RecurrenceOracle, ExpandsAsListed)
{
    const Record &record = GetParam();
    if (record.rule.isEmpty()) {
        QUILLMERE_SKIP_WITHOUT_CORPUS();
        FAIL() << "the corpus holds no readable libical/icalrecur_test.txt";
    }
    SCOPED_TRACE(
        QStringLiteral("line %1: %2\nRRULE:%3\nDTSTART:%4")
            .arg(record.line)
            .arg(record.title, QString::fromLatin1(record.rule), QString::fromLatin1(record.start))
            .toStdString());
    if (const Skipped *skip = skipped(record))
        GTEST_SKIP() << skip->reason;

    const std::optional<caldb::recurrence::Rule> rule = caldb::recurrence::parseRule(record.rule);
    const std::optional<WallTime> start = parseTime(record.start);
    ASSERT_TRUE(rule.has_value());
    ASSERT_TRUE(start.has_value());

    std::optional<qint64> until;
    if (rule->until) {
        // The table's harness compares UNTIL's digits with floating starts as they are.
        until = caldb::civil::wallSeconds(rule->until->value);
        if (rule->until->isDate && !start->isDate)
            *until += caldb::civil::kSecondsPerDay - 1;
    }
    const Expander expander(*rule, start->wall, start->isDate, until);
    ASSERT_TRUE(expander.isUsable());

    std::vector<qint64> all;
    const std::size_t cap = rule->count > 0 ? std::size_t(rule->count) : 5000;
    const Expander::Status status = expander.expand(start->wall, kMaxWall, all, cap);
    ASSERT_NE(status, Expander::Status::OutOfSteps);

    QByteArrayList expected = record.instances.split(',');
    std::vector<qint64> actual = all;
    if (!record.startAt.isEmpty()) {
        // Listing from START-AT must not need the instances before it.
        const std::optional<WallTime> startAt = parseTime(record.startAt);
        ASSERT_TRUE(startAt.has_value());
        expected.removeIf([&](const QByteArray &instance) {
            const std::optional<WallTime> time = parseTime(instance);
            return time && time->wall < startAt->wall;
        });
        actual.clear();
        expander.expand(startAt->wall, kMaxWall, actual, cap);
    }
    EXPECT_EQ(join(actual, *start).toStdString(), expected.join(',').toStdString());

    // A window in the middle of the series gives the same instances as the full listing, with
    // COUNT turned into its last instance as the calendar does.
    if (all.size() >= 3) {
        const qint64 from = all[all.size() / 3];
        const qint64 to = all[2 * all.size() / 3];
        const Expander bounded(*rule, start->wall, start->isDate,
                               rule->count > 0 ? std::optional<qint64>(all.back()) : until);
        std::vector<qint64> window;
        bounded.expand(from, to, window, 5000);
        std::vector<qint64> inWindow;
        std::copy_if(all.begin(), all.end(), std::back_inserter(inWindow),
                     [&](qint64 wall) { return wall >= from && wall <= to; });
        EXPECT_EQ(join(window, *start).toStdString(), join(inWindow, *start).toStdString());
    }
}

std::string recordName(const ::testing::TestParamInfo<Record> &info)
{
    return info.param.rule.isEmpty() ? "noTable" : "line" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(LibicalTable, RecurrenceOracle, ::testing::ValuesIn(tableRows()),
                         recordName);

TEST(RecurrenceOracleTable, HoldsEveryRecord)
{
    QUILLMERE_SKIP_WITHOUT_CORPUS();
    EXPECT_EQ(readRecords().size(), 146u);
}

} // namespace
