#pragma once

// The calendar store over the benchmarks' demo database, as the application runs it: its files
// parsed and the mirror groups a scan finds applied. Its settings are private, so a benchmark
// leaves the user's defaults and keychain alone.

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoBenchDatabase.h"
#include "MirrorDetection.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>

#include <memory>

namespace bench {

// A store over `root` that has read its files, with no scan of its own.
inline std::unique_ptr<CalendarStore> loadedStore(const QString &root, UserDefaults &defaults)
{
    CalendarStore::Dependencies dependencies;
    dependencies.databaseRoot = root;
    dependencies.defaults = &defaults;
    dependencies.startInitialScan = false;
    auto store = std::make_unique<CalendarStore>(std::move(dependencies));
    QEventLoop loop;
    QObject::connect(store.get(), &CalendarStore::loadingChanged, &loop, &QEventLoop::quit);
    if (store->isLoading())
        loop.exec();
    return store;
}

struct WarmStore {
    QTemporaryDir settingsDir;
    ScopedStandardUserDefaults defaults{settingsDir.filePath(QStringLiteral("defaults.ini"))};
    ScopedMainBundle bundle{{{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}}};
    std::unique_ptr<CalendarStore> store;

    WarmStore()
    {
        store = loadedStore(demoRoot(), defaults.defaults());
        store->setMirrors(MirrorDetection::scan(store->ek(), QDateTime::currentDateTime())
                              .value_or(CalendarMirrors()));
    }
};

} // namespace bench
