/*
 * Case-blind suffix tests that tell Google's events and calendars by their text alone; an empty
 * text matches no suffix and gives false.
 */
#include "GoogleIdentifiers.h"

#include <algorithm>

namespace GoogleIdentifiers {

bool isGoogleEventUID(QStringView uid)
{
    return uid.endsWith(kEventUIDSuffix, Qt::CaseInsensitive);
}

bool isGoogleCalendarTitle(QStringView title)
{
    return std::any_of(
        kCalendarTitleSuffixes.cbegin(), kCalendarTitleSuffixes.cend(),
        [title](QLatin1StringView suffix) { return title.endsWith(suffix, Qt::CaseInsensitive); });
}

} // namespace GoogleIdentifiers
