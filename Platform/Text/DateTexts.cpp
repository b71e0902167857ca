#include "DateTexts.h"

#include "IcuText.h"
#include "ProlepticCalendar.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <unicode/dtfmtsym.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

using IcuText::fromIcu;
using IcuText::toIcu;

namespace DateTexts {
namespace {

// The zone Qt reads local time in. It may change while the process runs (the user moves, a
// test pins TZ), so ICU's default zone, which ICU reads once, is not trusted. Asking Qt costs
// file-system calls when TZ is unset, too much for every row of a list being scrolled: TZ is
// read each time (cheap), the system's zone at most once a second.
QString currentZoneId()
{
    static QByteArray lastTz;
    static QString zoneId;
    static QElapsedTimer age;
    const QByteArray tz = qgetenv("TZ");
    if (zoneId.isEmpty() || tz != lastTz || (tz.isEmpty() && age.hasExpired(1000))) {
        lastTz = tz;
        zoneId = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        age.start();
    }
    return zoneId;
}

std::unique_ptr<icu::TimeZone> icuZone(const QString &zoneId)
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(zoneId)));
    // An identifier ICU does not know gives "Etc/Unknown" (GMT): the system's zone then.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        zone.reset(icu::TimeZone::detectHostTimeZone());
    return zone;
}

// Which zone a formatter writes in: the process's local zone (`qtZone` null) or a given one.
struct ZoneChoice {
    QString id;
    const QTimeZone *qtZone = nullptr;

    [[nodiscard]] std::unique_ptr<icu::TimeZone> make() const
    {
        if (!qtZone)
            return icuZone(id);
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(id)));
        // A zone ICU does not know by name (Qt's "UTC+05:30") is written by its offset.
        if (!zone || *zone == icu::TimeZone::getUnknown())
            zone = std::make_unique<icu::SimpleTimeZone>(
                qtZone->offsetFromUtc(QDateTime::currentDateTimeUtc()) * 1000, toIcu(id));
        return zone;
    }
};

ZoneChoice localZone()
{
    return {currentZoneId(), nullptr};
}

ZoneChoice givenZone(const QTimeZone &zone)
{
    return {QString::fromUtf8(zone.id()), &zone};
}

QString cacheKey(const QString &localeName, const QString &zoneId, QStringView skeleton)
{
    return localeName + u'|' + zoneId + u'|' + skeleton.toString();
}

// The pattern the locale uses for a skeleton; "" when ICU rejects it. Making a pattern
// generator is the costly part, so patterns are kept per locale and skeleton.
QString patternFor(const QString &localeName, QStringView skeleton)
{
    static QHash<QString, QString> cache;
    const QString key = localeName + u'|' + skeleton.toString();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(localeName.toUtf8().constData()),
                                                      status));
    QString pattern;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString best = generator->getBestPattern(toIcu(skeleton), status);
        if (U_SUCCESS(status))
            pattern = fromIcu(best);
    }
    cache.insert(key, pattern);
    return pattern;
}

enum class Source { Skeleton, Pattern };

// Formatters by locale, zone and skeleton or pattern. A failed construction is kept as null,
// so a bad skeleton is not retried on every paint.
icu::DateFormat *dateFormat(const QString &localeName, const ZoneChoice &zone, QStringView text,
                            Source source = Source::Skeleton)
{
    static QHash<QString, std::shared_ptr<icu::DateFormat>> cache;
    const QString kind = source == Source::Skeleton ? QStringLiteral("s|") : QStringLiteral("p|");
    const QString key = cacheKey(localeName, zone.id, kind + text.toString());
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    const QString pattern =
        source == Source::Skeleton ? patternFor(localeName, text) : text.toString();
    std::shared_ptr<icu::DateFormat> format;
    if (!pattern.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        auto simple = std::make_shared<icu::SimpleDateFormat>(
            toIcu(pattern), icu::Locale(localeName.toUtf8().constData()), status);
        if (U_SUCCESS(status)) {
            ProlepticCalendar::apply(*simple);
            simple->adoptTimeZone(zone.make().release());
            format = std::move(simple);
        }
    }
    cache.insert(key, format);
    return format.get();
}

// An interval format, and the calendar that the instants it formats are set on: its own, with
// the proleptic reckoning (made once, since that costs a calendar built from the locale's data).
struct IntervalFormat {
    std::unique_ptr<icu::DateIntervalFormat> format;
    std::unique_ptr<const icu::Calendar> calendar;
};

const IntervalFormat *intervalFormat(const QString &localeName, const ZoneChoice &zone,
                                     QStringView skeleton)
{
    static QHash<QString, std::shared_ptr<const IntervalFormat>> cache;
    const QString key = cacheKey(localeName, zone.id, skeleton);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> format(icu::DateIntervalFormat::createInstance(
        toIcu(skeleton), icu::Locale(localeName.toUtf8().constData()), status));
    std::shared_ptr<IntervalFormat> made;
    if (U_SUCCESS(status) && format) {
        format->adoptTimeZone(zone.make().release());
        const icu::DateFormat *const dates = format->getDateFormat();
        made = std::make_shared<IntervalFormat>();
        made->calendar = ProlepticCalendar::from(dates ? dates->getCalendar() : nullptr);
        made->format = std::move(format);
    }
    cache.insert(key, made);
    return made.get();
}

UDate icuDate(const QDateTime &instant)
{
    return UDate(instant.toMSecsSinceEpoch());
}

QString formatIn(const QDateTime &instant, QStringView skeleton, const QString &localeName,
                 const ZoneChoice &zone)
{
    icu::DateFormat *const formatter =
        instant.isValid() ? dateFormat(localeName, zone, skeleton) : nullptr;
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(icuDate(instant), text);
    return fromIcu(text);
}

QString intervalIn(const QDateTime &from, const QDateTime &to, QStringView skeleton,
                   const QString &localeName, const ZoneChoice &zone)
{
    const IntervalFormat *const formatter =
        from.isValid() && to.isValid() ? intervalFormat(localeName, zone, skeleton) : nullptr;
    if (!formatter || !formatter->calendar)
        return {};
    // An interval format keeps its calendar to itself; the calendars handed to it carry the
    // proleptic reckoning and the formatter's zone.
    const std::unique_ptr<icu::Calendar> first(formatter->calendar->clone());
    const std::unique_ptr<icu::Calendar> second(formatter->calendar->clone());
    if (!first || !second)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    first->setTime(icuDate(from), status);
    second->setTime(icuDate(to), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter->format->format(*first, *second, text, position, status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

} // namespace

QString format(const QDateTime &instant, QStringView skeleton)
{
    return formatIn(instant, skeleton, QLocale().name(), localZone());
}

QString format(const QDateTime &instant, QStringView skeleton, const QLocale &locale,
               const QTimeZone &zone)
{
    if (!zone.isValid())
        return {};
    return formatIn(instant, skeleton, locale.name(), givenZone(zone));
}

QString interval(const QDateTime &from, const QDateTime &to, QStringView skeleton)
{
    return intervalIn(from, to, skeleton, QLocale().name(), localZone());
}

QString interval(const QDateTime &from, const QDateTime &to, QStringView skeleton,
                 const QLocale &locale, const QTimeZone &zone)
{
    if (!zone.isValid())
        return {};
    return intervalIn(from, to, skeleton, locale.name(), givenZone(zone));
}

QString bestPattern(QStringView skeleton, const QLocale &locale)
{
    return patternFor(locale.name(), skeleton);
}

QString formatPattern(const QDateTime &instant, QStringView pattern, const QLocale &locale,
                      const QString &zoneId)
{
    const ZoneChoice zone = zoneId.isEmpty() ? localZone() : ZoneChoice{zoneId, nullptr};
    icu::DateFormat *const formatter =
        instant.isValid() ? dateFormat(locale.name(), zone, pattern, Source::Pattern) : nullptr;
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(icuDate(instant), text);
    return fromIcu(text);
}

QStringList amPmSymbols(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icu::Locale(locale.name().toUtf8().constData()), status);
    if (U_FAILURE(status))
        return {};
    int32_t count = 0;
    const icu::UnicodeString *const strings = symbols.getAmPmStrings(count);
    QStringList result;
    for (int32_t i = 0; i < count; ++i)
        result.append(fromIcu(strings[i]));
    return result;
}

QString shortTime(const QDateTime &instant)
{
    return format(instant, u"jm");
}

QString monthAndYear(const QDateTime &instant)
{
    return format(instant, u"yMMMM");
}

QString weekdayAbbreviation(const QDateTime &instant)
{
    return QLocale().toUpper(format(instant, u"EEE"));
}

} // namespace DateTexts
