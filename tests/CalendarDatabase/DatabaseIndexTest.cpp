#include "CalendarDatabase/DatabaseIndex.h"
#include "CalendarDatabase/DatabaseCache.h"
#include "CalendarDatabase/FileNames.h"

#include "Corpus.h"
#include "DemoDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

namespace {

using caldb::DatabaseCache;
using caldb::DatabaseIndex;
using caldb::SnapshotPtr;

// The windows the events are compared over: the year around today (the demo's events) and
// years the real-world files are full of.
std::vector<std::pair<QDateTime, QDateTime>> comparedYears()
{
    const QDateTime now(QDate::currentDate(), QTime(0, 0));
    return {{now.addMonths(-6), now.addMonths(6)},
            {QDateTime(QDate(1997, 1, 1), QTime(0, 0)), QDateTime(QDate(1998, 1, 1), QTime(0, 0))},
            {QDateTime(QDate(2014, 1, 1), QTime(0, 0)), QDateTime(QDate(2015, 1, 1), QTime(0, 0))}};
}

QString described(const caldb::Event &event)
{
    return QStringList{event.calendar() ? event.calendar()->calendarIdentifier : QString(),
                       event.calendar() ? event.calendar()->title : QString(),
                       event.eventIdentifier(),
                       event.calendarItemExternalIdentifier(),
                       event.startDate().toString(Qt::ISODateWithMs),
                       event.endDate().toString(Qt::ISODateWithMs),
                       event.occurrenceDate().toString(Qt::ISODateWithMs),
                       QString::number(event.isAllDay()),
                       QString::number(event.isDetached()),
                       event.title(),
                       event.location(),
                       event.notes(),
                       event.url().toString(),
                       QString::number(int(event.status())),
                       QString::number(event.attendees().size()),
                       QString::number(event.alarms().size()),
                       QString::number(event.recurrenceRules().size()),
                       QString::number(event.data().itemDigest)}
        .join(QLatin1Char('|'));
}

// Everything a load gives the windows: the events of every calendar over the compared years,
// and the counts.
QStringList loadedEvents(const SnapshotPtr &snapshot)
{
    QStringList lines;
    for (const auto &[from, to] : comparedYears()) {
        for (auto it = snapshot->index.cbegin(); it != snapshot->index.cend(); ++it) {
            QList<caldb::Event> events;
            caldb::QueryBudget budget;
            it->appendOccurrences(from, to, events, budget);
            for (const caldb::Event &event : std::as_const(events))
                lines.append(described(event));
        }
    }
    lines.sort();
    lines.append(QStringLiteral("files %1 skipped %2 components %3")
                     .arg(snapshot->stamps.size())
                     .arg(snapshot->skippedFiles)
                     .arg(snapshot->components));
    return lines;
}

// Waits until the files written so far are old enough to be indexed.
void letFilesSettle()
{
    QThread::msleep(DatabaseIndex::kRecentNs / 1'000'000 + 50);
}

// The most memory this process has held so far.
long peakMemoryKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int unparsedIndexEntries(const SnapshotPtr &snapshot)
{
    int count = 0;
    for (const caldb::ItemFilePtr &item : std::as_const(snapshot->items))
        count += DatabaseIndex::isUnparsedIndexEntry(*item) ? 1 : 0;
    return count;
}

// A database of the demo's calendars and, where the real-world files are there, a calendar of
// them, with an index folder of its own.
class DatabaseIndexTest : public ::testing::Test {
public:
    void SetUp() override { makeDatabase(); }

    // A new database in a new folder. libical's files (fuzzer reproducers, long rules) are
    // slow to parse with the sanitizers: only the round trip reads them.
    void makeDatabase(bool wholeCorpus = false)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        m_root = m_dir->filePath(QStringLiteral("calendars"));
        ASSERT_EQ(demo::generate(m_root, 1), QString());
        if (testing_support::hasCorpus()) {
            QStringList folders{QStringLiteral("khal-ics")};
            if (wholeCorpus)
                folders.append(QStringLiteral("libical"));
            for (const QString &folder : std::as_const(folders)) {
                const QString target = m_root + QStringLiteral("/corpus/") + folder;
                ASSERT_TRUE(QDir().mkpath(target));
                QDirIterator it(testing_support::corpusPath(folder), {QStringLiteral("*.ics")},
                                QDir::Files);
                while (it.hasNext()) {
                    const QString source = it.next();
                    ASSERT_TRUE(QFile::copy(source, target + QLatin1Char('/')
                                                        + QFileInfo(source).fileName()));
                }
            }
        }
        m_indexFolder = m_dir->filePath(QStringLiteral("cache"));
    }

    [[nodiscard]] DatabaseIndex index() const { return DatabaseIndex(m_root, m_indexFolder); }

    // Loads the database with the index (written once the cache is gone).
    QStringList warmLoad(int *unparsed = nullptr, qsizetype *items = nullptr)
    {
        DatabaseCache cache(m_root, m_indexFolder);
        const SnapshotPtr snapshot = cache.snapshot();
        if (unparsed)
            *unparsed = unparsedIndexEntries(snapshot);
        if (items)
            *items = snapshot->items.size();
        return loadedEvents(snapshot);
    }
    // Loads the database without an index: the files far from today are held unparsed,
    // unless `parseAll`.
    QStringList coldLoad(int *unparsed = nullptr, bool parseAll = false)
    {
        DatabaseCache cache(m_root, QString());
        if (parseAll)
            keepEverythingParsed(cache);
        const SnapshotPtr snapshot = cache.snapshot();
        if (unparsed)
            *unparsed = unparsedIndexEntries(snapshot);
        return loadedEvents(snapshot);
    }
    static void keepEverythingParsed(DatabaseCache &cache)
    {
        cache.keepParsedWithin(QDateTime(QDate(-9999, 1, 1), QTime(0, 0), QTimeZone::utc()),
                               QDateTime(QDate(9999, 12, 31), QTime(0, 0), QTimeZone::utc()));
    }

    // An item file of the demo with a SUMMARY, and its stamp.
    QString someItem() const
    {
        QDirIterator it(m_root, {QStringLiteral("*.ics")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QLatin1String("/corpus/")))
                return path;
        }
        return {};
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_indexFolder;
};

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::stat(caldb::encodeFileName(path).constData(), &info);
    return info;
}

void putTimesBack(const QString &path, const struct stat &before)
{
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, caldb::encodeFileName(path).constData(), times, 0), 0);
}

// The summary's first letter changed, the size kept.
QByteArray withOtherSummary(QByteArray text)
{
    const qsizetype at = text.indexOf("SUMMARY:");
    EXPECT_GE(at, 0);
    char &letter = text[at + 8];
    letter = letter == 'X' ? 'Y' : 'X';
    return text;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file at `file` with its bytes edited by `edit`.
void rewrite(const QString &file, const std::function<void(QByteArray &)> &edit)
{
    QByteArray bytes = readFile(file);
    edit(bytes);
    ASSERT_TRUE(QFile::remove(file));
    writeFile(file, bytes);
}

// The index at `file` edited by `edit`, its checksum made to match, as a crafted index would.
void craftIndex(const QString &file, const std::function<void(QByteArray &)> &edit)
{
    rewrite(file, [&](QByteArray &bytes) {
        edit(bytes);
        constexpr qsizetype kHeaderSize = 24;
        const quint32 checksum = DatabaseIndex::checksumOf(
            reinterpret_cast<const uchar *>(bytes.constData()) + kHeaderSize,
            std::size_t(bytes.size() - kHeaderSize));
        std::memcpy(bytes.data() + 12, &checksum, sizeof checksum);
    });
}

// After an entry's name: four stamps, its flags, then these; for a file of one event named
// after its UID, its revision follows the count of events.
constexpr qsizetype kEarliestStartAt = 4 * 8 + 1;
constexpr qsizetype kLatestEndAt = kEarliestStartAt + 8;
constexpr qsizetype kComponentsAt = kLatestEndAt + 8;
constexpr qsizetype kStemUidSequenceAt = kComponentsAt + 4 + 4 + 1;

// One field of the entry of the file `item`, `offset` bytes after its name, set to `value`.
template <typename T>
void craftEntry(const QString &file, const QString &item, qsizetype offset, T value)
{
    craftIndex(file, [&](QByteArray &bytes) {
        const QByteArray name = caldb::encodeFileName(QFileInfo(item).fileName());
        const auto nameSize = quint32(name.size());
        const qsizetype at =
            bytes.indexOf(QByteArray(reinterpret_cast<const char *>(&nameSize), 4) + name);
        ASSERT_GT(at, 0);
        std::memcpy(bytes.data() + at + 4 + name.size() + offset, &value, sizeof value);
    });
}

TEST_F(DatabaseIndexTest, UnchangedFilesComeFromTheIndexWithTheEventsOfAColdLoad)
{
    makeDatabase(true);
    letFilesSettle();
    EXPECT_FALSE(index().read()) << "no index before the first load";
    const QStringList cold = warmLoad();
    const auto entries = index().read();
    ASSERT_TRUE(entries) << "the first load writes the index";

    int unparsed = 0;
    {
        DatabaseCache cache(m_root, m_indexFolder);
        const SnapshotPtr snapshot = cache.snapshot();
        EXPECT_EQ(qsizetype(entries->size()), snapshot->items.size());
        unparsed = unparsedIndexEntries(snapshot);
        EXPECT_EQ(unparsed, snapshot->items.size()) << "no file is parsed at start";
        EXPECT_EQ(loadedEvents(snapshot), cold);
    }
    EXPECT_GT(unparsed, 100);
    // An index that matched every file is left as it was.
    EXPECT_EQ(index().read()->size(), entries->size());

    // Each entry answers what its file answers, the UIDs that are file names included.
    DatabaseCache cache(m_root, QString());
    keepEverythingParsed(cache);
    const SnapshotPtr parsed = cache.snapshot();
    int namedAfterUid = 0;
    for (const DatabaseIndex::Entry &entry : *entries) {
        const caldb::ItemFilePtr item = parsed->items.value(entry.path);
        ASSERT_TRUE(item) << entry.path.toStdString();
        ASSERT_EQ(entry.eventCount(), item->eventCount());
        namedAfterUid += entry.uidIsFileStem ? 1 : 0;
        for (int index = 0; index < item->eventCount(); ++index) {
            const caldb::ItemFile::UidRevision fromIndex = entry.revisionOf(index);
            const caldb::ItemFile::UidRevision fromFile = item->uidRevision(index);
            EXPECT_EQ(
                std::tie(fromIndex.uid, fromIndex.hasMaster, fromIndex.sequence, fromIndex.stamp),
                std::tie(fromFile.uid, fromFile.hasMaster, fromFile.sequence, fromFile.stamp))
                << entry.path.toStdString();
        }
    }
    EXPECT_GT(namedAfterUid, 100);
}

// A load without an index holds the files far from today as the index would, and reads them
// when a window reaches them; the files near today stay parsed. Its events are those of a load
// that keeps every file parsed, also for a far file changed between the load and its reading.
TEST_F(DatabaseIndexTest, AColdLoadHoldsFarFilesAsFromTheIndex)
{
    letFilesSettle();
    const QStringList parsedAll = coldLoad(nullptr, true);
    DatabaseCache cache(m_root, QString());
    const SnapshotPtr snapshot = cache.snapshot();
    const int unparsed = unparsedIndexEntries(snapshot);
    EXPECT_GT(unparsed, 100);
    EXPECT_LT(unparsed, snapshot->items.size() - 100);
    const QDate month(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const qint64 nearFrom = QDateTime(month.addMonths(-1), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 nearTo = QDateTime(month.addMonths(2), QTime(0, 0)).toSecsSinceEpoch();
    // A far file whose events the compared year around today shows.
    const qint64 yearFrom = comparedYears().front().first.toSecsSinceEpoch();
    const qint64 yearTo = comparedYears().front().second.toSecsSinceEpoch();
    const caldb::ItemFile *far = nullptr;
    for (const caldb::ItemFilePtr &item : std::as_const(snapshot->items)) {
        const bool near = item->earliestStart() < nearTo && item->latestEnd() > nearFrom;
        EXPECT_FALSE(near && DatabaseIndex::isUnparsedIndexEntry(*item))
            << item->path().toStdString();
        if (!far && DatabaseIndex::isUnparsedIndexEntry(*item) && !item->recurs()
            && item->earliestStart() > yearFrom && item->latestEnd() < yearTo
            && !item->path().contains(QLatin1String("/corpus/")))
            far = item.get();
    }
    ASSERT_TRUE(far);

    writeFile(far->path(), withOtherSummary(readFile(far->path())));
    QStringList changed = coldLoad(nullptr, true);
    ASSERT_FALSE(changed == parsedAll) << "the change shows in the compared year";
    QStringList cold = loadedEvents(snapshot);
    EXPECT_FALSE(DatabaseIndex::isUnparsedIndexEntry(*far));
    changed.removeLast(); // the counts are those of the start
    cold.removeLast();
    EXPECT_EQ(cold, changed);
}

// Every change the index cannot know about: the load gives what a cold load gives, and the
// index is written again for the files as they are now.
TEST_F(DatabaseIndexTest, ChangedFilesAreReadAgain)
{
    struct Case {
        const char *name;
        std::function<void(DatabaseIndexTest &)> change;
    };
    const std::vector<Case> cases = {
        {"changed in place, modification time put back",
         [](DatabaseIndexTest &test) {
             const QString path = test.someItem();
             const struct stat before = statOf(path);
             writeFile(path, withOtherSummary(readFile(path)));
             putTimesBack(path, before);
             ASSERT_EQ(statOf(path).st_size, before.st_size);
             ASSERT_EQ(statOf(path).st_ino, before.st_ino);
         }},
        {"replaced by a file of the same size and time",
         [](DatabaseIndexTest &test) {
             const QString path = test.someItem();
             const struct stat before = statOf(path);
             const QString other = path + QStringLiteral(".new");
             writeFile(other, withOtherSummary(readFile(path)));
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(other, path));
             putTimesBack(path, before);
         }},
        {"removed", [](DatabaseIndexTest &test) { ASSERT_TRUE(QFile::remove(test.someItem())); }},
        {"added",
         [](DatabaseIndexTest &test) {
             const QString path = test.someItem();
             const QString copy = QFileInfo(path).path() + QStringLiteral("/added.ics");
             QByteArray text = readFile(path);
             text.replace("UID:", "UID:added-");
             writeFile(copy, text);
         }},
        {"calendar renamed",
         [](DatabaseIndexTest &test) {
             const QString folder = QFileInfo(test.someItem()).path();
             ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(" renamed")));
         }},
        {"calendar's name changed",
         [](DatabaseIndexTest &test) {
             writeFile(QFileInfo(test.someItem()).path() + QStringLiteral("/displayname"),
                       "Another name\n");
         }},
    };
    for (const Case &change : cases) {
        SCOPED_TRACE(change.name);
        makeDatabase();
        letFilesSettle();
        (void)warmLoad();
        ASSERT_TRUE(index().read());
        change.change(*this);
        letFilesSettle();
        const QStringList cold = coldLoad();
        int unparsed = 0;
        EXPECT_EQ(warmLoad(&unparsed), cold);
        EXPECT_GT(unparsed, 0) << "the other files still come from the index";
        // The index now knows the change: a load takes every file from it.
        ASSERT_TRUE(index().read());
        qsizetype items = 0;
        EXPECT_EQ(warmLoad(&unparsed, &items), cold);
        EXPECT_EQ(unparsed, items);
    }
}

// A payload large enough to be summed in pieces on several cores has the sum of the whole,
// at every boundary of a piece.
TEST(DatabaseIndexChecksum, PiecesSumToTheWhole)
{
    constexpr std::size_t kPiece = 4 << 20;
    QByteArray bytes(qsizetype(2 * kPiece + 3), Qt::Uninitialized);
    quint32 state = 12345;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), kPiece, kPiece + 1, 2 * kPiece, 2 * kPiece + 3}) {
        const auto whole = quint32(::crc32_z(::crc32_z(0, nullptr, 0), data, size));
        EXPECT_EQ(DatabaseIndex::checksumOf(data, size), whole) << size;
    }
}

// The files of the window the first queries will ask for are read ahead by a load from the
// index, and only those; what the windows show stays what a cold load shows.
TEST_F(DatabaseIndexTest, AFirstWindowsFilesAreReadAhead)
{
    letFilesSettle();
    (void)warmLoad();
    const qint64 from = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    const qint64 to = from + 60 * 86400;
    SnapshotPtr snapshot;
    {
        DatabaseCache cache(m_root, m_indexFolder);
        cache.setFirstWindow(from, to);
        snapshot = cache.snapshot();
    } // waits for the files being read
    int inWindow = 0;
    for (const caldb::CalendarIndex &index : std::as_const(snapshot->index)) {
        for (const auto *entries : {&index.singles, &index.others}) {
            for (const caldb::CalendarIndex::Entry &entry : *entries) {
                const bool overlaps = entry.earliestStart <= to && entry.latestEnd >= from;
                inWindow += overlaps ? 1 : 0;
                EXPECT_EQ(DatabaseIndex::isUnparsedIndexEntry(*entry.item), !overlaps)
                    << entry.item->path().toStdString();
            }
        }
    }
    EXPECT_GT(inWindow, 1);
    EXPECT_GT(unparsedIndexEntries(snapshot), 0);
    EXPECT_EQ(loadedEvents(snapshot), coldLoad());
}

// A window's files are read together before its query; one changed or removed between the
// start and the query is read as it is then, so the window shows what a cold load shows.
TEST_F(DatabaseIndexTest, AWindowReadsItsFilesAsTheyAreWhenItAsks)
{
    letFilesSettle();
    (void)warmLoad();
    DatabaseCache cache(m_root, m_indexFolder);
    const SnapshotPtr snapshot = cache.snapshot();
    ASSERT_EQ(unparsedIndexEntries(snapshot), snapshot->items.size());

    // Two single events of the demo around today.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<const caldb::ItemFile *> nearToday;
    std::vector<const caldb::CalendarIndex *> indexes;
    for (const caldb::CalendarIndex &index : std::as_const(snapshot->index)) {
        indexes.push_back(&index);
        for (const caldb::CalendarIndex::Entry &entry : index.singles) {
            if (std::abs(entry.earliestStart - now) < 30 * 86400
                && !entry.item->path().contains(QLatin1String("/corpus/")))
                nearToday.push_back(entry.item);
        }
    }
    ASSERT_GE(nearToday.size(), 2U);
    const caldb::ItemFile &changed = *nearToday.front();
    const caldb::ItemFile &removed = *nearToday.back();
    writeFile(changed.path(), withOtherSummary(readFile(changed.path())));
    ASSERT_TRUE(QFile::remove(removed.path()));

    for (const auto &[from, to] : comparedYears())
        caldb::parseIndexedFiles(indexes, from, to);
    EXPECT_FALSE(DatabaseIndex::isUnparsedIndexEntry(changed));
    EXPECT_FALSE(DatabaseIndex::isUnparsedIndexEntry(removed));
    const int unparsed = unparsedIndexEntries(snapshot);
    EXPECT_GT(unparsed, 0) << "files outside the windows are not read";
    EXPECT_LT(unparsed, snapshot->items.size() - 100);

    // The counts are the start's; the events are the files' now.
    QStringList warm = loadedEvents(snapshot);
    QStringList cold = coldLoad();
    warm.removeLast();
    cold.removeLast();
    EXPECT_EQ(warm, cold);
}

// An index in doubt is ignored as a whole, and written again.
TEST_F(DatabaseIndexTest, AnIndexInDoubtIsIgnoredAndWrittenAgain)
{
    struct Case {
        const char *name;
        std::function<void(DatabaseIndexTest &, const QString &indexFile)> damage;
        // An entry that does not decode costs its calendar's section only.
        bool onlyItsCalendar = false;
    };
    constexpr qint64 kFarPast = std::numeric_limits<qint64>::min();
    const std::vector<Case> cases = {
        {"an entry of more components than its file has bytes",
         [&](DatabaseIndexTest &test, const QString &file) {
             craftEntry(file, test.someItem(), kComponentsAt, std::numeric_limits<qint32>::max());
         },
         true},
        {"an entry's bounds at the far end of the past",
         [&](DatabaseIndexTest &test, const QString &file) {
             craftEntry(file, test.someItem(), kEarliestStartAt, kFarPast);
             craftEntry(file, test.someItem(), kLatestEndAt, kFarPast + 1);
         },
         true},
        {"truncated",
         [&](DatabaseIndexTest &, const QString &file) {
             rewrite(file, [](QByteArray &bytes) { bytes.truncate(bytes.size() / 2); });
         }},
        {"cut after its header",
         [&](DatabaseIndexTest &, const QString &file) {
             rewrite(file, [](QByteArray &bytes) { bytes.truncate(24); });
         }},
        {"one bit flipped",
         [&](DatabaseIndexTest &, const QString &file) {
             rewrite(file, [](QByteArray &bytes) { bytes[bytes.size() * 2 / 3] ^= 0x10; });
         }},
        {"of an older format",
         [&](DatabaseIndexTest &, const QString &file) {
             rewrite(file, [](QByteArray &bytes) {
                 const quint32 older = DatabaseIndex::kFormatVersion - 1;
                 std::memcpy(bytes.data() + 8, &older, sizeof older);
             });
         }},
        {"a FIFO in its place",
         [&](DatabaseIndexTest &, const QString &file) {
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_EQ(::mkfifo(caldb::encodeFileName(file).constData(), 0600), 0);
         }},
        {"sparse and larger than any index, its header saying so",
         [&](DatabaseIndexTest &, const QString &file) {
             constexpr quint64 kSize = quint64(4) << 30;
             QFile index(file);
             ASSERT_TRUE(index.open(QIODevice::ReadWrite));
             ASSERT_TRUE(index.resize(qint64(kSize)));
             const quint64 payloadSize = kSize - 24;
             ASSERT_TRUE(index.seek(16));
             ASSERT_EQ(
                 index.write(reinterpret_cast<const char *>(&payloadSize), sizeof payloadSize),
                 qint64(sizeof payloadSize));
         }},
        {"of another root",
         [&](DatabaseIndexTest &test, const QString &file) {
             const QString other = test.m_dir->filePath(QStringLiteral("other"));
             ASSERT_EQ(demo::generate(other, 1), QString());
             {
                 DatabaseCache cache(other, test.m_indexFolder);
                 (void)cache.snapshot();
             }
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::copy(DatabaseIndex(other, test.m_indexFolder).filePath(), file));
         }},
        {"the root replaced by a copy of itself",
         [&](DatabaseIndexTest &test, const QString &) {
             const QString moved = test.m_root + QStringLiteral(".before");
             ASSERT_TRUE(QDir().rename(test.m_root, moved));
             ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                         {QStringLiteral("-a"), moved, test.m_root}),
                       0);
         }},
    };
    for (const Case &damage : cases) {
        SCOPED_TRACE(damage.name);
        makeDatabase();
        letFilesSettle();
        const QStringList cold = warmLoad();
        ASSERT_TRUE(index().read());
        damage.damage(*this, index().filePath());
        letFilesSettle();
        const long peakBefore = peakMemoryKiB();
        EXPECT_FALSE(index().read());
        int unparsed = 0;
        int unparsedWithoutIndex = 0;
        (void)coldLoad(&unparsedWithoutIndex);
        EXPECT_EQ(warmLoad(&unparsed), cold);
        if (!damage.onlyItsCalendar) {
            EXPECT_EQ(unparsed, unparsedWithoutIndex) << "nothing taken from the index";
        }
        EXPECT_LT(peakMemoryKiB() - peakBefore, 512 * 1024) << "the index is not read whole";
        EXPECT_TRUE(index().read()) << "written again";
        EXPECT_EQ(warmLoad(&unparsed), cold);
        EXPECT_GT(unparsed, 0);
    }
}

// An entry of a valid index that does not say what its file holds (made up, with the checksum
// made to match) decides nothing once a window has parsed its file: the next read shows what a
// cold load shows, every listed event opens, and the index is written again with the file as
// it is.
TEST_F(DatabaseIndexTest, AnEntryThatDisagreesWithItsParsedFileIsDropped)
{
    struct Case {
        const char *name;
        // Adds files to the database before its first load (may do nothing).
        std::function<void(DatabaseIndexTest &)> prepare;
        // Crafts an entry of the index.
        std::function<void(DatabaseIndexTest &, const SnapshotPtr &cold, const QString &index)>
            craft;
    };
    // A demo file of the year around today whose event is single, or a series of weeks.
    const auto demoFile = [](const SnapshotPtr &snapshot, bool series) {
        const qint64 from = comparedYears().front().first.toSecsSinceEpoch();
        const qint64 to = comparedYears().front().second.toSecsSinceEpoch();
        for (const caldb::ItemFilePtr &item : std::as_const(snapshot->items)) {
            if (item->recurs() == series && item->earliestStart() > from + 86400
                && item->earliestStart() < to - 86400
                && item->latestEnd() > item->earliestStart() + (series ? 30 * 86400 : 0)
                && !item->path().contains(QLatin1String("/corpus/")))
                return item->path();
        }
        return QString();
    };
    const std::vector<Case> cases = {
        {"its bounds cut a series' days", [](DatabaseIndexTest &) {},
         [&](DatabaseIndexTest &, const SnapshotPtr &cold, const QString &index) {
             const QString series = demoFile(cold, true);
             ASSERT_FALSE(series.isEmpty());
             craftEntry(index, series, kLatestEndAt, cold->items.value(series)->earliestStart());
         }},
        {"a higher SEQUENCE hides a duplicate's copy",
         [](DatabaseIndexTest &test) {
             // A second copy of a file's UID that stands, by its SEQUENCE.
             const QString original = test.someItem();
             QByteArray text = readFile(original);
             if (text.contains("SEQUENCE:"))
                 text.replace("SEQUENCE:", "SEQUENCE:7");
             else
                 text.replace("BEGIN:VEVENT\r\n", "BEGIN:VEVENT\r\nSEQUENCE:7\r\n");
             writeFile(QFileInfo(original).path() + QStringLiteral("/copy.ics"), text);
         },
         [&](DatabaseIndexTest &test, const SnapshotPtr &, const QString &index) {
             craftEntry(index, test.someItem(), kStemUidSequenceAt, qint64(100));
         }},
        {"a wrong identifier",
         [](DatabaseIndexTest &test) {
             // A file of two events, whose entry lists their identifiers.
             QByteArray text = readFile(test.someItem());
             const qsizetype begin = text.indexOf("BEGIN:VEVENT");
             const qsizetype end = text.indexOf("END:VEVENT") + 12;
             QByteArray second = text.mid(begin, end - begin);
             second.replace("UID:", "UID:second-");
             text.insert(end, second);
             writeFile(QFileInfo(test.someItem()).path() + QStringLiteral("/two.ics"), text);
         },
         [&](DatabaseIndexTest &, const SnapshotPtr &, const QString &index) {
             craftIndex(index, [](QByteArray &bytes) {
                 const qsizetype at = bytes.indexOf("two.ics#second-");
                 ASSERT_GT(at, 0);
                 bytes[at + 8] = 'S';
             });
         }},
    };
    // The events of the year around today, read month by month as the windows read them.
    const auto byMonth = [](const SnapshotPtr &snapshot) {
        QStringList lines;
        const QDateTime start = comparedYears().front().first;
        for (int month = 0; month < 12; ++month) {
            for (const caldb::CalendarIndex &index : std::as_const(snapshot->index)) {
                QList<caldb::Event> events;
                caldb::QueryBudget budget;
                index.appendOccurrences(start.addMonths(month), start.addMonths(month + 1), events,
                                        budget);
                for (const caldb::Event &event : std::as_const(events))
                    lines.append(described(event));
            }
        }
        lines.sort();
        return lines;
    };
    // Every listed event of the compared years opens by its identifier.
    const auto unopened = [](const SnapshotPtr &snapshot) {
        QStringList identifiers;
        for (const auto &[from, to] : comparedYears()) {
            for (const caldb::CalendarIndex &index : std::as_const(snapshot->index)) {
                QList<caldb::Event> events;
                caldb::QueryBudget budget;
                index.appendOccurrences(from, to, events, budget);
                for (const caldb::Event &event : std::as_const(events)) {
                    if (!snapshot->itemOf(event.eventIdentifier()))
                        identifiers.append(event.eventIdentifier());
                }
            }
        }
        return identifiers;
    };
    for (const Case &crafted : cases) {
        SCOPED_TRACE(crafted.name);
        makeDatabase();
        crafted.prepare(*this);
        letFilesSettle();
        const QStringList cold = warmLoad();
        DatabaseCache parsedAll(m_root, QString());
        keepEverythingParsed(parsedAll);
        const SnapshotPtr coldSnapshot = parsedAll.snapshot();
        crafted.craft(*this, coldSnapshot, index().filePath());
        ASSERT_TRUE(index().read()) << "a valid index";
        const auto inode = statOf(index().filePath()).st_ino;
        {
            DatabaseCache cache(m_root, m_indexFolder);
            const SnapshotPtr trusted = cache.snapshot();
            ASSERT_EQ(unparsedIndexEntries(trusted), trusted->items.size()) << "stamps match";
            // The windows parse the crafted file.
            EXPECT_FALSE(byMonth(trusted) == byMonth(coldSnapshot) && unopened(trusted).isEmpty())
                << "the entry decided";
            EXPECT_TRUE(cache.hasDroppedIndexEntries());
            const SnapshotPtr next = cache.snapshot();
            EXPECT_NE(next, trusted) << "synced";
            EXPECT_FALSE(cache.hasDroppedIndexEntries());
            EXPECT_EQ(byMonth(next), byMonth(coldSnapshot));
            EXPECT_EQ(loadedEvents(next), cold);
            EXPECT_EQ(unopened(next), QStringList());
        }
        const auto rewritten = statOf(index().filePath()).st_ino;
        EXPECT_NE(rewritten, inode) << "written again";
        int unparsed = 0;
        qsizetype items = 0;
        EXPECT_EQ(warmLoad(&unparsed, &items), cold);
        EXPECT_EQ(unparsed, items) << "every file from the index again";
        EXPECT_EQ(statOf(index().filePath()).st_ino, rewritten) << "its entries all agree now";
    }
}

// A file written in the tick of its last change could be written again without its stamp
// moving: it is parsed at the next start instead.
TEST_F(DatabaseIndexTest, LeavesOutFilesChangedJustBefore)
{
    letFilesSettle();
    const QString path = someItem();
    writeFile(path, withOtherSummary(readFile(path)));
    (void)warmLoad();
    const auto entries = index().read();
    ASSERT_TRUE(entries);
    EXPECT_GT(entries->size(), 100U);
    EXPECT_TRUE(
        std::none_of(entries->cbegin(), entries->cend(),
                     [&](const DatabaseIndex::Entry &entry) { return entry.path == path; }));
}

// An index that someone else could have written or replaced is not read, and none is written
// where it would be open to them (nor through a link).
TEST_F(DatabaseIndexTest, AnIndexOthersCouldReachIsIgnoredAndNotWrittenThere)
{
    struct Case {
        const char *name;
        // Moves the index out of reach and returns the place that must stay as it is.
        std::function<QString(DatabaseIndexTest &)> expose;
    };
    const std::vector<Case> cases = {
        {"its folder writable by others",
         [](DatabaseIndexTest &test) {
             EXPECT_TRUE(QFile::setPermissions(test.m_indexFolder, QFile::Permissions(0x7777)));
             return test.m_indexFolder;
         }},
        {"its folder a link",
         [](DatabaseIndexTest &test) {
             const QString real = test.m_indexFolder + QStringLiteral(".real");
             EXPECT_TRUE(QDir().rename(test.m_indexFolder, real));
             EXPECT_TRUE(QFile::link(real, test.m_indexFolder));
             return real;
         }},
        {"the index a link",
         [](DatabaseIndexTest &test) {
             const QString elsewhere = test.m_dir->filePath(QStringLiteral("elsewhere"));
             EXPECT_TRUE(QDir().mkdir(elsewhere));
             const QString file = test.index().filePath();
             EXPECT_TRUE(QFile::rename(file, elsewhere + QStringLiteral("/index")));
             EXPECT_TRUE(QFile::link(elsewhere + QStringLiteral("/index"), file));
             return elsewhere;
         }},
    };
    // The names, sizes and times of what `folder` holds.
    const auto listing = [](const QString &folder) {
        QStringList lines;
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::System))
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(file.fileName())
                             .arg(file.size())
                             .arg(file.lastModified().toMSecsSinceEpoch()));
        return lines;
    };
    for (const Case &exposure : cases) {
        SCOPED_TRACE(exposure.name);
        makeDatabase();
        letFilesSettle();
        const QStringList cold = warmLoad();
        ASSERT_TRUE(index().read());
        const QString place = exposure.expose(*this);
        const QStringList before = listing(place);
        ASSERT_FALSE(before.isEmpty());
        EXPECT_FALSE(index().read());
        int unparsed = 0;
        int unparsedWithoutIndex = 0;
        (void)coldLoad(&unparsedWithoutIndex);
        EXPECT_EQ(warmLoad(&unparsed), cold);
        EXPECT_EQ(unparsed, unparsedWithoutIndex) << "nothing taken from the index";
        EXPECT_EQ(listing(place), before) << "nothing written there";
    }
}

// The index is read into memory: a file cut short after it was opened cannot fault the
// entries decoded from it.
TEST_F(DatabaseIndexTest, AnIndexCutShortAfterItIsReadStillDecodes)
{
    letFilesSettle();
    (void)warmLoad();
    const auto entries = index().read();
    ASSERT_TRUE(entries);
    const auto contents = index().open();
    ASSERT_TRUE(contents);
    ASSERT_EQ(::truncate(caldb::encodeFileName(index().filePath()).constData(), 0), 0);
    std::vector<DatabaseIndex::Entry> decoded;
    for (const QString &folder : contents->folders()) {
        std::vector<DatabaseIndex::Entry> section = contents->entriesOf(folder);
        std::move(section.begin(), section.end(), std::back_inserter(decoded));
    }
    ASSERT_EQ(decoded.size(), entries->size());
    for (std::size_t at = 0; at < decoded.size(); ++at) {
        EXPECT_EQ(decoded[at].path, (*entries)[at].path);
        EXPECT_EQ(decoded[at].stamp.inode, (*entries)[at].stamp.inode);
    }
}

// One root reached by two spellings, one through a link, has one index that both take.
TEST_F(DatabaseIndexTest, TwoSpellingsOfOneRootShareItsIndex)
{
    letFilesSettle();
    const QString link = m_dir->filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_root, link));
    (void)warmLoad();
    const DatabaseIndex viaLink(link, m_indexFolder);
    ASSERT_EQ(viaLink.filePath(), index().filePath());
    const auto inode = statOf(index().filePath()).st_ino;
    for (const QString &root : {link, m_root, link}) {
        SCOPED_TRACE(root.toStdString());
        DatabaseCache cache(root, m_indexFolder);
        const SnapshotPtr snapshot = cache.snapshot();
        EXPECT_GT(snapshot->items.size(), 100);
        EXPECT_EQ(unparsedIndexEntries(snapshot), snapshot->items.size()) << "a warm start";
    }
    EXPECT_EQ(statOf(index().filePath()).st_ino, inode) << "not written again";
}

TEST_F(DatabaseIndexTest, IsPrivateToItsOwner)
{
    (void)warmLoad();
    const QFileInfo file(index().filePath());
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions()
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QFileInfo(m_indexFolder).permissions() & (QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
}

} // namespace
