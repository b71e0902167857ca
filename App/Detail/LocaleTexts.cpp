/*
 * Turns numbers, lists and calendar indexes into localized text through ICU. The formatting
 * functions fetch their ICU object from a small accessor, which keeps a static hash and fills it
 * through perLocale(); ICU's output is then converted back to a QString. When ICU yields nothing,
 * duration() returns an empty string, while the others fall back to something plainer, such as the
 * bare number, Qt's own names or the zone identifier. The caches are function-local statics used
 * without a lock, so calls must stay on one thread.
 */
#include "LocaleTexts.h"
#include "Text/IcuText.h"

#include <QHash>

#include <unicode/dtfmtsym.h>
#include <unicode/listformatter.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <vector>

using IcuText::fromIcu;
using IcuText::toIcu;

namespace LocaleTexts {
namespace {

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

// One object per locale name, made on first use by `make`; a failed construction is kept as
// null so it is not retried for every text.
template <typename T, typename Make>
T *perLocale(QHash<QString, std::shared_ptr<T>> &cache, const QLocale &locale, Make make)
{
    const QString key = locale.name();
    // A stored null counts as found too, so a locale that failed once goes straight to the
    // caller's fallback.
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<T> made(make(icuLocale(locale), status));
    // ICU warnings, such as the use of a parent locale's data, are not failures and keep the
    // object; only an error drops it.
    if (U_FAILURE(status))
        made.reset();
    // The hash owns the object and no entry is removed, so the raw pointer stays valid when the
    // hash grows: the shared_ptr moves, the object does not.
    cache.insert(key, made);
    return made.get();
}

// The four units of a duration in full words ("1 hour", "30 minutes"), for one locale. ICU's
// MeasureFormat makes a number formatter for every call; these are made once and keep their
// compiled form.
struct DurationFormat {
    // In the order weeks, days, hours, minutes; duration() pairs them with its values by index.
    std::array<icu::number::LocalizedNumberFormatter, 4> units;
    std::unique_ptr<icu::ListFormatter> list; // joins units as the locale does ("1 h, 30 min")
};

DurationFormat *durationFormat(const QLocale &locale)
{
    static QHash<QString, std::shared_ptr<DurationFormat>> cache;
    return perLocale(cache, locale, [](const icu::Locale &icu, UErrorCode &status) {
        auto made = std::make_unique<DurationFormat>();
        const std::array<icu::MeasureUnit, 4> units = {
            icu::MeasureUnit::getWeek(), icu::MeasureUnit::getDay(), icu::MeasureUnit::getHour(),
            icu::MeasureUnit::getMinute()};
        // Building a formatter reports no error here; a bad setting shows only in the status of a
        // later formatInt().
        for (size_t i = 0; i < units.size(); ++i)
            made->units[i] = icu::number::NumberFormatter::withLocale(icu).unit(units[i]).unitWidth(
                UNUM_UNIT_WIDTH_FULL_NAME);
        // If this fails, the error status makes perLocale() drop the whole DurationFormat, so
        // duration() need not check `list` for null.
        made->list.reset(icu::ListFormatter::createInstance(icu, ULISTFMT_TYPE_UNITS,
                                                            ULISTFMT_WIDTH_WIDE, status));
        return made.release();
    });
}

icu::RuleBasedNumberFormat *ordinalFormat(const QLocale &locale)
{
    static QHash<QString, std::shared_ptr<icu::RuleBasedNumberFormat>> cache;
    return perLocale(cache, locale, [](const icu::Locale &icu, UErrorCode &status) {
        return new icu::RuleBasedNumberFormat(icu::URBNF_ORDINAL, icu, status);
    });
}

icu::ListFormatter *listFormat(const QLocale &locale)
{
    static QHash<QString, std::shared_ptr<icu::ListFormatter>> cache;
    return perLocale(cache, locale, [](const icu::Locale &icu, UErrorCode &status) {
        return icu::ListFormatter::createInstance(icu, status);
    });
}

icu::DateFormatSymbols *dateSymbols(const QLocale &locale)
{
    static QHash<QString, std::shared_ptr<icu::DateFormatSymbols>> cache;
    return perLocale(cache, locale, [](const icu::Locale &icu, UErrorCode &status) {
        return new icu::DateFormatSymbols(icu, status);
    });
}

// C++ gives a remainder the sign of the dividend, so -1 % 7 is -1 and is lifted to 6. The modulus
// must be positive.
int positiveModulo(int value, int modulus)
{
    const int rest = value % modulus;
    return rest < 0 ? rest + modulus : rest;
}

} // namespace

QString duration(const Span &span, const QLocale &locale)
{
    DurationFormat *const format = durationFormat(locale);
    if (!format)
        return {};
    const std::array<qint64, 4> values = {span.weeks, span.days, span.hours, span.minutes};
    // One status runs through all the calls: ICU functions do nothing once it holds an error, so
    // the single check at the end is enough.
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::UnicodeString> parts;
    for (size_t i = 0; i < values.size(); ++i) {
        // One hour and 30 minutes give two parts, "1 hour" and "30 minutes" in English; weeks and
        // days add none.
        if (values[i] != 0)
            parts.push_back(format->units[i].formatInt(values[i], status).toString(status));
    }
    // Index 3 is the minutes formatter, so an all-zero span still has one part to show.
    if (parts.empty())
        parts.push_back(format->units[3].formatInt(0, status).toString(status));
    icu::UnicodeString text;
    format->list->format(parts.data(), int32_t(parts.size()), text, status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

QString ordinal(int number, const QLocale &locale)
{
    icu::RuleBasedNumberFormat *const format = ordinalFormat(locale);
    if (!format)
        return QString::number(number);
    icu::UnicodeString text;
    format->format(int32_t(number), text);
    // This format() overload takes no status, so an empty text is the only sign that it produced
    // nothing.
    return text.isEmpty() ? QString::number(number) : fromIcu(text);
}

QString joined(const QStringList &items, const QLocale &locale)
{
    icu::ListFormatter *const format = listFormat(locale);
    if (!format)
        return items.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> parts;
    parts.reserve(size_t(items.size()));
    for (const QString &item : items)
        parts.push_back(toIcu(item));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    format->format(parts.data(), int32_t(parts.size()), text, status);
    return U_SUCCESS(status) ? fromIcu(text) : items.join(QStringLiteral(", "));
}

QString weekdayName(int weekday, const QLocale &locale)
{
    // ICU's weekday array starts with an empty entry: Sunday is at 1.
    const int index = positiveModulo(weekday - 1, 7) + 1;
    // Weekday 7 gives 6 % 7 + 1 = 7, Saturday; 8 wraps to 1, Sunday, and 0 to 7.
    if (const icu::DateFormatSymbols *const symbols = dateSymbols(locale)) {
        int32_t count = 0;
        // The array belongs to the cached symbols and must not be freed.
        const icu::UnicodeString *names = symbols->getWeekdays(
            count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        if (index < count)
            return fromIcu(names[index]);
    }
    // Qt counts from Monday at 1 to Sunday at 7, so ICU's 1 becomes 7 and its 2 becomes 1.
    return locale.dayName(index == 1 ? 7 : index - 1);
}

QString monthName(int month, const QLocale &locale)
{
    // ICU's month array starts at 0: month 12 gives 11, 13 wraps to 0 and 0 to 11. Qt counts from
    // 1, hence the + 1 in the fallback.
    const int index = positiveModulo(month - 1, 12);
    if (const icu::DateFormatSymbols *const symbols = dateSymbols(locale)) {
        int32_t count = 0;
        const icu::UnicodeString *names =
            symbols->getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        if (index < count)
            return fromIcu(names[index]);
    }
    return locale.monthName(index + 1);
}

QString genericZoneName(const QTimeZone &zone, const QLocale &locale)
{
    // A zone's generic name does not change with the date, so names are kept once made.
    static QHash<QString, QString> cache;
    const QString id = QString::fromUtf8(zone.id());
    const QString key = locale.name() + u'|' + id;
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QString name;
    const std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(toIcu(id)));
    // For an identifier it does not know, ICU returns its "unknown" zone and not null, so both are
    // ruled out.
    if (icuZone && *icuZone != icu::TimeZone::getUnknown()) {
        icu::UnicodeString text;
        icuZone->getDisplayName(false, icu::TimeZone::LONG_GENERIC, icuLocale(locale), text);
        name = fromIcu(text);
    }
    // The fallback is cached like a real name, so ICU is asked once for each pair of locale and
    // zone.
    if (name.isEmpty())
        name = id;
    cache.insert(key, name);
    return name;
}

} // namespace LocaleTexts
