#include "LocalZone.h"

namespace {

// The system zone when Qt can name it and it agrees with local time now; otherwise nothing
// (a TZ rule string Qt cannot read, say), and local time is used as it is.
QTimeZone usableSystemZone()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid())
        return {};
    const QDateTime now = QDateTime::currentDateTime();
    return zone.offsetFromUtc(now) == now.offsetFromUtc() ? zone : QTimeZone();
}

} // namespace

LocalZone::LocalZone()
    : m_zone(usableSystemZone())
{}

qint64 LocalZone::msecs(const QDateTime &instant) const
{
    if (!instant.isValid())
        return kInvalid;
    if (instant.timeSpec() == Qt::LocalTime && m_zone.isValid()) {
        // date() and time() of a local instant are stored as they are: no conversion.
        const QDateTime inZone(instant.date(), instant.time(), m_zone);
        if (inZone.isValid())
            return inZone.toMSecsSinceEpoch();
    }
    return instant.toMSecsSinceEpoch();
}

QDate LocalZone::date(qint64 msecs) const
{
    return m_zone.isValid() ? QDateTime::fromMSecsSinceEpoch(msecs, m_zone).date()
                            : QDateTime::fromMSecsSinceEpoch(msecs).date();
}

qint64 LocalZone::startOfDate(QDate date) const
{
    const QDateTime start = m_zone.isValid() ? date.startOfDay(m_zone) : date.startOfDay();
    return start.isValid() ? start.toMSecsSinceEpoch() : kInvalid;
}

qint64 LocalZone::startOfDay(qint64 msecs)
{
    if (m_hasDay && msecs >= m_dayStart && msecs < m_dayEnd)
        return m_dayStart;
    const QDate day = date(msecs);
    const qint64 start = startOfDate(day);
    const qint64 end = startOfDate(day.addDays(1));
    if (start != kInvalid && end != kInvalid && start <= msecs && msecs < end) {
        m_hasDay = true;
        m_dayStart = start;
        m_dayEnd = end;
    }
    return start;
}
