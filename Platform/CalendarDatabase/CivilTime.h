#pragma once

// Proleptic Gregorian calendar arithmetic on "wall seconds": seconds since 1970-01-01T00:00 of
// a wall clock, counted as if that clock were UTC. Recurrence rules and time-zone rules work
// on wall seconds so that a series follows the local clock across DST changes; a wall time
// becomes an instant only when its zone is applied.

#include <QtGlobal>

namespace caldb::civil {

inline constexpr qint64 kSecondsPerDay = 86400;
// Years outside this range are not expanded or converted (QDate and libical stop near it).
inline constexpr int kMinYear = 1;
inline constexpr int kMaxYear = 9999;

struct Date {
    int year = 1970;
    int month = 1; // 1 … 12
    int day = 1;   // 1 … 31
};

struct DateTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

[[nodiscard]] constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 quotient = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? quotient - 1 : quotient;
}

[[nodiscard]] constexpr qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

[[nodiscard]] constexpr qint64 ceilDiv(qint64 a, qint64 b)
{
    return -floorDiv(-a, b);
}

[[nodiscard]] constexpr bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

[[nodiscard]] constexpr int daysInMonth(int year, int month)
{
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

[[nodiscard]] constexpr int daysInYear(int year)
{
    return isLeapYear(year) ? 366 : 365;
}

// Days since 1970-01-01 (H. Hinnant's algorithm, valid for any year).
[[nodiscard]] constexpr qint64 daysFromCivil(int year, int month, int day)
{
    const qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    const qint64 era = floorDiv(y, 400);
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

[[nodiscard]] constexpr Date civilFromDays(qint64 days)
{
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

// 0 Monday … 6 Sunday (1970-01-01 was a Thursday).
[[nodiscard]] constexpr int weekdayFromDays(qint64 days)
{
    return int(floorMod(days + 3, 7));
}

[[nodiscard]] constexpr qint64 wallSeconds(const DateTime &t)
{
    return daysFromCivil(t.date.year, t.date.month, t.date.day) * kSecondsPerDay + t.hour * 3600
           + t.minute * 60 + t.second;
}

[[nodiscard]] constexpr DateTime fromWallSeconds(qint64 wall)
{
    const qint64 days = floorDiv(wall, kSecondsPerDay);
    const qint64 secondOfDay = wall - days * kSecondsPerDay;
    return {civilFromDays(days), int(secondOfDay / 3600), int(secondOfDay / 60 % 60),
            int(secondOfDay % 60)};
}

[[nodiscard]] constexpr bool isValidDate(int year, int month, int day)
{
    return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1
           && day <= daysInMonth(year, month);
}

// Wall seconds of the bounds of the expandable years.
inline constexpr qint64 kMinWall = daysFromCivil(kMinYear, 1, 1) * kSecondsPerDay;
inline constexpr qint64 kMaxWall = daysFromCivil(kMaxYear + 1, 1, 1) * kSecondsPerDay - 1;

} // namespace caldb::civil
