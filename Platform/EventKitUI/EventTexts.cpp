#include "EventTexts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>

namespace ekui {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ekui::EventTexts", text);
}

QString longDay(const QDate &day)
{
    return QLocale().toString(day, QLocale::LongFormat);
}

QString shortTime(const QDateTime &instant)
{
    return QLocale().toString(instant.time(), QLocale::ShortFormat);
}

} // namespace

QString dateEditFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString dateTimeEditFormat()
{
    return dateEditFormat() + QLatin1Char(' ') + QLocale().timeFormat(QLocale::ShortFormat);
}

std::optional<QTimeZone> shownZone(const caldb::Event &event)
{
    const std::optional<QTimeZone> &zone = event.timeZone();
    if (zone && (zone->id() == "UTC" || zone->id() == "Etc/UTC"))
        return std::nullopt;
    return zone;
}

QDate lastDay(const caldb::Event &event)
{
    const QDateTime &start = event.startDate();
    const QDateTime &end = event.endDate();
    return (end > start ? end.addSecs(-1) : start).toLocalTime().date();
}

QString whenText(const caldb::Event &event)
{
    const QDateTime &start = event.startDate();
    const QDateTime end = std::max(event.endDate(), start);
    if (event.isAllDay()) {
        const QDate first = start.toLocalTime().date();
        const QDate last = lastDay(event);
        if (first == last)
            return tr("%1, all day").arg(longDay(first));
        return tr("%1 to %2, all day").arg(longDay(first), longDay(last));
    }
    const std::optional<QTimeZone> zone = shownZone(event);
    const QDateTime from = zone ? start.toTimeZone(*zone) : start.toLocalTime();
    const QDateTime to = zone ? end.toTimeZone(*zone) : end.toLocalTime();
    QString text =
        from.date() == to.date()
            ? tr("%1, %2 to %3").arg(longDay(from.date()), shortTime(from), shortTime(to))
            : tr("%1, %2 to %3, %4")
                  .arg(longDay(from.date()), shortTime(from), longDay(to.date()), shortTime(to));
    if (zone && zone->id() != QTimeZone::systemTimeZoneId())
        text += QLatin1String(" (") + QString::fromLatin1(zone->id()) + QLatin1Char(')');
    return text;
}

QString replyText(caldb::ParticipantStatus status)
{
    using caldb::ParticipantStatus;
    switch (status) {
    case ParticipantStatus::Pending:
        return tr("Not answered");
    case ParticipantStatus::Accepted:
        return tr("Accepted");
    case ParticipantStatus::Declined:
        return tr("Declined");
    case ParticipantStatus::Tentative:
        return tr("Maybe");
    case ParticipantStatus::Delegated:
        return tr("Delegated");
    case ParticipantStatus::Completed:
        return tr("Completed");
    case ParticipantStatus::InProcess:
        return tr("In process");
    case ParticipantStatus::Unknown:
        break;
    }
    return {};
}

QString participantName(const caldb::Participant &participant)
{
    if (!participant.name.isEmpty())
        return participant.name;
    return participant.url.scheme() == QLatin1String("mailto") ? participant.url.path()
                                                               : participant.url.toString();
}

} // namespace ekui
