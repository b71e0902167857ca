#include "CalendarStore.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"
#include "EventCopies.h"
#include "EventFetcher.h"
#include "SharedKeychain.h"
#include "WidgetKit/WidgetCenter.h"

#include "LogCapture.h"
#include "StoreTesting.h"
#include "TempDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

using testing_support::calendarText;
using testing_support::ScopedTimeZone;
using testing_support::TempDatabase;

namespace {

using store_testing::item;
using store_testing::loaded;

QDateTime local(int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

QStringList titles(const QList<CalEvent> &events)
{
    QStringList result;
    for (const CalEvent &event : events)
        result.append(event.title);
    return result;
}

QList<QStringList> groups(const CalendarMirrors &mirrors)
{
    return mirrors.groups();
}

// A store over a small database, with private user defaults (which also keep the shared
// settings item: the bundle names no usable keychain group), an adjustable clock and a
// mirror scanner whose answer the test chooses.
class CalendarStoreTest : public ::testing::Test {
protected:
    CalendarStoreTest()
        : m_defaults(m_settingsDir.filePath(QStringLiteral("defaults.ini")))
    {
        m_db.addCalendar(QStringLiteral("work"), QStringLiteral("main"));
        m_db.addCalendar(QStringLiteral("home"), QStringLiteral("family"));
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("a.ics"),
                     item("a", "Standup", "20260310T100000", "20260310T103000"));
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("b.ics"),
                     item("b", "Planning", "20260402T090000", "20260402T100000"));
        m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("c.ics"),
                     item("c", "Dinner", "20260311T190000", "20260311T200000"));
    }

    // A store that has read its database.
    std::unique_ptr<CalendarStore> makeStore(bool initialScan = false, QString root = {})
    {
        std::unique_ptr<CalendarStore> store = startStore(initialScan, std::move(root));
        EXPECT_TRUE(loaded(*store));
        return store;
    }

    // A store still reading its database on its worker, when it has access.
    std::unique_ptr<CalendarStore> startStore(bool initialScan = false, QString root = {})
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = root.isEmpty() ? m_db.root() : root;
        dependencies.now = [this] { return m_now; };
        dependencies.defaults = &defaults();
        dependencies.startInitialScan = initialScan;
        dependencies.scanner = [this](const caldb::EventStore &, const QDateTime &) {
            ++m_scans;
            return QtFuture::makeReadyFuture(m_scanResult);
        };
        return std::make_unique<CalendarStore>(std::move(dependencies));
    }

    UserDefaults &defaults() { return m_defaults.defaults(); }

    [[nodiscard]] std::optional<QByteArray> sharedItem() const
    {
        return SharedKeychain::data(SharedKeychain::settingsService(), QStringLiteral("shared"));
    }

    static quint64 widgetReloads() { return WidgetCenter::shared().reloadCount(); }

    const CalendarMirrors m_workHome{
        {{QStringLiteral("work/main"), QStringLiteral("home/family")}}};

    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    QDateTime m_now = local(3, 10);
    std::optional<CalendarMirrors> m_scanResult = CalendarMirrors();
    int m_scans = 0;
};

TEST_F(CalendarStoreTest, loadsEachMonthOnceAndFilesEventsByDay)
{
    // Far from the months that the load fetches around today.
    m_now = local(1, 10);
    const auto store = makeStore();
    EXPECT_EQ(titles(store->events(local(3, 10, 23, 30))), QStringList{"Standup"});
    EXPECT_EQ(titles(store->events(local(3, 11, 0, 0))), QStringList{"Dinner"});
    EXPECT_TRUE(store->events(local(3, 31)).isEmpty());
    EXPECT_EQ(store->monthLoads(), 1u);

    EXPECT_EQ(titles(store->events(local(4, 2))), QStringList{"Planning"});
    EXPECT_EQ(store->monthLoads(), 2u);

    const auto days = store->days(local(3, 30, 15), local(4, 3, 0, 1));
    ASSERT_EQ(days.size(), 5);
    EXPECT_EQ(days.first().first, local(3, 30, 0));
    EXPECT_EQ(days.last().first, local(4, 3, 0));
    EXPECT_EQ(titles(days[3].second), QStringList{"Planning"});
    EXPECT_EQ(store->monthLoads(), 2u);
    EXPECT_TRUE(store->days(local(4, 3, 0), local(4, 3, 0)).isEmpty());
}

TEST_F(CalendarStoreTest, copiesOfADisplayEventAreFoundOnceEachInTheirOrder)
{
    // A series of day-long occurrences: the one before the shown one ends exactly where the
    // shown one starts, and the next starts where it ends.
    m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("s.ics"),
                 calendarText("BEGIN:VEVENT\nUID:s\nSUMMARY:Shift\nDTSTART:20260310T090000\n"
                              "DTEND:20260311T090000\nRRULE:FREQ=DAILY;COUNT=5\nEND:VEVENT"));
    const std::unique_ptr<CalendarStore> store = makeStore();
    const QString standup = QStringLiteral("work/main/a.ics");
    const QString shift = QStringLiteral("home/family/s.ics");
    const QString planning = QStringLiteral("work/main/b.ics");

    CalEvent shown;
    shown.eventIdentifier = shift;
    shown.start = local(3, 11, 9);
    shown.end = local(3, 12, 9);
    // Its own identifier again, an empty one, a single event that has moved out of the window
    // since (Planning, in April) and one that no longer exists.
    shown.duplicateIDs = {shift, QString(), planning, QStringLiteral("work/main/gone.ics")};
    const QList<caldb::Event> found = copies(*store, shown);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].eventIdentifier(), shift);
    EXPECT_EQ(found[0].startDate(), local(3, 11, 9));
    EXPECT_EQ(found[1].eventIdentifier(), planning);

    // A series is never taken by its identifier alone: that would give its first occurrence.
    CalEvent elsewhere;
    elsewhere.eventIdentifier = standup;
    elsewhere.duplicateIDs = {shift};
    elsewhere.start = local(6, 1, 9);
    elsewhere.end = local(6, 1, 10);
    const QList<caldb::Event> own = copies(*store, elsewhere);
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].eventIdentifier(), standup);
    EXPECT_TRUE(copies(*store, CalEvent{}).isEmpty());

    // The same occurrence, found again in the store from an event read earlier.
    const std::optional<caldb::Event> again = store->ek().occurrence(found[0]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->startDate(), local(3, 11, 9));
    EXPECT_FALSE(store->ek().occurrence(caldb::Event(store->ek().newEvent())));
}

TEST_F(CalendarStoreTest, userDefaultsChooseTheDatabaseAndTheCalendarOfNewEvents)
{
    defaults().setString(QString::fromLatin1(CalendarStore::kCalendarDatabaseKey), m_db.root());
    defaults().setString(QString::fromLatin1(CalendarStore::kDefaultCalendarKey),
                         QStringLiteral("work/main"));
    CalendarStore::Dependencies dependencies;
    dependencies.defaults = &defaults();
    dependencies.startInitialScan = false;
    CalendarStore store(std::move(dependencies));
    ASSERT_TRUE(loaded(store));

    EXPECT_EQ(store.ek().rootPath(), QDir(m_db.root()).absolutePath());
    ASSERT_TRUE(store.ek().defaultCalendarForNewEvents());
    EXPECT_EQ(store.ek().defaultCalendarForNewEvents()->calendarIdentifier,
              QStringLiteral("work/main"));
}

TEST_F(CalendarStoreTest, invalidateRaisesRevisionAndLoadsAgain)
{
    const auto store = makeStore();
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    (void)store->events(local(3, 10));
    const qint64 revision = store->revision();
    const quint64 loads = store->monthLoads();
    store->invalidate();
    EXPECT_EQ(store->revision(), revision + 1);
    EXPECT_EQ(revisions.count(), 1);
    (void)store->events(local(3, 12));
    EXPECT_EQ(store->monthLoads(), loads + 1);
}

TEST_F(CalendarStoreTest, burstOfDatabaseChangesInvalidatesOnceAndRescansLater)
{
    const auto store = makeStore();
    (void)store->events(local(3, 10));
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    QSignalSpy scans(store.get(), &CalendarStore::mirrorScanFinished);
    const quint64 reloadsBefore = widgetReloads();

    for (const char *uid : {"d", "e", "f"})
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"),
                     QString::fromLatin1(uid) + QStringLiteral(".ics"),
                     item(uid, uid, "20260312T090000", "20260312T093000"));
    ASSERT_TRUE(revisions.wait(5000));
    QElapsedTimer sinceChange;
    sinceChange.start();
    EXPECT_EQ(widgetReloads(), reloadsBefore + 1);
    EXPECT_TRUE(store->isMirrorScanPending());
    EXPECT_EQ(titles(store->events(local(3, 12))), (QStringList{"d", "e", "f"}));

    ASSERT_TRUE(scans.wait(5000));
    EXPECT_GE(sinceChange.elapsed(), CalendarStore::kRescanDelayMs - 500);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(m_scans, 1);
}

// Holds each background sync of a store open before it publishes, until released (or for 30 s
// at most, so that a test that waits for it fails instead of hanging).
class HeldSyncs {
public:
    explicit HeldSyncs(caldb::EventStore &store)
        : m_store(store)
    {
        store.setBeforeBackgroundPublish([this] {
            m_held = true;
            m_entered.release();
            (void)m_release.tryAcquire(1, 30000);
            m_held = false;
        });
    }
    ~HeldSyncs() { releaseAll(); }
    HeldSyncs(const HeldSyncs &) = delete;
    HeldSyncs &operator=(const HeldSyncs &) = delete;

    // Whether a sync has reached its publication (waits up to 30 s for it). The event loop
    // turns meanwhile: the store starts a sync from its own timers once a burst is gathered.
    bool waitForHold()
    {
        return QTest::qWaitFor([this] { return m_entered.tryAcquire(1, 0); }, 30000);
    }
    [[nodiscard]] bool isHeld() const { return m_held; }
    // Lets the held sync publish; later syncs are not held.
    void releaseAll()
    {
        m_store.setBeforeBackgroundPublish({});
        m_release.release(1000);
    }

private:
    caldb::EventStore &m_store;
    QSemaphore m_entered;
    QSemaphore m_release;
    std::atomic<bool> m_held = false;
};

TEST_F(CalendarStoreTest, daysReadDuringASyncAnswerFromThePublishedStateAtOnce)
{
    const auto store = makeStore();
    ASSERT_TRUE(store->events(local(3, 12)).isEmpty());
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    HeldSyncs syncs(store->ek());

    m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("d.ics"),
                 item("d", "Review", "20260312T090000", "20260312T093000"));
    store->ek().refreshSourcesIfNecessary();
    ASSERT_TRUE(store->ek().isSyncing());
    ASSERT_TRUE(syncs.waitForHold());
    // A change noticed meanwhile waits for the next sync; reads do not take it in themselves.
    m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("e.ics"),
                 item("e", "Call", "20260312T100000", "20260312T103000"));
    store->ek().refreshSourcesIfNecessary();

    // A cached month, a month not fetched yet, and a month fetched again after an
    // invalidation all answer from the state before the sync, while it is still held.
    EXPECT_TRUE(store->events(local(3, 12)).isEmpty());
    EXPECT_EQ(titles(store->events(local(4, 2))), QStringList{"Planning"});
    store->invalidate();
    EXPECT_TRUE(store->events(local(3, 12)).isEmpty());
    EXPECT_EQ(titles(store->events(local(3, 10))), QStringList{"Standup"});
    EXPECT_TRUE(syncs.isHeld());
    EXPECT_EQ(revisions.count(), 1);

    syncs.releaseAll();
    const QStringList both{"Review", "Call"};
    // The months fetched again for the first sync may wait for the second and show its state a
    // moment before the store hears that the second has ended: both must come.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return titles(store->events(local(3, 12))) == both && !store->ek().isSyncing(); },
        30000));
    EXPECT_GE(revisions.count(), 2);
    EXPECT_LE(revisions.count(), 3);
}

TEST_F(CalendarStoreTest, changesNoticedDuringASyncLeadToExactlyOneMore)
{
    const auto store = makeStore();
    (void)store->events(local(3, 12));
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    const quint64 syncsBefore = store->ek().backgroundSyncs();
    HeldSyncs syncs(store->ek());

    m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("d.ics"),
                 item("d", "d", "20260312T090000", "20260312T093000"));
    store->ek().refreshSourcesIfNecessary();
    ASSERT_TRUE(syncs.waitForHold());
    for (const char *uid : {"e", "f", "g"}) {
        m_db.addItem(QStringLiteral("home"), QStringLiteral("family"),
                     QString::fromLatin1(uid) + QStringLiteral(".ics"),
                     item(uid, uid, "20260312T100000", "20260312T103000"));
        store->ek().refreshSourcesIfNecessary();
    }
    ASSERT_TRUE(store->ek().isSyncing());

    const quint64 loads = store->monthLoads();
    syncs.releaseAll();
    const QStringList all{"d", "e", "f", "g"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(store->events(local(3, 12))) == all; }, 30000));
    // Longer than a burst is gathered: nothing else was left to sync.
    QTest::qWait(caldb::EventStore::kChangeCoalescingMs * 2);
    EXPECT_FALSE(store->ek().isSyncing());
    EXPECT_EQ(store->ek().backgroundSyncs(), syncsBefore + 2);
    // One invalidation per published state at most: a state published while the views' months
    // are fetched again for the one before replaces that fetch.
    EXPECT_GE(revisions.count(), 1);
    EXPECT_LE(revisions.count(), 2);
    // The month the views had was fetched again on a worker before the revision rose.
    EXPECT_EQ(store->monthLoads(), loads);
}

TEST_F(CalendarStoreTest, ownSavesShowAtOnceWhileSyncsRunInTheBackground)
{
    const auto store = makeStore();
    ASSERT_TRUE(store->ek().syncsInBackground());
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    caldb::Event event = store->ek().newEvent();
    event.setTitle(QStringLiteral("Lunch"));
    event.setStartDate(local(3, 12, 12));
    event.setEndDate(local(3, 12, 13));
    event.setCalendar(store->ek().calendar(QStringLiteral("work/main")));
    QString error;
    ASSERT_TRUE(store->ek().save(event, caldb::Span::ThisEvent, &error)) << error.toStdString();

    const QList<caldb::Event> saved = store->ek().events(local(3, 12, 0), local(3, 13, 0));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().title(), QStringLiteral("Lunch"));
    ASSERT_TRUE(revisions.wait(5000));
    EXPECT_EQ(titles(store->events(local(3, 12))), QStringList{"Lunch"});
}

TEST_F(CalendarStoreTest, dayAndZoneChangesInvalidate)
{
    m_now = local(3, 10, 23, 59);
    const auto store = makeStore();
    (void)store->events(local(3, 10));
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    const quint64 reloadsBefore = widgetReloads();
    const quint64 loads = store->monthLoads();

    store->clockWatcher().checkDay();
    EXPECT_EQ(revisions.count(), 0);

    m_now = local(3, 11, 0, 1);
    store->clockWatcher().checkDay();
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(widgetReloads(), reloadsBefore + 1);
    EXPECT_TRUE(store->isMirrorScanPending());
    (void)store->events(local(3, 10));
    EXPECT_EQ(store->monthLoads(), loads + 1);

    {
        const ScopedTimeZone berlin("Europe/Berlin");
        store->clockWatcher().checkTimeZone();
        EXPECT_EQ(revisions.count(), 2);
    }
    store->clockWatcher().checkTimeZone();
    EXPECT_EQ(revisions.count(), 3);
    store->clockWatcher().checkTimeZone();
    EXPECT_EQ(revisions.count(), 3);
}

TEST_F(CalendarStoreTest, settingIsPersistedSharedAndInvalidates)
{
    const auto store = makeStore();
    // The first store writes the shared copy, without asking the widgets to reload.
    EXPECT_EQ(
        sharedItem(),
        QByteArray(R"({"hiddenCalendarIDs":[],"showDeclined":false,"mirroredCalendarIDs":[]})"));

    QSignalSpy declined(store.get(), &CalendarStore::showDeclinedChanged);
    QSignalSpy hidden(store.get(), &CalendarStore::hiddenCalendarIDsChanged);
    QSignalSpy mirrors(store.get(), &CalendarStore::mirrorsChanged);
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    const quint64 reloadsBefore = widgetReloads();

    store->setShowDeclined(true);
    store->setMirrors(m_workHome);
    store->setHiddenCalendarIDs({QStringLiteral("work/main"), QStringLiteral("b/x")});
    EXPECT_EQ(declined.count(), 1);
    EXPECT_EQ(mirrors.count(), 1);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(revisions.count(), 3);
    EXPECT_EQ(widgetReloads(), reloadsBefore + 3);
    const QByteArray expected(R"({"hiddenCalendarIDs":["b/x","work/main"],"showDeclined":true,)"
                              R"("mirroredCalendarIDs":[["work/main","home/family"]]})");
    EXPECT_EQ(sharedItem(), expected);
    EXPECT_EQ(defaults().boolValue(QStringLiteral("showDeclined")), true);

    // An equal value is written and invalidates, but tells no one and leaves the copy alone.
    const quint64 writesBefore = defaults().changeCount();
    store->setShowDeclined(true);
    EXPECT_EQ(declined.count(), 1);
    EXPECT_EQ(revisions.count(), 4);
    EXPECT_EQ(defaults().changeCount(), writesBefore + 1);
    EXPECT_EQ(widgetReloads(), reloadsBefore + 3);
    EXPECT_EQ(sharedItem(), expected);

    // A second store reads the settings back.
    const auto reread = makeStore();
    EXPECT_TRUE(reread->showDeclined());
    EXPECT_EQ(reread->hiddenCalendarIDs(), store->hiddenCalendarIDs());
    EXPECT_EQ(groups(reread->mirrors()), groups(m_workHome));
    EXPECT_EQ(reread->sharedSettings(), store->sharedSettings());
    EXPECT_EQ(reread->options().hiddenCalendarIDs, store->hiddenCalendarIDs());

    store->setHiddenCalendarIDs({});
    EXPECT_TRUE(makeStore()->hiddenCalendarIDs().isEmpty());
}

TEST_F(CalendarStoreTest, storedGroupsThatAreNotListsOfTextsLoadAsNone)
{
    struct Case {
        const char *stored;
        QList<QStringList> groups;
    };
    const QList<Case> cases = {
        {R"([["a","b"],["c","d"]])", {{"a", "b"}, {"c", "d"}}},
        {R"([["a","b"],"c"])", {}},
        {R"([["a",1]])", {}},
        {R"({"a":["b"]})", {}},
        {"not json", {}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.stored);
        defaults().setString(QStringLiteral("mirroredCalendars"), QString::fromUtf8(entry.stored));
        EXPECT_EQ(groups(makeStore()->mirrors()), entry.groups);
    }
}

TEST_F(CalendarStoreTest, setVisibleActsOnTheWholeMirrorGroup)
{
    const auto store = makeStore();
    store->setMirrors(m_workHome);
    QSignalSpy hidden(store.get(), &CalendarStore::hiddenCalendarIDsChanged);

    store->setVisible(QStringLiteral("home/family"), false);
    EXPECT_EQ(store->hiddenCalendarIDs(),
              (QSet<QString>{QStringLiteral("work/main"), QStringLiteral("home/family")}));
    EXPECT_TRUE(store->events(local(3, 10)).isEmpty());

    store->setVisible(QStringLiteral("other/cal"), false);
    EXPECT_EQ(store->hiddenCalendarIDs().size(), 3);
    store->setVisible(QStringLiteral("work/main"), true);
    EXPECT_EQ(store->hiddenCalendarIDs(), QSet<QString>{QStringLiteral("other/cal")});
    EXPECT_EQ(titles(store->events(local(3, 10))), QStringList{"Standup"});

    const qint64 revision = store->revision();
    store->setVisible(QStringLiteral("work/main"), true);
    EXPECT_EQ(store->revision(), revision + 1);
    EXPECT_EQ(hidden.count(), 3);
}

TEST_F(CalendarStoreTest, requestsAccessOnlyWhenNotDetermined)
{
    const QString missing = m_db.path(QStringLiteral("new-root"));
    const auto fresh = makeStore(false, missing);
    ASSERT_EQ(fresh->status(), caldb::AuthorizationStatus::NotDetermined);
    fresh->scanMirrors(0);
    EXPECT_FALSE(fresh->isMirrorScanPending());
    EXPECT_TRUE(fresh->events(local(3, 10)).isEmpty());

    EXPECT_FALSE(fresh->isLoading());

    QSignalSpy status(fresh.get(), &CalendarStore::statusChanged);
    QSignalSpy scans(fresh.get(), &CalendarStore::mirrorScanFinished);
    fresh->requestAccess();
    EXPECT_TRUE(QDir(missing).exists());
    EXPECT_EQ(fresh->status(), caldb::AuthorizationStatus::FullAccess);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(fresh->revision(), 1);
    // The new database is read on the worker too; the scan waits for it.
    EXPECT_TRUE(fresh->isLoading());
    ASSERT_TRUE(scans.wait(5000));
    EXPECT_FALSE(fresh->isLoading());
    EXPECT_EQ(fresh->revision(), 2);

    // Full access asks nothing more and changes nothing.
    const auto granted = makeStore();
    const qint64 revision = granted->revision();
    QSignalSpy grantedStatus(granted.get(), &CalendarStore::statusChanged);
    granted->requestAccess();
    granted->refreshStatus();
    EXPECT_EQ(grantedStatus.count(), 0);
    EXPECT_EQ(granted->revision(), revision);
    EXPECT_FALSE(granted->isMirrorScanPending());
    EXPECT_FALSE(granted->isLoading());
}

TEST_F(CalendarStoreTest, accountsNeedFullAccessAndOnlyCalDavIsSniffed)
{
    m_db.addAccount(QStringLiteral("mine"), QStringLiteral("local"));
    m_db.addCalendar(QStringLiteral("mine"), QStringLiteral("notes"));
    const auto store = makeStore();
    EXPECT_EQ(store->accountGroups().size(), 3);
    for (const caldb::SourcePtr &source : store->ek().sources()) {
        if (source->sourceType != caldb::SourceType::CalDAV) {
            EXPECT_FALSE(store->looksLikeGoogle(source));
        }
    }
    EXPECT_FALSE(store->looksLikeGoogle(nullptr));

    const auto fresh = makeStore(false, m_db.path(QStringLiteral("new-root")));
    EXPECT_TRUE(fresh->accountGroups().isEmpty());
    EXPECT_FALSE(fresh->looksLikeGoogle(store->ek().sources().first()));
}

TEST_F(CalendarStoreTest, scanResultIsAppliedOnlyWhenItsGroupsDiffer)
{
    m_scanResult = m_workHome;
    // The scan at start waits for the database to be read, then applies its groups.
    const auto store = startStore(true);
    QSignalSpy finished(store.get(), &CalendarStore::mirrorScanFinished);
    QSignalSpy mirrors(store.get(), &CalendarStore::mirrorsChanged);
    int scansBeforeLoaded = -1;
    QObject::connect(store.get(), &CalendarStore::loadingChanged,
                     [&] { scansBeforeLoaded = m_scans; });
    EXPECT_TRUE(store->isMirrorScanPending());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(scansBeforeLoaded, 0);
    EXPECT_EQ(m_scans, 1);
    EXPECT_EQ(groups(store->mirrors()), groups(m_workHome));
    EXPECT_EQ(mirrors.count(), 1);
    EXPECT_EQ(store->revision(), 2);
    EXPECT_EQ(defaults().string(QStringLiteral("mirroredCalendars")),
              QStringLiteral(R"([["work/main","home/family"]])"));

    // A scan that supersedes a pending one runs alone; the same groups change nothing.
    const quint64 writes = defaults().changeCount();
    store->scanMirrors(0);
    store->scanMirrors(0);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(m_scans, 2);
    EXPECT_EQ(mirrors.count(), 1);
    EXPECT_EQ(store->revision(), 2);
    EXPECT_EQ(defaults().changeCount(), writes);

    // A scan that could not read the database keeps the groups.
    m_scanResult = std::nullopt;
    store->scanMirrors(0);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(groups(store->mirrors()), groups(m_workHome));
    EXPECT_EQ(store->revision(), 2);
    EXPECT_EQ(defaults().changeCount(), writes);
}

TEST_F(CalendarStoreTest, realScanOfAVanishedDatabaseKeepsTheGroups)
{
    CalendarStore::Dependencies dependencies;
    dependencies.databaseRoot = m_db.path(QStringLiteral("db"));
    dependencies.defaults = &defaults();
    dependencies.startInitialScan = false;
    ASSERT_TRUE(QDir().mkpath(dependencies.databaseRoot + QStringLiteral("/work/main")));
    CalendarStore store(std::move(dependencies));
    ASSERT_EQ(store.status(), caldb::AuthorizationStatus::FullAccess);
    ASSERT_TRUE(loaded(store));
    store.setMirrors(m_workHome);

    ASSERT_TRUE(QDir(store.ek().rootPath()).removeRecursively());
    QSignalSpy finished(&store, &CalendarStore::mirrorScanFinished);
    const testing_support::ScopedLogCapture log(QStringLiteral("quillmere.store=true"));
    store.scanMirrors(0);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(groups(store.mirrors()), groups(m_workHome));
    EXPECT_EQ(log.lines(), QStringList(QStringLiteral("quillmere.store: the mirror scan could not "
                                                      "read the calendars; the groups stay")));
}

TEST_F(CalendarStoreTest, readsTheDatabaseOnAWorkerAndTellsWhenItIsDone)
{
    const auto store = startStore();
    ASSERT_TRUE(store->isLoading());
    QSignalSpy loading(store.get(), &CalendarStore::loadingChanged);
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);
    QStringList seenWhenDone;
    QObject::connect(store.get(), &CalendarStore::loadingChanged,
                     [&] { seenWhenDone = titles(store->events(local(3, 10))); });
    // Views read the days again at the revision that ends the load: they must get them there.
    QStringList seenAtRevision;
    QObject::connect(store.get(), &CalendarStore::revisionChanged, [&] {
        seenAtRevision = titles(store->events(local(3, 10)));
        EXPECT_EQ(loading.count(), 0); // the revision comes first
    });

    // Meanwhile every day is empty, and no month counts as loaded.
    EXPECT_TRUE(store->events(local(3, 10)).isEmpty());
    const auto days = store->days(local(3, 10), local(3, 12, 0));
    ASSERT_EQ(days.size(), 2);
    EXPECT_TRUE(days[0].second.isEmpty() && days[1].second.isEmpty());
    EXPECT_TRUE(store->accountGroups().isEmpty());
    EXPECT_EQ(store->monthLoads(), 0u);

    ASSERT_TRUE(loading.wait(10000));
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(seenWhenDone, QStringList{"Standup"});
    EXPECT_EQ(seenAtRevision, QStringList{"Standup"});
    // The months around today came with the load; others are fetched when asked for.
    EXPECT_EQ(titles(store->events(local(4, 2))), QStringList{"Planning"});
    EXPECT_EQ(store->monthLoads(), 0u);
    EXPECT_TRUE(store->events(local(5, 2)).isEmpty());
    EXPECT_EQ(store->monthLoads(), 1u);
    EXPECT_EQ(store->accountGroups().size(), 2);
    EXPECT_EQ(loading.count(), 1);
}

// The load reads each month in parts side by side: events that cross from one part into the
// next are filed in every day they touch, in the order a read of the whole month gives.
TEST_F(CalendarStoreTest, monthsReadInPartsFileTheirDaysAsAWholeRead)
{
    m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("d.ics"),
                 item("d", "Offsite", "20260313T090000", "20260319T170000"));
    m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("e.ics"),
                 item("e", "Night train", "20260315T220000", "20260316T060000"));
    m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("f.ics"),
                 item("f", "Brunch", "20260316T100000", "20260316T113000"));
    const auto store = makeStore();
    const QDateTime march = QDate(2026, 3, 1).startOfDay();
    const QMap<QDateTime, QList<CalEvent>> whole = EventFetcher::fetchByDay(
        store->ek(), march, march.addMonths(1), FetchOptions{{}, false, {}});
    ASSERT_EQ(whole.size(), 31);
    for (auto day = whole.cbegin(); day != whole.cend(); ++day)
        EXPECT_EQ(titles(store->events(day.key())), titles(day.value())) << day.key().toString().toStdString();
    EXPECT_EQ(titles(store->events(local(3, 16))),
              (QStringList{"Offsite", "Night train", "Brunch"}));
    EXPECT_EQ(store->monthLoads(), 0u);
}

// A machine with one core gives Qt's global thread pool one thread. Reading the database maps
// its files over that pool, so the load itself must not hold the pool's only thread.
TEST_F(CalendarStoreTest, loadsWhenTheGlobalThreadPoolHasOneThread)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
    pool->setMaxThreadCount(1);

    const auto store = startStore(true);
    ASSERT_TRUE(loaded(*store));
    EXPECT_EQ(titles(store->events(local(3, 10))), QStringList{"Standup"});
}

// The raster paint engine splits large fills over Qt's global thread pool and waits for them:
// reading the database must not need that pool, or the window could not paint until it is read.
TEST_F(CalendarStoreTest, loadsWhileEveryThreadOfTheGlobalPoolIsBusy)
{
    std::unique_ptr<CalendarStore> store;
    store_testing::HeldThreads busy(*QThreadPool::globalInstance());
    store = startStore(true);
    const bool done = loaded(*store);
    busy.release();
    ASSERT_TRUE(done);
    EXPECT_EQ(titles(store->events(local(3, 10))), QStringList{"Standup"});
}

TEST_F(CalendarStoreTest, prefetchedMonthsAnswerWithoutAFetchOnTheMainThread)
{
    const auto store = makeStore();
    const quint64 loadsBefore = store->monthLoads();
    const qint64 revision = store->revision();
    QSignalSpy revisions(store.get(), &CalendarStore::revisionChanged);

    // April and May are not cached: they come from a background thread.
    store->prefetch(local(4, 1), local(5, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isPrefetching(); }, 10000));
    EXPECT_EQ(titles(store->events(local(4, 2))), QStringList{"Planning"});
    EXPECT_TRUE(store->events(local(5, 2)).isEmpty());
    EXPECT_EQ(store->monthLoads(), loadsBefore);
    EXPECT_EQ(store->revision(), revision);
    EXPECT_EQ(revisions.count(), 0);

    // A fetch that an invalidation overtakes is dropped: the month is fetched when asked for.
    store->prefetch(local(6, 1), local(6, 2));
    store->invalidate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isPrefetching(); }, 10000));
    EXPECT_TRUE(store->events(local(6, 1)).isEmpty());
    EXPECT_EQ(store->monthLoads(), loadsBefore + 1);
}

TEST_F(CalendarStoreTest, changeWhileLoadingIsNotUndoneByTheLoadedMonths)
{
    const auto store = startStore();
    ASSERT_TRUE(store->isLoading());
    store->setVisible(QStringLiteral("work/main"), false);
    ASSERT_TRUE(loaded(*store));
    EXPECT_TRUE(store->events(local(3, 10)).isEmpty());
    EXPECT_EQ(titles(store->events(local(3, 11))), QStringList{"Dinner"});
}

TEST_F(CalendarStoreTest, zoneChangeFilesFloatingAndAllDayEventsInTheNewZoneAtOnce)
{
    m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("late.ics"),
                 item("late", "Late call", "20260315T233000", "20260316T000000"));
    m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("launch.ics"),
                 item("launch", "Launch", "20260316T030000Z", "20260316T040000Z"));
    m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("day.ics"),
                 calendarText("BEGIN:VEVENT\nUID:day\nSUMMARY:Holiday\n"
                              "DTSTART;VALUE=DATE:20260316\nDTEND;VALUE=DATE:20260317\n"
                              "END:VEVENT"));
    const auto store = makeStore();

    struct Case {
        const char *zone; // null: the tests' own zone
        QStringList march15;
        QStringList march16;
    };
    const QList<Case> cases = {
        {nullptr, {"Launch", "Late call"}, {"Holiday"}},
        {"Asia/Tokyo", {"Late call"}, {"Holiday", "Launch"}},
        {"Pacific/Honolulu", {"Launch", "Late call"}, {"Holiday"}},
        {nullptr, {"Launch", "Late call"}, {"Holiday"}},
    };
    std::unique_ptr<ScopedTimeZone> zone;
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.zone ? entry.zone : "America/New_York");
        zone.reset();
        if (entry.zone)
            zone = std::make_unique<ScopedTimeZone>(entry.zone);
        store->clockWatcher().checkTimeZone();
        const QList<CalEvent> march15 = store->events(local(3, 15));
        EXPECT_EQ(titles(march15), entry.march15);
        EXPECT_EQ(titles(store->events(local(3, 16))), entry.march16);
        for (const CalEvent &event : march15) {
            if (event.title == QLatin1String("Late call")) {
                EXPECT_EQ(event.start, local(3, 15, 23, 30));
            }
        }
    }
}

// Each change signal of the store comes once the days show the change: a slot that reads
// them at once sees the new state, and so does one following the revision.
struct ChangeCase {
    const char *name;
    void (CalendarStore::*signal)();
    std::function<void(CalendarStore &)> change;
    QDate day;
    QStringList before;
    QStringList after;
};

void PrintTo(const ChangeCase &row, std::ostream *out)
{
    *out << row.name;
}

class CalendarStoreSignalTest : public CalendarStoreTest,
                                public ::testing::WithParamInterface<ChangeCase> {
protected:
    CalendarStoreSignalTest()
    {
        m_db.addAccount(QStringLiteral("work"), {}, {}, QStringLiteral("me@example.com"));
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("off.ics"),
                     calendarText("BEGIN:VEVENT\nUID:off\nSUMMARY:Offsite\n"
                                  "DTSTART:20260312T090000\nDTEND:20260312T170000\n"
                                  "ORGANIZER:mailto:boss@example.com\n"
                                  "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\n"
                                  "END:VEVENT"));
        for (const QString &account : {QStringLiteral("work"), QStringLiteral("home")}) {
            const QString calendar = account == QLatin1String("work") ? QStringLiteral("main")
                                                                      : QStringLiteral("family");
            m_db.addItem(account, calendar, QStringLiteral("sync.ics"),
                         item("sync", "Sync", "20260313T090000", "20260313T100000"));
        }
    }

    ~CalendarStoreSignalTest() override
    {
        // Put back a root that a case moved away, so that its folder is removed.
        QDir().rename(awayRoot(), m_db.root());
    }

    [[nodiscard]] QString awayRoot() const { return m_db.root() + QStringLiteral("-away"); }
};

// Each event as its title and the number of calendars it shows.
QStringList described(const QList<CalEvent> &events)
{
    QStringList result;
    for (const CalEvent &event : events)
        result.append(event.title + QLatin1Char('/') + QString::number(event.calendars.size()));
    return result;
}

TEST_P(CalendarStoreSignalTest, slotsReadingTheDaysSeeTheNewState)
{
    const ChangeCase &entry = GetParam();
    const QDateTime day(entry.day, QTime(12, 0));
    const auto store = makeStore();
    ASSERT_EQ(described(store->events(day)), entry.before);

    std::optional<QStringList> seen;
    std::optional<QStringList> seenAtRevision;
    QObject::connect(store.get(), entry.signal, [&] { seen = described(store->events(day)); });
    QObject::connect(store.get(), &CalendarStore::revisionChanged,
                     [&] { seenAtRevision = described(store->events(day)); });
    entry.change(*store);
    EXPECT_EQ(seen, entry.after);
    EXPECT_EQ(seenAtRevision, entry.after);
}

const ChangeCase kChangeCases[] = {
    {"hiddenCalendars",
     &CalendarStore::hiddenCalendarIDsChanged,
     [](CalendarStore &store) { store.setVisible(QStringLiteral("work/main"), false); },
     QDate(2026, 3, 10),
     {"Standup/1"},
     {}},
    {"showDeclined",
     &CalendarStore::showDeclinedChanged,
     [](CalendarStore &store) { store.setShowDeclined(true); },
     QDate(2026, 3, 12),
     {},
     {"Offsite/1"}},
    {"mirrors",
     &CalendarStore::mirrorsChanged,
     [](CalendarStore &store) {
         store.setMirrors(
             CalendarMirrors({{QStringLiteral("work/main"), QStringLiteral("home/family")}}));
     },
     QDate(2026, 3, 13),
     {"Sync/2"},
     {"Sync/1"}},
    {"statusRefresh",
     &CalendarStore::statusChanged,
     [](CalendarStore &store) {
         ASSERT_TRUE(
             QDir().rename(store.ek().rootPath(), store.ek().rootPath() + QStringLiteral("-away")));
         store.refreshStatus();
     },
     QDate(2026, 3, 10),
     {"Standup/1"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Changes, CalendarStoreSignalTest, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase> &row) {
                             return std::string(row.param.name);
                         });

} // namespace

namespace {

// A clock that runs from `start` at the pace of real time.
SystemClockWatcher::Clock runningClockFrom(const QDateTime &start)
{
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    return [start, elapsed] { return start.addMSecs(elapsed->elapsed()); };
}

TEST(SystemClockWatcherTest, midnightTimerTellsOfTheNewDay)
{
    SystemClockWatcher watcher(
        runningClockFrom(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59, 800))));
    QSignalSpy days(&watcher, &SystemClockWatcher::dayChanged);
    ASSERT_TRUE(days.wait(3000));
    EXPECT_EQ(days.count(), 1);
}

TEST(SystemClockWatcherTest, replacedZoneFileLeadsToALookAtTheZone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString zoneFile = folder.filePath(QStringLiteral("localtime"));
    QFile file(zoneFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SystemClockWatcher watcher({}, zoneFile);
    QSignalSpy zones(&watcher, &SystemClockWatcher::timeZoneChanged);

    const ScopedTimeZone tokyo("Asia/Tokyo");
    // Replaced the way the system replaces it: a new file renamed over the old one.
    const QString replacement = folder.filePath(QStringLiteral("localtime.new"));
    QFile next(replacement);
    ASSERT_TRUE(next.open(QIODevice::WriteOnly));
    next.close();
    ASSERT_TRUE(
        std::rename(replacement.toLocal8Bit().constData(), zoneFile.toLocal8Bit().constData())
        == 0);
    ASSERT_TRUE(zones.wait(3000));
    EXPECT_EQ(zones.count(), 1);
}

} // namespace
