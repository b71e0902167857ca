// quillmere-settings: the settings form, or the access screen, on a calendar database, in a
// window of its own.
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
#include "HarnessSupport.h"
#include "Places.h"
#include "SettingsView.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    UserDefaults &defaults = UserDefaults::standard();

    CalendarStore store(harness::storeDependencies(defaults));

    std::unique_ptr<QWidget> window;
    if (defaults.string(QStringLiteral("screen")) == QStringLiteral("access")) {
        window = std::make_unique<AccessView>(store);
        window->setWindowTitle(QObject::tr("Quillmere — Calendar Access"));
        window->resize(640, 480);
    } else {
        window.reset(Places::settingsView(store, nullptr));
        window->resize(window->sizeHint());
    }
    window->show();

    harness::saveScreenshotWhenLoaded(defaults, store, *window);
    return QApplication::exec();
}
