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

namespace caldb {

namespace {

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

CalendarIndex buildIndex(const QStringList &paths, const QHash<QString, ItemFilePtr> &items)
{
    CalendarIndex index;
    for (const QString &path : paths) {
        const ItemFilePtr item = items.value(path);
        if (!item)
            continue;
        const CalendarIndex::Entry entry{item->earliestStart(), item->latestEnd(), item.get()};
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

} // namespace

void CalendarIndex::appendOccurrences(const QDateTime &from, const QDateTime &to,
                                      QList<Event> &out) const
{
    const qint64 fromSecs = from.toSecsSinceEpoch();
    const qint64 toSecs = to.toSecsSinceEpoch() + 1;
    const auto mayOverlap = [&](const Entry &entry) {
        return entry.earliestStart <= toSecs && entry.latestEnd >= fromSecs;
    };
    const auto first = std::lower_bound(
        singles.cbegin(), singles.cend(), fromSecs - longestSingle,
        [](const Entry &entry, qint64 secs) { return entry.earliestStart < secs; });
    for (auto it = first; it != singles.cend() && it->earliestStart <= toSecs; ++it) {
        if (mayOverlap(*it))
            it->item->appendOccurrences(from, to, out);
    }
    for (const Entry &entry : others) {
        if (mayOverlap(entry))
            entry.item->appendOccurrences(from, to, out);
    }
}

DatabaseCache::DatabaseCache(QString root)
    : m_root(std::move(root))
{}

SnapshotPtr DatabaseCache::snapshot()
{
    const std::lock_guard lock(m_mutex);
    if (m_snapshot && !m_allChanged && m_changedFolders.isEmpty())
        return m_snapshot;
    const bool everything = m_allChanged || !m_snapshot;
    const QSet<QString> folders = std::exchange(m_changedFolders, {});
    m_allChanged = false;
    m_snapshot = sync(m_snapshot, everything, folders);
    return m_snapshot;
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
        next->index.insert(it.key(), buildIndex(it.value(), next->items));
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
