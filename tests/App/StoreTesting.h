#pragma once

// What the tests over a calendar store share: inline events, holding the first load open and
// waiting for it.

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "TempDatabase.h"

#include <QByteArray>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace store_testing {

// A timed event, its times as written in DTSTART and DTEND.
inline QByteArray item(const char *uid, const char *title, const char *start, const char *end)
{
    return testing_support::calendarText(QByteArray("BEGIN:VEVENT\nUID:") + uid
                                         + "\nSUMMARY:" + title + "\nDTSTART:" + start
                                         + "\nDTEND:" + end + "\nEND:VEVENT");
}

// A store's dependencies for a test: the database at `root`, the clock stopped at `now`,
// the test's own defaults, and no mirror scan until the test asks for one.
[[nodiscard]] inline CalendarStore::Dependencies
fixedDependencies(const QString &root, const QDateTime &now, UserDefaults &defaults)
{
    CalendarStore::Dependencies dependencies;
    dependencies.databaseRoot = root;
    dependencies.now = [now] { return now; };
    dependencies.defaults = &defaults;
    dependencies.startInitialScan = false;
    return dependencies;
}

// Waits until the store has read its database (at once when it is not reading).
[[nodiscard]] inline bool loaded(CalendarStore &store)
{
    if (!store.isLoading())
        return true;
    QSignalSpy loading(&store, &CalendarStore::loadingChanged);
    return loading.wait(10000) && !store.isLoading();
}

// Takes in the changes made to the database's files so far as the application does: a
// store that syncs in the background syncs on a worker, waited for here until it is published.
[[nodiscard]] inline bool tookInChanges(caldb::EventStore &store)
{
    store.refreshSourcesIfNecessary();
    return QTest::qWaitFor([&] { return !store.isSyncing(); }, 30000);
}

// Keeps every thread of a pool waiting until release(). On the database's background threads
// (the default) it holds back every load a store starts meanwhile, so the store stays loading.
// Release it before the store goes (the store waits for those threads when it is destroyed):
// declare it after the store.
class HeldThreads {
public:
    explicit HeldThreads(QThreadPool &pool = caldb::EventStore::backgroundThreads())
        : m_threads(pool.maxThreadCount())
    {
        for (int thread = 0; thread < m_threads; ++thread) {
            pool.start([state = m_state] {
                state->started.release();
                state->gate.acquire();
            });
        }
        m_state->started.acquire(m_threads);
    }
    ~HeldThreads() { release(); }
    HeldThreads(const HeldThreads &) = delete;
    HeldThreads &operator=(const HeldThreads &) = delete;

    void release()
    {
        if (!std::exchange(m_released, true))
            m_state->gate.release(m_threads);
    }

private:
    // Shared with the waiting threads, which may still leave the gate after this is gone.
    struct State {
        QSemaphore started;
        QSemaphore gate;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_threads;
    bool m_released = false;
};

} // namespace store_testing
