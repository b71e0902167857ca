#include "CalendarStore.h"

#include "CalendarDatabase/DatabaseCache.h"
#include "CalendarDatabase/ProcessHeap.h"
#include "CalendarDatabase/ZoneResolver.h"
#include "Defaults/UserDefaults.h"
#include "GoogleIdentifiers.h"
#include "MirrorDetection.h"
#include "WidgetKit/WidgetCenter.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>

namespace {

// A line when a mirror scan fails. Off by default (QT_LOGGING_RULES="quillmere.store=true").
Q_LOGGING_CATEGORY(lcStore, "quillmere.store", QtWarningMsg)

// A month of a fetch is read in this many parts, each on a thread of its own: most of a
// read's work (its events made, merged and filed by day) runs on one core.
constexpr int kPartsPerMonth = 2;

// The parts of a fetch's months. Not the database's parse threads: a part maps its files over
// those and waits for them, which a thread of theirs must not do. Never destroyed, like the
// database's threads.
QThreadPool *monthThreads()
{
    static QThreadPool *const threads =
        caldb::newThreadPool(kPartsPerMonth * (2 * CalendarStore::kMonthsLoadedAround + 1));
    return threads;
}

// A run of whole days of one of a fetch's months.
struct MonthPart {
    qsizetype month = 0; // in the fetch's list
    QDateTime start;
    QDateTime end;
};

// The month `month` of a fetch, from `start` to `end`, cut at the start of a day in its middle.
QList<MonthPart> partsOf(qsizetype month, const QDateTime &start, const QDateTime &end)
{
    const int daysPerPart = start.date().daysInMonth() / kPartsPerMonth;
    QList<MonthPart> parts;
    QDateTime from = start;
    for (int part = 1; part < kPartsPerMonth; ++part) {
        const QDateTime cut = start.date().addDays(part * daysPerPart).startOfDay();
        if (cut.isValid() && from < cut && cut < end) {
            parts.append({month, from, cut});
            from = cut;
        }
    }
    parts.append({month, from, end});
    return parts;
}

QDateTime systemNow()
{
    return QDateTime::currentDateTime();
}

// The groups as the user defaults keep them: a JSON array of arrays of identifiers.
QString groupsToText(const QList<QStringList> &groups)
{
    QJsonArray array;
    for (const QStringList &group : groups)
        array.append(QJsonArray::fromStringList(group));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Anything but an array of arrays of texts gives no groups at all.
CalendarMirrors groupsFromText(const std::optional<QString> &text)
{
    if (!text)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isArray())
        return {};
    QList<QStringList> groups;
    for (const QJsonValue &element : document.array()) {
        if (!element.isArray())
            return {};
        QStringList group;
        for (const QJsonValue &member : element.toArray()) {
            if (!member.isString())
                return {};
            group.append(member.toString());
        }
        groups.append(group);
    }
    return CalendarMirrors(groups);
}

} // namespace

// The calendar folder tree: the one given, else the user defaults' choice (so
// `-calendarDatabase PATH` on the command line works), else the database's default place.
QString CalendarStore::chosenDatabaseRoot(const QString &given, const UserDefaults &defaults)
{
    if (!given.isEmpty())
        return given;
    return defaults.string(kCalendarDatabaseKey).value_or(QString());
}

CalendarStore &CalendarStore::shared()
{
    // Never destroyed: views and timers may still reach it while the process ends.
    static CalendarStore *const store = new CalendarStore(Dependencies{});
    return *store;
}

CalendarStore::CalendarStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_now(dependencies.now ? std::move(dependencies.now) : Clock(systemNow))
    , m_defaults(dependencies.defaults ? *dependencies.defaults : UserDefaults::standard())
    , m_scanner(dependencies.scanner ? std::move(dependencies.scanner)
                                     : MirrorScanner(MirrorDetection::scanInBackground))
    , m_ek(chosenDatabaseRoot(dependencies.databaseRoot, m_defaults))
    , m_status(m_ek.authorizationStatus())
    , m_clockWatcher(m_now)
{
    if (const std::optional<QString> calendar = m_defaults.string(kDefaultCalendarKey))
        m_ek.setDefaultCalendarIdentifier(*calendar);
    readSettings();

    m_scanDelay.setSingleShot(true);
    connect(&m_scanDelay, &QTimer::timeout, this, [this] { startMirrorScan(m_scanGeneration); });

    // Changes of the files are synced on a worker: until a sync is published, the days read
    // from the state before it. The database gathers a burst of file changes into one sync and
    // tells once it is published, and the mirror scan's own instance never emits, so each of
    // these is one real change.
    m_ek.setSyncsInBackground(true);
    connect(&m_ek, &caldb::EventStore::databaseChanged, this, &CalendarStore::applyDatabaseChange);
    connect(&m_clockWatcher, &SystemClockWatcher::timeZoneChanged, this, [this] {
        // The database looks at the system zone at most once a second by itself; the days
        // about to be read again must be filed in the new zone.
        caldb::zones::recheckLocal();
        reactToChange();
    });
    connect(&m_clockWatcher, &SystemClockWatcher::dayChanged, this, &CalendarStore::reactToChange);

    if (m_status == caldb::AuthorizationStatus::FullAccess) {
        m_loading = true;
        startLoading();
    }
    // After the load has begun: the keychain may take a while to answer.
    saveSharedSettingsIfChanged(false);
    if (dependencies.startInitialScan)
        scanMirrors(0);
}

CalendarStore::~CalendarStore()
{
    // A load, prefetch or mirror scan still running on the background threads reads the
    // database's shared data and the process's zone and text caches: let it finish before the
    // store, and at exit the process, take them away.
    caldb::EventStore::backgroundThreads().waitForDone();
}

void CalendarStore::readSettings()
{
    const std::optional<QStringList> hidden = m_defaults.stringList(kHiddenCalendarsKey);
    m_hiddenCalendarIDs = hidden ? QSet<QString>(hidden->begin(), hidden->end()) : QSet<QString>();
    m_showDeclined = m_defaults.boolValue(kShowDeclinedKey).value_or(false);
    m_mirrors = groupsFromText(m_defaults.string(kMirroredCalendarsKey));
}

FetchOptions CalendarStore::options() const
{
    return FetchOptions{m_hiddenCalendarIDs, m_showDeclined, m_mirrors};
}

SharedSettings CalendarStore::sharedSettings() const
{
    QStringList hidden(m_hiddenCalendarIDs.begin(), m_hiddenCalendarIDs.end());
    std::sort(hidden.begin(), hidden.end());
    return SharedSettings{hidden, m_showDeclined, m_mirrors.groups()};
}

QList<CalEvent> CalendarStore::events(const QDateTime &instant)
{
    // Reading now would wait for the worker's parse; the end of the load invalidates.
    if (m_loading)
        return {};
    const QDate day = instant.toLocalTime().date();
    const qint64 dayStart = day.startOfDay().toMSecsSinceEpoch();
    if (const auto cached = m_dayCache.constFind(dayStart); cached != m_dayCache.cend())
        return *cached;
    loadMonth(day);
    return m_dayCache.value(dayStart);
}

QList<std::pair<QDateTime, QList<CalEvent>>> CalendarStore::days(const QDateTime &from,
                                                                 const QDateTime &to)
{
    QList<std::pair<QDateTime, QList<CalEvent>>> result;
    if (!from.isValid() || !to.isValid())
        return result;
    for (QDate day = from.toLocalTime().date(); day.isValid(); day = day.addDays(1)) {
        const QDateTime start = day.startOfDay();
        if (!start.isValid() || start >= to)
            break;
        result.append({start, events(start)});
    }
    return result;
}

std::optional<CalendarStore::MonthSpan> CalendarStore::monthOf(const QDate &day)
{
    const QDate first(day.year(), day.month(), 1);
    const QDateTime start = first.startOfDay();
    const QDateTime end = first.addMonths(1).startOfDay();
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    return MonthSpan{start.toMSecsSinceEpoch(), start, end};
}

void CalendarStore::loadMonth(const QDate &day)
{
    const std::optional<MonthSpan> month = monthOf(day);
    if (!month || m_loadedMonths.contains(month->key))
        return;
    m_loadedMonths.insert(month->key);
    ++m_monthLoads;
    fileMonth(EventFetcher::fetchByDay(m_ek, month->start, month->end, options()));
}

void CalendarStore::fileMonth(const QMap<QDateTime, QList<CalEvent>> &byDay)
{
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        m_dayCache.insert(it.key().toMSecsSinceEpoch(), it.value());
}

void CalendarStore::setVisible(const QString &calendarIdentifier, bool visible)
{
    QSet<QString> hidden = m_hiddenCalendarIDs;
    for (const QString &id : m_mirrors.linked(calendarIdentifier)) {
        if (visible)
            hidden.remove(id);
        else
            hidden.insert(id);
    }
    setHiddenCalendarIDs(hidden);
}

void CalendarStore::setHiddenCalendarIDs(const QSet<QString> &ids)
{
    const bool changed = ids != m_hiddenCalendarIDs;
    m_hiddenCalendarIDs = ids;
    m_defaults.setStringList(kHiddenCalendarsKey, QStringList(ids.begin(), ids.end()));
    settingsChanged();
    if (changed)
        Q_EMIT hiddenCalendarIDsChanged();
}

void CalendarStore::setShowDeclined(bool show)
{
    const bool changed = show != m_showDeclined;
    m_showDeclined = show;
    m_defaults.setBool(kShowDeclinedKey, show);
    settingsChanged();
    if (changed)
        Q_EMIT showDeclinedChanged();
}

void CalendarStore::setMirrors(const CalendarMirrors &mirrors)
{
    const bool changed = !(mirrors == m_mirrors);
    m_mirrors = mirrors;
    m_defaults.setString(kMirroredCalendarsKey, groupsToText(mirrors.groups()));
    settingsChanged();
    if (changed)
        Q_EMIT mirrorsChanged();
}

void CalendarStore::settingsChanged()
{
    invalidate();
    saveSharedSettingsIfChanged(true);
}

void CalendarStore::saveSharedSettingsIfChanged(bool reloadWidgets)
{
    // The widgets keep their last copy when the write fails; nothing to tell the user.
    if (SharedSettings::saveIfChanged(sharedSettings()) && reloadWidgets)
        WidgetCenter::shared().reloadAllTimelines();
}

void CalendarStore::requestAccess()
{
    if (m_status == caldb::AuthorizationStatus::NotDetermined
        || m_status == caldb::AuthorizationStatus::WriteOnly)
        m_ek.requestFullAccess(); // the answer shows in the status read below
    refreshStatus();
}

void CalendarStore::refreshStatus()
{
    const caldb::AuthorizationStatus status = m_ek.authorizationStatus();
    if (status == m_status)
        return;
    m_status = status;
    // Access granted now: the files are parsed on a worker, as at start.
    const bool loading = m_status == caldb::AuthorizationStatus::FullAccess && !m_loading;
    m_loading = m_loading || loading;
    invalidate();
    if (loading) {
        startLoading();
        Q_EMIT loadingChanged();
    }
    Q_EMIT statusChanged();
    scanMirrors(0);
}

void CalendarStore::startLoading()
{
    // The months that every view opens on are fetched there too, with the settings of now;
    // any invalidation before the end makes them stale.
    QList<MonthSpan> months;
    const QDate today = m_now().toLocalTime().date();
    for (int offset = -kMonthsLoadedAround; offset <= kMonthsLoadedAround; ++offset) {
        if (const std::optional<MonthSpan> month = monthOf(today.addMonths(offset)))
            months.append(*month);
    }
    if (!months.isEmpty())
        m_ek.setFirstWindow(months.constFirst().start, months.constLast().end);
    m_loadRevision = m_revision;
    auto *watcher = new QFutureWatcher<QList<LoadedMonth>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QFuture<QList<LoadedMonth>> future = watcher->future();
        finishLoading(future.resultCount() > 0 ? future.result() : QList<LoadedMonth>());
    });
    // The first fetch parses every file, on the worker.
    watcher->setFuture(fetchInBackground(months, true));
}

QFuture<QList<CalendarStore::LoadedMonth>>
CalendarStore::fetchInBackground(const QList<MonthSpan> &months, bool firstLoad)
{
    // A second instance over the same data works on a worker; the main instance then reads
    // the parsed files from memory. Free of any thread, so the worker may delete it.
    std::shared_ptr<caldb::EventStore> background = m_ek.backgroundStore();
    background->moveToThread(nullptr);
    return QtConcurrent::run(
        &caldb::EventStore::backgroundThreads(),
        [background, months, firstLoad, options = options()] {
            // Loaded first, on all cores; then the months are read in parts side by side. A part
            // files the days it holds; an event that spans two parts is filed by both, each in its
            // own days.
            (void)background->calendars();
            QList<MonthPart> parts;
            for (qsizetype month = 0; month < months.size(); ++month)
                parts.append(partsOf(month, months.at(month).start, months.at(month).end));
            using Days = QMap<QDateTime, QList<CalEvent>>;
            const QList<Days> read = QtConcurrent::blockingMapped<QList<Days>>(
                monthThreads(), parts, [&background, &options](const MonthPart &part) {
                    return EventFetcher::fetchByDay(*background, part.start, part.end, options);
                });
            QList<LoadedMonth> loaded;
            for (const MonthSpan &month : months)
                loaded.append(LoadedMonth{month.key, {}});
            for (qsizetype part = 0; part < parts.size(); ++part)
                loaded[parts.at(part).month].days.insert(read.at(part));
            // The room the load passed through goes back to the system once the views have
            // their months, beside them. (After a change, the mirror scan that follows does this.)
            if (firstLoad)
                (void)QtConcurrent::run(&caldb::EventStore::backgroundThreads(),
                                        &caldb::ProcessHeap::returnFreedMemory);
            return loaded;
        });
}

void CalendarStore::prefetch(const QDateTime &from, const QDateTime &to)
{
    if (m_loading || m_status != caldb::AuthorizationStatus::FullAccess || !from.isValid()
        || !to.isValid())
        return;
    QList<MonthSpan> months;
    for (QDate day = from.toLocalTime().date(); day.isValid();
         day = QDate(day.year(), day.month(), 1).addMonths(1)) {
        const std::optional<MonthSpan> month = monthOf(day);
        if (!month || month->start >= to)
            break;
        if (!m_loadedMonths.contains(month->key) && !m_prefetching.contains(month->key))
            months.append(*month);
    }
    if (months.isEmpty())
        return;
    for (const MonthSpan &month : std::as_const(months))
        m_prefetching.insert(month.key);
    auto *watcher = new QFutureWatcher<QList<LoadedMonth>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, months, revision = m_revision] {
                watcher->deleteLater();
                for (const MonthSpan &month : months)
                    m_prefetching.remove(month.key);
                const QFuture<QList<LoadedMonth>> future = watcher->future();
                if (revision != m_revision || m_loading || future.resultCount() == 0)
                    return; // fetched for settings or files that have changed since
                for (const LoadedMonth &month : future.result()) {
                    if (!m_loadedMonths.contains(month.key)) {
                        m_loadedMonths.insert(month.key);
                        fileMonth(month.days);
                    }
                }
            });
    watcher->setFuture(fetchInBackground(months));
}

void CalendarStore::finishLoading(const QList<LoadedMonth> &months)
{
    m_loading = false;
    const bool current = m_revision == m_loadRevision;
    dropDays();
    if (current) {
        for (const LoadedMonth &month : months) {
            m_loadedMonths.insert(month.key);
            fileMonth(month.days);
        }
    }
    raiseRevision();
    Q_EMIT loadingChanged();
    if (std::exchange(m_scanWaitsForLoad, false))
        startMirrorScan(m_scanGeneration);
}

void CalendarStore::invalidate()
{
    dropDays();
    raiseRevision();
}

void CalendarStore::dropDays()
{
    m_dayCache.clear();
    m_loadedMonths.clear();
}

void CalendarStore::raiseRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

void CalendarStore::reactToChange()
{
    // Changes of the files not yet taken in start a sync, which tells when it is published.
    m_ek.refreshSourcesIfNecessary();
    applyChange();
}

void CalendarStore::applyDatabaseChange()
{
    // The months the views have are fetched again on a worker; until they are filed, the views
    // keep reading them as they were. Any other month is read from the new state already.
    QList<MonthSpan> months;
    if (!m_loading) {
        for (const qint64 key : std::as_const(m_loadedMonths)) {
            if (const std::optional<MonthSpan> month =
                    monthOf(QDateTime::fromMSecsSinceEpoch(key).date()))
                months.append(*month);
        }
    }
    if (months.isEmpty()) {
        applyChange();
        return;
    }
    m_googleSniffCache.clear();
    WidgetCenter::shared().reloadAllTimelines();
    scanMirrors(kRescanDelayMs);
    const quint64 generation = ++m_refetchGeneration;
    auto *watcher = new QFutureWatcher<QList<LoadedMonth>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, revision = m_revision] {
                watcher->deleteLater();
                const QFuture<QList<LoadedMonth>> future = watcher->future();
                // A later change fetches again; an invalidation meanwhile has dropped the old
                // months already, and the views read the new state since.
                if (generation != m_refetchGeneration || revision != m_revision || m_loading
                    || future.resultCount() == 0)
                    return;
                dropDays();
                for (const LoadedMonth &month : future.result()) {
                    m_loadedMonths.insert(month.key);
                    fileMonth(month.days);
                }
                raiseRevision();
            });
    watcher->setFuture(fetchInBackground(months));
}

void CalendarStore::applyChange()
{
    m_googleSniffCache.clear();
    invalidate();
    WidgetCenter::shared().reloadAllTimelines();
    scanMirrors(kRescanDelayMs);
}

void CalendarStore::scanMirrors(int delayMs)
{
    if (m_status != caldb::AuthorizationStatus::FullAccess)
        return;
    // A new generation supersedes the pending scan; a detection already running finishes
    // on its own thread and its result is dropped.
    ++m_scanGeneration;
    m_scanWaitsForLoad = false;
    m_scanDelay.start(std::chrono::milliseconds(std::max(delayMs, 0)));
}

bool CalendarStore::isMirrorScanPending() const
{
    return m_scanDelay.isActive() || m_scanWaitsForLoad || m_scanRunning;
}

void CalendarStore::startMirrorScan(quint64 generation)
{
    if (generation != m_scanGeneration)
        return;
    // The scan would only wait for the load's parse, and take a worker from it meanwhile.
    if (m_loading) {
        m_scanWaitsForLoad = true;
        return;
    }
    auto *watcher = new QFutureWatcher<std::optional<CalendarMirrors>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        const QFuture<std::optional<CalendarMirrors>> future = watcher->future();
        watcher->deleteLater();
        if (generation == m_scanGeneration)
            m_scanRunning = false;
        const bool hasResult = future.isValid() && future.resultCount() > 0;
        applyScanResult(generation, hasResult ? future.result() : std::nullopt);
    });
    m_scanRunning = true;
    // The scan is the last work of a change (or of the load): the room that the sync, the
    // months read again and the scan itself passed through goes back to the system then.
    using Result = std::optional<CalendarMirrors>;
    watcher->setFuture(m_scanner(m_ek, m_now())
                           .then(&caldb::EventStore::backgroundThreads(), [](QFuture<Result> scan) {
                               caldb::ProcessHeap::returnFreedMemory();
                               return scan.resultCount() > 0 ? scan.result() : Result();
                           }));
}

void CalendarStore::applyScanResult(quint64 generation,
                                    const std::optional<CalendarMirrors> &result)
{
    if (generation != m_scanGeneration)
        return;
    // A scan that could not read the database keeps the groups we have.
    if (!result)
        qCInfo(lcStore) << "the mirror scan could not read the calendars; the groups stay";
    if (result && !(result->groups() == m_mirrors.groups()))
        setMirrors(*result);
    Q_EMIT mirrorScanFinished();
}

QList<AccountGroup> CalendarStore::accountGroups()
{
    if (m_status != caldb::AuthorizationStatus::FullAccess || m_loading)
        return {};
    return AccountKinds::accountGroups(
        m_ek, [this](const caldb::SourcePtr &source) { return looksLikeGoogle(source); });
}

bool CalendarStore::isGoogleCopy(const caldb::Event &copy)
{
    if (GoogleIdentifiers::isGoogleEventUID(copy.calendarItemExternalIdentifier()))
        return true;
    const caldb::CalendarPtr &calendar = copy.calendar();
    if (!calendar)
        return false;
    // The account's judgement is asked first, whatever the calendar, so that it is cached.
    const bool sniffed = calendar->source && looksLikeGoogle(calendar->source);
    if (calendar->type == caldb::CalendarType::Subscription
        || calendar->type == caldb::CalendarType::Birthday || !calendar->source)
        return false;
    return AccountKinds::of(*calendar->source, {calendar->title}, sniffed) == AccountKind::google;
}

bool CalendarStore::looksLikeGoogle(const caldb::SourcePtr &source)
{
    // Not remembered while loading: the events that decide are not read yet.
    if (m_status != caldb::AuthorizationStatus::FullAccess || m_loading || !source
        || source->sourceType != caldb::SourceType::CalDAV)
        return false;
    if (const auto cached = m_googleSniffCache.constFind(source->sourceIdentifier);
        cached != m_googleSniffCache.cend())
        return *cached;
    const bool google = AccountKinds::sniffGoogle(m_ek, source, m_now());
    m_googleSniffCache.insert(source->sourceIdentifier, google);
    return google;
}
