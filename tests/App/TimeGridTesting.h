#pragma once

// Events and pinned locales for the time grid's tests. The test programs run in
// America/New_York and English (US) (tests/support/TestEnvironment.h).

#include "CalEvent.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace time_grid_testing {

inline QDateTime newYork(QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone("America/New_York"));
}

inline CalEvent event(const QString &title, const QDateTime &start, const QDateTime &end,
                      bool allDay = false)
{
    CalEvent result;
    result.id = title + u'|' + QString::number(start.toSecsSinceEpoch());
    result.eventIdentifier = title;
    result.title = title;
    result.start = start;
    result.end = end;
    result.isAllDay = allDay;
    result.calendars = {
        CalendarRef{QStringLiteral("home/work"), QStringLiteral("Work"), RGB::fallback()}};
    return result;
}

// Pins the default locale for a scope and restores it afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char *name)
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

private:
    QLocale m_previous;
};

} // namespace time_grid_testing
