#pragma once

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace testing_support {

// Every test program starts in the same zone and locale, whatever the machine's, on the
// offscreen display platform; a test that needs another zone or locale pins it for its own
// scope and restores it. Call first thing in main, before the application object exists.
inline void startTestProgram(int &argc, char **argv)
{
    setenv("TZ", "America/New_York", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
}

} // namespace testing_support
