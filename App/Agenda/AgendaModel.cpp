/*
 * Works out what the agenda shows from plain values, keeping no state between calls. A Window sets
 * the span of days; listedDays() and targetDays() then filter the days read for it, and target()
 * picks a landing day from such a filtered list. timeText(), opacity(), tint() and
 * tentativeBorder() each answer for a single event. Days are matched by comparing QDateTime
 * values, so day arguments must equal what startOfDay() gives.
 */
#include "AgendaModel.h"

#include "Text/DateTexts.h"

#include <QCoreApplication>

namespace Agenda {

QDateTime startOfDay(const QDateTime &instant)
{
    return instant.toLocalTime().date().startOfDay();
}

Window Window::around(const QDateTime &anchor)
{
    const QDateTime start = startOfDay(anchor);
    return {start, start.addDays(kInitialDays)};
}

Window Window::extendedBack() const
{
    return {start.addDays(-kBackDays), end};
}

Window Window::extendedForward() const
{
    return {start, end.addDays(kForwardDays)};
}

// What counts as far away is judged by the window's own length. From 1 January to 1 May of a
// common year that is 120 days: 29 August, exactly 120 days past the end, still stretches the
// window, while 30 August starts a new one.
Window Window::movedTo(const QDateTime &anchor) const
{
    // Measured in calendar days, so a change of clocks inside the window does not count.
    const QDate first = start.toLocalTime().date();
    const QDate last = end.toLocalTime().date();
    const QDate date = anchor.toLocalTime().date();
    const qint64 length = first.daysTo(last);
    if (date < first.addDays(-length) || date > last.addDays(length))
        return around(anchor);
    Window moved = *this;
    if (anchor < start)
        moved.start = startOfDay(anchor);
    // The end takes over the anchor's time of day, unlike the start, which is cut to the start of
    // its day.
    if (anchor >= end)
        moved.end = anchor.addDays(kForwardDays);
    return moved;
}

QList<ListedDay> listedDays(const QList<Day> &days, const QDateTime &windowStart,
                            const QDateTime &today)
{
    QList<ListedDay> listed;
    QDate previousMonth;
    for (const auto &[day, events] : days) {
        if (events.isEmpty() && day != today && day != windowStart)
            continue;
        const QDate date = day.date();
        // The first of the month stands for month and year together, so the same month of two
        // years differs. The null previousMonth gives the first listed day its header.
        const QDate month(date.year(), date.month(), 1);
        listed.append({day, events, month != previousMonth});
        previousMonth = month;
    }
    return listed;
}

QList<QDateTime> targetDays(const QList<Day> &days, const QDateTime &today)
{
    QList<QDateTime> targets;
    for (const auto &[day, events] : days) {
        if (!events.isEmpty() || day == today)
            targets.append(day);
    }
    return targets;
}

std::optional<QDateTime> target(const QDateTime &date, const QList<QDateTime> &days)
{
    const QDateTime day = startOfDay(date);
    for (const QDateTime &candidate : days) {
        if (candidate >= day)
            return candidate;
    }
    if (days.isEmpty())
        return std::nullopt;
    return days.last();
}

QString timeText(const CalEvent &event, const QDateTime &day)
{
    const QString allDay = QCoreApplication::translate("Agenda", "All day");
    if (event.isAllDay)
        return allDay;
    // Compared as instants against the day's bounds: cheaper than local dates while a list
    // is painted.
    const QDateTime next = day.addDays(1);
    // The end is exclusive: one second back, an event from 10:00 PM to midnight still ends on the
    // day it began and reads as a range, not an arrow. An event without length keeps its start.
    const QDateTime last = event.end > event.start ? event.end.addSecs(-1) : event.start;
    const bool startsHere = event.start >= day && event.start < next;
    const bool endsHere = last >= day && last < next;
    const QString from = DateTexts::shortTime(event.start);
    const QString to = DateTexts::shortTime(event.end);
    if (startsHere && endsHere)
        return from + QStringLiteral(" \u2013 ") + to;
    if (startsHere)
        return from + QStringLiteral(" \u2192");
    if (endsHere)
        return QStringLiteral("\u2192 ") + to;
    return allDay;
}

qreal opacity(const CalEvent &event, const QDateTime &now)
{
    if (event.isDeclined)
        return kDeclinedOpacity;
    if (!event.isAllDay && event.end < now)
        return kPastOpacity;
    return 1.0;
}

namespace {

QColor firstColor(const CalEvent &event, qreal alpha)
{
    // Display events always carry a calendar; the fallback colour covers a hand-made one.
    QColor color = event.calendars.isEmpty() ? RGB::fallback().toColor()
                                             : event.calendars.first().rgb.toColor();
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QColor tint(const CalEvent &event)
{
    return firstColor(event, event.isAllDay ? kAllDayTint : kTimedTint);
}

QColor tentativeBorder(const CalEvent &event)
{
    return firstColor(event, kTentativeBorderAlpha);
}

} // namespace Agenda
