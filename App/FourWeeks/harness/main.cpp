// quillmere-fourweeks: the four-week grid on a calendar database, in a window of its own,
// until the application window lands.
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

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

QString demoDatabase()
{
    const QString given = qEnvironmentVariable("QUILLMERE_DEMO_DB");
    if (!given.isEmpty())
        return given;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quillmere/demo-calendars"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    UserDefaults &defaults = UserDefaults::standard();

    CalendarStore::Dependencies dependencies;
    if (!defaults.string(QString::fromLatin1(CalendarStore::kCalendarDatabaseKey)))
        dependencies.databaseRoot = demoDatabase();
    dependencies.defaults = &defaults;
    CalendarStore store(std::move(dependencies));

    QDateTime anchor = QDateTime::currentDateTime();
    if (const std::optional<QString> key = defaults.string(QStringLiteral("anchor"))) {
        if (const std::optional<QDateTime> day = Fmt::parseDayKey(*key))
            anchor = *day;
    }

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
