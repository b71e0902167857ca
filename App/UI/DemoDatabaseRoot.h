#pragma once

// Where scripts/run-app.sh keeps the demo calendar database: $QUILLMERE_DEMO_DB, else
// $XDG_DATA_HOME/quillmere/demo-calendars. The view harnesses open it when no
// "calendarDatabase" is given.

#include <QDir>
#include <QStandardPaths>
#include <QString>

inline QString demoDatabaseRoot()
{
    const QString given = qEnvironmentVariable("QUILLMERE_DEMO_DB");
    if (!given.isEmpty())
        return given;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quillmere/demo-calendars"));
}
