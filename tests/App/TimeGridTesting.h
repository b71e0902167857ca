#pragma once

// Events and pinned locales for the time grid's tests. The test programs run in
// America/New_York and English (US) (tests/support/TestEnvironment.h).

#include "CalEvent.h"
#include "TempDatabase.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace time_grid_testing {

using testing_support::ScopedLocale;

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

} // namespace time_grid_testing
