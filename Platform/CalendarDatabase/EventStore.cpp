#include "EventStore.h"

#include "CalendarLog.h"
#include "DatabaseCache.h"
#include "FileNames.h"
#include "FolderWatcher.h"
#include "ItemWriter.h"
#include "ZoneResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>

namespace caldb {

namespace {

// Hands the text of a refused save or removal to the caller, and leaves it in the log with
// the name of the file (a new event has none yet).
bool refused(const char *what, const QString &itemPath, const QString &text, QString *error)
{
    qCInfo(lcCalendarDatabase).noquote()
        << what << "of"
        << (itemPath.isEmpty() ? QStringLiteral("a new event") : QFileInfo(itemPath).fileName())
        << "refused:" << text;
    if (error)
        *error = text;
    return false;
}

// A burst that never pauses still reaches the listeners this often.
constexpr int kLongestBurstMs = 5000;

QString resolvedRoot(const QString &root)
{
    return QDir::cleanPath(
        QFileInfo(root.isEmpty() ? Discovery::defaultRoot() : root).absoluteFilePath());
}

QString noAccessText()
{
    return QCoreApplication::translate("EventStore", "Quillmere has no access to your calendars.");
}

// Items whose names are not valid UTF-8 are read, but the writer reaches files through Qt,
// which cannot name them: such an item is left as it is.
std::optional<QString> unwritableNameText(const QString &itemPath)
{
    if (!hasEscapedBytes(itemPath))
        return std::nullopt;
    return QCoreApplication::translate("EventStore",
                                       "The file “%1” has a name that is not valid UTF-8, so "
                                       "Quillmere cannot change it.")
        .arg(QFileInfo(itemPath).fileName());
}

// The thread of background syncs: one at a time, apart from the load and scan threads so that
// a sync never waits behind a mirror scan. A sync maps the files over the parse threads and
// waits for them, so it must not run on one of those.
QThreadPool &syncThread()
{
    // Stores wait for their own sync.
    static QThreadPool *const thread = newThreadPool(1);
    return *thread;
}

// Entries that never hold calendar data: our own and other tools' temporary files.
bool isScratchName(const QString &name)
{
    return name.endsWith(QLatin1String(".tmp")) || name.endsWith(QLatin1Char('~'));
}

} // namespace

EventStore::EventStore(const QString &root, QObject *parent)
    : EventStore(std::make_shared<DatabaseCache>(resolvedRoot(root)), parent)
{
    m_watcher = std::make_unique<FolderWatcher>();
    connect(m_watcher.get(), &FolderWatcher::entryChanged, this,
            [this](const QString &folder, const QString &name) {
                if (folder == rootParent()) {
                    // The root itself was removed, (re)created or moved: everything may have
                    // changed, and the watches are set up again when the burst is over.
                    if (name == QFileInfo(rootPath()).fileName())
                        noteFolderChanged(QString());
                    return;
                }
                if (!isScratchName(name))
                    noteFolderChanged(folder);
            });
    m_changeTimer.setSingleShot(true);
    connect(&m_changeTimer, &QTimer::timeout, this, &EventStore::burstEnded);
    m_burstTimer.setSingleShot(true);
    m_burstTimer.setInterval(kLongestBurstMs);
    connect(&m_burstTimer, &QTimer::timeout, this, &EventStore::burstEnded);
    watchFolders();
}

EventStore::EventStore(std::shared_ptr<DatabaseCache> cache, QObject *parent)
    : QObject(parent)
    , m_cache(std::move(cache))
    , m_changeTimer(this)
    , m_burstTimer(this)
{}

EventStore::~EventStore()
{
    // The sync holds the shared data, not this store; it is waited for so that no sync
    // outlives the stores of a process that is ending.
    m_sync.waitForFinished();
}

std::unique_ptr<EventStore> EventStore::unwatched(const QString &root)
{
    return std::unique_ptr<EventStore>(
        new EventStore(std::make_shared<DatabaseCache>(resolvedRoot(root)), nullptr));
}

std::unique_ptr<EventStore> EventStore::backgroundStore() const
{
    auto store = std::unique_ptr<EventStore>(new EventStore(m_cache, nullptr));
    store->m_defaultCalendarIdentifier = m_defaultCalendarIdentifier;
    return store;
}

QThreadPool &EventStore::backgroundThreads()
{
    static QThreadPool *const threads = newThreadPool(2); // the first load and a mirror scan
    return *threads;
}

bool EventStore::waitForWorkers(QDeadlineTimer deadline)
{
    // Syncs and background work map files over the parse threads: those go idle last.
    for (QThreadPool *pool : {&syncThread(), &backgroundThreads(), readAheadThreads(),
                              indexWriteThread(), parseThreads()}) {
        if (!pool->waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))))
            return false;
    }
    return true;
}

void EventStore::setFirstWindow(const QDateTime &from, const QDateTime &to)
{
    if (from.isValid() && to.isValid())
        m_cache->setFirstWindow(from.toSecsSinceEpoch(), to.toSecsSinceEpoch() + 1);
}

QString EventStore::rootPath() const
{
    return m_cache->root();
}

void EventStore::waitForBackgroundWrites()
{
    m_cache->waitForIndexWrite();
}

bool EventStore::isWatching() const
{
    return m_watcher && m_watcher->isValid();
}

AuthorizationStatus EventStore::authorizationStatus() const
{
    return Discovery::authorizationStatus(rootPath());
}

bool EventStore::requestFullAccess()
{
    if (authorizationStatus() == AuthorizationStatus::NotDetermined
        && Discovery::createDefaultDatabase(rootPath())) {
        // The folders just made are taken in by the next read, as everything is marked. Their
        // notices are read here and give no news of their own: the caller reads the new
        // database at once, and a listener told later would read it a second time.
        if (m_watcher) {
            m_watcher->poll();
            m_changeTimer.stop();
            m_burstTimer.stop();
        }
        m_cache->markAllChanged();
        watchFolders();
    }
    return authorizationStatus() == AuthorizationStatus::FullAccess;
}

void EventStore::setSyncsInBackground(bool background)
{
    m_syncsInBackground = background && m_watcher;
}

void EventStore::setBeforeBackgroundPublish(std::function<void()> hook)
{
    m_beforeBackgroundPublish = std::move(hook);
}

SnapshotPtr EventStore::readableSnapshot() const
{
    if (authorizationStatus() != AuthorizationStatus::FullAccess)
        return nullptr;
    if (m_syncsInBackground) {
        // Only the very first read, before anything was loaded, has to wait for files.
        if (SnapshotPtr published = m_cache->publishedSnapshot())
            return published;
    }
    return m_cache->snapshot();
}

QList<SourcePtr> EventStore::sources() const
{
    const SnapshotPtr snapshot = readableSnapshot();
    return snapshot ? snapshot->layout.sources : QList<SourcePtr>();
}

QList<CalendarPtr> EventStore::calendars() const
{
    const SnapshotPtr snapshot = readableSnapshot();
    return snapshot ? snapshot->layout.calendars : QList<CalendarPtr>();
}

QList<CalendarPtr> EventStore::calendars(const SourcePtr &source) const
{
    QList<CalendarPtr> result;
    if (!source)
        return result;
    for (const CalendarPtr &calendar : calendars()) {
        if (calendar->source && calendar->source->sourceIdentifier == source->sourceIdentifier)
            result.append(calendar);
    }
    return result;
}

CalendarPtr EventStore::calendar(const QString &calendarIdentifier) const
{
    const SnapshotPtr snapshot = readableSnapshot();
    return snapshot ? snapshot->calendarsById.value(calendarIdentifier) : nullptr;
}

QList<Event> EventStore::events(const QDateTime &start, const QDateTime &end,
                                const std::optional<QList<CalendarPtr>> &calendars) const
{
    QList<Event> result;
    const SnapshotPtr snapshot = readableSnapshot();
    if (!snapshot || !start.isValid() || !end.isValid() || !(start < end))
        return result;
    const QDateTime from = start.toUTC();
    const QDateTime to = end.toUTC();
    // Each calendar's index is used in place: a copy would copy all of its entries per query.
    std::vector<const CalendarIndex *> indexes;
    const auto take = [&](const CalendarPtr &calendar) {
        if (!calendar)
            return;
        const auto index = snapshot->index.constFind(calendar->calendarIdentifier);
        if (index != snapshot->index.constEnd())
            indexes.push_back(&*index);
    };
    if (calendars)
        std::for_each(calendars->cbegin(), calendars->cend(), take);
    else
        std::for_each(snapshot->layout.calendars.cbegin(), snapshot->layout.calendars.cend(), take);
    parseIndexedFiles(indexes, from, to);
    QueryBudget budget; // one for the whole query, shared by its calendars
    for (const CalendarIndex *index : indexes)
        index->appendOccurrences(from, to, result, budget);
    // A file of the start-up index that did not read as its entry said is taken in as parsed
    // by the next sync, and the windows are told to read again then, without waiting for a
    // change of the folders.
    if (m_watcher && m_cache->hasDroppedIndexEntries()) {
        QTimer::singleShot(0, this,
                           [store = const_cast<EventStore *>(this)] { store->burstEnded(); });
    }
    std::sort(result.begin(), result.end(), [](const Event &a, const Event &b) {
        if (a.startDate() != b.startDate())
            return a.startDate() < b.startDate();
        return a.eventIdentifier() < b.eventIdentifier();
    });
    return result;
}

std::optional<Event> EventStore::event(const QString &eventIdentifier) const
{
    const SnapshotPtr snapshot = readableSnapshot();
    if (!snapshot)
        return std::nullopt;
    const ItemFile *item = snapshot->itemOf(eventIdentifier);
    return item ? item->event(eventIdentifier) : std::nullopt;
}

std::optional<Event> EventStore::occurrence(const Event &like) const
{
    if (like.eventIdentifier().isEmpty() || !like.startDate().isValid())
        return std::nullopt;
    const QDateTime &start = like.startDate();
    const QDateTime end = like.endDate().isValid() ? like.endDate() : start;
    std::optional<Event> first;
    for (Event &candidate : events(start.addSecs(-1), std::max(start, end).addSecs(1))) {
        if (candidate.eventIdentifier() != like.eventIdentifier())
            continue;
        if (candidate.startDate() == start)
            return std::move(candidate);
        if (!first)
            first = std::move(candidate);
    }
    return first;
}

bool EventStore::refresh(Event &event) const
{
    const SnapshotPtr snapshot = readableSnapshot();
    if (!snapshot || event.isNew())
        return false;
    const ItemFile *item = snapshot->itemOf(event.eventIdentifier());
    if (!item)
        return false;
    std::optional<Event> fresh =
        event.isSeries() ? item->occurrence(event.eventIdentifier(), event.occurrenceDate())
                         : item->event(event.eventIdentifier());
    if (!fresh)
        return false;
    event = std::move(*fresh);
    return true;
}

Event EventStore::newEvent() const
{
    // In the zone the database reads local times in: a floating time would move for every
    // reader (another client, the server) that is in another zone.
    Event event;
    if (const ZonePtr local = zones::local()) {
        event.mutableData().timeZone = local->timeZoneAt(QDateTime::currentSecsSinceEpoch());
    } else if (const QTimeZone system = QTimeZone::systemTimeZone(); system.isValid()) {
        event.mutableData().timeZone = system;
    }
    return event;
}

CalendarPtr EventStore::defaultCalendarForNewEvents() const
{
    const QList<CalendarPtr> all = calendars();
    for (const CalendarPtr &calendar : all) {
        if (calendar->calendarIdentifier == m_defaultCalendarIdentifier
            && calendar->allowsContentModifications)
            return calendar;
    }
    const auto writable = std::find_if(all.cbegin(), all.cend(), [](const CalendarPtr &c) {
        return c->allowsContentModifications;
    });
    return writable != all.cend() ? *writable : nullptr;
}

void EventStore::setDefaultCalendarIdentifier(const QString &calendarIdentifier)
{
    m_defaultCalendarIdentifier = calendarIdentifier;
}

bool EventStore::save(Event &event, Span span, QString *error)
{
    const QString previousPath = event.itemPath();
    if (authorizationStatus() != AuthorizationStatus::FullAccess)
        return refused("save", previousPath, noAccessText(), error);
    if (const std::optional<QString> refusal = unwritableNameText(previousPath))
        return refused("save", previousPath, *refusal, error);
    const ItemWriter::Result result = ItemWriter::save(event, span);
    if (!result.ok)
        return refused("save", previousPath, result.error, error);
    noteOwnWrite({previousPath, result.itemPath});
    return true;
}

bool EventStore::remove(const Event &event, Span span, QString *error)
{
    if (authorizationStatus() != AuthorizationStatus::FullAccess)
        return refused("removal", event.itemPath(), noAccessText(), error);
    if (const std::optional<QString> refusal = unwritableNameText(event.itemPath()))
        return refused("removal", event.itemPath(), *refusal, error);
    const ItemWriter::Result result = ItemWriter::remove(event, span);
    if (!result.ok)
        return refused("removal", event.itemPath(), result.error, error);
    noteOwnWrite({event.itemPath()});
    return true;
}

std::optional<QString> EventStore::replyRefusal(const Event &event) const
{
    if (authorizationStatus() != AuthorizationStatus::FullAccess)
        return std::nullopt;
    return ItemWriter::replyRefusal(event);
}

void EventStore::refreshSourcesIfNecessary()
{
    // A watching store knows what changed once it has read the kernel's queue; any other
    // store has to look at every file again.
    if (isWatching()) {
        watchFolders();
        m_watcher->poll();
    } else {
        m_cache->markAllChanged();
    }
    if (m_syncsInBackground && m_cache->hasPendingChanges())
        requestBackgroundSync();
}

EventStore::Statistics EventStore::statistics() const
{
    const SnapshotPtr snapshot = readableSnapshot();
    if (!snapshot)
        return {};
    const auto truncated =
        std::count_if(snapshot->items.cbegin(), snapshot->items.cend(),
                      [](const ItemFilePtr &item) { return item->wasTruncated(); });
    return {static_cast<int>(snapshot->layout.sources.size()),
            static_cast<int>(snapshot->layout.calendars.size()),
            static_cast<int>(snapshot->items.size()),
            snapshot->components,
            snapshot->skippedFiles,
            static_cast<int>(truncated)};
}

void EventStore::noteFolderChanged(const QString &folder)
{
    if (folder.isEmpty())
        m_cache->markAllChanged();
    else
        m_cache->markFolderChanged(folder);
    scheduleChangeNotification();
}

void EventStore::noteOwnWrite(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!path.isEmpty())
            m_cache->markFileChanged(path);
    }
    // Reads that never sync would show the write only after the next background sync; it is
    // taken in here instead, so that the caller's next read sees it.
    if (m_syncsInBackground)
        (void)m_cache->snapshot();
    scheduleChangeNotification();
}

void EventStore::scheduleChangeNotification()
{
    if (!m_watcher)
        return; // a background store tells nobody
    m_changeTimer.start(kChangeCoalescingMs);
    if (!m_burstTimer.isActive())
        m_burstTimer.start();
}

void EventStore::burstEnded()
{
    m_changeTimer.stop();
    m_burstTimer.stop();
    if (m_syncsInBackground) {
        requestBackgroundSync();
        return;
    }
    watchFolders();
    Q_EMIT databaseChanged();
}

void EventStore::requestBackgroundSync()
{
    m_changeTimer.stop();
    m_burstTimer.stop();
    if (m_syncing) {
        m_syncQueued = true; // the end of the running sync starts one more
        return;
    }
    if (m_cache->hasPendingChanges()) {
        startBackgroundSync();
        return;
    }
    // Taken in and published already (our own writes, or a worker's read): only the news is
    // left to give.
    watchFolders();
    Q_EMIT databaseChanged();
}

void EventStore::startBackgroundSync()
{
    m_syncing = true;
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishBackgroundSync();
    });
    m_sync = QtConcurrent::run(&syncThread(), [cache = m_cache, hook = m_beforeBackgroundPublish] {
        (void)cache->snapshot(hook);
    });
    watcher->setFuture(m_sync);
}

void EventStore::finishBackgroundSync()
{
    m_syncing = false;
    ++m_backgroundSyncs;
    // New calendar folders are watched from now on; the sync has just looked at the folders.
    if (const SnapshotPtr published = m_cache->publishedSnapshot())
        watchFolders(&published->layout);
    else
        watchFolders();
    if (std::exchange(m_syncQueued, false) && m_cache->hasPendingChanges())
        startBackgroundSync();
    Q_EMIT databaseChanged();
}

QString EventStore::rootParent() const
{
    const QString parent = QFileInfo(rootPath()).path();
    return parent == rootPath() ? QString() : parent;
}

void EventStore::watchFolders(const Discovery::Layout *known)
{
    if (!m_watcher)
        return;
    // The root's parent too, so that a root removed and made again is noticed: the root's own
    // watch ends with the folder it watched.
    QStringList folders{rootPath()};
    if (const QString parent = rootParent(); !parent.isEmpty())
        folders.append(parent);
    if (authorizationStatus() == AuthorizationStatus::FullAccess) {
        const Discovery::Layout layout = known ? *known : Discovery::scan(rootPath());
        for (const SourcePtr &source : layout.sources)
            folders.append(source->folderPath);
        for (const CalendarPtr &calendar : layout.calendars)
            folders.append(calendar->folderPath);
    }
    // The root is also the folder of its own account in a plain tree.
    folders.removeDuplicates();
    m_watcher->setFolders(folders);
}

} // namespace caldb
