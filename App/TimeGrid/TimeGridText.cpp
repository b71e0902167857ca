#include "TimeGridText.h"

#include "LocalZone.h"

#include "Text/DateTexts.h"

#include <QTimeZone>

namespace TimeGridText {
namespace {

constexpr int kHourLabels = 25;
const QString kFallbackPattern = QStringLiteral("HH:mm");
const QString kRangeSeparator = QStringLiteral(" – ");

bool isDayPeriodField(QChar letter)
{
    return letter == u'a' || letter == u'b' || letter == u'B';
}

// The pattern without its unquoted day-period fields. In ICU patterns text between single
// quotes is literal, and two quotes stand for one quote character.
QString withoutDayPeriod(const QString &pattern)
{
    QString result;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && isDayPeriodField(c))
            continue;
        result.append(c);
    }
    return result.trimmed();
}

bool hasDayPeriodField(const QString &pattern)
{
    return withoutDayPeriod(pattern).size() != pattern.trimmed().size();
}

QString lettersOnly(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if (c.isLetter())
            result.append(c.toLower());
    }
    return result;
}

} // namespace

QString timeRange(const CalEvent &event)
{
    // The days from the database's rules for the local zone: a week of tiles asks this
    // thousands of times, and Qt's local time looks at the zone's file on every call.
    const LocalZone zone;
    if (zone.date(zone.msecs(event.start)) == zone.date(zone.msecs(event.end)))
        return DateTexts::interval(event.start, event.end, u"jm");
    return DateTexts::shortTime(event.start) + kRangeSeparator + DateTexts::shortTime(event.end);
}

QString compactPattern(const QLocale &locale)
{
    return compactPatternFrom(DateTexts::bestPattern(u"jmm", locale));
}

QString compactPatternFrom(const QString &localePattern)
{
    const QString pattern = withoutDayPeriod(localePattern);
    return pattern.isEmpty() ? kFallbackPattern : pattern;
}

QString compactTime(const QDateTime &instant)
{
    return DateTexts::formatPattern(instant, compactPattern());
}

QStringList hourTexts(const QLocale &locale)
{
    const QString hourPattern = DateTexts::bestPattern(u"j", locale);
    QString pattern = kFallbackPattern;
    if (hasDayPeriodField(hourPattern)) {
        const QStringList symbols = DateTexts::amPmSymbols(locale);
        if (symbols.size() == 2 && lettersOnly(symbols[0]) == u"am"
            && lettersOnly(symbols[1]) == u"pm") {
            QStringList texts;
            for (int hour = 0; hour < kHourLabels; ++hour) {
                const int r = hour % 24;
                texts.append(QString::number(r % 12 == 0 ? 12 : r % 12) + (r < 12 ? u'a' : u'p'));
            }
            return texts;
        }
        pattern = hourPattern;
    }
    // Labels name hours, not instants: formatted in UTC on a day without changes.
    const QDateTime midnight(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    QStringList texts;
    for (int hour = 0; hour < kHourLabels; ++hour) {
        const QDateTime instant = midnight.addSecs(qint64(hour % 24) * 3600);
        texts.append(DateTexts::formatPattern(instant, pattern, locale, QStringLiteral("UTC")));
    }
    return texts;
}

QString layoutTitle(const QString &title)
{
    if (title.size() <= kMaxTitleLength)
        return title;
    qsizetype length = kMaxTitleLength;
    if (title.at(length - 1).isHighSurrogate())
        --length;
    return title.left(length);
}

} // namespace TimeGridText
