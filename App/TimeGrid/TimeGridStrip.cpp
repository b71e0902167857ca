/*
 * Moves pairs of day widgets between a map of live days and a pool of hidden ones, so scrolling
 * reuses widgets instead of making them.
 */
#include "TimeGridStrip.h"

#include "TimeGridColumnView.h"
#include "TimeGridHeaderView.h"

#include <utility>

TimeGridStrip::TimeGridStrip(Maker maker)
    : m_maker(std::move(maker))
{}

TimeGridColumnView *TimeGridStrip::column(int index) const
{
    // An index that is not live yields a default TimeGridDay, whose pointers are null.
    return m_days.value(index).column;
}

TimeGridHeaderView *TimeGridStrip::header(int index) const
{
    return m_days.value(index).header;
}

void TimeGridStrip::parkDay(const TimeGridDay &day)
{
    day.column->hide();
    day.header->hide();
    m_pool.append(day);
}

void TimeGridStrip::park()
{
    for (const TimeGridDay &day : std::as_const(m_days))
        parkDay(day);
    m_days.clear();
}

void TimeGridStrip::park(int index)
{
    if (const auto found = m_days.constFind(index); found != m_days.cend()) {
        parkDay(*found);
        m_days.erase(found);
    }
}

void TimeGridStrip::keep(int first, int last)
{
    for (auto it = m_days.begin(); it != m_days.end();) {
        if (it.key() >= first && it.key() <= last) {
            ++it;
            continue;
        }
        parkDay(it.value());
        // erase() returns the next entry; advancing the erased iterator would be invalid.
        it = m_days.erase(it);
    }
}

void TimeGridStrip::rebase(int shift)
{
    if (shift == 0)
        return;
    // Map keys cannot be changed in place, so the days go into a new map: with a shift of 7, day 9
    // becomes day 2.
    QMap<int, TimeGridDay> days;
    for (auto it = m_days.cbegin(); it != m_days.cend(); ++it)
        days.insert(it.key() - shift, it.value());
    m_days = std::move(days);
}

void TimeGridStrip::place(const std::function<QRect(int)> &rect) const
{
    for (auto it = m_days.cbegin(); it != m_days.cend(); ++it) {
        const QPoint at = rect(it.key()).topLeft();
        it.value().column->move(at);
        it.value().header->move(at.x(), 0);
    }
}

TimeGridDay TimeGridStrip::make(int index)
{
    TimeGridDay day;
    if (!m_pool.isEmpty()) {
        day = m_pool.takeLast();
    } else {
        day = m_maker();
        ++m_made;
    }
    // Inserting at a live index would replace its entry, and those widgets would be in neither the
    // map nor the pool.
    m_days.insert(index, day);
    return day;
}
