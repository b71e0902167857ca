/*
 * Settles moves and reports by comparing two remembered days, the one shown and the one agreed.
 */
#include "AnchorHandshake.h"

#include "DayCalendar.h"

bool AnchorHandshake::acceptMove(const QDateTime &day, const DayCalendar &calendar)
{
    if (m_agreed && calendar.isSameDay(*m_agreed, day))
        return false;
    m_agreed = day;
    // With 3 May agreed and 10 May shown, a move to 10 May is recorded but returns false.
    return !(m_shown && calendar.isSameDay(*m_shown, day));
}

bool AnchorHandshake::confirmLate(const LateReport &report)
{
    if (m_agreed != report.agreed || (m_shown && *m_shown != report.day))
        return false;
    m_agreed = report.day;
    return true;
}

std::optional<QDateTime> AnchorHandshake::reportShown()
{
    if (m_shown)
        m_agreed = m_shown;
    return m_shown;
}
