#include "TestEnvironment.h"

#include <QApplication>

// The main of test programs that make widgets or pixmaps: as TestMain.cpp, but with a
// QApplication. Linked in place of TestMain.cpp (an executable's own main keeps the library's
// from being linked).
int main(int argc, char **argv)
{
    testing_support::startTestProgram(argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
