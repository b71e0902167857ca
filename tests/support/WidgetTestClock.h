#pragma once

// The clock the widget tests share: days of March 2026 in the zone main() pinned, "now" being
// Tuesday 3 March 2026 at 10:00.

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace testing_support {

// Read after main() pinned the zone.
inline QTimeZone zone()
{
    return QTimeZone::systemTimeZone();
}

// Day `day` of March 2026.
inline QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), zone());
}

inline QDateTime now()
{
    return at(3, 10);
}

} // namespace testing_support
