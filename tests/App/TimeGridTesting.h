#pragma once

// Events and pinned locales for the time grid's tests. The test programs run in
// America/New_York and English (US) (tests/support/TestEnvironment.h).

#include "CalEvent.h"
#include "TempDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimeZone>

#include <functional>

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

// Turns the event loop until `done` holds, for three seconds at the most.
inline bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace time_grid_testing
