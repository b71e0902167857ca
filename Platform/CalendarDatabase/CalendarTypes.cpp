/*
 * Tells whether a zone is UTC and whether an address is the user's own, and derives where those
 * addresses are listed.
 */
#include "CalendarTypes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace caldb {

bool isUtcZone(const QTimeZone &zone)
{
    // Matched exactly by ID, so a zone merely at offset zero, such as Europe/London in winter, is
    // not UTC.
    static constexpr std::array<const char *, 10> kUtcIds = {
        "UTC",           "Etc/UTC", "UCT",      "Etc/UCT", "Universal",
        "Etc/Universal", "Zulu",    "Etc/Zulu", "GMT",     "Etc/GMT"};
    const QByteArray id = zone.id();
    return std::any_of(kUtcIds.cbegin(), kUtcIds.cend(),
                       [&](const char *utcId) { return id == utcId; });
}

bool Source::isOwnAddress(const QString &address) const
{
    QString bare = address.trimmed();
    if (bare.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        bare = bare.mid(7);
    return !bare.isEmpty() && ownAddresses.contains(bare.toLower());
}

QString Calendar::ownAddressesFile() const
{
    // "/cal/work/home" gives "/cal/work/.addresses"; with a trailing slash, dir() would be the
    // calendar folder itself.
    return QFileInfo(folderPath).dir().filePath(QStringLiteral(".addresses"));
}

bool Source::isOwnParticipant(const QString &address, const QString &emailParameter) const
{
    return isOwnAddress(address) || isOwnAddress(emailParameter);
}

} // namespace caldb
