#pragma once

// The calendar database: a folder of iCalendar files (`<root>/<account>/<calendar>/*.ics`,
// the layout that vdirsyncer writes and khal reads). Each file is parsed once and kept; a
// change re-reads only what changed. The store watches its folders and emits one
// databaseChanged() per burst of changes, its own writes included.
//
// An EventStore lives on the thread that made it. backgroundStore() makes a second instance
// that shares the parsed data, watches nothing and may be moved to a worker thread.
//
// By default a read after a change syncs first, on the reading thread. A store that syncs in
// the background (setSyncsInBackground()) never does: a burst of changes starts a sync on a
// worker, reads meanwhile answer from the last published state at once, and databaseChanged()
// comes when the new state is published. Changes noticed while a sync runs lead to exactly one
// more sync after it. The store's own writes are taken in before save() and remove() return,
// so that they show at once.

#include "Event.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace caldb {

class DatabaseCache;
class FolderWatcher;
namespace Discovery {
struct Layout;
} // namespace Discovery
struct DatabaseSnapshot;

class EventStore : public QObject {
    Q_OBJECT

public:
    // How long a burst of folder changes is gathered into one notification.
    static constexpr int kChangeCoalescingMs = 300;

    // A store over `root`; an empty root means Discovery::defaultRoot().
    explicit EventStore(const QString &root = {}, QObject *parent = nullptr);
    ~EventStore() override;

    // A store over `root` that watches nothing and never emits databaseChanged(), for a
    // one-shot reader such as a command-line tool: it spares the folder watches and the
    // second look at the folders' metadata that setting them up costs.
    [[nodiscard]] static std::unique_ptr<EventStore> unwatched(const QString &root = {});

    // A second instance over the same parsed data that watches nothing and never emits
    // databaseChanged(). The caller owns it; it may be used on another thread.
    [[nodiscard]] std::unique_ptr<EventStore> backgroundStore() const;

    // The threads for work over a background store. Reading the folders maps the files over
    // the database's own parse threads and waits for them, so such work must not itself hold
    // one of those: on a machine with one core it would hold the only one and wait forever.
    [[nodiscard]] static QThreadPool &backgroundThreads();
    // Waits until every store's workers are idle (loads, syncs, scans, the start-up index), or
    // `deadline` passes; false then. Workers outlive the stores they copied, so a process must
    // not let its statics go while one runs: it waits here first, and ends without them when
    // this fails.
    [[nodiscard]] static bool waitForWorkers(QDeadlineTimer deadline);

    // Waits for what the store writes on its own (the start-up index after a first load). A
    // tool that ends its process without destroying the store calls this first.
    void waitForBackgroundWrites();

    // The span the first queries will ask for: a first load from the start-up index reads its
    // files ahead of them. Given before the first read; shared by every instance over the data.
    void setFirstWindow(const QDateTime &from, const QDateTime &to);

    [[nodiscard]] QString rootPath() const;
    [[nodiscard]] bool isWatching() const;

    // Whether changes are synced on a worker and reads answer from the last published state
    // (see above). Off by default; a background store never syncs in the background.
    void setSyncsInBackground(bool background);
    [[nodiscard]] bool syncsInBackground() const { return m_syncsInBackground; }
    // Whether a background sync runs now, and how many have ended so far.
    [[nodiscard]] bool isSyncing() const { return m_syncing; }
    [[nodiscard]] quint64 backgroundSyncs() const { return m_backgroundSyncs; }
    // Runs on the worker at the end of each background sync, before its state is published
    // (tests hold a sync open with it). A sync that runs keeps the one it started with.
    void setBeforeBackgroundPublish(std::function<void()> hook);

    // Access.
    [[nodiscard]] AuthorizationStatus authorizationStatus() const;
    // Creates a database with one local calendar when there is none, then reports whether
    // the store has full access.
    bool requestFullAccess();

    // Accounts and calendars, in account order (folder names), then calendar folder name.
    [[nodiscard]] QList<SourcePtr> sources() const;
    [[nodiscard]] QList<CalendarPtr> calendars() const;
    [[nodiscard]] QList<CalendarPtr> calendars(const SourcePtr &source) const;
    [[nodiscard]] CalendarPtr calendar(const QString &calendarIdentifier) const;

    // Every occurrence that overlaps [start, end) on the given calendars (all calendars when
    // none are given), each occurrence of a series apart with its own start. Ordered by
    // start, then event identifier. Empty without full access. Where several files of one
    // calendar hold the same UID, one file's copy is listed (the latest revision; see
    // CalendarIndex).
    [[nodiscard]] QList<Event>
    events(const QDateTime &start, const QDateTime &end,
           const std::optional<QList<CalendarPtr>> &calendars = std::nullopt) const;

    // The event with this identifier (for a series, its first occurrence), or nothing. A copy
    // that events() leaves out for another file's copy of its UID is still found here.
    [[nodiscard]] std::optional<Event> event(const QString &eventIdentifier) const;

    // This store's object for the occurrence `like` stands for (an event read from another
    // store, or read earlier): the event with its identifier in the second around its span that
    // starts when it starts, else the first such event; nothing when there is none, or when
    // `like` has no identifier or start.
    [[nodiscard]] std::optional<Event> occurrence(const Event &like) const;

    // Re-reads `event` from the database. False when it (or its occurrence) no longer
    // exists; otherwise true, with the event's fields brought up to date.
    bool refresh(Event &event) const;

    // A new, unsaved event (no calendar, no identifier) in the system's time zone, so that a
    // timed event is saved with its zone; setTimeZone(std::nullopt) makes it floating. An
    // all-day event is saved as dates whatever its zone.
    [[nodiscard]] Event newEvent() const;

    // The calendar named by setDefaultCalendarIdentifier() when it allows modifications,
    // else the first calendar in account order that does; null when none does.
    [[nodiscard]] CalendarPtr defaultCalendarForNewEvents() const;
    void setDefaultCalendarIdentifier(const QString &calendarIdentifier);

    // Writes, committed at once. On failure `error` (when given) receives a text that can be
    // shown to the user. Each successful write is followed by databaseChanged().
    bool save(Event &event, Span span, QString *error = nullptr);
    bool remove(const Event &event, Span span, QString *error = nullptr);
    // Why the user's reply to `event` would be refused, when that is known before it is
    // tried: the reply would rewrite a line of its file that cannot be read (see
    // ItemWriter::replyRefusal). Nothing when a reply may be saved.
    [[nodiscard]] std::optional<QString> replyRefusal(const Event &event) const;

    // Takes in every change made to the folders so far, so that the next read sees it. A
    // watching store only reads the changes the kernel has queued; a background store looks
    // at every file again. A store that syncs in the background starts a sync when anything
    // changed; the reads see it once databaseChanged() tells it is published.
    void refreshSourcesIfNecessary();

    struct Statistics {
        int accounts = 0;
        int calendars = 0;
        int items = 0;        // item files that parsed
        int components = 0;   // VEVENTs in them
        int skippedFiles = 0; // item files that could not be read
        // Item files that parsed but whose answers were cut to bound the work: counted from
        // the first query that cut one (its budget ran out, or a series reached its cap), or
        // from loading when a file holds more rules than are read.
        int truncatedFiles = 0;
    };
    [[nodiscard]] Statistics statistics() const;

Q_SIGNALS:
    // One per burst of changes to the database's files, coalesced over
    // kChangeCoalescingMs; with background syncs, once the sync that took them in is published.
    void databaseChanged();

private:
    EventStore(std::shared_ptr<DatabaseCache> cache, QObject *parent);

    // The parsed database, or null without full access.
    [[nodiscard]] std::shared_ptr<const DatabaseSnapshot> readableSnapshot() const;
    void noteFolderChanged(const QString &folder);
    void noteOwnWrite(const QStringList &paths);
    void scheduleChangeNotification();
    void burstEnded();
    void requestBackgroundSync();
    void startBackgroundSync();
    void finishBackgroundSync();
    // Watches the root and the folders of `known`, or of a fresh look at the root.
    void watchFolders(const Discovery::Layout *known = nullptr);
    // The folder that holds the root; empty for "/".
    [[nodiscard]] QString rootParent() const;

    std::shared_ptr<DatabaseCache> m_cache;
    std::unique_ptr<FolderWatcher> m_watcher; // null for a background store
    QTimer m_changeTimer;                     // restarted by each change of a burst
    QTimer m_burstTimer;                      // bounds how long a burst can delay the news
    QString m_defaultCalendarIdentifier;
    bool m_syncsInBackground = false;
    bool m_syncing = false;
    bool m_syncQueued = false; // a burst ended while a sync ran
    quint64 m_backgroundSyncs = 0;
    QFuture<void> m_sync;
    std::function<void()> m_beforeBackgroundPublish;
};

} // namespace caldb
