/*
 * Maps an endless row of column indexes to calendar days and back. The base day is column 0's week
 * start, and m_offsets lists which days after it have a column, so a week takes as many columns as
 * there are offsets. date() splits an index into week and slot; the reverse methods split a day
 * count into week and offset, then look for the slot. Both splits round down, so columns before
 * the base work too. The searches need the offsets in ascending order.
 */
#include "TimeGridDays.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kDaysPerWeek = 7;
// The first and the last day the calendar handles.
const QDate kFirstDay(1, 1, 1);
const QDate kLastDay(9999, 12, 31);

QList<int> allDays()
{
    return {0, 1, 2, 3, 4, 5, 6};
}

// floorDiv in 64 bits, where the extreme column indexes cannot overflow.
qint64 floorDiv64(qint64 dividend, qint64 divisor)
{
    // Plain division rounds towards zero. For -1 and 5 the remainder becomes 4 and the result (-1
    // - 4) / 5 = -1, not 0. The divisor must be positive.
    const qint64 remainder = ((dividend % divisor) + divisor) % divisor;
    return (dividend - remainder) / divisor;
}

int clampToInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

} // namespace

// An empty list becomes all seven days, since date() divides by the number of offsets.
TimeGridDays::TimeGridDays(DayCalendar calendar, QDateTime base, QList<int> offsets)
    : m_calendar(std::move(calendar))
    , m_base(std::move(base))
    , m_offsets(offsets.isEmpty() ? allDays() : std::move(offsets))
{}

TimeGridDays TimeGridDays::forSpan(const TimeGridSpan &span, const DayCalendar &calendar,
                                   const QDateTime &weekStart)
{
    const QDateTime base = calendar.startOfDay(weekStart);
    // A span of days also runs over all weekdays; only its page size differs.
    return TimeGridDays(calendar, base,
                        span.kind() == TimeGridSpan::Kind::WorkWeek
                            ? workDayOffsets(calendar, weekStart)
                            : allDays());
}

int TimeGridDays::columnsPerPage(const TimeGridSpan &span, const DayCalendar &calendar,
                                 const QDateTime &weekStart)
{
    switch (span.kind()) {
    case TimeGridSpan::Kind::Days:
        return std::max(1, span.count());
    case TimeGridSpan::Kind::Week:
        return kDaysPerWeek;
    case TimeGridSpan::Kind::WorkWeek:
        return static_cast<int>(workDayOffsets(calendar, weekStart).size());
    }
    return 1;
}

int TimeGridDays::workDaysPerWeek(const DayCalendar &calendar, const QDateTime &now)
{
    const QDateTime weekStart = calendar.startOfDay(calendar.weekStart(calendar.date(now)));
    // If no week start can be found, the seven days are counted from now instead.
    return static_cast<int>(workDayOffsets(calendar, weekStart.isValid() ? weekStart : now).size());
}

QList<int> TimeGridDays::workDayOffsets(const DayCalendar &calendar, const QDateTime &weekStart)
{
    // Counting from noon keeps an hour's clock change from tipping the result into a neighbouring
    // day.
    const QDateTime firstNoon = noon(calendar.startOfDay(weekStart), calendar);
    QList<int> offsets;
    for (int offset = 0; offset < kDaysPerWeek; ++offset) {
        const QDateTime day = calendar.addDays(firstNoon, offset).value_or(firstNoon);
        if (!calendar.isWeekend(calendar.date(day)))
            offsets.append(offset);
    }
    // A calendar whose days are all weekend would leave no columns, so every day is shown.
    if (offsets.isEmpty())
        offsets = allDays();
    return offsets;
}

QDateTime TimeGridDays::noon(const QDateTime &instant, const DayCalendar &calendar)
{
    const QDateTime result = calendar.noon(instant);
    return result.isValid() ? result : instant;
}

int TimeGridDays::floorDiv(int dividend, int divisor)
{
    const int remainder = ((dividend % divisor) + divisor) % divisor;
    return (dividend - remainder) / divisor;
}

QDateTime TimeGridDays::date(int index) const
{
    const qint64 n = m_offsets.size();
    // With offsets 0 to 4, index -1 gives week -1, slot 4 and day -7 + 4 = -3: the Friday before a
    // Monday base.
    const qint64 week = floorDiv64(index, n);
    const qint64 slot = index - week * n;
    const qint64 days = kDaysPerWeek * week + m_offsets[slot];
    // Five columns cover seven days, so a large index can pass the int range in days; it gets an
    // invalid date rather than a wrapped one.
    if (days != clampToInt(days))
        return {};
    const auto day = m_calendar.addDays(noon(m_base, m_calendar), static_cast<int>(days));
    return day ? m_calendar.startOfDay(*day) : QDateTime();
}

int TimeGridDays::firstShownIndex(int pageSize) const
{
    // The first day's column is the one after the last column before it.
    const qint64 first = columnAtOrBefore(kFirstDay.addDays(-1)) + 1;
    const qint64 page = std::max(1, pageSize);
    // Rounds down to a page start: with pages of 5, a first column of -12 gives -15.
    return clampToInt(floorDiv64(first, page) * page);
}

int TimeGridDays::endShownIndex(int pageSize) const
{
    const qint64 last = columnAtOrBefore(kLastDay);
    const qint64 page = std::max(1, pageSize);
    // The end is exclusive and on a page boundary: a last column of 12 with pages of 5 gives 15.
    return clampToInt((floorDiv64(last, page) + 1) * page);
}

QDateTime TimeGridDays::movedWeek(const DayCalendar &calendar, const QDateTime &weekStart,
                                  int weeks)
{
    const QDate start = calendar.date(weekStart);
    if (!start.isValid())
        return weekStart;
    const QDate earliest = calendar.weekStart(kFirstDay);
    const QDate latest = calendar.weekStart(kLastDay);
    const QDate moved = start.addDays(qint64(kDaysPerWeek) * weeks);
    // Widening the limits to include the start keeps the lower one from exceeding the upper, and a
    // week already outside them is not pulled in.
    return calendar.startOfDay(
        std::clamp(moved, std::min(earliest, start), std::max(latest, start)));
}

qint64 TimeGridDays::columnAtOrBefore(QDate day) const
{
    const qint64 days = m_calendar.date(m_base).daysTo(day);
    const qint64 offset = ((days % kDaysPerWeek) + kDaysPerWeek) % kDaysPerWeek;
    const qint64 week = (days - offset) / kDaysPerWeek;
    const qint64 n = m_offsets.size();
    // Searching backwards finds the latest column not after the day: with offsets 0 to 4, a
    // Saturday at offset 5 yields Friday's slot 4.
    for (qint64 slot = n - 1; slot >= 0; --slot) {
        if (m_offsets[slot] <= offset)
            return week * n + slot;
    }
    // The day lies before its week's first column, so the previous week's last one is the answer.
    return week * n - 1;
}

int TimeGridDays::index(const QDateTime &instant) const
{
    const Position position = this->position(instant);
    // Unlike columnAtOrBefore(), this rounds forward: a day without a column gets the next one, if
    // need be in the following week.
    for (int slot = 0; slot < m_offsets.size(); ++slot) {
        if (m_offsets[slot] >= position.offset)
            return column(position.week, slot);
    }
    return column(position.week + 1, 0);
}

std::optional<int> TimeGridDays::exactIndex(const QDateTime &instant) const
{
    const Position position = this->position(instant);
    // No rounding here: a day without a column has no index.
    const auto slot = m_offsets.indexOf(position.offset);
    if (slot < 0)
        return std::nullopt;
    return column(position.week, static_cast<int>(slot));
}

TimeGridDays::Position TimeGridDays::position(const QDateTime &instant) const
{
    // Whole days between the two days' dates: the same count as from noon to noon.
    const qint64 days = m_calendar.daysBetween(m_base, instant);
    // The offset is brought into 0 to 6 for days before the base as well: -3 gives offset 4 and
    // week -1.
    const auto offset = static_cast<int>(((days % kDaysPerWeek) + kDaysPerWeek) % kDaysPerWeek);
    return {(days - offset) / kDaysPerWeek, offset};
}

int TimeGridDays::column(qint64 week, int slot) const
{
    // Reverses the split in date(); results beyond int stop at its limits.
    return clampToInt(week * m_offsets.size() + slot);
}
