// Runs the quillmere-db tool as a user would and checks what it writes and prints.

#include "CalendarDatabase/Discovery.h"
#include "DemoDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>

#include <memory>
#include <tuple>

namespace {

using caldb::CalendarType;
using caldb::SourceType;
namespace Discovery = caldb::Discovery;

constexpr char kAnchor[] = "2025-03-10"; // a Monday, the day after the US clocks changed
// Two minutes for one run of the tool; a run that takes longer counts as failed.
constexpr int kToolTimeoutMs = 120000;

// What one run left behind. The exit code stays -1, with both outputs empty, when the tool did not
// start, crashed or ran out of time, so it matches none of the codes 0, 1 and 2 that the tests
// expect.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The cache folder the tool keeps its start-up indexes in: one of the tests' own, never the
// user's.
const QString &cacheFolder()
{
    // Made at the first call and removed when the program ends. All calls to runTool share it, so
    // one run can find the index that an earlier one wrote.
    static const QTemporaryDir folder;
    static const QString path = folder.path();
    return path;
}

// Runs the tool, on a single core when `oneCore` (as in a container limited to one).
ToolRun runTool(const QStringList &arguments, bool oneCore = false)
{
    QProcess process;
    if (oneCore) {
        // Runs in the child between fork and exec, so the limit holds for the tool and not for the
        // test program. Only plain system calls belong here: after a fork, taking a lock or
        // allocating memory can hang the child.
        process.setChildProcessModifier([] {
            cpu_set_t first;
            CPU_ZERO(&first);
            CPU_SET(0, &first);
            ::sched_setaffinity(0, sizeof first, &first);
        });
    }
    // The expectations below are in New York time, whoever runs the test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheFolder());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUILLMERE_DB_TOOL), arguments);
    ToolRun run;
    // waitForFinished is also false when the tool could not be started. The exit status is asked
    // separately because the exit code means nothing after a crash. On this early return the
    // QProcess destructor kills a tool that is still running.
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Every file below `root`, relative path → contents.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // A QMap keeps its keys sorted, so two snapshots compare equal whatever order the file system
    // lists its entries in.
    QMap<QString, QByteArray> files;
    // Hidden files count too; without the flag a stray dot file would go unnoticed in the
    // comparisons.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened keeps its entry, with a marker that tells it from an empty
        // file.
        files.insert(QDir(root).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

// The paths of the `.ics` files alone, in the sorted order of the map; metadata such as `color`
// and `displayname` is left out.
QStringList itemPaths(const QMap<QString, QByteArray> &files)
{
    QStringList items;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(".ics")))
            items.append(it.key());
    }
    return items;
}

// The UIDs of a calendar's items, from their names.
QSet<QString> uidsIn(const QMap<QString, QByteArray> &files, const QString &calendar)
{
    QSet<QString> uids;
    for (const QString &path : itemPaths(files)) {
        if (QFileInfo(path).path() == calendar)
            uids.insert(QFileInfo(path).completeBaseName());
    }
    return uids;
}

// Joins folded lines again. iCalendar breaks a long line with CRLF and a space, which could split
// any text a test searches for. The copy is needed because replace changes the array it is called
// on.
QByteArray unfolded(const QByteArray &text)
{
    return QByteArray(text).replace("\r\n ", "");
}

// One demo database for every test that only reads it.
class DemoDatabaseTest : public testing::Test {
protected:
    // Runs once, before the first test of the suite. The root is a folder that does not exist yet,
    // so the tool has to create it. The outcome is only stored here; SetUp judges it before each
    // test. The tests must leave the tree as it is, since the later ones compare it with
    // `s_files`.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        s_root = s_dir->filePath(QStringLiteral("calendars"));
        s_run = runTool({QStringLiteral("generate"), QStringLiteral("--anchor"),
                         QString::fromLatin1(kAnchor), s_root});
        s_files = snapshot(s_root);
    }
    // Deletes the temporary folder with the tree in it, at the end of the suite rather than at
    // program exit.
    static void TearDownTestSuite() { s_dir.reset(); }

    // A failed generate stops each test here with the tool's own error output, before its body can
    // report misleading counts.
    void SetUp() override
    {
        ASSERT_EQ(s_run.exitCode, 0) << s_run.err.constData();
        ASSERT_FALSE(s_files.isEmpty());
    }

    // Held by pointer so that the folder is made in SetUpTestSuite and not during static
    // initialisation.
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_root;
    static inline ToolRun s_run;
    static inline QMap<QString, QByteArray> s_files;
};

// --- generate ----------------------------------------------------------------------------

TEST_F(DemoDatabaseTest, SameScaleAndAnchorGiveTheSameBytes)
{
    QTemporaryDir other;
    const QString root = other.filePath(QStringLiteral("again"));
    // The shared database was made without a scale, so equal bytes also show that 1 is the
    // default.
    const ToolRun run = runTool({QStringLiteral("generate"), QStringLiteral("--scale=1"),
                                 QStringLiteral("--anchor"), QString::fromLatin1(kAnchor), root});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QMap<QString, QByteArray> again = snapshot(root);
    // Compares the names first, so that a missing or extra file is named in the failure. The
    // contents go through EXPECT_TRUE, which does not print both whole trees when they differ.
    EXPECT_EQ(again.keys(), s_files.keys());
    EXPECT_TRUE(again == s_files);

    // One week later, so again a Monday: the anchor itself must change the output, not just its
    // weekday.
    const QString shifted = other.filePath(QStringLiteral("shifted"));
    ASSERT_EQ(runTool({QStringLiteral("generate"), QStringLiteral("--anchor"),
                       QStringLiteral("2025-03-17"), shifted})
                  .exitCode,
              0);
    EXPECT_FALSE(snapshot(shifted) == s_files);
}

TEST_F(DemoDatabaseTest, ScaleOneHasAboutTwoThousandItemsInEveryKindOfAccount)
{
    const QStringList items = itemPaths(s_files);
    // Two thousand items, give or take 100.
    EXPECT_GE(items.size(), 1900);
    EXPECT_LE(items.size(), 2100);
    // The count that the tool reports must be the number of files found on disk.
    EXPECT_NE(s_run.out.indexOf(QByteArray::number(items.size()) + " item files"), -1);

    // Reads the tree with the application's own discovery code, so the demo is checked as the
    // application will see it.
    const Discovery::Layout layout = Discovery::scan(s_root);
    QSet<SourceType> sourceTypes;
    QHash<QString, QString> sourceTitles;
    for (const caldb::SourcePtr &source : layout.sources) {
        sourceTypes.insert(source->sourceType);
        sourceTitles.insert(source->sourceIdentifier, source->title);
        EXPECT_FALSE(source->ownAddresses.isEmpty()) << qPrintable(source->sourceIdentifier);
    }
    // Sets are compared, so every one of the five types must occur and no other may, however many
    // accounts share a type.
    EXPECT_EQ(sourceTypes,
              QSet<SourceType>({SourceType::Local, SourceType::Exchange, SourceType::CalDAV,
                                SourceType::Subscribed, SourceType::Birthdays}));
    EXPECT_EQ(sourceTitles.value(QStringLiteral("icloud")), QStringLiteral("iCloud"));
    EXPECT_EQ(sourceTitles.value(QStringLiteral("google")), QStringLiteral("Google"));

    QSet<CalendarType> calendarTypes;
    int readOnly = 0;
    int translucent = 0;
    int gmailTitles = 0;
    for (const caldb::CalendarPtr &calendar : layout.calendars) {
        calendarTypes.insert(calendar->type);
        // Must stop the test when it fails, because the next line dereferences the colour.
        ASSERT_TRUE(calendar->color.has_value()) << qPrintable(calendar->calendarIdentifier);
        translucent += calendar->color->alpha() < 255 ? 1 : 0;
        readOnly += calendar->allowsContentModifications ? 0 : 1;
        gmailTitles += calendar->title.endsWith(QLatin1String("@gmail.com")) ? 1 : 0;
        // No calendar of the demo may be empty.
        EXPECT_FALSE(Discovery::itemFiles(calendar->folderPath).isEmpty())
            << qPrintable(calendar->calendarIdentifier);
    }
    EXPECT_TRUE(calendarTypes.contains(CalendarType::Subscription));
    EXPECT_TRUE(calendarTypes.contains(CalendarType::Birthday));
    EXPECT_TRUE(calendarTypes.contains(CalendarType::Exchange));
    EXPECT_TRUE(calendarTypes.contains(CalendarType::Local));
    EXPECT_GE(readOnly, 4); // subscriptions, birthdays and a `readonly` calendar
    EXPECT_GE(translucent, 2);
    EXPECT_GE(gmailTitles, 2);
}

TEST_F(DemoDatabaseTest, ItemsAreWrittenAsServersWriteThem)
{
    for (const QString &path : itemPaths(s_files)) {
        const QByteArray &text = s_files.value(path);
        // Names the file in any failure below. The checks are ASSERTs, so the first bad file ends
        // the test instead of one mistake being reported for some two thousand files.
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(text.startsWith("BEGIN:VCALENDAR\r\n"));
        ASSERT_TRUE(text.endsWith("END:VCALENDAR\r\n"));
        // Equal counts mean that no line feed stands without its carriage return.
        ASSERT_EQ(text.count('\n'), text.count("\r\n"));
        // Looks at the text as stored, before unfolding, since the limit is for physical lines.
        // Splitting at the line feed leaves the CR on each piece.
        for (const QByteArray &line : text.split('\n'))
            ASSERT_LE(line.size(), 76); // 75 octets and the CR
        const QByteArray flat = unfolded(text);
        ASSERT_TRUE(flat.contains("\r\nDTSTAMP:"));
        // Named after the UID, one item per file.
        const QByteArray uid = "\r\nUID:" + QFileInfo(path).completeBaseName().toUtf8() + "\r\n";
        // Every UID line must carry the name of the file. The counts are compared, rather than a
        // single UID demanded, because a series with changed occurrences repeats its UID in each
        // VEVENT.
        ASSERT_EQ(flat.count("\r\nUID:"), flat.count(uid));
    }
}

TEST_F(DemoDatabaseTest, ItemsCoverWhatTheApplicationHandles)
{
    // All items joined into one text: a feature has to appear somewhere in the database, not in
    // each item.
    QByteArray all;
    for (const QString &path : itemPaths(s_files))
        all += unfolded(s_files.value(path));

    // A leading CRLF ties a property to the start of its line, so that the same letters inside a
    // description do not count. Names without a colon, such as EXDATE, also match when parameters
    // follow. The CRLF after FREQ=DAILY asks for a rule that has no COUNT or UNTIL.
    const char *const features[] = {
        "RRULE:FREQ=DAILY\r\n", // twenty years and counting
        "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU\r\n",
        "\r\nEXDATE",
        "\r\nRDATE",
        "\r\nRECURRENCE-ID",
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Lisbon",
        "DTSTART;TZID=Europe/London:", // a zone without its VTIMEZONE
        "DTSTART;TZID=Eastern Standard Time:",
        "DTSTART;VALUE=DATE:",
        "PARTSTAT=ACCEPTED",
        "PARTSTAT=DECLINED",
        "PARTSTAT=TENTATIVE",
        "PARTSTAT=NEEDS-ACTION",
        "ORGANIZER;CN=Alex Morgan:mailto:alex.morgan@contoso.com",
        "ORGANIZER;CN=Alex Morgan:mailto:alex.morgan@gmail.com",
        "STATUS:CANCELLED",
        "STATUS:TENTATIVE",
        "CUTYPE=ROOM",
        "BEGIN:VALARM",
        "TRIGGER;VALUE=DATE-TIME:",
        "\r\nURL",
        "\r\nGEO:",
        "X-ALT-DESC;FMTTYPE=text/html:",
        "DESCRIPTION:<",
        "\r\nLOCATION:",
    };
    for (const char *feature : features)
        EXPECT_TRUE(all.contains(feature)) << feature;

    int googleUids = 0;
    const QStringList googleItems = itemPaths(s_files).filter(QStringLiteral("google/"));
    for (const QString &path : googleItems)
        googleUids += path.endsWith(QLatin1String("@google.com.ics")) ? 1 : 0;
    // At least half of the items, without the rounding of a division: of 301 items, 150 give 300
    // and fail, 151 give 302 and pass.
    EXPECT_GE(2 * googleUids, googleItems.size());
}

TEST_F(DemoDatabaseTest, FamilyCalendarsMirrorEachOtherAndTheThirdSharesSome)
{
    const QString family = QString::fromLatin1(demo::kMirroredCalendar);
    const QString mirror = QString::fromLatin1(demo::kMirrorCalendar);
    const QString partial = QString::fromLatin1(demo::kPartialMirrorCalendar);
    const QSet<QString> familyUids = uidsIn(s_files, family);
    const QSet<QString> partialUids = uidsIn(s_files, partial);
    // Enough items for the fractions below to mean something, and for the loop over them not to
    // pass on an empty set.
    ASSERT_GE(familyUids.size(), 100);
    EXPECT_EQ(uidsIn(s_files, mirror), familyUids);

    // intersect changes the set it is called on, hence the copy: the full size of `partialUids` is
    // needed again below.
    const qsizetype shared = QSet<QString>(partialUids).intersect(familyUids).size();
    // With 100 family events, 20 to 50 must be shared; if 40 are, the third calendar needs at
    // least 20 events of its own.
    EXPECT_GE(shared, familyUids.size() / 5);
    EXPECT_LE(shared, familyUids.size() / 2);
    EXPECT_GE(partialUids.size() - shared, shared / 2); // and events of its own

    int retitled = 0;
    for (const QString &uid : familyUids) {
        const QString name = QLatin1Char('/') + uid + QStringLiteral(".ics");
        const QByteArray ours = unfolded(s_files.value(family + name));
        const QByteArray theirs = unfolded(s_files.value(mirror + name));
        // Cuts out the summary line with the CRLF before it. The search for its end starts at `at
        // + 2`, past that leading CRLF; from `at` it would find the same CRLF and return nothing.
        const auto summary = [](const QByteArray &text) {
            const qsizetype at = text.indexOf("\r\nSUMMARY:");
            return text.mid(at, text.indexOf("\r\n", at + 2) - at);
        };
        // Counts the events whose title differs between the two calendars although the UID is the
        // same, so that a match by title alone would miss them.
        retitled += summary(ours) == summary(theirs) ? 0 : 1;
    }
    EXPECT_GE(retitled, 3);
}

TEST_F(DemoDatabaseTest, ScaleMultipliesTheItems)
{
    QTemporaryDir other;
    const QString root = other.filePath(QStringLiteral("double"));
    const ToolRun run =
        runTool({QStringLiteral("generate"), QStringLiteral("--scale"), QStringLiteral("3"),
                 QStringLiteral("--anchor"), QString::fromLatin1(kAnchor), root});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const qsizetype items = itemPaths(snapshot(root)).size();
    // Three times the two thousand items of scale one, with the same margin of 100 either way.
    EXPECT_GE(items, 5900);
    EXPECT_LE(items, 6100);
}

TEST(QuillmereDbGenerate, RefusesAFolderWithAnythingInIt)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("mine"));
    QDir().mkpath(root);
    // One file at a time, removed at the end of each pass, so that the hidden file alone must be
    // enough for a refusal.
    for (const char *name : {".hidden", "notes.txt"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("user data");
        file.close();

        const ToolRun run = runTool({QStringLiteral("generate"), root});
        // A refusal exits with 1; code 2 is for arguments that make no sense.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("not empty")) << run.err.constData();
        // The folder must hold the user's file and nothing else. The Hidden flag is what makes
        // `.hidden` and any dot file from the tool show up here.
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList({QString::fromLatin1(name)}));
        QFile::remove(path);
    }

    // A root that is a plain file is refused as well, and its contents must survive.
    const QString file = dir.filePath(QStringLiteral("file"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("user data");
    plain.close();
    EXPECT_EQ(runTool({QStringLiteral("generate"), file}).exitCode, 1);
    QFile reread(file);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), QByteArray("user data"));
}

TEST(QuillmereDbGenerate, WritesIntoAnEmptyFolder)
{
    QTemporaryDir dir;
    // The folder exists already, unlike the root of the shared database, which the tool had to
    // create.
    const ToolRun run = runTool({QStringLiteral("generate"), dir.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(Discovery::scan(dir.path()).sources.size(), 6);
}

// --- arguments ---------------------------------------------------------------------------

struct BadArguments {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char *name;
    QStringList arguments; // "@" stands for a folder that does not exist yet
};

class QuillmereDbUsageTest : public testing::TestWithParam<BadArguments> {};

TEST_P(QuillmereDbUsageTest, ExitsWithUsage)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    QStringList arguments = GetParam().arguments;
    // Works on a copy of the parameter's list. A row with two "@" gets the same path twice.
    arguments.replaceInStrings(QStringLiteral("@"), missing);

    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("Usage:")) << run.err.constData();
    EXPECT_TRUE(run.out.isEmpty());
    // The arguments must be judged before anything is written. An exit code of 2 shows the same
    // for the `list` and `stats` rows, as a missing folder on its own gives 1.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Each row has one mistake and is otherwise complete, so that no other check can account for the
// refusal. `2025-02-30` has the right form but is no day of the calendar, and `list_empty_window`
// has equal ends, which leave nothing between them.
INSTANTIATE_TEST_SUITE_P(
    Table, QuillmereDbUsageTest,
    testing::Values(
        BadArguments{"no_command", {}}, BadArguments{"unknown_command", {"frobnicate"}},
        BadArguments{"generate_without_folder", {"generate"}},
        BadArguments{"generate_two_folders", {"generate", "@", "@"}},
        BadArguments{"scale_zero", {"generate", "--scale", "0", "@"}},
        BadArguments{"scale_not_a_number", {"generate", "--scale", "many", "@"}},
        BadArguments{"scale_too_large", {"generate", "--scale=1000", "@"}},
        BadArguments{"scale_without_value", {"generate", "@", "--scale"}},
        BadArguments{"anchor_not_a_day", {"generate", "--anchor", "2025-02-30", "@"}},
        BadArguments{"anchor_not_iso", {"generate", "--anchor", "10/03/2025", "@"}},
        BadArguments{"anchor_out_of_range", {"generate", "--anchor", "0999-01-04", "@"}},
        BadArguments{"unknown_option", {"generate", "--force", "@"}},
        BadArguments{"option_twice", {"generate", "--scale", "1", "--scale", "2", "@"}},
        BadArguments{"list_without_to", {"list", "--db", "@", "2025-03-10"}},
        BadArguments{"list_bad_from", {"list", "--db", "@", "monday", "2025-03-17"}},
        BadArguments{"list_bad_time", {"list", "--db", "@", "2025-03-10T25:00", "2025-03-17"}},
        BadArguments{"list_from_after_to", {"list", "--db", "@", "2025-03-17", "2025-03-10"}},
        BadArguments{"list_empty_window", {"list", "--db", "@", "2025-03-10", "2025-03-10"}},
        BadArguments{"stats_bad_year", {"stats", "--db", "@", "--year", "20x5"}},
        BadArguments{"stats_operand", {"stats", "--db", "@", "2025"}}),
    [](const testing::TestParamInfo<BadArguments> &row) { return std::string(row.param.name); });

TEST(QuillmereDbArguments, HelpPrintsUsage)
{
    for (const char *word : {"--help", "-h"}) {
        // `list` lacks its folder and days here, so help must win over the complaint about them.
        // Usage that was asked for goes to standard output with exit code 0; after a mistake it
        // goes to standard error with 2.
        const ToolRun run = runTool({QStringLiteral("list"), QString::fromLatin1(word)});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith("Usage:"));
    }
}

TEST(QuillmereDbArguments, UnreadableRootFails)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString file = dir.filePath(QStringLiteral("file"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // Both commands must fail on a folder that is missing and on a root that is a plain file, and
    // the message must name the path.
    for (const QString &root : {missing, file}) {
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("stats"), QStringLiteral("--db"), root},
              QStringList{QStringLiteral("list"), QStringLiteral("--db"), root,
                          QStringLiteral("2025-03-10"), QStringLiteral("2025-03-17")}}) {
            const ToolRun run = runTool(arguments);
            EXPECT_EQ(run.exitCode, 1) << qPrintable(arguments.join(QLatin1Char(' ')));
            EXPECT_TRUE(run.err.contains(root.toLocal8Bit())) << run.err.constData();
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(missing)); // never created behind the user's back
}

// --- list and stats ----------------------------------------------------------------------

struct Listed {
    // Both times stay text. They are printed in UTC in one fixed form, so comparing the strings
    // compares the instants.
    QString start;
    QString end;
    QString kind;
    QString calendar;
    // The item's path below the root, such as `fastmail/work/standup.ics`.
    QString event;
    QString title;
};

// Splits the output of `list` into rows. One line without exactly six fields makes the whole
// result empty, so a caller that checks the number of rows fails instead of working with shifted
// columns.
QList<Listed> parseList(const QByteArray &out)
{
    QList<Listed> rows;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() != 6)
            return {};
        rows.append({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return rows;
}

// Lists from local midnight of `from` up to, but not including, local midnight of `to`. A failed
// run is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
QList<Listed> listWindow(const QString &root, const QDate &from, const QDate &to)
{
    const ToolRun run = runTool({QStringLiteral("list"), QStringLiteral("--db"), root,
                                 from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    return parseList(run.out);
}

// The share of calendar a's series (UIDs) of which at least half the occurrences have a
// partner on b in the same slot, by UID or equal title: the measure mirror detection uses.
double seriesShare(const QList<Listed> &rows, const QString &a, const QString &b,
                   qsizetype *seriesCount)
{
    // The file name stands for the series: `fastmail/work/standup.ics` gives `standup.ics`, which
    // is the same for a copy in another calendar.
    const auto seriesOf = [](const Listed &row) { return row.event.section(QLatin1Char('/'), -1); };
    QHash<QString, int> occurrences;
    QHash<QString, int> matched;
    for (const Listed &row : rows) {
        if (row.calendar != a)
            continue;
        ++occurrences[seriesOf(row)];
        for (const Listed &other : rows) {
            // A partner must have the same start and end; the series name or the title, whatever
            // its case, then decides.
            if (other.calendar == b && other.start == row.start && other.end == row.end
                && (seriesOf(other) == seriesOf(row)
                    || other.title.toLower() == row.title.toLower())) {
                ++matched[seriesOf(row)];
                // One partner is enough. Without the break an occurrence with two partners would
                // count twice and could lift its series over the half.
                break;
            }
        }
    }
    *seriesCount = occurrences.size();
    // Calendar `a` has no rows in the window: the share is 0, not a division by zero.
    if (occurrences.isEmpty())
        return 0;
    int shared = 0;
    // Half or more without rounding: of 9 occurrences, 4 matched give 8 and fall short, while 5
    // give 10 and count the series as shared.
    for (auto it = occurrences.cbegin(); it != occurrences.cend(); ++it)
        shared += 2 * matched.value(it.key()) >= it.value() ? 1 : 0;
    // Relative to the series of `a` alone, so swapping the two calendars can give another result.
    return double(shared) / double(occurrences.size());
}

// Output that cannot be written (a full disk) is a failure, not a listing.
TEST_F(DemoDatabaseTest, ListThatCannotBeWrittenFails)
{
    // A Linux device on which every write fails as if the disk were full.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    // Started by hand, since runTool keeps standard output for itself. This run therefore has the
    // environment of the test program and not the one that runTool sets up.
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(QUILLMERE_DB_TOOL),
                  {QStringLiteral("list"), QStringLiteral("--db"), s_root,
                   QString::fromLatin1(kAnchor), QStringLiteral("2025-04-10")});
    ASSERT_TRUE(process.waitForFinished(kToolTimeoutMs));
    // The failed write must end in an orderly exit with code 1, not in a signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("cannot write"));
}

TEST_F(DemoDatabaseTest, StatsCountEveryItem)
{
    const ToolRun run = runTool(
        {QStringLiteral("stats"), QStringLiteral("--db"), s_root, QStringLiteral("--year=2025")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The year as a window: the end day is left out, so 1 January 2026 adds nothing. What `list`
    // prints has to agree with the number that `stats` counts.
    const QList<Listed> year = listWindow(s_root, QDate(2025, 1, 1), QDate(2026, 1, 1));
    const QByteArray expected = "layout accounts\naccounts 6\ncalendars 11\nitems "
                                + QByteArray::number(itemPaths(s_files).size()) + "\noccurrences "
                                + QByteArray::number(year.size()) + "\nskipped 0\n";
    // The whole output is compared, so the order of the lines and the final line feed are part of
    // what the tool promises.
    EXPECT_EQ(run.out.toStdString(), expected.toStdString());
    EXPECT_GT(year.size(), 2000); // series add to the single events
}

TEST_F(DemoDatabaseTest, ListPrintsTheWindowInAStableOrder)
{
    const QDate anchor = QDate::fromString(QString::fromLatin1(kAnchor), Qt::ISODate);
    const QList<Listed> week = listWindow(s_root, anchor, anchor.addDays(7));
    ASSERT_FALSE(week.isEmpty());

    const QString from = QStringLiteral("2025-03-10T04:00:00Z"); // local midnight, EDT
    const QString to = QStringLiteral("2025-03-17T04:00:00Z");
    QStringList morningPages;
    for (qsizetype i = 0; i < week.size(); ++i) {
        const Listed &row = week.at(i);
        EXPECT_TRUE(row.kind == QLatin1String("timed") || row.kind == QLatin1String("all-day"));
        EXPECT_TRUE(row.start.endsWith(QLatin1Char('Z')) && row.end.endsWith(QLatin1Char('Z')));
        EXPECT_LE(row.start, row.end); // an end before its start reads as the start
        // An event belongs to the window when it ends after the window's start. One that starts
        // exactly there counts too, which lets in an event of no length.
        EXPECT_TRUE(row.end > from || row.start == from);
        EXPECT_LT(row.start, to);
        EXPECT_TRUE(row.event.startsWith(row.calendar + QLatin1Char('/')));
        if (i > 0) {
            const Listed &previous = week.at(i - 1);
            // Rows are sorted by start, then end, then calendar, then item path, so events at the
            // same time keep one order from run to run.
            EXPECT_LE(std::tie(previous.start, previous.end, previous.calendar, previous.event),
                      std::tie(row.start, row.end, row.calendar, row.event));
        }
        if (row.title == QLatin1String("Morning pages"))
            morningPages.append(row.start);
    }
    // The daily series that began twenty years ago, at 06:30 local time.
    EXPECT_EQ(morningPages.size(), 7);
    // New York is four hours behind UTC on this day, so 06:30 is 10:30Z. value(0) gives an empty
    // string when the list is empty, where at(0) would abort.
    EXPECT_EQ(morningPages.value(0), QStringLiteral("2025-03-10T10:30:00Z"));

    // The same window given as instants.
    const ToolRun instants = runTool({QStringLiteral("list"), QStringLiteral("--db"), s_root,
                                      QStringLiteral("2025-03-10T00:00:00-04:00"), to});
    // Midnight at -04:00 is 04:00Z, the same instant as `from`. One end is given with an offset
    // and the other with Z, and both forms must be read.
    ASSERT_EQ(instants.exitCode, 0);
    EXPECT_EQ(parseList(instants.out).size(), week.size());
}

// A listing leaves a start-up index behind (the process ends at once, but not before the
// index is on disk), and the next listing, which starts from it, prints the same; also on a
// single core, where every worker shares one thread of each pool.
TEST_F(DemoDatabaseTest, ListLeavesAnIndexForTheNextRun)
{
    for (const bool oneCore : {false, true}) {
        SCOPED_TRACE(oneCore ? "one core" : "every core");
        const QString indexes = cacheFolder() + QStringLiteral("/quillmere");
        // Listings in earlier tests leave indexes in the shared cache folder; without this the
        // first run would not be a cold one.
        QDir(indexes).removeRecursively();
        const QStringList list{QStringLiteral("list"), QStringLiteral("--db"), s_root,
                               QStringLiteral("2025-03-01"), QStringLiteral("2025-04-01")};
        const ToolRun cold = runTool(list, oneCore);
        ASSERT_EQ(cold.exitCode, 0) << cold.err.constData();
        const QStringList written = QDir(indexes).entryList(QDir::Files | QDir::Hidden);
        // Exactly one file, hidden ones included, so a temporary file left over from writing the
        // index fails the test.
        ASSERT_EQ(written.size(), 1) << written.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(written.constFirst().endsWith(QLatin1String(".index")));
        // Kept to show below that the second run did not change the index.
        const QByteArray index = snapshot(indexes).value(written.constFirst());

        const ToolRun warm = runTool(list, oneCore);
        ASSERT_EQ(warm.exitCode, 0) << warm.err.constData();
        EXPECT_EQ(warm.out, cold.out);
        // Two empty listings would be equal as well; this rules them out.
        EXPECT_GT(parseList(warm.out).size(), 100);
        EXPECT_EQ(snapshot(indexes).value(written.constFirst()), index)
            << "the index was up to date";
    }
}

TEST_F(DemoDatabaseTest, MirroredCalendarsPassMirrorDetectionAroundTheAnchor)
{
    const QString family = QString::fromLatin1(demo::kMirroredCalendar);
    const QString mirror = QString::fromLatin1(demo::kMirrorCalendar);
    const QString partial = QString::fromLatin1(demo::kPartialMirrorCalendar);
    const QDate anchor = QDate::fromString(QString::fromLatin1(kAnchor), Qt::ISODate);
    // Detection looks 28 days back and 60 ahead of today, any day of the anchor's week.
    for (const int today : {0, 6}) {
        SCOPED_TRACE(today);
        const QDate day = anchor.addDays(today);
        const QList<Listed> rows = listWindow(s_root, day.addDays(-28), day.addDays(60));
        ASSERT_FALSE(rows.isEmpty());
        qsizetype familySeries = 0;
        qsizetype mirrorSeries = 0;
        qsizetype partialSeries = 0;
        // Asked in both directions: a small calendar that lies wholly within a large one has a
        // share of 1 one way and a low one the other way.
        EXPECT_GE(seriesShare(rows, family, mirror, &familySeries), 0.9);
        EXPECT_GE(seriesShare(rows, mirror, family, &mirrorSeries), 0.9);
        // A share among a handful of series says little, so each calendar must have at least five
        // in the window.
        EXPECT_GE(familySeries, 5);
        EXPECT_GE(mirrorSeries, 5);
        // The third calendar shares some events but must stay clearly below the 0.9 of the true
        // mirrors, again in both directions.
        EXPECT_LE(seriesShare(rows, partial, family, &partialSeries), 0.7);
        EXPECT_LE(seriesShare(rows, family, partial, &familySeries), 0.7);
        EXPECT_GE(partialSeries, 5);
    }
}

// The tree vdirsyncer writes for one account: calendar folders with `displayname` and `color`
// files and `<uid>.ics` items, directly in the root.
TEST(QuillmereDbPlainTree, StatsAndListReadTheCalendarFoldersInTheRoot)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // The name matters: a root that holds calendar folders itself is read as one account named
    // after the folder.
    const QString root = parent.filePath(QStringLiteral("fastmail"));
    // Makes the calendar folder first, because opening a file for writing does not create its
    // parents. False means that the file could not be opened or was not written in full.
    const auto write = [&root](const QString &relativePath, const QByteArray &text) {
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + relativePath).path());
        QFile file(root + QLatin1Char('/') + relativePath);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // A one-hour event. Each caller names the file after the same UID.
    const auto item = [](const QByteArray &uid, const QByteArray &start, const QByteArray &title) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\nUID:"
               + uid + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:" + start
               + "\r\nDURATION:PT1H\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    ASSERT_TRUE(write(QStringLiteral("personal/displayname"), "Personal"));
    ASSERT_TRUE(write(QStringLiteral("personal/color"), "#FF2968FF"));
    ASSERT_TRUE(write(QStringLiteral("personal/dentist.ics"),
                      item("dentist", "20250311T150000Z", "Dentist")));
    ASSERT_TRUE(write(QStringLiteral("work/displayname"), "Work"));
    ASSERT_TRUE(write(QStringLiteral("work/color"), "#1BADF8"));
    ASSERT_TRUE(
        write(QStringLiteral("work/standup.ics"), item("standup", "20250311T130000Z", "Standup")));

    // A lambda, because the same command runs again after the tree has changed.
    const auto stats = [&root] {
        const ToolRun run = runTool(
            {QStringLiteral("stats"), QStringLiteral("--db"), root, QStringLiteral("--year=2025")});
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        return run.out.toStdString();
    };
    EXPECT_EQ(stats(), "layout plain (one account named fastmail)\naccounts 1\ncalendars 2\n"
                       "items 2\noccurrences 2\nskipped 0\n");
    const QList<Listed> rows = listWindow(root, QDate(2025, 3, 11), QDate(2025, 3, 12));
    ASSERT_EQ(rows.size(), 2);
    // Work comes first because the standup starts at 13:00Z and the dentist at 15:00Z; by name,
    // personal would lead.
    EXPECT_EQ(rows.at(0).calendar, QStringLiteral("fastmail/work"));
    EXPECT_EQ(rows.at(0).event, QStringLiteral("fastmail/work/standup.ics"));
    EXPECT_EQ(rows.at(1).event, QStringLiteral("fastmail/personal/dentist.ics"));

    // An account folder beside the calendar folders.
    ASSERT_TRUE(write(QStringLiteral("google/primary/lunch.ics"),
                      item("lunch", "20250311T170000Z", "Lunch")));
    EXPECT_EQ(stats(), "layout mixed (calendar folders of the account named fastmail beside 1 "
                       "account folder)\naccounts 2\ncalendars 3\nitems 3\noccurrences 3\n"
                       "skipped 0\n");
}

// A title that another program wrote with control characters in it prints them escaped: none
// reaches the terminal.
TEST(QuillmereDbList, EscapesControlCharactersInTitles)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("local/home")));
    QFile item(root.filePath(QStringLiteral("local/home/alert.ics")));
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    // The title holds ESC, BEL, DEL and the control character U+009B in its two UTF-8 bytes, then
    // an iCalendar line break (a backslash and n) and a raw tab. The literal is split after `\x9b`
    // because the 2 that follows would otherwise be read as another hex digit.
    item.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\n"
               "UID:alert\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250311T150000Z\r\n"
               "DURATION:PT1H\r\nSUMMARY:\x1b[31mRed\x07 alert\x7f \xc2\x9b"
               "2J\\nnext\tline\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n");
    item.close();

    const ToolRun run = runTool({QStringLiteral("list"), QStringLiteral("--db"), root.path(),
                                 QStringLiteral("2025-03-11"), QStringLiteral("2025-03-12")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<Listed> rows = parseList(run.out);
    ASSERT_EQ(rows.size(), 1);
    // Control characters come out as a backslash, x and two digits, while the line break and the
    // tab become spaces. A raw tab would add a seventh field and a raw line break would cut the
    // row in two, and parseList would then return nothing.
    EXPECT_EQ(rows.at(0).title.toStdString(), "\\x1b[31mRed\\x07 alert\\x7f \\x9b2J next line");
}

} // namespace
