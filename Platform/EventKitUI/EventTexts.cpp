/*
 * Turns an event's times, repeat rule and participants into text for display, and builds the
 * formats in which edit fields show dates and times. Times go through the same hour-and-minute
 * skeleton in both paths, so the fields follow the pattern that the texts use. Zone choice lives
 * in shownZone and the exclusive end of an event is handled in lastDay; whenText builds on both.
 * The one piece of shared state is the installed rule sentence function, and until it is set
 * ruleSentence answers with a generic word.
 */
#include "EventTexts.h"

#include "Text/DateTexts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <iterator>

namespace ekui {

namespace {

// The context string is part of the lookup key, so changing it loses the existing translations of
// every text here.
QString tr(const char *text)
{
    return QCoreApplication::translate("ekui::EventTexts", text);
}

QString longDay(const QDate &day)
{
    return QLocale().toString(day, QLocale::LongFormat);
}

// Hours and minutes as the application's views write them, in `zone` (the local zone when
// none).
QString shortTime(const QDateTime &instant, const std::optional<QTimeZone> &zone)
{
    return zone ? DateTexts::format(instant, u"jm", QLocale(), *zone)
                : DateTexts::format(instant, u"jm");
}

// An ICU time pattern as a QDateTimeEdit display format; "" when it holds a field other than
// the hour, the minute and the day period.
QString editFormatOf(QStringView pattern)
{
    QString result;
    for (qsizetype at = 0; at < pattern.size();) {
        const QChar letter = pattern[at];
        qsizetype run = 1;
        while (at + run < pattern.size() && pattern[at + run] == letter)
            ++run;
        if (letter == u'\'') {
            // Quoted text reads the same in both: copied up to its closing quote.
            const qsizetype close = pattern.indexOf(u'\'', at + 1);
            // Without a closing quote, the rest of the pattern counts as quoted, which also ends
            // the loop.
            const qsizetype end = close < 0 ? pattern.size() : close + 1;
            result += pattern.sliced(at, end - at);
            at = end;
            continue;
        }
        // For example, "h:mm a" becomes "h:mm AP". A letter with no counterpart here gives up on
        // the whole pattern, and timeEditFormat then falls back.
        if (letter == u'h' || letter == u'K')
            result += run > 1 ? QStringLiteral("hh") : QStringLiteral("h");
        else if (letter == u'H' || letter == u'k')
            result += run > 1 ? QStringLiteral("HH") : QStringLiteral("H");
        else if (letter == u'm')
            result += QStringLiteral("mm");
        else if (letter == u'a' || letter == u'b' || letter == u'B')
            result += QStringLiteral("AP");
        else if (letter.isLetter())
            return {};
        else
            result += pattern.sliced(at, run);
        at += run;
    }
    return result;
}

QString timeEditFormat()
{
    const QString converted = editFormatOf(DateTexts::bestPattern(u"jm"));
    // A rejected pattern comes back empty and so fails this test too.
    if (converted.contains(u'm'))
        return converted;
    // The locale's own short form, without the seconds some locales put in it.
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    // For example, "HH:mm:ss" becomes "HH:mm": the separator goes together with the seconds.
    return QLocale().timeFormat(QLocale::ShortFormat).remove(seconds);
}

} // namespace

QString dateEditFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // "dd/MM/yy" becomes "dd/MM/yyyy". The check is needed because replacing inside "yyyy" would
    // double it to eight letters.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString dateTimeEditFormat()
{
    return dateEditFormat() + QLatin1Char(' ') + timeEditFormat();
}

std::optional<QTimeZone> shownZone(const caldb::Event &event)
{
    const std::optional<QTimeZone> &zone = event.timeZone();
    // An event in UTC is treated like one without a zone, so callers show it in local time.
    if (zone && caldb::isUtcZone(*zone))
        return std::nullopt;
    return zone;
}

QDate lastDay(const caldb::Event &event)
{
    const QDateTime &start = event.startDate();
    const QDateTime &end = event.endDate();
    // The end is exclusive: one at 00:00 on 12 May steps back to 23:59:59 on 11 May, making 11 May
    // the last day. An end at or before the start gives the start's own day.
    return (end > start ? end.addSecs(-1) : start).toLocalTime().date();
}

QString whenText(const caldb::Event &event)
{
    const QDateTime &start = event.startDate();
    // An end before the start is raised to it, so the text never runs backwards.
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
    const QString fromTime = shortTime(start, zone);
    const QString toTime = shortTime(end, zone);
    QString text = from.date() == to.date()
                       ? tr("%1, %2 to %3").arg(longDay(from.date()), fromTime, toTime)
                       : tr("%1, %2 to %3, %4")
                             .arg(longDay(from.date()), fromTime, longDay(to.date()), toTime);
    // The zone is named only when it differs from the system's, since the times would otherwise
    // read as local ones.
    if (zone && zone->id() != QTimeZone::systemTimeZoneId())
        text += QLatin1String(" (") + QString::fromLatin1(zone->id()) + QLatin1Char(')');
    return text;
}

namespace {

// Being a local static, the function object is built on first use, so it can be set even while
// other globals are still being initialised.
RuleSentence &installedRuleSentence()
{
    static RuleSentence sentence;
    return sentence;
}

} // namespace

void setRuleSentence(RuleSentence sentence)
{
    installedRuleSentence() = std::move(sentence);
}

QString ruleSentence(const caldb::RecurrenceRule &rule)
{
    const RuleSentence &sentence = installedRuleSentence();
    return sentence ? sentence(rule) : tr("Custom");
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
        // Leaves the switch for the empty string, as does a value outside the enumeration. With no
        // default case, compilers can warn when a new status is not handled.
        break;
    }
    return {};
}

QString participantName(const caldb::Participant &participant)
{
    if (!participant.name.isEmpty())
        return participant.name;
    // For a mailto URL the path is the bare address, without the scheme.
    return participant.url.scheme() == QLatin1String("mailto") ? participant.url.path()
                                                               : participant.url.toString();
}

} // namespace ekui
