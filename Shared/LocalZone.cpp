/*
 * Converts between instants (milliseconds since 1970) and local dates with zone rules fetched
 * once, in the constructor. Without rules, each conversion falls back to QDateTime. startOfDay()
 * builds on date() and startOfDate() and remembers the last day found, so its calls change the
 * object and threads must not share one unguarded.
 */
#include "LocalZone.h"

#include "CalendarDatabase/CivilTime.h"

namespace {

constexpr qint64 kMsPerSecond = 1000;

} // namespace

LocalZone::LocalZone()
    : m_rules(caldb::zones::local())
{}

qint64 LocalZone::msecs(const QDateTime &instant) const
{
    if (!instant.isValid())
        return kInvalid;
    if (instant.timeSpec() == Qt::LocalTime && m_rules) {
        // date() and time() of a local instant are stored as they are: no conversion.
        const QDate date = instant.date();
        const QTime time = instant.time();
        const qint64 wall = caldb::civil::wallSeconds(
            {{date.year(), date.month(), date.day()}, time.hour(), time.minute(), time.second()});
        // The rules work in whole seconds, so the milliseconds are added back afterwards.
        return m_rules->toUtc(wall) * kMsPerSecond + time.msec();
    }
    return instant.toMSecsSinceEpoch();
}

QDate LocalZone::date(qint64 msecs) const
{
    if (!m_rules)
        return QDateTime::fromMSecsSinceEpoch(msecs).date();
    // Rounds down, not toward zero: -1 ms belongs to second -1, still 1969 in UTC, where plain
    // division would give second 0.
    const qint64 wall = m_rules->toWall(caldb::civil::floorDiv(msecs, kMsPerSecond));
    const caldb::civil::Date day = caldb::civil::fromWallSeconds(wall).date;
    return QDate(day.year, day.month, day.day);
}

qint64 LocalZone::startOfDate(QDate date) const
{
    if (!date.isValid())
        return kInvalid;
    if (!m_rules) {
        const QDateTime start = date.startOfDay();
        return start.isValid() ? start.toMSecsSinceEpoch() : kInvalid;
    }
    // A midnight that a change forward skips reads with the offset before the change, which
    // is the first instant of the day.
    const qint64 wall = caldb::civil::daysFromCivil(date.year(), date.month(), date.day())
                        * caldb::civil::kSecondsPerDay;
    return m_rules->toUtc(wall) * kMsPerSecond;
}

qint64 LocalZone::startOfDay(qint64 msecs)
{
    if (m_hasDay && msecs >= m_dayStart && msecs < m_dayEnd)
        return m_dayStart;
    const QDate day = date(msecs);
    const qint64 start = startOfDate(day);
    const qint64 end = startOfDate(day.addDays(1));
    // A day is remembered only when both bounds are valid and enclose the instant, because later
    // calls answer from this range without converting.
    if (start != kInvalid && end != kInvalid && start <= msecs && msecs < end) {
        m_hasDay = true;
        m_dayStart = start;
        m_dayEnd = end;
    }
    return start;
}
