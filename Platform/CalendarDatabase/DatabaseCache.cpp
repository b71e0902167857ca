#include "DatabaseCache.h"

#include "CalendarLog.h"
#include "DatabaseIndex.h"
#include "FileNames.h"
#include "ProcessHeap.h"
#include "SafeRead.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <tuple>
#include <type_traits>

namespace caldb {

QThreadPool *newThreadPool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(std::max(1, threads));
    return pool;
}

// Not Qt's global pool: the raster paint engine splits large fills over that one and waits for
// them, so files queued there would hold up every paint of the window until the whole
// database is read.
QThreadPool *parseThreads()
{
    static QThreadPool *const threads = newThreadPool(QThread::idealThreadCount());
    return threads;
}

// Apart from the parse threads: a load still needs those while the files of the first window
// are read, and a map there would keep them until every file is read.
QThreadPool *readAheadThreads()
{
    static QThreadPool *const threads = newThreadPool(QThread::idealThreadCount());
    return threads;
}

// Apart from the parse threads, which it maps its sections over: a map waits for its own
// threads, and on a single core the writer would hold the only one.
QThreadPool *indexWriteThread()
{
    static QThreadPool *const thread = newThreadPool(1);
    return thread;
}

bool FileStamp::changedWithinATickOf(qint64 startNs) const
{
    if (isUnsure())
        return true;
    const bool wholeSeconds = changedNs % 1'000'000'000 == 0;
    return std::max(changedNs, modifiedNs)
           > startNs - (wholeSeconds ? kWholeSecondTickNs : kTickNs);
}

FileStamp FileStamp::heldFrom(qint64 startNs) const
{
    if (!changedWithinATickOf(startNs))
        return *this;
    FileStamp unsure = *this;
    unsure.modifiedNs = unsure.changedNs = kUnsureNs;
    return unsure;
}

namespace {

// Blocks of 128 KiB and more (a snapshot's tables, a folder's listing) get pages of their own,
// which go back to the system when the block is freed. glibc would otherwise raise that bound
// each time such a block is freed, until the tables of every sync land in the heap, where the
// room they leave stays resident: each burst of changed files would leave the process larger.
void returnLargeBlocksWhenFreed()
{
#ifdef __GLIBC__
    static const bool set = ::mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
    (void)set;
#endif
}

qint64 nanoseconds(const timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampOf(const struct stat &info)
{
    return {nanoseconds(info.st_mtim), nanoseconds(info.st_ctim), static_cast<qint64>(info.st_size),
            static_cast<quint64>(info.st_ino)};
}

FileStamp stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(encodeFileName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return stampOf(info);
}

struct LoadedItem {
    FileStamp stamp; // size -1 when the file could not be opened
    ItemFilePtr item;
};

// A file to read and parse, and what came of it. The calendar is held by the sync that
// made the job (copying the shared pointer for each of thousands of jobs would make every
// core contend for its count).
struct ParseJob {
    QString path;
    const CalendarPtr *calendar = nullptr;
    LoadedItem loaded;
};

// Leaves a line saying why the item file at `path` gives no events.
void logSkipped(const QString &path, const char *why)
{
    qCInfo(lcCalendarDatabase).noquote() << "skipped" << QFileInfo(path).fileName()
                                         << QStringLiteral("(%1)").arg(QLatin1String(why));
}

// Reads and parses one item file. The stamp comes from the open file, so it describes exactly
// the bytes that were parsed; a file that cannot be read keeps its stamp and no item. Only
// regular files are read (a FIFO swapped in after listing would block the load forever).
LoadedItem readAndParse(const QString &path, const CalendarPtr &calendar)
{
    const safe::FileContents file = safe::readRegularFile(path, safe::kMaxItemBytes);
    switch (file.status) {
    case safe::ReadStatus::Unopenable: {
        // A file that is there but cannot be opened is skipped, and counted so; one that is
        // gone since the listing is no item at all.
        const FileStamp stamp = stampOf(path);
        if (stamp.size >= 0)
            logSkipped(path, "cannot be opened");
        return {stamp, nullptr};
    }
    case safe::ReadStatus::NotRegular:
        logSkipped(path, "not a regular file");
        return {};
    case safe::ReadStatus::TooLarge:
        logSkipped(path, "larger than an item may be");
        return {stampOf(file.info), nullptr};
    case safe::ReadStatus::Failed:
        logSkipped(path, "reading failed");
        return {stampOf(file.info), nullptr};
    case safe::ReadStatus::Read:
        break;
    }
    ItemFilePtr item = ItemFile::parse(file.bytes, path, calendar);
    if (!item)
        logSkipped(path, "no event that can be read");
    return {stampOf(file.info), std::move(item)};
}

void readAndParseJob(ParseJob &job)
{
    job.loaded = readAndParse(job.path, *job.calendar);
}

// The same, the item then held light (as from the start-up index) when its events all lie
// outside [keptFrom, keptTo) in seconds: its parsed records are let go on the core that made
// them, while the load goes on.
void readAndParseKeepingNear(ParseJob &job, qint64 keptFrom, qint64 keptTo,
                             const std::shared_ptr<DroppedIndexEntries> &dropped)
{
    readAndParseJob(job);
    const ItemFilePtr &item = job.loaded.item;
    if (item && (item->latestEnd() < keptFrom || item->earliestStart() >= keptTo)) {
        job.loaded.item = DatabaseIndex::indexedItem(
            DatabaseIndex::entryOf(*item, job.loaded.stamp), item->calendar(), dropped);
    }
}

bool sameSource(const SourcePtr &a, const SourcePtr &b)
{
    if (!a || !b)
        return a == b;
    return a->sourceIdentifier == b->sourceIdentifier && a->title == b->title
           && a->sourceType == b->sourceType && a->ownAddresses == b->ownAddresses
           && a->folderPath == b->folderPath;
}

// Parsed events hold their calendar, so a calendar whose metadata changed has its files
// read again.
bool sameCalendar(const CalendarPtr &a, const CalendarPtr &b)
{
    if (!a || !b)
        return a == b;
    return a->calendarIdentifier == b->calendarIdentifier && a->title == b->title
           && a->color == b->color && a->type == b->type
           && a->allowsContentModifications == b->allowsContentModifications
           && a->folderPath == b->folderPath && sameSource(a->source, b->source);
}

// Whether `candidate`, a copy of a UID in the file at `candidatePath`, stands over the copy
// of the same UID in another file of the calendar (see CalendarIndex).
bool standsOver(const ItemFile::UidRevision &candidate, const QString &candidatePath,
                const ItemFile::UidRevision &standing, const QString &standingPath)
{
    return std::tie(standing.hasMaster, standing.sequence, standing.stamp, standingPath)
           < std::tie(candidate.hasMaster, candidate.sequence, candidate.stamp, candidatePath);
}

// Whether `item` holds only the one UID and is named after it ("<UID>.ics"), as vdir tools and
// our own writer name items. Two such files of one folder never share their UID.
bool namedAfterItsUid(const ItemFile &item, const QString &uid)
{
    if (item.eventCount() != 1)
        return false;
    const QString &path = item.path();
    const qsizetype nameLength = uid.size() + 4;
    return path.size() > nameLength && path.at(path.size() - nameLength - 1) == QLatin1Char('/')
           && QStringView(path).last(nameLength).startsWith(uid)
           && path.endsWith(QLatin1String(".ics"));
}

// The copies of UIDs that several of `files` hold, every one but the copy that stands. Files
// named after their UID are only compared with the others, so that a calendar whose files are
// all named so (the common case) costs no table of UIDs.
QSet<std::pair<const ItemFile *, QString>> hiddenCopies(const std::vector<const ItemFile *> &files)
{
    struct Standing {
        const ItemFile *item = nullptr;
        ItemFile::UidRevision revision;
    };
    QHash<QString, Standing> standing;
    QSet<std::pair<const ItemFile *, QString>> hidden;
    const auto compare = [&](const ItemFile *item, ItemFile::UidRevision revision) {
        Standing &slot = standing[revision.uid];
        if (!slot.item) {
            slot = {item, std::move(revision)};
        } else if (standsOver(revision, item->path(), slot.revision, slot.item->path())) {
            hidden.insert({slot.item, revision.uid});
            slot = {item, std::move(revision)};
        } else {
            hidden.insert({item, revision.uid});
        }
    };
    std::vector<std::pair<const ItemFile *, int>> named; // a file and the index of its event
    named.reserve(files.size());
    for (const ItemFile *item : files) {
        for (int index = 0; index < item->eventCount(); ++index) {
            ItemFile::UidRevision revision = item->uidRevision(index);
            if (revision.uid.isEmpty())
                continue;
            if (namedAfterItsUid(*item, revision.uid))
                named.emplace_back(item, index);
            else
                compare(item, std::move(revision));
        }
    }
    if (standing.isEmpty())
        return hidden;
    for (const auto &[item, index] : named) {
        ItemFile::UidRevision revision = item->uidRevision(index);
        if (standing.contains(revision.uid))
            compare(item, std::move(revision));
    }
    return hidden;
}

bool holdsHidden(const ItemFile &item, const CalendarIndex &index)
{
    if (index.hidden.isEmpty())
        return false;
    for (int event = 0; event < item.eventCount(); ++event) {
        if (index.hidden.contains({&item, item.uidRevision(event).uid}))
            return true;
    }
    return false;
}

// The index of a calendar's files. `before` is the calendar's index in the previous snapshot,
// if any: when the files are all the same ones, it is kept as it was.
CalendarIndex indexOf(std::vector<const ItemFile *> items, const CalendarIndex *before)
{
    if (before && before->items == items)
        return *before;
    CalendarIndex index;
    index.items = std::move(items);
    index.hidden = hiddenCopies(index.items);
    for (const ItemFile *item : index.items) {
        const CalendarIndex::Entry entry{item->earliestStart(), item->latestEnd(), item,
                                         holdsHidden(*item, index)};
        // Bounds may be the far ends of time: compare without subtracting them, and take
        // kLongEvent only from an end that far from the first instant.
        const bool isLong =
            entry.latestEnd > entry.earliestStart
            && entry.latestEnd >= std::numeric_limits<qint64>::min() + CalendarIndex::kLongEvent
            && entry.latestEnd - CalendarIndex::kLongEvent > entry.earliestStart;
        if (item->recurs() || isLong) {
            index.others.push_back(entry);
        } else {
            index.singles.push_back(entry);
            index.longestSingle =
                std::max(index.longestSingle, entry.latestEnd - entry.earliestStart);
        }
    }
    std::sort(index.singles.begin(), index.singles.end(),
              [](const auto &a, const auto &b) { return a.earliestStart < b.earliestStart; });
    return index;
}

CalendarIndex buildIndex(const QStringList &paths, const QHash<QString, ItemFilePtr> &items,
                         const CalendarIndex *before)
{
    std::vector<const ItemFile *> parsed;
    parsed.reserve(std::size_t(paths.size()));
    for (const QString &path : paths) {
        const auto found = items.constFind(path);
        if (found != items.constEnd() && *found)
            parsed.push_back(found->get());
    }
    return indexOf(std::move(parsed), before);
}

// Replaces `path` with the previous snapshot's copy of it, if that knew the file, so that the
// paths of a folder listed again share the strings that its kept items and keys hold (a copy
// per sync would double the paths' memory, and scatter it). False when the file is new.
bool sharePreviousPath(const DatabaseSnapshot &previous, QString &path)
{
    const auto found = previous.stamps.constFind(path);
    if (found == previous.stamps.constEnd())
        return false;
    path = found.key();
    return true;
}

const CalendarIndex *indexIn(const SnapshotPtr &snapshot, const QString &calendarIdentifier)
{
    if (!snapshot)
        return nullptr;
    const auto found = snapshot->index.constFind(calendarIdentifier);
    return found != snapshot->index.constEnd() ? &*found : nullptr;
}

// Counts the components and skipped files of `next`, whose files and indexes are all in.
void countFiles(DatabaseSnapshot &next)
{
    // However many an index claims, the count stops at the most it can hold.
    for (const ItemFilePtr &item : std::as_const(next.items)) {
        if (__builtin_add_overflow(next.components, item->componentCount(), &next.components))
            next.components = std::numeric_limits<int>::max();
    }
    // Every file that was there to read and gave no item was skipped.
    for (const FileStamp &stamp : std::as_const(next.stamps))
        next.skippedFiles += stamp.size >= 0 ? 1 : 0;
    next.skippedFiles -= static_cast<int>(next.items.size());
    for (const int unreadable : std::as_const(next.unreadableByCalendar))
        next.skippedFiles += unreadable;
}

// Builds the calendars' indexes of `next`, whose files are all in, and counts its components
// and skipped files. `previous`, if any, lends the indexes of calendars whose files stayed.
void completeSnapshot(DatabaseSnapshot &next, const SnapshotPtr &previous)
{
    // Each calendar's index on a core of its own.
    std::vector<std::pair<QString, CalendarIndex>> indexes;
    indexes.reserve(static_cast<std::size_t>(next.filesByCalendar.size()));
    for (auto it = next.filesByCalendar.cbegin(); it != next.filesByCalendar.cend(); ++it)
        indexes.emplace_back(it.key(), CalendarIndex());
    QtConcurrent::blockingMap(
        parseThreads(), indexes, [&](std::pair<QString, CalendarIndex> &index) {
            index.second = buildIndex(next.filesByCalendar.value(index.first), next.items,
                                      indexIn(previous, index.first));
        });
    for (auto &[id, index] : indexes)
        next.index.insert(id, std::move(index));
    countFiles(next);
}

// A listed file of a calendar that the index holds, and what came of it.
struct KnownFile {
    DatabaseIndex::NamedEntry *named = nullptr; // in its calendar's entries, its path set
    const CalendarPtr *calendar = nullptr;
    int folder = -1;      // the calendar folder, open
    ItemFilePtr item;     // from the index when the file's stamp is the one it holds
    qsizetype listed = 0; // its place in the folder's listing
    std::size_t job = 0;  // when not from the index, its parse among the load's jobs

    [[nodiscard]] const DatabaseIndex::Entry &entry() const { return named->entry; }
};

// The stamp of the file `name` in the open folder `folder` (a path is looked up from the
// root for each file: this is a single step), or of `path` when the folder is not open.
FileStamp stampIn(int folder, QByteArrayView name, const QString &path)
{
    char terminated[NAME_MAX + 1];
    if (folder < 0 || name.size() > NAME_MAX)
        return stampOf(path);
    std::memcpy(terminated, name.data(), std::size_t(name.size()));
    terminated[name.size()] = '\0';
    struct stat info {};
    if (::fstatat(folder, terminated, &info, 0) != 0 || !S_ISREG(info.st_mode))
        return {};
    return stampOf(info);
}

// A folder open for looking up names in it, closed at the end.
class OpenFolder {
public:
    OpenFolder() = default;
    explicit OpenFolder(const QString &path)
        : m_fd(::open(encodeFileName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {}
    OpenFolder(OpenFolder &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    OpenFolder &operator=(OpenFolder &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    ~OpenFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// One calendar of a first load from an index: its listing and the index's entries, and then
// the listed files sorted into those the index holds and the others.
struct CalendarLoad {
    const CalendarPtr *calendar = nullptr;
    qsizetype indexed = 0; // entries the index holds for the calendar
    Discovery::ItemListing listing;
    std::vector<DatabaseIndex::NamedEntry> entries;
    OpenFolder folder;
    std::vector<KnownFile> known;
    std::vector<ParseJob> unknown;
    std::vector<qsizetype> unknownListed; // the places of `unknown` in the listing
    std::size_t firstUnknownJob = 0;      // where `unknown` went among the load's jobs

    // The files that gave an item, in the listing's order (that of their paths), once the
    // load's `jobs` are parsed.
    [[nodiscard]] std::vector<const ItemFile *> items(const std::vector<ParseJob> &jobs) const;
};

std::vector<const ItemFile *> CalendarLoad::items(const std::vector<ParseJob> &jobs) const
{
    std::vector<const ItemFile *> items;
    items.reserve(known.size() + unknown.size());
    const auto takeParsed = [&](std::size_t job) {
        const LoadedItem &loaded = jobs[job].loaded;
        if (loaded.stamp.size >= 0 && loaded.item)
            items.push_back(loaded.item.get());
    };
    std::size_t next = 0; // of the unknown files, the first not taken
    for (const KnownFile &file : known) {
        for (; next < unknownListed.size() && unknownListed[next] < file.listed; ++next)
            takeParsed(firstUnknownJob + next);
        if (file.item)
            items.push_back(file.item.get());
        else
            takeParsed(file.job);
    }
    for (; next < unknownListed.size(); ++next)
        takeParsed(firstUnknownJob + next);
    return items;
}

// Pairs each listed file of `load` with its entry, if the index holds one. Both are in the
// order of the names' bytes (the index keeps its entries as the files were listed), so one
// pass over the two pairs them; entries out of that order are sorted first.
void matchListing(CalendarLoad &load)
{
    std::vector<DatabaseIndex::NamedEntry> &entries = load.entries;
    const auto nameOf = [](const DatabaseIndex::NamedEntry &named) {
        return std::string_view(named.name.data(), std::size_t(named.name.size()));
    };
    const auto byName = [&nameOf](const DatabaseIndex::NamedEntry &a,
                                  const DatabaseIndex::NamedEntry &b) {
        return nameOf(a) < nameOf(b);
    };
    if (!std::is_sorted(entries.cbegin(), entries.cend(), byName))
        std::sort(entries.begin(), entries.end(), byName);
    load.known.reserve(entries.size());
    if (!entries.empty())
        load.folder = OpenFolder((*load.calendar)->folderPath);
    std::size_t next = 0;
    for (qsizetype file = 0; file < load.listing.paths.size(); ++file) {
        const std::string_view name = load.listing.name(file);
        while (next < entries.size() && nameOf(entries[next]) < name)
            ++next; // a file that is gone
        if (next == entries.size() || nameOf(entries[next]) != name) {
            load.unknown.push_back({load.listing.paths.at(file), load.calendar, {}});
            load.unknownListed.push_back(file);
            continue;
        }
        DatabaseIndex::NamedEntry &named = entries[next++];
        named.entry.path = load.listing.paths.at(file); // the listing's text, shared
        load.known.push_back({&named, load.calendar, load.folder.fd(), {}, file, 0});
    }
    load.listing.names = {};
    load.listing.nameEnds = {};
}

// Fills `out` (stamps or items, by path) from what a first load found: every file that is there
// for the stamps, every file that gave an item for the items. `count` bounds how many.
template <typename Value, typename Take>
void insertAll(QHash<QString, Value> &out, qsizetype count, std::vector<CalendarLoad> &loads,
               const std::vector<ParseJob> &jobs, Take take)
{
    out.reserve(count);
    for (const CalendarLoad &load : loads) {
        for (const KnownFile &file : load.known) {
            if (file.item)
                out.insert(file.item->path(), take(file.entry().stamp, file.item));
        }
    }
    for (const ParseJob &job : jobs) {
        if (job.loaded.stamp.size >= 0 && (std::is_same_v<Value, FileStamp> || job.loaded.item))
            out.insert(job.path, take(job.loaded.stamp, job.loaded.item));
    }
}

// Starts reading the files of `known` whose events may fall in `window`, on the read-ahead
// threads; a query that reaches one of them meanwhile waits for it or reads it itself.
QFuture<int> readAhead(const std::vector<KnownFile *> &known, std::pair<qint64, qint64> window)
{
    std::vector<ItemFilePtr> files;
    for (const KnownFile *file : known) {
        if (file->item && file->item->earliestStart() <= window.second
            && file->item->latestEnd() >= window.first)
            files.push_back(file->item);
    }
    if (files.empty())
        return {};
    // The map holds the files until it is done, and lets go of them then.
    return QtConcurrent::mappedReduced<int>(
        readAheadThreads(), std::move(files),
        [](const ItemFilePtr &item) {
            DatabaseIndex::parseEntry(*item);
            return 1;
        },
        [](int &read, int one) { read += one; });
}

// A first load that takes each listed file whose stamp `contents` holds from the index and
// parses the others. The files of `firstWindow`, if any, are read ahead once known, until
// `readingAhead` finishes. Sets `indexUpToDate` when the index held every file that gave an item,
// and nothing else.
SnapshotPtr loadWithIndex(const QString &root, const DatabaseIndex::Contents &contents,
                          const std::optional<std::pair<qint64, qint64>> &firstWindow,
                          const std::shared_ptr<DroppedIndexEntries> &dropped,
                          QFuture<int> &readingAhead, bool &indexUpToDate)
{
    const qint64 startNs = DatabaseIndex::nowNs();
    auto next = std::make_shared<DatabaseSnapshot>();
    next->layout = Discovery::scan(root);
    std::vector<CalendarLoad> loads;
    loads.reserve(std::size_t(next->layout.calendars.size()));
    for (const CalendarPtr &calendar : std::as_const(next->layout.calendars)) {
        next->calendarsById.insert(calendar->calendarIdentifier, calendar);
        CalendarLoad &load = loads.emplace_back();
        load.calendar = &calendar;
        load.indexed = contents.entryCountOf(calendar->folderPath);
    }
    // Each calendar's folder listed, and its entries decoded, each on a core of its own, the
    // largest calendars first.
    std::vector<std::pair<CalendarLoad *, bool>> tasks; // and whether to decode
    for (CalendarLoad &load : loads) {
        tasks.emplace_back(&load, false);
        if (load.indexed > 0)
            tasks.emplace_back(&load, true);
    }
    std::stable_sort(tasks.begin(), tasks.end(), [](const auto &a, const auto &b) {
        return a.first->indexed > b.first->indexed;
    });
    QtConcurrent::blockingMap(parseThreads(), tasks, [&contents](const auto &task) {
        CalendarLoad &load = *task.first;
        if (task.second)
            load.entries = contents.namedEntriesOf((*load.calendar)->folderPath);
        else
            load.listing = Discovery::listItems((*load.calendar)->folderPath);
    });
    QtConcurrent::blockingMap(parseThreads(), loads, matchListing);
    // Every file the index holds is stat'ed, and taken from it when unchanged.
    std::vector<KnownFile *> known;
    for (CalendarLoad &load : loads) {
        for (KnownFile &file : load.known)
            known.push_back(&file);
    }
    QtConcurrent::blockingMap(parseThreads(), known, [&dropped](KnownFile *file) {
        DatabaseIndex::NamedEntry &named = *file->named;
        if (stampIn(file->folder, named.name, named.entry.path) == named.entry.stamp)
            file->item =
                DatabaseIndex::indexedItem(std::move(named.entry), *file->calendar, dropped);
    });
    if (firstWindow)
        readingAhead = readAhead(known, *firstWindow);

    std::vector<ParseJob> jobs;
    qsizetype fromIndex = 0;
    for (CalendarLoad &load : loads) {
        load.firstUnknownJob = jobs.size();
        std::move(load.unknown.begin(), load.unknown.end(), std::back_inserter(jobs));
        for (KnownFile &file : load.known) {
            if (file.item) {
                ++fromIndex;
                continue;
            }
            file.job = jobs.size();
            jobs.push_back({file.entry().path, file.calendar, {}}); // changed, or gone
        }
    }
    QtConcurrent::blockingMap(parseThreads(), jobs, readAndParseJob);

    // The two tables and the calendars' indexes made side by side: an index takes its
    // calendar's files in the listing's order, as a sync finds them by path.
    const qsizetype files = fromIndex + qsizetype(jobs.size());
    QFuture<void> stamps = QtConcurrent::run(parseThreads(), [&] {
        insertAll(next->stamps, files, loads, jobs,
                  [startNs](const FileStamp &stamp, const ItemFilePtr &) {
                      return stamp.heldFrom(startNs);
                  });
    });
    QFuture<void> items = QtConcurrent::run(parseThreads(), [&] {
        insertAll(next->items, files, loads, jobs,
                  [](const FileStamp &, const ItemFilePtr &item) { return item; });
    });
    std::vector<CalendarIndex> indexes(loads.size());
    std::vector<std::size_t> largestFirst(loads.size());
    std::iota(largestFirst.begin(), largestFirst.end(), std::size_t(0));
    std::stable_sort(largestFirst.begin(), largestFirst.end(), [&loads](auto a, auto b) {
        return loads[a].known.size() + loads[a].unknown.size()
               > loads[b].known.size() + loads[b].unknown.size();
    });
    QtConcurrent::blockingMap(parseThreads(), largestFirst, [&](std::size_t calendar) {
        indexes[calendar] = indexOf(loads[calendar].items(jobs), nullptr);
    });
    bool parsedAny = false;
    for (const ParseJob &job : jobs)
        parsedAny = parsedAny || (job.loaded.stamp.size >= 0 && job.loaded.item);
    for (CalendarLoad &load : loads) {
        const QString &id = (*load.calendar)->calendarIdentifier;
        next->filesByCalendar.insert(id, std::move(load.listing.paths));
        next->unreadableByCalendar.insert(id, load.listing.unreadable);
    }
    for (std::size_t calendar = 0; calendar < loads.size(); ++calendar)
        next->index.insert((*loads[calendar].calendar)->calendarIdentifier,
                           std::move(indexes[calendar]));
    stamps.waitForFinished();
    items.waitForFinished();
    indexUpToDate = !parsedAny && fromIndex == contents.entryCount();
    countFiles(*next);
    return next;
}

} // namespace

const ItemFile *DatabaseSnapshot::itemOf(const QString &eventIdentifier) const
{
    // "<account>/<calendar>/<file name>", with "#<UID>" after the name when the file holds
    // several UIDs. Folder and file names hold no "/", but names and UIDs may hold "#", so
    // every ".ics" that ends the text or precedes a "#" may end the file name.
    const qsizetype accountEnd = eventIdentifier.indexOf(QLatin1Char('/'));
    const qsizetype calendarEnd =
        accountEnd < 0 ? -1 : eventIdentifier.indexOf(QLatin1Char('/'), accountEnd + 1);
    if (calendarEnd < 0)
        return nullptr;
    const CalendarPtr calendar = calendarsById.value(eventIdentifier.left(calendarEnd));
    if (!calendar)
        return nullptr;
    const QStringView name = QStringView(eventIdentifier).mid(calendarEnd + 1);
    static constexpr QLatin1StringView kSuffix(".ics");
    for (qsizetype end = name.indexOf(kSuffix); end >= 0; end = name.indexOf(kSuffix, end + 1)) {
        const qsizetype nameEnd = end + kSuffix.size();
        if (nameEnd < name.size() && name[nameEnd] != QLatin1Char('#'))
            continue;
        const ItemFilePtr item =
            items.value(calendar->folderPath + QLatin1Char('/') + name.left(nameEnd).toString());
        if (item && item->eventIdentifiers().contains(eventIdentifier))
            return item.get();
    }
    return nullptr;
}

template <typename Visit>
void CalendarIndex::forEachCandidate(qint64 fromSecs, qint64 toSecs, Visit visit) const
{
    const auto mayOverlap = [&](const Entry &entry) {
        return entry.earliestStart <= toSecs && entry.latestEnd >= fromSecs;
    };
    const auto first = std::lower_bound(
        singles.cbegin(), singles.cend(), fromSecs - longestSingle,
        [](const Entry &entry, qint64 secs) { return entry.earliestStart < secs; });
    for (auto it = first; it != singles.cend() && it->earliestStart <= toSecs; ++it) {
        if (mayOverlap(*it))
            visit(*it);
    }
    for (const Entry &entry : others) {
        if (mayOverlap(entry))
            visit(entry);
    }
}

void CalendarIndex::appendOccurrences(const QDateTime &from, const QDateTime &to, QList<Event> &out,
                                      QueryBudget &budget) const
{
    const auto append = [&](const Entry &entry) {
        const qsizetype first = out.size();
        entry.item->appendOccurrences(from, to, out, budget);
        if (!entry.holdsHidden)
            return;
        const auto isHidden = [&](const Event &event) {
            return hidden.contains({entry.item, event.calendarItemExternalIdentifier()});
        };
        out.erase(std::remove_if(out.begin() + first, out.end(), isHidden), out.end());
    };
    forEachCandidate(from.toSecsSinceEpoch(), to.toSecsSinceEpoch() + 1, append);
}

void parseIndexedFiles(const std::vector<const CalendarIndex *> &indexes, const QDateTime &from,
                       const QDateTime &to)
{
    std::vector<const ItemFile *> unread;
    for (const CalendarIndex *index : indexes) {
        index->forEachCandidate(from.toSecsSinceEpoch(), to.toSecsSinceEpoch() + 1,
                                [&](const CalendarIndex::Entry &entry) {
                                    if (DatabaseIndex::isUnparsedIndexEntry(*entry.item))
                                        unread.push_back(entry.item);
                                });
    }
    // A single file is read as soon by the query itself.
    if (unread.size() > 1) {
        QtConcurrent::blockingMap(parseThreads(), unread,
                                  [](const ItemFile *item) { DatabaseIndex::parseEntry(*item); });
    }
}

DatabaseCache::DatabaseCache(QString root)
    : DatabaseCache(std::move(root), DatabaseIndex::defaultFolder())
{}

DatabaseCache::DatabaseCache(QString root, const QString &indexFolder)
    : m_root(std::move(root))
    , m_index(indexFolder.isEmpty() ? nullptr
                                    : std::make_unique<const DatabaseIndex>(m_root, indexFolder))
    , m_droppedEntries(std::make_shared<DroppedIndexEntries>())
{
    returnLargeBlocksWhenFreed();
}

DatabaseCache::~DatabaseCache()
{
    waitForIndexWrite();
    m_readAhead.waitForFinished();
}

void DatabaseCache::waitForIndexWrite()
{
    QFuture<void> writing;
    {
        const std::lock_guard lock(m_mutex);
        writing = m_indexWrite;
    }
    writing.waitForFinished();
}

void DatabaseCache::writeIndex(const SnapshotPtr &loaded, qint64 loadStartNs)
{
    // On the one thread for writing, after any write started before.
    QFuture<void> writing =
        QtConcurrent::run(indexWriteThread(), [index = m_index.get(), loaded, loadStartNs] {
            index->write(*loaded, loadStartNs);
        });
    const std::lock_guard lock(m_mutex);
    m_indexWrite = std::move(writing);
}

bool DatabaseCache::hasDroppedIndexEntries() const
{
    return !m_droppedEntries->isEmpty();
}

SnapshotPtr DatabaseCache::snapshot(const std::function<void()> &beforePublish)
{
    if (SnapshotPtr current = upToDateSnapshot())
        return current;
    // A first load parses every file; the marks and readers of a loaded cache must not wait
    // for it, so only syncs queue here.
    const std::lock_guard syncing(m_syncMutex);
    SnapshotPtr previous;
    bool everything = false;
    QSet<QString> folders;
    bool dropped = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_snapshot && !m_allChanged && m_changedFolders.isEmpty()
            && m_droppedEntries->isEmpty())
            return m_snapshot; // synced by another thread meanwhile
        previous = m_snapshot;
        everything = m_allChanged || !m_snapshot;
        folders = std::exchange(m_changedFolders, {});
        // The folders of dropped entries are read again, and their files taken as parsed.
        for (const QString &path : m_droppedEntries->take()) {
            folders.insert(QFileInfo(path).path());
            dropped = true;
        }
        m_allChanged = false;
        m_syncUnpublished = true;
    }
    SnapshotPtr next;
    if (previous) {
        const qint64 syncStartNs = DatabaseIndex::nowNs();
        next = sync(previous, everything, folders);
        if (m_index && dropped)
            writeIndex(next, syncStartNs);
    } else {
        // A first load: the files that the index knows unchanged are taken from it.
        const qint64 loadStartNs = DatabaseIndex::nowNs();
        const std::shared_ptr<const DatabaseIndex::Contents> contents =
            m_index ? m_index->open() : nullptr;
        bool indexUpToDate = false;
        next = contents ? loadWithIndex(m_root, *contents, firstWindow(), m_droppedEntries,
                                        m_readAhead, indexUpToDate)
                        : sync(nullptr, true, folders);
        // The first load is done: the heaps grow in small steps again.
        ProcessHeap::settle();
        if (m_index && !indexUpToDate)
            writeIndex(next, loadStartNs);
    }
    if (beforePublish)
        beforePublish();
    const std::lock_guard lock(m_mutex);
    m_snapshot = next;
    m_syncUnpublished = false;
    return next;
}

SnapshotPtr DatabaseCache::publishedSnapshot() const
{
    const std::lock_guard lock(m_mutex);
    return m_snapshot;
}

bool DatabaseCache::hasPendingChanges() const
{
    const std::lock_guard lock(m_mutex);
    return m_allChanged || !m_changedFolders.isEmpty() || m_syncUnpublished
           || !m_droppedEntries->isEmpty();
}

SnapshotPtr DatabaseCache::upToDateSnapshot()
{
    // While a sync runs, the published snapshot lacks the changes it took in: the reader
    // waits for that sync rather than read the state from before them.
    const std::lock_guard lock(m_mutex);
    return m_allChanged || !m_changedFolders.isEmpty() || m_syncUnpublished
                   || !m_droppedEntries->isEmpty()
               ? nullptr
               : m_snapshot;
}

void DatabaseCache::setFirstWindow(qint64 fromSecs, qint64 toSecs)
{
    const std::lock_guard lock(m_mutex);
    m_firstWindow = {fromSecs, toSecs};
}

std::optional<std::pair<qint64, qint64>> DatabaseCache::firstWindow() const
{
    const std::lock_guard lock(m_mutex);
    return m_firstWindow;
}

void DatabaseCache::markFolderChanged(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_changedFolders.insert(QDir::cleanPath(folder));
}

void DatabaseCache::markFileChanged(const QString &path)
{
    markFolderChanged(QFileInfo(path).path());
}

void DatabaseCache::markAllChanged()
{
    const std::lock_guard lock(m_mutex);
    m_allChanged = true;
}

void DatabaseCache::keepParsedWithin(const QDateTime &from, const QDateTime &to)
{
    m_keptParsed = std::pair(from.toSecsSinceEpoch(), to.toSecsSinceEpoch());
}

std::pair<qint64, qint64> DatabaseCache::keptParsedSeconds() const
{
    if (m_keptParsed)
        return *m_keptParsed;
    const QDate today = QDate::currentDate();
    const QDate month(today.year(), today.month(), 1);
    return {QDateTime(month.addMonths(-1), QTime(0, 0)).toSecsSinceEpoch(),
            QDateTime(month.addMonths(3), QTime(0, 0)).toSecsSinceEpoch()};
}

SnapshotPtr DatabaseCache::sync(const SnapshotPtr &previous, bool everything,
                                const QSet<QString> &folders) const
{
    const qint64 startNs = DatabaseIndex::nowNs();
    auto next = std::make_shared<DatabaseSnapshot>();
    next->layout = Discovery::scan(m_root);
    const auto [keptFrom, keptTo] = keptParsedSeconds();
    const auto parse = [keptFrom, keptTo, this](ParseJob &job) {
        readAndParseKeepingNear(job, keptFrom, keptTo, m_droppedEntries);
    };

    // The tables are made at their size at once: grown by rehashing, a sync of a large
    // database would leave the heap the room of their smaller copies.
    if (previous) {
        next->stamps.reserve(previous->stamps.size());
        next->items.reserve(previous->items.size());
    }

    // Calendars whose folders may have changed are listed again; the files of the others
    // are kept as they were.
    std::vector<CalendarPtr> relisted;
    QSet<QString> unchanged;
    for (const CalendarPtr &calendar : std::as_const(next->layout.calendars)) {
        const QString &id = calendar->calendarIdentifier;
        next->calendarsById.insert(id, calendar);
        const CalendarPtr before = previous ? previous->calendarsById.value(id) : nullptr;
        if (before && sameCalendar(before, calendar))
            unchanged.insert(id);
        if (everything || !unchanged.contains(id) || folders.contains(calendar->folderPath)
            || !previous->filesByCalendar.contains(id)) {
            relisted.push_back(calendar);
            continue;
        }
        const QStringList paths = previous->filesByCalendar.value(id);
        next->filesByCalendar.insert(id, paths);
        next->unreadableByCalendar.insert(id, previous->unreadableByCalendar.value(id));
        for (const QString &path : paths) {
            next->stamps.insert(path, previous->stamps.value(path));
            if (const ItemFilePtr item = previous->items.value(path))
                next->items.insert(path, item);
        }
    }

    // Files parsed before are stat'ed to learn whether they changed; any other file is read
    // at once: the new files of a calendar are parsed on the other cores while the next
    // calendar is listed.
    std::vector<std::vector<ParseJob>> batches;
    batches.reserve(relisted.size() + 1); // never moved while being parsed
    std::vector<QFuture<void>> parsing;
    std::vector<ParseJob> seenBefore;
    for (const CalendarPtr &calendar : relisted) {
        const QString &id = calendar->calendarIdentifier;
        Discovery::ItemListing listing = Discovery::listItems(calendar->folderPath);
        const bool calendarUnchanged = unchanged.contains(id);
        std::vector<ParseJob> &batch = batches.emplace_back();
        batch.reserve(static_cast<std::size_t>(listing.paths.size()));
        for (QString &path : listing.paths) {
            const bool known = previous && sharePreviousPath(*previous, path);
            if (calendarUnchanged && known)
                seenBefore.push_back({path, &calendar, {}});
            else
                batch.push_back({path, &calendar, {}});
        }
        // (A map over nothing would still wait for a free core, and the cores are parsing.)
        parsing.push_back(batch.empty() ? QFuture<void>()
                                        : QtConcurrent::map(parseThreads(), batch, parse));
        next->filesByCalendar.insert(id, std::move(listing.paths));
        next->unreadableByCalendar.insert(id, listing.unreadable);
    }
    qsizetype listed = 0;
    for (const QStringList &paths : std::as_const(next->filesByCalendar))
        listed += paths.size();
    next->stamps.reserve(listed);
    next->items.reserve(listed);
    if (!seenBefore.empty()) {
        QtConcurrent::blockingMap(parseThreads(), seenBefore,
                                  [](ParseJob &job) { job.loaded.stamp = stampOf(job.path); });
    }
    std::vector<ParseJob> &changed = batches.emplace_back();
    for (ParseJob &job : seenBefore) {
        if (job.loaded.stamp != previous->stamps.value(job.path)) {
            changed.push_back({job.path, job.calendar, {}});
            continue;
        }
        next->stamps.insert(job.path, job.loaded.stamp.heldFrom(startNs));
        // A file whose entry was dropped stands as it was parsed then.
        if (const ItemFilePtr item = DatabaseIndex::standing(previous->items.value(job.path)))
            next->items.insert(job.path, item);
    }
    if (!changed.empty())
        QtConcurrent::blockingMap(parseThreads(), changed, parse);

    // Each calendar's results are taken in while later calendars are still being parsed.
    for (std::size_t i = 0; i < batches.size(); ++i) {
        if (i < parsing.size())
            parsing[i].waitForFinished();
        for (const ParseJob &job : batches[i]) {
            if (job.loaded.stamp.size < 0)
                continue; // gone since it was listed
            next->stamps.insert(job.path, job.loaded.stamp.heldFrom(startNs));
            if (job.loaded.item)
                next->items.insert(job.path, job.loaded.item);
        }
    }

    completeSnapshot(*next, previous);
    return next;
}

} // namespace caldb
