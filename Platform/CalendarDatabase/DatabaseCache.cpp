#include "DatabaseCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <tuple>

namespace caldb {

namespace {

FileStamp stampOf(const struct stat &info)
{
    return {static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<qint64>(info.st_size), static_cast<quint64>(info.st_ino)};
}

FileStamp stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return stampOf(info);
}

struct ParseJob {
    QString path;
    CalendarPtr calendar;
};

struct LoadedItem {
    FileStamp stamp; // size -1 when the file could not be opened
    ItemFilePtr item;
};

// Reads and parses one item file. The stamp comes from the open file, so it describes exactly
// the bytes that were parsed; a file that cannot be read keeps its stamp and no item.
LoadedItem readAndParse(const ParseJob &job)
{
    const int fd = ::open(QFile::encodeName(job.path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    LoadedItem loaded{stampOf(info), nullptr};
    QByteArray text;
    text.reserve(static_cast<qsizetype>(info.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return loaded;
        text.append(buffer.data(), static_cast<qsizetype>(count));
    }
    loaded.item = ItemFile::parse(text, job.path, job.calendar);
    return loaded;
}

bool sameSource(const SourcePtr &a, const SourcePtr &b)
{
    if (!a || !b)
        return a == b;
    return a->sourceIdentifier == b->sourceIdentifier && a->title == b->title
           && a->sourceType == b->sourceType && a->ownAddresses == b->ownAddresses;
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

void CalendarIndex::appendOccurrences(const QDateTime &from, const QDateTime &to,
                                      QList<Event> &out) const
{
    const qint64 fromSecs = from.toSecsSinceEpoch();
    const qint64 toSecs = to.toSecsSinceEpoch() + 1;
    const auto mayOverlap = [&](const Entry &entry) {
        return entry.earliestStart <= toSecs && entry.latestEnd >= fromSecs;
    };
    const auto append = [&](const Entry &entry) {
        const qsizetype first = out.size();
        entry.item->appendOccurrences(from, to, out);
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
    : m_root(std::move(root))
{}

SnapshotPtr DatabaseCache::snapshot()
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
    }
    SnapshotPtr next = sync(previous, everything, folders);
    const std::lock_guard lock(m_mutex);
    m_snapshot = next;
    return next;
}

SnapshotPtr DatabaseCache::upToDateSnapshot()
{
    const std::lock_guard lock(m_mutex);
    return m_allChanged || !m_changedFolders.isEmpty() ? nullptr : m_snapshot;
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

SnapshotPtr DatabaseCache::sync(const SnapshotPtr &previous, bool everything,
                                const QSet<QString> &folders) const
{
    auto next = std::make_shared<DatabaseSnapshot>();
    next->layout = Discovery::scan(m_root);

    std::vector<ParseJob> jobs;
    for (const CalendarPtr &calendar : std::as_const(next->layout.calendars)) {
        const QString &id = calendar->calendarIdentifier;
        next->calendarsById.insert(id, calendar);
        const CalendarPtr before = previous ? previous->calendarsById.value(id) : nullptr;
        const bool unchanged = before && sameCalendar(before, calendar);
        const bool relist = everything || !unchanged || folders.contains(calendar->folderPath)
                            || !previous->filesByCalendar.contains(id);

        QStringList paths;
        if (relist) {
            const QDir folder(calendar->folderPath);
            for (const QString &name : Discovery::itemFiles(calendar->folderPath))
                paths.append(folder.filePath(name));
        } else {
            paths = previous->filesByCalendar.value(id);
        }
        next->filesByCalendar.insert(id, paths);

        // Files parsed before are stat'ed to learn whether they changed; any other file is
        // read at once.
        QStringList seenBefore;
        for (const QString &path : std::as_const(paths)) {
            if (!relist) {
                next->stamps.insert(path, previous->stamps.value(path));
                if (const ItemFilePtr item = previous->items.value(path))
                    next->items.insert(path, item);
            } else if (unchanged && previous->stamps.contains(path)) {
                seenBefore.append(path);
            } else {
                jobs.push_back({path, calendar});
            }
        }
        // A calendar can hold tens of thousands of files; stat them on every core.
        const auto stamps = QtConcurrent::blockingMapped<std::vector<FileStamp>>(
            seenBefore, [](const QString &path) { return stampOf(path); });
        for (qsizetype i = 0; i < seenBefore.size(); ++i) {
            const QString &path = seenBefore.at(i);
            const FileStamp &stamp = stamps[std::size_t(i)];
            if (stamp != previous->stamps.value(path)) {
                jobs.push_back({path, calendar});
                continue;
            }
            next->stamps.insert(path, stamp);
            if (const ItemFilePtr item = previous->items.value(path))
                next->items.insert(path, item);
        }
    }

    const auto loaded = QtConcurrent::blockingMapped<std::vector<LoadedItem>>(jobs, readAndParse);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (loaded[i].stamp.size < 0)
            continue; // gone since it was listed
        next->stamps.insert(jobs[i].path, loaded[i].stamp);
        if (loaded[i].item)
            next->items.insert(jobs[i].path, loaded[i].item);
    }

    for (auto it = next->filesByCalendar.cbegin(); it != next->filesByCalendar.cend(); ++it)
        next->index.insert(it.key(),
                           buildIndex(it.value(), next->items, indexIn(previous, it.key())));
    for (auto it = next->stamps.cbegin(); it != next->stamps.cend(); ++it) {
        const ItemFilePtr item = next->items.value(it.key());
        if (!item) {
            next->skippedFiles += it.value().size >= 0 ? 1 : 0;
            continue;
        }
        next->components += item->componentCount();
        for (const QString &eventId : item->eventIdentifiers())
            next->byEvent.insert(eventId, item.get());
    }
    return next;
}

} // namespace caldb
