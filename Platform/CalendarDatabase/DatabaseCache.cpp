#include "DatabaseCache.h"

#include "CalendarLog.h"
#include "DatabaseIndex.h"
#include "FileNames.h"
#include "SafeRead.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

namespace caldb {

namespace {

// The threads that read and parse files. Not Qt's global pool: the raster paint engine splits
// large fills over that one and waits for them, so files queued there would hold up every
// paint of the window until the whole database is read. Never destroyed, like the threads
// of the background load.
QThreadPool *parseThreads()
{
    static QThreadPool *const threads = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return pool;
    }();
    return threads;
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
CalendarIndex buildIndex(const QStringList &paths, const QHash<QString, ItemFilePtr> &items,
                         const CalendarIndex *before)
{
    CalendarIndex index;
    index.items.reserve(std::size_t(paths.size()));
    for (const QString &path : paths) {
        const auto found = items.constFind(path);
        if (found != items.constEnd() && *found)
            index.items.push_back(found->get());
    }
    if (before && before->items == index.items)
        return *before;
    index.hidden = hiddenCopies(index.items);
    for (const ItemFile *item : index.items) {
        const CalendarIndex::Entry entry{item->earliestStart(), item->latestEnd(), item,
                                         holdsHidden(*item, index)};
        // Bounds may be the far ends of time; compare without subtracting them.
        const bool isLong = entry.latestEnd > entry.earliestStart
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

const CalendarIndex *indexIn(const SnapshotPtr &snapshot, const QString &calendarIdentifier)
{
    if (!snapshot)
        return nullptr;
    const auto found = snapshot->index.constFind(calendarIdentifier);
    return found != snapshot->index.constEnd() ? &*found : nullptr;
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

void CalendarIndex::appendOccurrences(const QDateTime &from, const QDateTime &to, QList<Event> &out,
                                      QueryBudget &budget) const
{
    const qint64 fromSecs = from.toSecsSinceEpoch();
    const qint64 toSecs = to.toSecsSinceEpoch() + 1;
    const auto mayOverlap = [&](const Entry &entry) {
        return entry.earliestStart <= toSecs && entry.latestEnd >= fromSecs;
    };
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
    const auto first = std::lower_bound(
        singles.cbegin(), singles.cend(), fromSecs - longestSingle,
        [](const Entry &entry, qint64 secs) { return entry.earliestStart < secs; });
    for (auto it = first; it != singles.cend() && it->earliestStart <= toSecs; ++it) {
        if (mayOverlap(*it))
            append(*it);
    }
    for (const Entry &entry : others) {
        if (mayOverlap(entry))
            append(entry);
    }
}

DatabaseCache::DatabaseCache(QString root)
    : DatabaseCache(std::move(root), DatabaseIndex::defaultFolder())
{}

DatabaseCache::DatabaseCache(QString root, const QString &indexFolder)
    : m_root(std::move(root))
    , m_index(indexFolder.isEmpty() ? nullptr
                                    : std::make_unique<const DatabaseIndex>(m_root, indexFolder))
{}

DatabaseCache::~DatabaseCache()
{
    m_indexWrite.waitForFinished();
}

SnapshotPtr DatabaseCache::indexedSnapshot() const
{
    return m_index ? m_index->seed(Discovery::scan(m_root)) : nullptr;
}

void DatabaseCache::writeIndex(const SnapshotPtr &loaded, const SnapshotPtr &indexed,
                               qint64 loadStartNs)
{
    if (!m_index)
        return;
    const auto takenFromIndex = [&] {
        if (!indexed || indexed->items.size() != loaded->items.size())
            return false;
        for (auto it = loaded->items.cbegin(); it != loaded->items.cend(); ++it) {
            if (indexed->items.value(it.key()) != *it)
                return false;
        }
        return true;
    };
    if (takenFromIndex())
        return;
    m_indexWrite = QtConcurrent::run(parseThreads(), [index = m_index.get(), loaded, loadStartNs] {
        index->write(*loaded, loadStartNs);
    });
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
    {
        const std::lock_guard lock(m_mutex);
        if (m_snapshot && !m_allChanged && m_changedFolders.isEmpty())
            return m_snapshot; // synced by another thread meanwhile
        previous = m_snapshot;
        everything = m_allChanged || !m_snapshot;
        folders = std::exchange(m_changedFolders, {});
        m_allChanged = false;
        m_syncUnpublished = true;
    }
    SnapshotPtr next;
    if (previous) {
        next = sync(previous, everything, folders);
    } else {
        // A first load: the files that the index knows unchanged are taken from it.
        const qint64 loadStartNs = DatabaseIndex::nowNs();
        const SnapshotPtr indexed = indexedSnapshot();
        next = sync(indexed, true, folders);
        writeIndex(next, indexed, loadStartNs);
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
    return m_allChanged || !m_changedFolders.isEmpty() || m_syncUnpublished;
}

SnapshotPtr DatabaseCache::upToDateSnapshot()
{
    // While a sync runs, the published snapshot lacks the changes it took in: the reader
    // waits for that sync rather than read the state from before them.
    const std::lock_guard lock(m_mutex);
    return m_allChanged || !m_changedFolders.isEmpty() || m_syncUnpublished ? nullptr : m_snapshot;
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

namespace {

void readAndParseJob(ParseJob &job)
{
    job.loaded = readAndParse(job.path, *job.calendar);
}

} // namespace

SnapshotPtr DatabaseCache::sync(const SnapshotPtr &previous, bool everything,
                                const QSet<QString> &folders) const
{
    auto next = std::make_shared<DatabaseSnapshot>();
    next->layout = Discovery::scan(m_root);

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
        for (const QString &path : std::as_const(listing.paths)) {
            if (calendarUnchanged && previous->stamps.contains(path))
                seenBefore.push_back({path, &calendar, {}});
            else
                batch.push_back({path, &calendar, {}});
        }
        // (A map over nothing would still wait for a free core, and the cores are parsing.)
        parsing.push_back(batch.empty()
                              ? QFuture<void>()
                              : QtConcurrent::map(parseThreads(), batch, readAndParseJob));
        next->filesByCalendar.insert(id, std::move(listing.paths));
        next->unreadableByCalendar.insert(id, listing.unreadable);
    }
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
        next->stamps.insert(job.path, job.loaded.stamp);
        if (const ItemFilePtr item = previous->items.value(job.path))
            next->items.insert(job.path, item);
    }
    if (!changed.empty())
        QtConcurrent::blockingMap(parseThreads(), changed, readAndParseJob);

    // Each calendar's results are taken in while later calendars are still being parsed.
    qsizetype parsed = 0;
    for (const std::vector<ParseJob> &batch : batches)
        parsed += static_cast<qsizetype>(batch.size());
    next->stamps.reserve(next->stamps.size() + parsed);
    next->items.reserve(next->items.size() + parsed);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        if (i < parsing.size())
            parsing[i].waitForFinished();
        for (const ParseJob &job : batches[i]) {
            if (job.loaded.stamp.size < 0)
                continue; // gone since it was listed
            next->stamps.insert(job.path, job.loaded.stamp);
            if (job.loaded.item)
                next->items.insert(job.path, job.loaded.item);
        }
    }

    // Each calendar's index on a core of its own.
    std::vector<std::pair<QString, CalendarIndex>> indexes;
    indexes.reserve(static_cast<std::size_t>(next->filesByCalendar.size()));
    for (auto it = next->filesByCalendar.cbegin(); it != next->filesByCalendar.cend(); ++it)
        indexes.emplace_back(it.key(), CalendarIndex());
    QtConcurrent::blockingMap(
        parseThreads(), indexes, [&](std::pair<QString, CalendarIndex> &index) {
            index.second = buildIndex(next->filesByCalendar.value(index.first), next->items,
                                      indexIn(previous, index.first));
        });
    for (auto &[id, index] : indexes)
        next->index.insert(id, std::move(index));
    for (const ItemFilePtr &item : std::as_const(next->items))
        next->components += item->componentCount();
    // Every file that was there to read and gave no item was skipped.
    for (const FileStamp &stamp : std::as_const(next->stamps))
        next->skippedFiles += stamp.size >= 0 ? 1 : 0;
    next->skippedFiles -= static_cast<int>(next->items.size());
    for (const int unreadable : std::as_const(next->unreadableByCalendar))
        next->skippedFiles += unreadable;
    return next;
}

} // namespace caldb
