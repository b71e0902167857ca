#pragma once

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace testing_support {

// SANE reads an empty configuration of its own, so no test program loads the machine's
// scanner backends (slow, and some look for scanners on the network); a test that scans
// points SANE_CONFIG_DIR at its own folder before the first scan.
inline void hideMachineScanners()
{
    static QTemporaryDir folder;
    QFile(folder.filePath(QStringLiteral("dll.conf"))).open(QIODevice::WriteOnly);
    setenv("SANE_CONFIG_DIR", folder.path().toLocal8Bit().constData(), 1);
}

// The start-up indexes of the databases that tests load go to a cache folder of the program's
// own, never the user's.
inline void useOwnCacheFolder()
{
    static QTemporaryDir folder;
    setenv("XDG_CACHE_HOME", folder.path().toLocal8Bit().constData(), 1);
}

// Every test program starts in the same zone and locale, whatever the machine's, on the
// offscreen display platform; a test that needs another zone or locale pins it for its own
// scope and restores it. Call first thing in main, before the application object exists.
inline void startTestProgram(int &argc, char **argv)
{
    setenv("TZ", "America/New_York", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    hideMachineScanners();
    useOwnCacheFolder();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
}

} // namespace testing_support
