#pragma once

// The start-up index of a benchmark's database, forgotten or written apart. A launch with an
// index is measured as the application meets one: in a process that did not load the database
// itself, so that its heap holds nothing of that load. The database tool writes the index in
// a process of its own (with the same cache folder: the child inherits the environment).

#include "CalendarDatabase/DatabaseIndex.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QString>

namespace bench {

inline void forgetIndex()
{
    const QString folder = caldb::DatabaseIndex::defaultFolder();
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

// False when the tool failed.
inline bool writeIndexInChild(const QString &root)
{
    const QDate today = QDate::currentDate();
    const QDate month(today.year(), today.month(), 1);
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(QUILLMERE_DB_TOOL),
               {QStringLiteral("list"), QStringLiteral("--db"), root, month.toString(Qt::ISODate),
                month.addMonths(1).toString(Qt::ISODate)});
    return tool.waitForFinished(-1) && tool.exitStatus() == QProcess::NormalExit
           && tool.exitCode() == 0;
}

} // namespace bench
