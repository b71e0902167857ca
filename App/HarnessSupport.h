#pragma once

// What the view harnesses (quillmere-agenda, quillmere-fourweeks, quillmere-settings) share:
// a store on the demo database unless "calendarDatabase" names another, the launch switch
// "anchor", and "-screenshot FILE.png", which saves the window once the database is read and
// quits. The demo database is where scripts/run-app.sh keeps it: $QUILLMERE_DEMO_DB, else
// $XDG_DATA_HOME/quillmere/demo-calendars.

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Formatting.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace harness {

inline QString demoDatabaseRoot()
{
    const QString given = qEnvironmentVariable("QUILLMERE_DEMO_DB");
    if (!given.isEmpty())
        return given;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quillmere/demo-calendars"));
}

// The store's dependencies: the database "calendarDatabase" names, else the demo database.
// A harness never asks for access, so it never creates a calendar folder.
inline CalendarStore::Dependencies storeDependencies(UserDefaults &defaults)
{
    CalendarStore::Dependencies dependencies;
    if (!defaults.string(QString::fromLatin1(CalendarStore::kCalendarDatabaseKey)))
        dependencies.databaseRoot = demoDatabaseRoot();
    dependencies.defaults = &defaults;
    return dependencies;
}

// The day "anchor" names, else now.
inline QDateTime launchAnchor(const UserDefaults &defaults)
{
    if (const std::optional<QString> key = defaults.string(QStringLiteral("anchor"))) {
        if (const std::optional<QDateTime> day = Fmt::parseDayKey(*key))
            return *day;
    }
    return QDateTime::currentDateTime();
}

// With "-screenshot FILE.png": saves `window` once the store has read its database (after
// `beforeSave`, which may bring the view up to date), then quits with 0 when the file was
// written.
inline void saveScreenshotWhenLoaded(const UserDefaults &defaults, CalendarStore &store,
                                     QWidget &window, const std::function<void()> &beforeSave = {})
{
    const std::optional<QString> screenshot = defaults.string(QStringLiteral("screenshot"));
    if (!screenshot)
        return;
    const auto save = [&window, beforeSave, path = *screenshot] {
        if (beforeSave)
            beforeSave();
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

} // namespace harness
