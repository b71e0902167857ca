#include "CalendarTypes.h"

namespace caldb {

bool Source::isOwnAddress(const QString &address) const
{
    QString bare = address.trimmed();
    if (bare.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        bare = bare.mid(7);
    return !bare.isEmpty() && ownAddresses.contains(bare.toLower());
}

bool Source::isOwnParticipant(const QString &address, const QString &emailParameter) const
{
    return isOwnAddress(address) || isOwnAddress(emailParameter);
}

} // namespace caldb
