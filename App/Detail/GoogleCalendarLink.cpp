/*
 * Turns the copies of an event into one Google Calendar address and opens it. link() tries the
 * copies in order: it works out the calendar's id and the event's base id, adds the occurrence
 * date when the copy is recurring, and packs both ids into the token of an event page. When no
 * copy yields one, the first copy's day page stands in. open() offers the address to an
 * application before the default handler.
 */
#include "GoogleCalendarLink.h"

#include "GoogleIdentifiers.h"
#include "ICSExport.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QRegularExpression>

#include <algorithm>

namespace GoogleCalendarLink {

namespace {

using namespace Qt::StringLiterals;

QString https(QStringView pathAndQuery)
{
    return u"https://"_s + kHost + pathAndQuery.toString();
}

std::optional<QUrl> eventLink(const Copy &copy, const QTimeZone &zone)
{
    if (!copy.start.isValid() || !copy.hasCalendar)
        return std::nullopt;
    const std::optional<QString> calendar = calendarID(copy.calendarTitle, copy.ownAddress);
    const std::optional<QString> base = baseEventID(copy.uid);
    if (!calendar || !base)
        return std::nullopt;
    // An occurrence moved from its original time is still named by that time; the start serves
    // only when none is recorded.
    const QDateTime occurrence = copy.occurrence.isValid() ? copy.occurrence : copy.start;
    const QString eventID =
        copy.isRecurring ? occurrenceEventID(*base, occurrence, copy.isAllDay, zone) : *base;
    return eventURL(eventID, *calendar);
}

} // namespace

QUrl dayURL(const QDateTime &date, const QTimeZone &zone)
{
    // The zone decides the day: 23:30 UTC on 4 May is already 5 May at UTC+2, so the path ends in
    // /5/5.
    const QDate day = date.toTimeZone(zone).date();
    return QUrl(
        https(u"/calendar/r/day/%1/%2/%3"_s.arg(day.year()).arg(day.month()).arg(day.day())),
        QUrl::StrictMode);
}

QString eid(QStringView eventID, QStringView calendarID)
{
    // For example, "abc" and "x" join as "abc x" and encode to "YWJjIHg", the one trailing "="
    // dropped.
    const QByteArray plain = eventID.toUtf8() + ' ' + calendarID.toUtf8();
    return QString::fromLatin1(plain.toBase64(QByteArray::OmitTrailingEquals));
}

QUrl eventURL(QStringView eventID, QStringView calendarID)
{
    QString token = eid(eventID, calendarID);
    token.replace(u'+', "%2B"_L1).replace(u'/', "%2F"_L1);
    return QUrl(https(u"/calendar/event?eid="_s + token), QUrl::StrictMode);
}

bool looksLikeAddress(QStringView text)
{
    static const QRegularExpression address(uR"(\A[^@\s]+@[^@\s]+\.[^@\s]+\z)"_s,
                                            QRegularExpression::UseUnicodePropertiesOption);
    return address.match(text).hasMatch();
}

std::optional<QString> calendarID(QStringView calendarTitle,
                                  const std::optional<QString> &ownAddress)
{
    if (looksLikeAddress(calendarTitle))
        return calendarTitle.toString();
    if (ownAddress && looksLikeAddress(*ownAddress))
        return ownAddress;
    return std::nullopt;
}

std::optional<QString> baseEventID(QStringView uid)
{
    if (!GoogleIdentifiers::isGoogleEventUID(uid))
        return std::nullopt;
    const QStringView base = uid.chopped(GoogleIdentifiers::kEventUIDSuffix.size());
    // eid() separates the two ids by a space, so a space inside this one would make the token
    // ambiguous.
    if (base.isEmpty()
        || std::any_of(base.begin(), base.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    return base.toString();
}

QString occurrenceEventID(QStringView baseID, const QDateTime &occurrence, bool isAllDay,
                          const QTimeZone &zone)
{
    // With base "abc", 14:30:00 UTC on 4 May 2025 gives "abc_20250504T143000Z" when timed.
    return baseID.toString() + u'_'
           + (isAllDay ? ICS::date(occurrence, zone) : ICS::utc(occurrence));
}

std::optional<QUrl> link(const QList<Copy> &googleCopies, const QTimeZone &zone)
{
    // The first copy's start is required even when a later copy could form an event link.
    if (googleCopies.isEmpty() || !googleCopies.first().start.isValid())
        return std::nullopt;
    for (const Copy &copy : googleCopies) {
        if (std::optional<QUrl> url = eventLink(copy, zone))
            return url;
    }
    return dayURL(googleCopies.first().start, zone);
}

Opener desktopOpener()
{
    // Answering false makes open() go on to byDefault.
    return {[](const QUrl &) { return false; },
            [](const QUrl &url) { QDesktopServices::openUrl(url); }};
}

void open(const QUrl &url, const Opener &opener)
{
    if (!url.isValid())
        return;
    if (opener.inApplication && opener.inApplication(url))
        return;
    if (opener.byDefault)
        opener.byDefault(url);
}

} // namespace GoogleCalendarLink
