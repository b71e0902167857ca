// quillmere-agenda: the agenda on a calendar database, in a window of its own, until the
// application window lands.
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
#include "UI/DemoDatabaseRoot.h"

#include <QApplication>
#include <QMainWindow>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    UserDefaults &defaults = UserDefaults::standard();

    CalendarStore::Dependencies dependencies;
    if (!defaults.string(QString::fromLatin1(CalendarStore::kCalendarDatabaseKey)))
        dependencies.databaseRoot = demoDatabaseRoot();
    dependencies.defaults = &defaults;
    CalendarStore store(std::move(dependencies));

    QDateTime anchor = QDateTime::currentDateTime();
    if (const std::optional<QString> key = defaults.string(QStringLiteral("anchor"))) {
        if (const std::optional<QDateTime> day = Fmt::parseDayKey(*key))
            anchor = *day;
    }

    QMainWindow window;
    window.setWindowTitle(QObject::tr("Quillmere — Agenda"));
    auto *agenda = new AgendaView(store, anchor, systemClock(), &window);
    window.setCentralWidget(agenda);
    window.resize(agenda->sizeHint());
    agenda->setOnSelect([](const CalEvent &event) {
        QTextStream(stdout) << event.title << u'\t' << event.start.toString(Qt::ISODate) << '\n';
    });
    window.show();

    const std::optional<QString> screenshot = defaults.string(QStringLiteral("screenshot"));
    if (screenshot) {
        const auto save = [&window, path = *screenshot] {
            const bool saved = window.grab().save(path);
            std::fprintf(stderr, saved ? "saved %s\n" : "cannot save %s\n", qPrintable(path));
            QApplication::exit(saved ? 0 : 1);
        };
        if (store.isLoading())
            QObject::connect(&store, &CalendarStore::loadingChanged, &window,
                             [save] { QTimer::singleShot(100, save); });
        else
            QTimer::singleShot(100, save);
    }
    return QApplication::exec();
}
