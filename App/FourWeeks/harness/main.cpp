// quillmere-fourweeks: the four-week grid on a calendar database, in a window of its own, to look
// at it alone.
//
//   quillmere-fourweeks [-calendarDatabase PATH] [-anchor YYYY-MM-DD] [-screenshot FILE.png]
//
// Without "calendarDatabase" in the user defaults (or on the command line) it opens the demo
// database that scripts/run-app.sh generates ($QUILLMERE_DEMO_DB, else
// $XDG_DATA_HOME/quillmere/demo-calendars). It never asks for access, so it never creates a
// calendar folder: a missing folder shows an empty grid. The window title follows the pages;
// a clicked day is printed. With -screenshot it saves the window once the database is read,
// and quits.

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Formatting.h"
#include "FourWeeksModel.h"
#include "FourWeeksView.h"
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
    auto *grid = new FourWeeksView(store, anchor, systemClock(), &window);
    window.setCentralWidget(grid);
    window.resize(grid->sizeHint());
    const auto retitle = [&window](const QDateTime &day) {
        window.setWindowTitle(FourWeeks::title(day, DayCalendar::current()));
    };
    retitle(anchor);
    QObject::connect(grid, &FourWeeksView::anchorChanged, &window, retitle);
    QObject::connect(grid, &FourWeeksView::daySelected, &window,
                     [](const QDateTime &day) { QTextStream(stdout) << Fmt::dayKey(day) << '\n'; });
    window.show();

    harness::saveScreenshotWhenLoaded(defaults, store, window);
    return QApplication::exec();
}
