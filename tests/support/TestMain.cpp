/*
 * Runs the linked Google tests in a pinned environment under QCoreApplication.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    testing_support::startTestProgram(argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
