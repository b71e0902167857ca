// The now line's minute timer: it runs while the canvas is shown, fires at each whole minute
// of the canvas's clock, moves the now line, and reloads the days when the day has changed
// (so that the today mark and the line move to the new day).

#include "TimeGridCanvas.h"

#include <QHideEvent>
#include <QShowEvent>

namespace {

constexpr int kMinuteMs = 60 * 1000;

} // namespace

void TimeGridCanvas::setUpNow()
{
    m_minuteTimer.setTimerType(Qt::PreciseTimer);
    m_minuteTimer.setSingleShot(true);
    connect(&m_minuteTimer, &QTimer::timeout, this, [this] {
        // The first firing lands on a whole minute; from there on every 60 seconds.
        if (m_minuteTimer.isSingleShot()) {
            m_minuteTimer.setSingleShot(false);
            m_minuteTimer.start(kMinuteMs);
        }
        minuteTick();
    });
}

void TimeGridCanvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startMinuteTimer();
    minuteTick();
}

void TimeGridCanvas::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_minuteTimer.stop();
}

void TimeGridCanvas::startMinuteTimer()
{
    // Until the next moment whose second is 0 on the canvas's clock; a minute when the clock
    // gives no time.
    const QTime time = m_cal.local(m_clock()).time();
    const int into = time.isValid() ? time.second() * 1000 + time.msec() : 0;
    m_minuteTimer.setSingleShot(true);
    m_minuteTimer.start(kMinuteMs - into);
}

void TimeGridCanvas::minuteTick()
{
    if (!isLaidOut())
        return;
    if (exactToday().value_or(kNoColumn) != m_todayIndex)
        reloadData(); // a new day
    else
        updateNow(false);
}
