#include "DateTexts.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <unicode/dtfmtsym.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace DateTexts {
namespace {

icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The ICU locale of a QLocale ("de_DE", "en_US").
icu::Locale icuLocale(const QLocale &locale = QLocale())
{
    return icu::Locale(locale.name().toUtf8().constData());
}

icu::Locale currentLocale()
{
    return icuLocale();
}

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

QString cacheKey(const QString &zoneId, QStringView skeleton)
{
    return QLocale().name() + u'|' + zoneId + u'|' + skeleton.toString();
}

// The pattern the locale uses for a skeleton; "" when ICU rejects it. Making a pattern
// generator is the costly part, so patterns are kept per locale and skeleton.
QString patternFor(const QLocale &locale, QStringView skeleton)
{
    static QHash<QString, QString> cache;
    const QString key = locale.name() + u'|' + skeleton.toString();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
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
icu::DateFormat *dateFormat(QStringView text, Source source, const QLocale &locale = QLocale(),
                            const QString &zone = {})
{
    static QHash<QString, std::shared_ptr<icu::DateFormat>> cache;
    const QString zoneId = zone.isEmpty() ? currentZoneId() : zone;
    const QChar kind = source == Source::Skeleton ? u's' : u'p';
    const QString key = locale.name() + u'|' + zoneId + u'|' + kind + u'|' + text.toString();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    std::shared_ptr<icu::DateFormat> format;
    const QString pattern = source == Source::Skeleton ? patternFor(locale, text) : text.toString();
    if (!pattern.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        auto simple =
            std::make_shared<icu::SimpleDateFormat>(toIcu(pattern), icuLocale(locale), status);
        if (U_SUCCESS(status)) {
            simple->adoptTimeZone(icuZone(zoneId).release());
            format = std::move(simple);
        }
    }
    cache.insert(key, format);
    return format.get();
}

icu::DateIntervalFormat *intervalFormat(QStringView skeleton)
{
    static QHash<QString, std::shared_ptr<icu::DateIntervalFormat>> cache;
    const QString zoneId = currentZoneId();
    const QString key = cacheKey(zoneId, skeleton);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::DateIntervalFormat> format(
        icu::DateIntervalFormat::createInstance(toIcu(skeleton), currentLocale(), status));
    if (U_FAILURE(status))
        format.reset();
    else if (format)
        format->adoptTimeZone(icuZone(zoneId).release());
    cache.insert(key, format);
    return format.get();
}

UDate icuDate(const QDateTime &instant)
{
    return UDate(instant.toMSecsSinceEpoch());
}

} // namespace

QString format(const QDateTime &instant, QStringView skeleton)
{
    icu::DateFormat *const formatter =
        instant.isValid() ? dateFormat(skeleton, Source::Skeleton) : nullptr;
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(icuDate(instant), text);
    return fromIcu(text);
}

QString bestPattern(QStringView skeleton, const QLocale &locale)
{
    return patternFor(locale, skeleton);
}

QString formatPattern(const QDateTime &instant, QStringView pattern, const QLocale &locale,
                      const QString &zoneId)
{
    icu::DateFormat *const formatter =
        instant.isValid() ? dateFormat(pattern, Source::Pattern, locale, zoneId) : nullptr;
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(icuDate(instant), text);
    return fromIcu(text);
}

QStringList amPmSymbols(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icuLocale(locale), status);
    if (U_FAILURE(status))
        return {};
    int32_t count = 0;
    const icu::UnicodeString *const strings = symbols.getAmPmStrings(count);
    QStringList result;
    for (int32_t i = 0; i < count; ++i)
        result.append(fromIcu(strings[i]));
    return result;
}

QString interval(const QDateTime &from, const QDateTime &to, QStringView skeleton)
{
    icu::DateIntervalFormat *const formatter =
        from.isValid() && to.isValid() ? intervalFormat(skeleton) : nullptr;
    if (!formatter)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateInterval range(icuDate(from), icuDate(to));
    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter->format(&range, text, position, status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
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
