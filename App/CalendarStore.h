#pragma once

// The application's one store: the connection to the calendar database, the authorization
// status, the display events of each day (loaded a month at a time), a revision that every
// invalidation raises, and the calendar settings (hidden calendars, declined events, mirror
// groups). The settings live in the user defaults, with a copy in the shared keychain item
// that the widget extension follows. The store reacts to changes of the database, of the
// system time zone and of the calendar day, and detects mirror groups in the background.
//
// Views read events only through events() and days(), and keep none across a change of
// revision(). Confined to the main thread. Its signals tell of a value only when it changed,
// once the store is consistent with it (a slot may read events() at once); revisionChanged()
// comes at every invalidation.
//
// The database's files are parsed on a worker, never on the main thread: at start, and when
// access is granted later; the worker also fetches the months around today. Meanwhile
// isLoading() is true and every day reads as empty; the end of the load invalidates, so views
// read the days again (isLoading() is already false at that revisionChanged(), and
// loadingChanged() follows it). So does a load started when access is granted, isLoading()
// already true at its revisionChanged().
//
// Later changes of the files are synced on a worker too (see EventStore's background syncs):
// until the new state is published, days read from the state before it at once, never waiting
// for the sync; its publication invalidates once. The store's own writes show at once.

#include "AccountKind.h"
#include "CalEvent.h"
#include "CalendarDatabase/EventStore.h"
#include "CalendarMirrors.h"
#include "EventFetcher.h"
#include "SharedSettings.h"
#include "SystemClockWatcher.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

class UserDefaults;

class CalendarStore : public QObject {
    Q_OBJECT

public:
    // User-defaults keys of the persisted settings.
    static constexpr char kHiddenCalendarsKey[] = "hiddenCalendarIDs";
    static constexpr char kShowDeclinedKey[] = "showDeclined";
    static constexpr char kMirroredCalendarsKey[] = "mirroredCalendars";
    // User-defaults keys that choose the calendar folder tree and the calendar of new events.
    static constexpr char kCalendarDatabaseKey[] = "calendarDatabase";
    static constexpr char kDefaultCalendarKey[] = "defaultCalendar";

    // How long after a change of the database, zone or day the mirror groups are looked at
    // again, so that a sync writing many files is scanned once, when it is done.
    static constexpr int kRescanDelayMs = 2000;
    // The load also fetches this many months either side of the current one.
    static constexpr int kMonthsLoadedAround = 1;

    using Clock = std::function<QDateTime()>;
    // Runs mirror detection off the main thread over the given store's data.
    using MirrorScanner = std::function<QFuture<std::optional<CalendarMirrors>>(
        const caldb::EventStore &store, const QDateTime &now)>;

    struct Dependencies {
        QString databaseRoot;             // empty: "calendarDatabase", else the default root
        Clock now;                        // null: the system clock
        UserDefaults *defaults = nullptr; // null: UserDefaults::standard(); not owned
        bool startInitialScan = true;     // scan for mirror groups once the load is done
        MirrorScanner scanner;            // null: MirrorDetection::scanInBackground
    };

    // The one store of the process, created on first use; it lives until the process ends.
    [[nodiscard]] static CalendarStore &shared();

    explicit CalendarStore(Dependencies dependencies, QObject *parent = nullptr);
    ~CalendarStore() override;
    CalendarStore(const CalendarStore &) = delete;
    CalendarStore &operator=(const CalendarStore &) = delete;

    [[nodiscard]] caldb::EventStore &ek() { return m_ek; }
    [[nodiscard]] const caldb::EventStore &ek() const { return m_ek; }
    [[nodiscard]] caldb::AuthorizationStatus status() const { return m_status; }
    [[nodiscard]] qint64 revision() const { return m_revision; }
    [[nodiscard]] const QSet<QString> &hiddenCalendarIDs() const { return m_hiddenCalendarIDs; }
    [[nodiscard]] bool showDeclined() const { return m_showDeclined; }
    [[nodiscard]] const CalendarMirrors &mirrors() const { return m_mirrors; }
    // Whether the database is still being read: the days are empty until it is done.
    [[nodiscard]] bool isLoading() const { return m_loading; }

    [[nodiscard]] FetchOptions options() const;
    // The hidden identifiers in ascending order, the flag and the groups.
    [[nodiscard]] SharedSettings sharedSettings() const;

    // The display events of the day holding `instant`, in display order; empty while loading.
    [[nodiscard]] QList<CalEvent> events(const QDateTime &instant);
    // Each day from the one holding `from` while it starts before `to`, with its events.
    [[nodiscard]] QList<std::pair<QDateTime, QList<CalEvent>>> days(const QDateTime &from,
                                                                    const QDateTime &to);
    // Fetches the months of [from, to) that are not cached yet on a background thread, so that
    // a later events() or days() over them answers from the cache instead of fetching on the
    // main thread. Nothing a view shows changes, so the revision stays; a fetch that an
    // invalidation overtakes is dropped.
    void prefetch(const QDateTime &from, const QDateTime &to);
    [[nodiscard]] bool isPrefetching() const { return !m_prefetching.isEmpty(); }

    // Shows or hides a calendar together with every calendar of its mirror group.
    void setVisible(const QString &calendarIdentifier, bool visible);
    // Every assignment, also of an equal value, is persisted and invalidates the days.
    void setHiddenCalendarIDs(const QSet<QString> &ids);
    void setShowDeclined(bool show);
    void setMirrors(const CalendarMirrors &mirrors);

    // Asks for full access when that is still possible, then reads the status again.
    void requestAccess();
    // Reads the status again; a change empties the days and scans for mirrors.
    void refreshStatus();
    // Drops every cached day and raises revision().
    void invalidate();
    // Starts a mirror scan after `delayMs`, replacing a pending one; only with full access.
    void scanMirrors(int delayMs = 0);

    // Accounts and Google detection over this store's database; nothing while loading.
    [[nodiscard]] QList<AccountGroup> accountGroups();
    [[nodiscard]] bool looksLikeGoogle(const caldb::SourcePtr &source);
    // Whether a copy lives on Google: its UID is one Google gave, or its calendar (not a
    // subscription or birthday calendar) belongs to an account judged to be Google's.
    [[nodiscard]] bool isGoogleCopy(const caldb::Event &copy);

    // The watcher of the system zone and day whose signals the store follows.
    [[nodiscard]] SystemClockWatcher &clockWatcher() { return m_clockWatcher; }
    // Whether a mirror scan is waiting for its delay or for the load, or running.
    [[nodiscard]] bool isMirrorScanPending() const;
    // How many months have been fetched from the database on the main thread so far (the
    // months around today that the load fetches on its worker are not counted).
    [[nodiscard]] quint64 monthLoads() const { return m_monthLoads; }

Q_SIGNALS:
    void statusChanged();
    void revisionChanged();
    void hiddenCalendarIDsChanged();
    void showDeclinedChanged();
    void mirrorsChanged();
    void loadingChanged();
    // A scan's result was looked at: applied when its groups were new, ignored when the scan
    // could not read the database. A superseded scan ends without it.
    void mirrorScanFinished();

private:
    void readSettings();
    void settingsChanged();
    void saveSharedSettingsIfChanged(bool reloadWidgets);
    // A month of days: its first instant (ms since 1970, the key of m_loadedMonths) and the
    // bounds of its fetch.
    struct MonthSpan {
        qint64 key = 0;
        QDateTime start;
        QDateTime end;
    };
    struct LoadedMonth {
        qint64 key = 0;
        QMap<QDateTime, QList<CalEvent>> days;
    };
    [[nodiscard]] static std::optional<MonthSpan> monthOf(const QDate &day);
    void loadMonth(const QDate &day);
    void fileMonth(const QMap<QDateTime, QList<CalEvent>> &byDay);
    // Fetches the months on a background store, off the main thread, with today's options.
    // `firstLoad`: the fetch that ends the first load, after which the heap hands back the room
    // the load passed through.
    [[nodiscard]] QFuture<QList<LoadedMonth>> fetchInBackground(const QList<MonthSpan> &months,
                                                                bool firstLoad = false);
    void startLoading();
    void finishLoading(const QList<LoadedMonth> &months);
    void dropDays();
    void raiseRevision();
    // The zone or the day changed: takes in the files' changes too, then applyChange().
    void reactToChange();
    // The zone or day changed, or the database's new state is to be shown at once: drops the
    // days and the Google judgements, raises the revision, reloads the widgets and rescans
    // later.
    void applyChange();
    // The database published a new state: as applyChange(), but the months the views have
    // are fetched again on a worker first and then replace the old ones at one revision.
    void applyDatabaseChange();
    void startMirrorScan(quint64 generation);
    void applyScanResult(quint64 generation, const std::optional<CalendarMirrors> &result);

    Clock m_now;
    [[nodiscard]] static QString chosenDatabaseRoot(const QString &given,
                                                    const UserDefaults &defaults);

    UserDefaults &m_defaults;
    MirrorScanner m_scanner;
    caldb::EventStore m_ek;
    caldb::AuthorizationStatus m_status;
    qint64 m_revision = 0;
    QSet<QString> m_hiddenCalendarIDs;
    bool m_showDeclined = false;
    CalendarMirrors m_mirrors;
    // The pending scan: its delay, and the generation that its result must still carry.
    QTimer m_scanDelay;
    quint64 m_scanGeneration = 0;
    bool m_scanRunning = false;
    bool m_scanWaitsForLoad = false; // its delay is over, the load is not
    bool m_loading = false;
    qint64 m_loadRevision = 0;       // the revision that the months fetched by the load are for
    QSet<qint64> m_prefetching;      // months being fetched in the background, as in m_loadedMonths
    quint64 m_refetchGeneration = 0; // of the loaded months' fetch after a database change
    QHash<qint64, QList<CalEvent>> m_dayCache; // by the day's start, ms since 1970
    QSet<qint64> m_loadedMonths;               // the months' starts, ms since 1970
    quint64 m_monthLoads = 0;
    QHash<QString, bool> m_googleSniffCache; // by source identifier
    SystemClockWatcher m_clockWatcher;
};
