/*
 * Makes a path absolute and clean, then shortens its home prefix by comparing text.
 */
#include "PathTexts.h"

#include <QDir>
#include <QFileInfo>

namespace PathTexts {

QString homeRelative(const QString &path)
{
    const QString shown = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString home = QDir::cleanPath(QDir::homePath());
    if (shown == home)
        return QStringLiteral("~");
    // The added slash keeps /home/ab from matching a home of /home/a.
    if (home != QStringLiteral("/") && shown.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + shown.mid(home.size());
    return shown;
}

} // namespace PathTexts
