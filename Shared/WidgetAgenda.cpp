#include "WidgetAgenda.h"

WidgetAgenda::WidgetAgenda(const QList<CalEvent> &, const QDateTime &now_, const QTimeZone &zone_)
    : now(now_)
    , zone(zone_)
{}

QString WidgetAgenda::emptyTodayNote() const
{
    return {};
}
QString WidgetAgenda::nothingAheadNote()
{
    return {};
}
QString WidgetAgenda::label(const QDateTime &) const
{
    return {};
}
QList<WidgetAgenda::Section> WidgetAgenda::sections() const
{
    return {};
}
QList<WidgetAgenda::Section> WidgetAgenda::upcomingSections() const
{
    return {};
}
QList<WidgetAgenda::Section> WidgetAgenda::withClosingNote(const QList<Section> &s) const
{
    return s;
}
QString WidgetAgenda::accessibilitySummary(int) const
{
    return {};
}
QString WidgetAgenda::describe(const CalEvent &) const
{
    return {};
}
QList<CalEvent> WidgetAgenda::nextTimedEvents() const
{
    return {};
}
QList<CalEvent> WidgetAgenda::sampleEvents(const QDateTime &, const QTimeZone &)
{
    return {};
}

bool WidgetTime::uses12h()
{
    return false;
}
QString WidgetTime::shortTime(const QDateTime &, const QTimeZone &)
{
    return {};
}
QString WidgetTime::range(const QDateTime &, const QDateTime &, const QTimeZone &)
{
    return {};
}
