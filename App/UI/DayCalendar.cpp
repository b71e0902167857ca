#include "DayCalendar.h"

namespace {

constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

bool isInHandledYears(QDate day)
{
    return day.isValid() && day.year() >= kFirstYear && day.year() <= kLastYear;
}

} // namespace

DayCalendar DayCalendar::current()
{
    return DayCalendar(std::nullopt, QLocale());
}

bool DayCalendar::handles(QDate day)
{
    return isInHandledYears(day);
}

DayCalendar::DayCalendar(std::optional<QTimeZone> zone, const QLocale &locale)
    : m_zone(std::move(zone))
    , m_firstDayOfWeek(locale.firstDayOfWeek())
    , m_workDays(locale.weekdays())
{}

QDateTime DayCalendar::local(const QDateTime &instant) const
{
    return m_zone ? instant.toTimeZone(*m_zone) : instant.toLocalTime();
}

QDate DayCalendar::date(const QDateTime &instant) const
{
    return local(instant).date();
}

QDateTime DayCalendar::startOfDay(QDate day) const
{
    return m_zone ? day.startOfDay(*m_zone) : day.startOfDay();
}

QDateTime DayCalendar::startOfDay(const QDateTime &instant) const
{
    return startOfDay(date(instant));
}

bool DayCalendar::isSameDay(const QDateTime &a, const QDateTime &b) const
{
    return date(a) == date(b);
}

QDateTime DayCalendar::at(QDate day, QTime time) const
{
    if (!day.isValid() || !time.isValid())
        return {};
    const QDateTime wall = m_zone ? QDateTime(day, time, *m_zone) : QDateTime(day, time);
    if (wall.isValid() && wall.date() == day && wall.time() == time)
        return wall;
    // The wall time falls in a gap: the first moment after it is the change itself, one minute
    // after the last whole minute before `time` that exists. A gap that starts at midnight
    // leaves no such minute; the day then starts after the gap.
    const int minutesBefore = time.msecsSinceStartOfDay() / 60'000;
    for (int minutes = 1; minutes <= minutesBefore; ++minutes) {
        const QTime earlier = time.addSecs(-60 * minutes);
        const QDateTime candidate =
            m_zone ? QDateTime(day, earlier, *m_zone) : QDateTime(day, earlier);
        if (candidate.isValid() && candidate.date() == day && candidate.time() == earlier)
            return local(candidate.addSecs(60 - earlier.second()));
    }
    return startOfDay(day);
}

std::optional<QDateTime> DayCalendar::nextWholeHour(const QDateTime &instant) const
{
    if (!instant.isValid())
        return std::nullopt;
    // Steps in real time to the next wall minute 0. Offsets that are not whole hours and
    // changes of 30 minutes can land on another minute; a few more steps reach the hour.
    constexpr int kMaxSteps = 8;
    const QDateTime wall = local(instant);
    QDateTime candidate = wall.addMSecs(-(wall.time().second() * 1000 + wall.time().msec()));
    for (int step = 0; step < kMaxSteps; ++step) {
        const int minute = local(candidate).time().minute();
        candidate = local(candidate.addSecs(60 * (60 - minute)));
        if (candidate.time().minute() == 0)
            break;
    }
    if (!isInHandledYears(candidate.date()) || candidate <= instant)
        return std::nullopt;
    return candidate;
}

QDateTime DayCalendar::noon(const QDateTime &instant) const
{
    return at(date(instant), QTime(12, 0));
}

std::optional<QDateTime> DayCalendar::addDays(const QDateTime &instant, int days) const
{
    const QDateTime wall = local(instant);
    const QDate day = wall.date().addDays(days);
    if (!isInHandledYears(day))
        return std::nullopt;
    return at(day, wall.time());
}

qint64 DayCalendar::daysBetween(const QDateTime &from, const QDateTime &to) const
{
    return date(from).daysTo(date(to));
}

bool DayCalendar::isWeekend(QDate day) const
{
    return day.isValid() && isWeekend(static_cast<Qt::DayOfWeek>(day.dayOfWeek()));
}

bool DayCalendar::isWeekend(Qt::DayOfWeek weekday) const
{
    return !m_workDays.contains(weekday);
}

Qt::DayOfWeek DayCalendar::weekdayOfColumn(int column) const
{
    const int days = 7;
    const int offset = ((m_firstDayOfWeek - 1 + column) % days + days) % days;
    return static_cast<Qt::DayOfWeek>(offset + 1);
}

QDate DayCalendar::weekStart(QDate day) const
{
    if (!day.isValid())
        return day;
    const int back = (day.dayOfWeek() - m_firstDayOfWeek + 7) % 7;
    return day.addDays(-back);
}
