#include "CalendarTypes.h"

namespace caldb {

bool Source::isOwnAddress(const QString &address) const
{
    QString bare = address.trimmed();
    if (bare.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        bare = bare.mid(7);
    return !bare.isEmpty() && ownAddresses.contains(bare.toLower());
}

} // namespace caldb
