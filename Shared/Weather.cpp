/*
 * Decodes and encodes the place, day and forecast records, loads the stored ones and works out how
 * a day is shown. Reading goes from bytes to a JSON object, then through one helper per record; a
 * forecast hands its nested objects to the same helpers that read a place or a day alone, so both
 * follow the same rules. A failure at any depth comes back as an empty optional, never as a
 * half-filled record. Writing nests likewise, with the finished JSON of the parts spliced into the
 * whole. The table of number formatters is the only state kept between calls.
 */
#include "Weather.h"

#include "Formatting.h"
#include "SharedSettings.h"

#include "Defaults/UserDefaults.h"
#include "Symbols/Symbols.h"
#include "Text/IcuText.h"
#include "Text/JsonWriter.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QTimeZone>

#include <unicode/numberformatter.h>

#include <cmath>
#include <mutex>

using IcuText::fromIcu;

namespace {

// Seconds from 1970-01-01 to 2001-01-01 UTC, the reference date "fetched" counts from.
constexpr qint64 kReferenceDateOffset = 978307200;
// Instants further than this from the reference date (about 3 million years) are taken for
// garbage rather than converted.
constexpr double kLargestSeconds = 1e14;
constexpr qsizetype kFillSuffixLength = 5; // ".fill"

// ---- Reading

std::optional<QJsonObject> parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// An absent key yields an undefined value, which is not a string, so a missing key and one of the
// wrong type fail alike. An empty text passes.
std::optional<QString> requiredText(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// JSON has one number type, so 4 and 4.0 both pass; null and a quoted "4" do not.
std::optional<double> requiredNumber(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<WeatherPlace> placeFrom(const QJsonObject &object)
{
    const std::optional<QString> name = requiredText(object, u"name");
    const std::optional<double> latitude = requiredNumber(object, u"latitude");
    const std::optional<double> longitude = requiredNumber(object, u"longitude");
    if (!name || !latitude || !longitude)
        return std::nullopt;
    const QJsonValue zone = object.value(u"timeZoneID");
    std::optional<QString> timeZoneID;
    // Three cases: a text is kept as it stands, without checking that it names a zone; undefined
    // or null leaves the optional empty; any other type rejects the place.
    if (zone.isString())
        timeZoneID = zone.toString();
    else if (!zone.isUndefined() && !zone.isNull())
        return std::nullopt;
    return WeatherPlace{*name, *latitude, *longitude, timeZoneID};
}

std::optional<DayForecast> dayFrom(const QJsonObject &object)
{
    const std::optional<QString> day = requiredText(object, u"day");
    const std::optional<QString> symbol = requiredText(object, u"symbol");
    const std::optional<QString> condition = requiredText(object, u"condition");
    const std::optional<double> high = requiredNumber(object, u"high");
    const std::optional<double> low = requiredNumber(object, u"low");
    const std::optional<double> chance = requiredNumber(object, u"precipitationChance");
    if (!day || !symbol || !condition || !high || !low || !chance)
        return std::nullopt;
    return DayForecast{*day, *symbol, *condition, *high, *low, *chance};
}

// Shifts seconds since 2001 to milliseconds since 1970: 788918400.5 + 978307200 = 1767225600.5, so
// 1767225600500 ms, which is 2026-01-01 00:00:00.5 UTC.
std::optional<QDateTime> instantFrom(double referenceSeconds)
{
    // This has to come before the rounding, since llround has no defined result for a value
    // outside its range. At the limit the product is about 1e17, well inside 64 bits. NaN needs
    // the isfinite test because it compares false with any limit.
    if (!std::isfinite(referenceSeconds) || std::abs(referenceSeconds) > kLargestSeconds)
        return std::nullopt;
    const auto msecs = static_cast<qint64>(
        std::llround((referenceSeconds + static_cast<double>(kReferenceDateOffset)) * 1000.0));
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

std::optional<WeatherForecast> forecastFrom(const QJsonObject &object)
{
    const QJsonValue placeValue = object.value(u"place");
    const std::optional<double> fetchedSeconds = requiredNumber(object, u"fetched");
    const QJsonValue daysValue = object.value(u"days");
    if (!placeValue.isObject() || !fetchedSeconds || !daysValue.isArray())
        return std::nullopt;
    std::optional<WeatherPlace> place = placeFrom(placeValue.toObject());
    const std::optional<QDateTime> fetched = instantFrom(*fetchedSeconds);
    if (!place || !fetched)
        return std::nullopt;
    // An empty array is accepted and gives a forecast without days. The order of the array is
    // kept, which decides the match in day() when two entries share a key.
    QList<DayForecast> days;
    for (const QJsonValue &element : daysValue.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        std::optional<DayForecast> day = dayFrom(element.toObject());
        if (!day)
            return std::nullopt;
        days.append(std::move(*day));
    }
    return WeatherForecast{std::move(*place), *fetched, std::move(days)};
}

// ---- Degrees

// A temperature in Celsius, in the locale's weather unit, narrow, whole degrees; a value
// that rounds to zero shows no sign. Formatters are costly to make, so one is kept per
// locale; formatting with one is thread-safe.
std::optional<QString> icuDegrees(double celsius, const QString &localeName)
{
    static std::mutex mutex;
    static QHash<QString, icu::number::LocalizedNumberFormatter> formatters;
    // A copy of its own, so that formatting can run after the lock is released: another thread's
    // insertion may rehash the table and would invalidate a reference into it.
    icu::number::LocalizedNumberFormatter formatter;
    {
        const std::lock_guard lock(mutex);
        auto found = formatters.find(localeName);
        if (found == formatters.end()) {
            // The unit states what the input is, and the usage lets ICU convert it to what the
            // locale prefers, so callers must always pass Celsius: 20 comes out as 68 for en_US.
            found = formatters.insert(localeName,
                                      icu::number::NumberFormatter::with()
                                          .unit(icu::MeasureUnit::getCelsius())
                                          .usage("weather")
                                          .unitWidth(UNUM_UNIT_WIDTH_NARROW)
                                          .precision(icu::number::Precision::integer())
                                          .sign(UNUM_SIGN_NEGATIVE)
                                          .locale(icu::Locale(localeName.toUtf8().constData())));
        }
        formatter = *found;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Both calls share one status, so a failure in either is caught by the single check below.
    const icu::UnicodeString text = formatter.formatDouble(celsius, status).toString(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromIcu(text);
}

// Works on characters, not on known unit names: "21 °C" becomes "21°". Digits, the minus sign and
// the degree sign are neither letters nor spaces, so they stay.
QString withoutLettersAndSpaces(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isLetter() && !c.isSpace())
            kept.append(c);
    }
    return kept;
}

} // namespace

// ---- WeatherPlace

std::optional<QByteArray> WeatherPlace::toJson() const
{
    Json::ObjectWriter writer;
    writer.text("name", name);
    writer.number("latitude", latitude);
    writer.number("longitude", longitude);
    if (timeZoneID)
        writer.text("timeZoneID", *timeZoneID);
    return writer.finish();
}

std::optional<WeatherPlace> WeatherPlace::fromJson(const QByteArray &json)
{
    const std::optional<QJsonObject> object = parseObject(json);
    return object ? placeFrom(*object) : std::nullopt;
}

std::optional<WeatherPlace> WeatherPlace::load()
{
    const std::optional<QString> stored =
        SharedPrefs::string(QString::fromLatin1(WeatherStorage::kPlaceKey));
    return stored ? fromJson(stored->toUtf8()) : std::nullopt;
}

// ---- DayForecast

std::optional<QByteArray> DayForecast::toJson() const
{
    Json::ObjectWriter writer;
    writer.text("day", day);
    writer.text("symbol", symbol);
    writer.text("condition", condition);
    writer.number("high", high);
    writer.number("low", low);
    writer.number("precipitationChance", precipitationChance);
    return writer.finish();
}

std::optional<DayForecast> DayForecast::fromJson(const QByteArray &json)
{
    const std::optional<QJsonObject> object = parseObject(json);
    return object ? dayFrom(*object) : std::nullopt;
}

QList<DayForecast::SymbolColor> DayForecast::symbolColors() const
{
    // The order of the tests decides names that fit several. "sun.max.fill" stops here with Sun
    // alone, "cloud.sun.rain.fill" stops at the next test with Text and Sun, and only names
    // without "sun" or "bolt" reach the wet words.
    if (symbol.startsWith(u"sun."))
        return {SymbolColor::Sun};
    if (symbol.contains(u"bolt") || symbol.contains(u"sun"))
        return {SymbolColor::Text, SymbolColor::Sun};
    for (const char16_t *wet : {u"rain", u"drizzle", u"hail", u"sleet", u"snow"}) {
        if (symbol.contains(QStringView(wet)))
            return {SymbolColor::Text, SymbolColor::Water};
    }
    return {SymbolColor::Text};
}

QString DayForecast::displaySymbol() const
{
    if (symbol.endsWith(u".fill")) {
        // "cloud.rain.fill" is tried as "cloud.rain"; when no such symbol exists, the filled name
        // is returned unchanged.
        const QString outline = symbol.chopped(kFillSuffixLength);
        if (Symbols::exists(outline))
            return outline;
    }
    return symbol;
}

QString DayForecast::degrees(double celsius)
{
    const std::optional<QString> formatted = icuDegrees(celsius, QLocale().name());
    if (formatted)
        return withoutLettersAndSpaces(*formatted);
    // ICU could not format: whole degrees Celsius in the locale's digits.
    const double rounded = std::round(celsius);
    // Rounding -0.4 gives negative zero, which equals 0 and is replaced by plain 0.0, so no minus
    // sign can appear.
    return QLocale().toString(rounded == 0 ? 0.0 : rounded, 'f', 0) + QChar(0x00B0);
}

QString DayForecast::accessibilityText() const
{
    // The three texts go in through one arg call, which fills all the places in a single pass; a
    // "%2" inside the condition is therefore left alone.
    return QCoreApplication::translate("DayForecast", "%1, high %2, low %3")
        .arg(condition, degrees(high), degrees(low));
}

// ---- WeatherForecast

std::optional<QByteArray> WeatherForecast::toJson() const
{
    Json::ObjectWriter writer;
    const std::optional<QByteArray> placeJson = place.toJson();
    if (!placeJson || !fetched.isValid())
        return std::nullopt;
    writer.raw("place", *placeJson);
    // The reverse of instantFrom: 1767225600500 ms becomes 1767225600.5 - 978307200 = 788918400.5.
    writer.number("fetched", static_cast<double>(fetched.toMSecsSinceEpoch()) / 1000.0
                                 - static_cast<double>(kReferenceDateOffset));
    QByteArray array = "[";
    for (const DayForecast &entry : days) {
        const std::optional<QByteArray> dayJson = entry.toJson();
        if (!dayJson)
            return std::nullopt;
        // A size above 1 means an entry already follows the bracket, so the first day gets no
        // comma and an empty list gives "[]".
        if (array.size() > 1)
            array += ',';
        array += *dayJson;
    }
    writer.raw("days", array + ']');
    return writer.finish();
}

std::optional<WeatherForecast> WeatherForecast::fromJson(const QByteArray &json)
{
    const std::optional<QJsonObject> object = parseObject(json);
    return object ? forecastFrom(*object) : std::nullopt;
}

std::optional<WeatherForecast> WeatherForecast::cached()
{
    // Read and decoded again at each call. The age of the forecast is not checked; callers can
    // judge it by `fetched`.
    const std::optional<QByteArray> stored =
        UserDefaults::standard().data(QString::fromLatin1(WeatherStorage::kForecastKey));
    return stored ? fromJson(*stored) : std::nullopt;
}

std::optional<DayForecast> WeatherForecast::day(const QDateTime &instant) const
{
    // Keys are compared as text, so an entry matches only when its day is written exactly as
    // dayKey writes it.
    const QString key = Fmt::dayKey(instant);
    for (const DayForecast &entry : days) {
        if (entry.day == key)
            return entry;
    }
    return std::nullopt;
}
