// quillmere-timegrid: the time grid on a calendar database, in a window of its own, until
// the application window lands.
//
//   quillmere-timegrid [-calendarDatabase PATH] [-anchor YYYY-MM-DD] [-days N]
//                      [-width W] [-height H] [-dark YES] [-screenshot FILE.png]
//
// "days" 7 (the default) shows the week, 5 the work week, other counts that many days.
// Without "calendarDatabase" in the user defaults (or on the command line) it opens the demo
// database that scripts/run-app.sh generates ($QUILLMERE_DEMO_DB, else
// $XDG_DATA_HOME/quillmere/demo-calendars). It never asks for access. With -screenshot it
// saves the window once the database is read, and quits.

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Formatting.h"
#include "HarnessSupport.h"
#include "TimeGridCanvas.h"

#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QTextStream>

namespace {

TimeGridSpan spanFor(int days)
{
    if (days == 7)
        return TimeGridSpan::week();
    if (days == 5)
        return TimeGridSpan::workWeek();
    return TimeGridSpan::days(days);
}

// A dark palette for looking at the dark appearance on a desktop that has none.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::Base, QColor(20, 20, 22));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    palette.setColor(QPalette::Text, QColor(235, 235, 240));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    palette.setColor(QPalette::Button, QColor(44, 44, 46));
    return palette;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolValue(QStringLiteral("dark")).value_or(false))
        QApplication::setPalette(darkPalette());

    CalendarStore store(harness::storeDependencies(defaults));

    const QDateTime anchor = harness::launchAnchor(defaults);
    const int days = defaults.string(QStringLiteral("days")).value_or(QStringLiteral("7")).toInt();

    QMainWindow window;
    window.setWindowTitle(QObject::tr("Quillmere — Time Grid"));
    auto *grid = new TimeGridCanvas(spanFor(std::clamp(days, 1, 7)), anchor, std::nullopt,
                                    std::nullopt, systemClock(), &window);
    grid->setEventsProvider([&store](const QDateTime &day) { return store.events(day); });
    QObject::connect(grid, &TimeGridCanvas::activated, [](const CalEvent &event) {
        QTextStream(stdout) << event.title << u'\t' << event.start.toString(Qt::ISODate) << '\n';
    });
    window.setCentralWidget(grid);
    const int width =
        defaults.string(QStringLiteral("width")).value_or(QStringLiteral("1000")).toInt();
    const int height =
        defaults.string(QStringLiteral("height")).value_or(QStringLiteral("760")).toInt();
    window.resize(width, height);
    window.show();

    // The grid asks for a day's events as it shows it; a store that is still reading gives
    // none, so the grid rebuilds its strip around the page shown whenever the store changes.
    const auto reload = [grid] { grid->recenter(grid->date(grid->nearestIndex())); };
    QObject::connect(&store, &CalendarStore::revisionChanged, grid, reload);
    QObject::connect(&store, &CalendarStore::loadingChanged, grid, reload);

    harness::saveScreenshotWhenLoaded(defaults, store, window, reload);
    return QApplication::exec();
}
