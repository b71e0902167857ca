#pragma once

// The parsed state of one calendar folder tree, shared by every EventStore over that root
// (the main one and the background ones). A sync stats the folders that may have changed,
// parses new and changed files in parallel, and publishes a new immutable snapshot; readers
// take the current snapshot and work on it without locks.

#include "Discovery.h"
#include "ItemFile.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QThreadPool;

namespace caldb {

// What identifies a file's contents without reading it. The change time is there because
// tools that copy with `cp -p` or `rsync -t --inplace` rewrite a file and then put its size
// and modification time back; the kernel moves the change time on every write, and no tool
// can set it.
struct FileStamp {
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    qint64 size = -1;
    quint64 inode = 0;

    // File times move in ticks, so a second write in the tick of the first (same size, same
    // inode) leaves the stamp as it was. A file changed this shortly before a load or sync
    // began to stat it may change again unseen; file systems that keep whole seconds get two.
    static constexpr qint64 kTickNs = 100'000'000;
    static constexpr qint64 kWholeSecondTickNs = 2'000'000'000;
    [[nodiscard]] bool changedWithinATickOf(qint64 startNs) const;
    // What a sync keeps for a file it read within a tick of its change: a stamp no stat gives
    // (an unsure one, which counts as changed within a tick of anything), so that the next
    // sync of its folder reads the file again.
    [[nodiscard]] FileStamp heldFrom(qint64 startNs) const;
    [[nodiscard]] bool isUnsure() const { return changedNs == kUnsureNs; }
    static constexpr qint64 kUnsureNs = std::numeric_limits<qint64>::min();

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// The occurrences of one calendar by time. Single events sit in `singles`, sorted by their
// earliest start (UTC seconds, widened for floating times); `longestSingle` bounds how far
// back a window's search must reach. Series and single events longer than kLongEvent sit in
// `others` and are checked one by one.
//
// A UID stands once per calendar. When several files of the calendar hold it (a sync tool or
// an import left a second copy under another name), one file's copy stands: a copy with the
// master before one of overrides alone (an update of one occurrence does not replace the
// series), then the highest SEQUENCE, then the latest DTSTAMP, then the file whose path sorts
// last. Every other file's copy of that UID, master and overrides alike (copies are never
// merged), is left out of the windows; the rest of such a file stays. Copies in different
// calendars are never compared: those are the mirrors the application merges itself.
struct CalendarIndex {
    static constexpr qint64 kLongEvent = 14 * 86400;

    struct Entry {
        qint64 earliestStart = 0;
        qint64 latestEnd = 0;
        const ItemFile *item = nullptr;
        bool holdsHidden = false; // the file holds a UID whose copy in another file stands
    };
    std::vector<Entry> singles;
    std::vector<Entry> others;
    qint64 longestSingle = 0;
    // The (file, UID) copies left out; empty unless two files of the calendar share a UID.
    QSet<std::pair<const ItemFile *, QString>> hidden;
    // The calendar's parsed files in path order: a sync whose files are all the same ones
    // keeps the index as it was.
    std::vector<const ItemFile *> items;

    void appendOccurrences(const QDateTime &from, const QDateTime &to, QList<Event> &out,
                           QueryBudget &budget) const;

private:
    // Calls `visit` with each entry whose occurrences may overlap [fromSecs, toSecs].
    template <typename Visit>
    void forEachCandidate(qint64 fromSecs, qint64 toSecs, Visit visit) const;
    friend void parseIndexedFiles(const std::vector<const CalendarIndex *> &, const QDateTime &,
                                  const QDateTime &);
};

// A pool of `threads` threads (at least one) that is never destroyed: work may still run on
// it while the process ends, so the process waits for its pools first (see
// EventStore::waitForWorkers).
[[nodiscard]] QThreadPool *newThreadPool(int threads);

// The threads that read and parse item files (and make the start-up index).
[[nodiscard]] QThreadPool *parseThreads();
// The threads that read the files of a first window ahead of its queries.
[[nodiscard]] QThreadPool *readAheadThreads();
// The thread that writes the start-up index.
[[nodiscard]] QThreadPool *indexWriteThread();

// Reads, on all cores, the files taken unread from the start-up index that a query of
// [from, to) over these calendars' indexes reaches, so that the query finds them parsed
// instead of reading them one after the other.
void parseIndexedFiles(const std::vector<const CalendarIndex *> &indexes, const QDateTime &from,
                       const QDateTime &to);

struct DatabaseSnapshot {
    Discovery::Layout layout;
    QHash<QString, CalendarPtr> calendarsById;
    QHash<QString, QStringList> filesByCalendar; // item file paths, by calendar identifier
    QHash<QString, int> unreadableByCalendar;    // entries named like items but no files
    QHash<QString, FileStamp> stamps;            // every item file seen, by absolute path
    QHash<QString, ItemFilePtr> items;           // the files that parsed, by absolute path
    QHash<QString, CalendarIndex> index;         // by calendar identifier
    int skippedFiles = 0;
    int components = 0;

    // The file that holds the event with this identifier, or null.
    [[nodiscard]] const ItemFile *itemOf(const QString &eventIdentifier) const;
};

using SnapshotPtr = std::shared_ptr<const DatabaseSnapshot>;

class DatabaseIndex;
class DroppedIndexEntries;

class DatabaseCache {
public:
    // A cache whose first load starts from the start-up index in the user's cache folder, and
    // writes it afterwards.
    explicit DatabaseCache(QString root);
    // The same with the index in `indexFolder`; none when it is empty.
    DatabaseCache(QString root, const QString &indexFolder);
    // Waits for the index being written, and the first window's files being read, if any.
    ~DatabaseCache();
    DatabaseCache(const DatabaseCache &) = delete;
    DatabaseCache &operator=(const DatabaseCache &) = delete;

    [[nodiscard]] const QString &root() const { return m_root; }

    // The current snapshot, synced first when something was marked as changed (or nothing
    // was loaded yet); while another thread's sync runs, that sync's result. `beforePublish`,
    // when given, runs on this thread between a sync and the publishing of its result (tests
    // hold a sync open with it).
    [[nodiscard]] SnapshotPtr snapshot(const std::function<void()> &beforePublish = {});
    // The last published snapshot as it is, never synced first (and never waiting for a sync
    // that runs); null when nothing was loaded yet.
    [[nodiscard]] SnapshotPtr publishedSnapshot() const;
    // Whether something was marked as changed that the published snapshot may not hold yet:
    // marks no sync has taken in, or a sync that took them in and has not published. A read on
    // another thread can take the marks in at any time; until it publishes, they still count.
    [[nodiscard]] bool hasPendingChanges() const;

    // The span [fromSecs, toSecs] that the first queries will ask for. A first load from the
    // start-up index reads the files there on spare cores as soon as it knows them, while it
    // builds its tables, so that those queries find them parsed.
    void setFirstWindow(qint64 fromSecs, qint64 toSecs);

    // Waits until the start-up index being written, if any, is on disk. A process that ends
    // without running destructors calls this first.
    void waitForIndexWrite();

    // Whether a file taken from the start-up index was parsed and did not give what its entry
    // holds, and no sync has taken the file in since. Such a file's folder counts as changed:
    // the next sync holds the file as it was parsed, and writes the index again.
    [[nodiscard]] bool hasDroppedIndexEntries() const;

    // Marks a folder (root, account or calendar) as changed: its listing is read again at
    // the next sync, and every file in it is stat'ed.
    void markFolderChanged(const QString &folder);
    // Marks a single file as changed (our own writes): its folder is read again.
    void markFileChanged(const QString &path);
    // Everything is stat'ed again at the next sync.
    void markAllChanged();

    // A file that a sync parses and whose events all lie outside [from, to) is then held as if
    // it came from the start-up index (bounds and identifiers only), and read again when a
    // window reaches it: a first launch without an index holds no more than a later one. By
    // default the months that the views and the mirror scan read at start: from the month
    // before that of the sync's day to the second after it. Set before the first snapshot.
    void keepParsedWithin(const QDateTime &from, const QDateTime &to);

private:
    [[nodiscard]] SnapshotPtr sync(const SnapshotPtr &previous, bool everything,
                                   const QSet<QString> &folders) const;
    [[nodiscard]] std::optional<std::pair<qint64, qint64>> firstWindow() const;
    // [from, to) in seconds since 1970 UTC: see keepParsedWithin().
    [[nodiscard]] std::pair<qint64, qint64> keptParsedSeconds() const;
    // The current snapshot when nothing is marked as changed and no sync runs, else null.
    [[nodiscard]] SnapshotPtr upToDateSnapshot();
    // Writes the index of a first load's snapshot on another thread.
    void writeIndex(const SnapshotPtr &loaded, qint64 loadStartNs);

    const QString m_root;
    const std::unique_ptr<const DatabaseIndex> m_index;
    const std::shared_ptr<DroppedIndexEntries> m_droppedEntries;
    QFuture<int> m_readAhead;                              // of the first window's files
    std::optional<std::pair<qint64, qint64>> m_keptParsed; // the default when not set
    std::mutex m_syncMutex;                                // serializes syncs; held while one runs
    mutable std::mutex m_mutex; // guards the fields below, never held through a sync
    SnapshotPtr m_snapshot;
    bool m_allChanged = true;
    QSet<QString> m_changedFolders;
    bool m_syncUnpublished = false; // a sync has taken the marks in and not published yet
    QFuture<void> m_indexWrite;
    std::optional<std::pair<qint64, qint64>> m_firstWindow; // UTC seconds
};

} // namespace caldb
