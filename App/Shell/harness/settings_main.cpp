// quillmere-settings: the settings form, or the access screen, on a calendar database, in a
// window of its own, until the application window lands.
//
//   quillmere-settings [-calendarDatabase PATH] [-screen settings|access] [-screenshot FILE]
//
// Without "calendarDatabase" in the user defaults (or on the command line) it opens the demo
// database that scripts/run-app.sh generates ($QUILLMERE_DEMO_DB, else
// $XDG_DATA_HOME/quillmere/demo-calendars). Only the access screen's "Allow Access" creates a
// calendar folder, when it is clicked. With -screenshot it saves the window once the database
// is read, and quits.

#include "AccessView.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "SettingsView.h"
#include "UI/DemoDatabaseRoot.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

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

    std::unique_ptr<QWidget> window;
    if (defaults.string(QStringLiteral("screen")) == QStringLiteral("access")) {
        window = std::make_unique<AccessView>(store);
        window->setWindowTitle(QObject::tr("Quillmere — Calendar Access"));
        window->resize(640, 480);
    } else {
        window = std::make_unique<SettingsView>(store);
        window->resize(window->sizeHint());
    }
    window->show();

    const std::optional<QString> screenshot = defaults.string(QStringLiteral("screenshot"));
    if (screenshot) {
        const auto save = [&window, path = *screenshot] {
            const bool saved = window->grab().save(path);
            std::fprintf(stderr, saved ? "saved %s\n" : "cannot save %s\n", qPrintable(path));
            QApplication::exit(saved ? 0 : 1);
        };
        if (store.isLoading())
            QObject::connect(&store, &CalendarStore::loadingChanged, window.get(),
                             [save] { QTimer::singleShot(100, save); });
        else
            QTimer::singleShot(100, save);
    }
    return QApplication::exec();
}
