// quillmere-agenda: the agenda on a calendar database, in a window of its own.
//
//   quillmere-agenda [-calendarDatabase PATH] [-anchor YYYY-MM-DD] [-screenshot FILE.png]
//
// Without "calendarDatabase" in the user defaults (or on the command line) it opens the demo
// database that scripts/run-app.sh generates ($QUILLMERE_DEMO_DB, else
// $XDG_DATA_HOME/quillmere/demo-calendars). It never asks for access, so it never creates a
// calendar folder: a missing folder shows an empty agenda. With -screenshot it saves the
// window once the database is read, and quits.

#include "AgendaView.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Formatting.h"
#include "HarnessSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    UserDefaults &defaults = UserDefaults::standard();

    CalendarStore store(harness::storeDependencies(defaults));

    const QDateTime anchor = harness::launchAnchor(defaults);

    QMainWindow window;
    window.setWindowTitle(QObject::tr("Quillmere — Agenda"));
    auto *agenda = new AgendaView(store, anchor, systemClock(), &window);
    window.setCentralWidget(agenda);
    window.resize(agenda->sizeHint());
    QObject::connect(agenda, &AgendaView::eventSelected, [](const CalEvent &event) {
        QTextStream(stdout) << event.title << u'\t' << event.start.toString(Qt::ISODate) << '\n';
    });
    window.show();

    harness::saveScreenshotWhenLoaded(defaults, store, window);
    return QApplication::exec();
}
