// quillmere: the desktop calendar.
//
//   quillmere [-calendarDatabase PATH] [-anchor YYYY-MM-DD] [-key value …] [quillmere://day/…]
//
// "-key value" pairs override user defaults for this run. A day link given while Quillmere is
// already running is handed to that instance, which shows the day; this launch then exits.

#include "CalendarDatabase/DatabaseIndex.h"
#include "CalendarDatabase/EventStore.h"
#include "CalendarDatabase/ProcessHeap.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Desktop/SessionBus.h"
#include "Desktop/SingleInstance.h"
#include "Shell/QuillmereApp.h"

#include <QApplication>
#include <QFile>

#include <chrono>
#include <cstdlib>

int main(int argc, char **argv)
{
    // A large database loads far faster with the heap set for it: when this user's cache holds
    // the index of one, the process starts again with those settings, once it is sure to show
    // a window. Prepared here, before Qt takes its own arguments out of argv and starts threads.
    caldb::ProcessHeap::TunedStart tunedStart(
        argv, QFile::encodeName(caldb::DatabaseIndex::defaultFolder()).toStdString());
    // Before Qt starts its threads; without a session bus, D-Bus calls then fail at once
    // rather than launching one.
    desktop::pinSessionBus();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    // What every window and question box is titled after.
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));

    // As many links as a second launch may hand over, however many the command line holds.
    const QStringList links = desktop::SingleInstance::cappedLinks(
        UserDefaults::otherArguments(QApplication::arguments()));
    desktop::SingleInstance instance(desktop::SingleInstance::defaultFolder());
    if (instance.start(links) == desktop::SingleInstance::Role::HandedOff)
        return 0;
    // The new start closes the lock and the socket with the rest of the process, and takes
    // them again (the lock left behind is held by nobody, so it is taken over).
    tunedStart.restart();

    CalendarStore &store = CalendarStore::shared();
    QuillmereApp app(store);
    QObject::connect(&instance, &desktop::SingleInstance::linkReceived, &app,
                     &QuillmereApp::openLink);
    app.openWindow();
    for (const QString &link : links)
        app.openLink(link);

    const int code = QApplication::exec();
    // A first load of a large database, or a scan, may still run on a worker: the process
    // ends without its statics rather than free them under it. Nothing is left unsaved.
    using namespace std::chrono_literals;
    if (!caldb::EventStore::waitForWorkers(QDeadlineTimer(5s)))
        std::_Exit(code);
    return code;
}
