#include "Formatting.h"

#include <QDate>
#include <QList>
#include <QtNumeric>

namespace {

// The years a day key may name; beyond them dates stop being meaningful to the database and
// to other programs that read our keys.
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;
constexpr int kMonthsPerYear = 12;
// Julian day number of 1970-01-01, to hand our day count to QDate.
constexpr qint64 kJulianDayOfEpoch = 2440588;

constexpr QStringView kScheme = u"quillmere";
constexpr QStringView kHost = u"day";

constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 quotient = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date, years numbered astronomically (year 0
// exists), month 1 to 12, day from 1. H. Hinnant's algorithm; callers keep the year small.
constexpr qint64 daysFromCivil(qint64 year, int month, qint64 day)
{
    const qint64 y = year - (month <= 2 ? 1 : 0);
    const qint64 era = floorDiv(y, 400);
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr qint64 kFirstDay = daysFromCivil(kMinYear, 1, 1);
constexpr qint64 kLastDay = daysFromCivil(kMaxYear, 12, 31);

// The date of year, month and day with months and days beyond their range rolled over into
// the following months and years, as a lenient calendar does. The pieces are never negative
// (a "-" always separates), but month 0 and day 0 step back. Nothing outside years 1-9999.
std::optional<QDate> rolledOver(qint64 year, qint64 month, qint64 day)
{
    qint64 monthIndex = 0; // months since January of year 0
    if (qMulOverflow(year, qint64(kMonthsPerYear), &monthIndex)
        || qAddOverflow(monthIndex, month - 1, &monthIndex))
        return std::nullopt;
    const qint64 normalYear = floorDiv(monthIndex, kMonthsPerYear);
    const int normalMonth = int(monthIndex - normalYear * kMonthsPerYear) + 1;
    // Day 0 steps back at most one day, so a later year cannot come back into range.
    if (normalYear > kMaxYear + 1)
        return std::nullopt;
    qint64 days = 0;
    if (qAddOverflow(daysFromCivil(normalYear, normalMonth, 1), day - 1, &days) || days < kFirstDay
        || days > kLastDay)
        return std::nullopt;
    return QDate::fromJulianDay(days + kJulianDayOfEpoch);
}

// The host of a URL's text that begins after "scheme://": the authority up to the path,
// query or fragment, without user information and port.
QStringView hostOf(QStringView afterSlashes)
{
    qsizetype authorityEnd = 0;
    while (authorityEnd < afterSlashes.size() && afterSlashes[authorityEnd] != u'/'
           && afterSlashes[authorityEnd] != u'?' && afterSlashes[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView host = afterSlashes.first(authorityEnd);
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0)
        host = host.sliced(at + 1);
    if (const qsizetype colon = host.indexOf(u':'); colon >= 0)
        host = host.first(colon);
    return host;
}

// QUrl lower-cases scheme and host, so they are compared on the text before QUrl sees it.
bool hasDayLinkSchemeAndHost(QStringView link)
{
    const qsizetype colon = link.indexOf(u':');
    if (colon < 0 || link.first(colon) != kScheme)
        return false;
    const QStringView rest = link.sliced(colon + 1);
    return rest.startsWith(u"//") && hostOf(rest.sliced(2)) == kHost;
}

} // namespace

namespace Fmt {

QString dayKey(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    const QDate date = instant.toLocalTime().date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

WholeNumber readWholeNumber(QStringView piece)
{
    const bool negative = piece.startsWith(u'-');
    if (negative || piece.startsWith(u'+'))
        piece = piece.sliced(1);
    if (piece.isEmpty())
        return {};
    qint64 value = 0;
    bool tooLarge = false;
    for (const QChar c : piece) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            return {};
        // Accumulated on the sign's side, so that the most negative number still fits.
        const qint64 digit = negative ? -qint64(u - u'0') : qint64(u - u'0');
        tooLarge = tooLarge || qMulOverflow(value, qint64(10), &value)
                   || qAddOverflow(value, digit, &value);
    }
    if (tooLarge)
        return {WholeNumber::Kind::TooLarge};
    return {WholeNumber::Kind::Number, value};
}

std::optional<QDateTime> parseDayKey(QStringView text)
{
    constexpr qsizetype kParts = 3;
    qint64 numbers[kParts] = {};
    qsizetype count = 0;
    for (const QStringView piece : text.tokenize(u'-', Qt::SkipEmptyParts)) {
        const WholeNumber read = readWholeNumber(piece);
        if (read.kind == WholeNumber::Kind::TooLarge)
            return std::nullopt;
        if (read.kind == WholeNumber::Kind::NotANumber)
            continue;
        if (count == kParts)
            return std::nullopt;
        numbers[count++] = read.value;
    }
    if (count != kParts)
        return std::nullopt;
    const std::optional<QDate> date = rolledOver(numbers[0], numbers[1], numbers[2]);
    if (!date)
        return std::nullopt;
    const QDateTime start = date->startOfDay();
    if (!start.isValid())
        return std::nullopt;
    return start;
}

} // namespace Fmt

namespace DeepLink {

QUrl day(const QDateTime &instant)
{
    return QUrl(kScheme.toString() + QStringLiteral("://") + kHost.toString() + QLatin1Char('/')
                + Fmt::dayKey(instant));
}

std::optional<QDateTime> parse(QStringView link)
{
    if (!hasDayLinkSchemeAndHost(link))
        return std::nullopt;
    const QUrl url(link.toString(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // Only the last component counts, so quillmere://day/extra/2026-01-05 still opens a day.
    const QList<QStringView> components = QStringView(path).split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    return Fmt::parseDayKey(components.constLast());
}

std::optional<QDateTime> parse(const QUrl &link)
{
    return parse(link.toString(QUrl::FullyEncoded));
}

} // namespace DeepLink
