#include "CalendarTypes.h"

#include <QDir>
#include <QFileInfo>

namespace caldb {

bool Source::isOwnAddress(const QString &address) const
{
    QString bare = address.trimmed();
    if (bare.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        bare = bare.mid(7);
    return !bare.isEmpty() && ownAddresses.contains(bare.toLower());
}

QString Calendar::ownAddressesFile() const
{
    return QFileInfo(folderPath).dir().filePath(QStringLiteral(".addresses"));
}

bool Source::isOwnParticipant(const QString &address, const QString &emailParameter) const
{
    return isOwnAddress(address) || isOwnAddress(emailParameter);
}

} // namespace caldb
