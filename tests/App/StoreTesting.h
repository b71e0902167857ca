#pragma once

// What the tests over a calendar store share: inline events and waiting for the first load.

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "TempDatabase.h"

#include <QByteArray>
#include <QSignalSpy>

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

} // namespace store_testing
