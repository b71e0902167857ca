#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// The main of test programs that make widgets or pixmaps: as TestMain.cpp, but with a
// QApplication on the offscreen platform. Linked in place of TestMain.cpp (an executable's
// own main keeps the library's from being linked).
int main(int argc, char **argv)
{
    setenv("TZ", "America/New_York", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
