/*
 * Checks weather data from its JSON form to what the user reads: decoding and encoding, finding
 * the entry for a day, choosing symbols and colours, formatting temperatures, and loading from
 * storage. Table-driven suites cover the cases where one input gives one answer, with row names
 * that become test names. The JSON tests share sample values and a helper that joins raw
 * fragments, so the expected objects and the text must agree. Tests that depend on the locale
 * change the process-wide default and restore it, and the storage tests run on a temporary
 * settings file.
 */
#include "Weather.h"

#include "SharedSettings.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"

#include "Printers.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using SymbolColor = DayForecast::SymbolColor;

// Failure messages name the table row.
template <typename Row>
requires requires(const Row &row)
{
    // Admits only types with a name member. The constraint also makes this overload more
    // specialised than GoogleTest's general PrintTo, which would otherwise be an equally good
    // match.
    row.name;
}
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// Row names for parameterised tests: letters and digits only.
template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row> &info)
{
    std::string name;
    // Other characters become underscores, so "no time zone" turns into "no_time_zone". Names
    // within a suite must stay distinct after this, as GoogleTest rejects duplicates. The cast
    // matters because std::isalnum is undefined for negative char values.
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

const WeatherPlace kBerlin{QStringLiteral("Berlin"), 52.52, 13.405,
                           QStringLiteral("Europe/Berlin")};

// These values mirror kDayJson below; with the key 2026-03-03 and the default symbol, the two
// describe the same day. Change them together, or the decoding and writing tests fail.
DayForecast sampleDay(const QString &key, const QString &symbol = QStringLiteral("cloud.rain"))
{
    return DayForecast{key, symbol, QStringLiteral("Rain"), 12.5, 4, 0.6};
}

// ---- JSON: the place

struct PlaceRow {
    const char *name;
    const char *json;
    std::optional<WeatherPlace> expected;
};

class PlaceJsonTest : public ::testing::TestWithParam<PlaceRow> {};

TEST_P(PlaceJsonTest, Decodes)
{
    // Both sides are optionals, so a row that expects rejection passes only when decoding gives no
    // value.
    EXPECT_EQ(WeatherPlace::fromJson(GetParam().json), GetParam().expected);
}

// The same place as kBerlin but without a zone, which is what kPlaceJson decodes to.
const WeatherPlace kNoZone{QStringLiteral("Berlin"), 52.52, 13.405, std::nullopt};

// The time zone is the one optional member: absent and null both give no zone, but a value of the
// wrong type rejects the whole place. Numbers in quotes are not converted, and unknown members are
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaceJsonTest,
    ::testing::Values(
        PlaceRow{"complete",
                 R"({"name":"Berlin","latitude":52.52,"longitude":13.405,)"
                 R"("timeZoneID":"Europe/Berlin"})",
                 kBerlin},
        PlaceRow{"no time zone", R"({"name":"Berlin","latitude":52.52,"longitude":13.405})",
                 kNoZone},
        PlaceRow{"null time zone",
                 R"({"name":"Berlin","latitude":52.52,"longitude":13.405,"timeZoneID":null})",
                 kNoZone},
        PlaceRow{"extra member ignored",
                 R"({"elevation":34,"name":"Berlin","latitude":52.52,"longitude":13.405})",
                 kNoZone},
        PlaceRow{"whole number coordinates", R"({"name":"X","latitude":52,"longitude":-1})",
                 WeatherPlace{QStringLiteral("X"), 52, -1, std::nullopt}},
        PlaceRow{"missing name", R"({"latitude":52.52,"longitude":13.405})", std::nullopt},
        PlaceRow{"missing longitude", R"({"name":"Berlin","latitude":52.52})", std::nullopt},
        PlaceRow{"latitude as text", R"({"name":"Berlin","latitude":"52.52","longitude":1})",
                 std::nullopt},
        PlaceRow{"null name", R"({"name":null,"latitude":1,"longitude":1})", std::nullopt},
        PlaceRow{"time zone as number",
                 R"({"name":"Berlin","latitude":1,"longitude":1,"timeZoneID":1})", std::nullopt},
        PlaceRow{"array", R"([{"name":"Berlin","latitude":1,"longitude":1}])", std::nullopt},
        PlaceRow{"not JSON", "Berlin", std::nullopt}),
    rowName<PlaceRow>);

// ---- JSON: the forecast

constexpr char kPlaceJson[] = R"({"name":"Berlin","latitude":52.52,"longitude":13.405})";
constexpr char kDayJson[] = R"({"day":"2026-03-03","symbol":"cloud.rain","condition":"Rain",)"
                            R"("high":12.5,"low":4,"precipitationChance":0.6})";

QByteArray forecastJson(const QByteArray &place, const QByteArray &fetched, const QByteArray &days)
{
    // The arguments go in verbatim as JSON text, so a test can supply a value of the wrong type.
    // With "1" and "[]" the result ends in ,"fetched":1,"days":[]}.
    return R"({"place":)" + place + R"(,"fetched":)" + fetched + R"(,"days":)" + days + "}";
}

// 2026-01-01 00:00:00 UTC is 788918400 seconds after 2001-01-01 00:00:00 UTC.
const QDateTime kFetched = QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 500), Qt::UTC);

// The JSON is a QByteArray here because the rows are assembled from pieces.
struct ForecastRow {
    const char *name;
    QByteArray json;
    bool accepted;
};

class ForecastJsonTest : public ::testing::TestWithParam<ForecastRow> {};

TEST_P(ForecastJsonTest, AcceptsOrRejectsAsAWhole)
{
    const std::optional<WeatherForecast> forecast = WeatherForecast::fromJson(GetParam().json);
    ASSERT_EQ(forecast.has_value(), GetParam().accepted);
    // A rejected row has nothing further to inspect, and reading the optional would be undefined.
    if (!forecast)
        return;
    EXPECT_EQ(forecast->place, kNoZone);
    // Each accepted row must therefore carry kPlaceJson and exactly the one day of kDayJson. The
    // fetched time differs between those rows and is checked in a separate test.
    ASSERT_EQ(forecast->days.size(), 1);
    EXPECT_EQ(forecast->days.first(), sampleDay(QStringLiteral("2026-03-03")));
}

// One faulty day rejects the whole forecast, even beside a good one; no partial list comes back.
// In the row with extra members, mid(1) cuts the opening brace from kDayJson so that "uv" can be
// placed in front of its members.
INSTANTIATE_TEST_SUITE_P(
    Rows, ForecastJsonTest,
    ::testing::Values(
        ForecastRow{"valid",
                    forecastJson(kPlaceJson, "788918400.5", "[" + QByteArray(kDayJson) + "]"),
                    true},
        ForecastRow{"extra members ignored",
                    R"({"source":"x","place":)" + QByteArray(kPlaceJson)
                        + R"(,"fetched":1,"days":[{"uv":3,)" + QByteArray(kDayJson).mid(1) + "]}",
                    true},
        ForecastRow{"day without high",
                    forecastJson(kPlaceJson, "1",
                                 R"([{"day":"2026-03-03","symbol":"sun.max","condition":"Sun",)"
                                 R"("low":4,"precipitationChance":0}])"),
                    false},
        ForecastRow{"low as text",
                    forecastJson(kPlaceJson, "1",
                                 R"([{"day":"2026-03-03","symbol":"sun.max","condition":"Sun",)"
                                 R"("high":9,"low":"4","precipitationChance":0}])"),
                    false},
        ForecastRow{"one bad day of two",
                    forecastJson(kPlaceJson, "1", "[" + QByteArray(kDayJson) + R"(,{"day":3}])"),
                    false},
        ForecastRow{"day not an object", forecastJson(kPlaceJson, "1", R"(["2026-03-03"])"), false},
        ForecastRow{"days not an array", forecastJson(kPlaceJson, "1", kDayJson), false},
        ForecastRow{
            "fetched as a date text",
            forecastJson(kPlaceJson, R"("2026-01-01T00:00:00Z")", "[" + QByteArray(kDayJson) + "]"),
            false},
        ForecastRow{"place without longitude",
                    forecastJson(R"({"name":"Berlin","latitude":52.52})", "1",
                                 "[" + QByteArray(kDayJson) + "]"),
                    false},
        ForecastRow{"no place", R"({"fetched":1,"days":[]})", false},
        ForecastRow{"no fetched", R"({"place":)" + QByteArray(kPlaceJson) + R"(,"days":[]})",
                    false}),
    rowName<ForecastRow>);

TEST(WeatherJsonTest, FetchedCountsFromTheReferenceDate)
{
    const auto days = QByteArray("[]");
    const std::optional<WeatherForecast> forecast =
        WeatherForecast::fromJson(forecastJson(kPlaceJson, "788918400.5", days));
    ASSERT_TRUE(forecast);
    EXPECT_EQ(forecast->fetched, kFetched);
    // An empty list of days is valid, unlike a missing one.
    EXPECT_TRUE(forecast->days.isEmpty());

    // Seconds since 1970 where reference-date seconds are meant: another instant, 31 years on.
    const std::optional<WeatherForecast> misread =
        WeatherForecast::fromJson(forecastJson(kPlaceJson, "1767225600", days));
    ASSERT_TRUE(misread);
    // 1767225600 seconds are 20454 days, which lead from 1970 to 2026 but from 2001 to 2057. The
    // value is accepted as it stands; nothing detects the wrong epoch.
    EXPECT_EQ(misread->fetched, QDateTime(QDate(2057, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(WeatherJsonTest, WritesMembersInTheirOrder)
{
    const WeatherForecast forecast{kNoZone, kFetched, {sampleDay(QStringLiteral("2026-03-03"))}};
    const std::optional<QByteArray> json = forecast.toJson();
    ASSERT_TRUE(json);
    // Compares exact bytes, so this fixes the member order, the absence of spaces, 4 rather than
    // 4.0, and that a missing zone is left out instead of written as null.
    EXPECT_EQ(*json, forecastJson(kPlaceJson, "788918400.5", "[" + QByteArray(kDayJson) + "]"));
    EXPECT_EQ(WeatherForecast::fromJson(*json), forecast);

    EXPECT_EQ(kBerlin.toJson(),
              QByteArray(R"({"name":"Berlin","latitude":52.52,"longitude":13.405,)"
                         R"("timeZoneID":"Europe/Berlin"})"));
    // Quotes, a backslash, a non-ASCII letter, a negative number and a very small one must survive
    // a round trip. The comparison is on the decoded place because the spelling of such values is
    // not fixed here.
    const WeatherPlace quoted{QStringLiteral("\"Ü\" \\ here"), -0.5, 1e-7, std::nullopt};
    ASSERT_TRUE(quoted.toJson());
    EXPECT_EQ(WeatherPlace::fromJson(*quoted.toJson()), quoted);
}

TEST(WeatherJsonTest, NonFiniteFloatsCannotBeWritten)
{
    DayForecast day = sampleDay(QStringLiteral("2026-03-03"));
    // JSON has no notation for infinity or NaN, so writing gives no value, and one such day makes
    // the whole forecast unwritable.
    day.high = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(day.toJson());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_FALSE((WeatherForecast{kBerlin, kFetched, {day}}.toJson()));
    WeatherPlace place = kBerlin;
    place.latitude = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(place.toJson());
}

TEST(WeatherJsonTest, EqualityReadsEveryField)
{
    WeatherPlace other = kBerlin;
    other.timeZoneID.reset();
    EXPECT_NE(other, kBerlin);
    EXPECT_EQ(kNoZone, other);
    const WeatherForecast forecast{kBerlin, kFetched, {}};
    WeatherForecast later = forecast;
    // One millisecond is enough to make two forecasts differ.
    later.fetched = kFetched.addMSecs(1);
    EXPECT_NE(later, forecast);
}

// ---- Day lookup

TEST(WeatherForecastTest, AnswersTheFirstEntryOfTheLocalDay)
{
    // The tests run in New York: 2026-03-04 02:00 UTC is still the 3rd there.
    DayForecast first = sampleDay(QStringLiteral("2026-03-03"));
    // Shares its key with the first entry and differs in the condition alone, so the test can tell
    // which of the two was returned.
    DayForecast second = first;
    second.condition = QStringLiteral("Second");
    const WeatherForecast forecast{
        kBerlin, kFetched, {sampleDay(QStringLiteral("2026-03-02")), first, second}};
    EXPECT_EQ(forecast.day(QDateTime(QDate(2026, 3, 4), QTime(2, 0), Qt::UTC)), first);
    // Without a time spec the moment is local, and midnight already belongs to the new day.
    EXPECT_EQ(forecast.day(QDateTime(QDate(2026, 3, 3), QTime(0, 0))), first);
    EXPECT_EQ(forecast.day(QDateTime(QDate(2026, 3, 5), QTime(12, 0))), std::nullopt);
}

// ---- Presentation

struct ColorsRow {
    const char *name;
    const char *symbol;
    QList<SymbolColor> expected;
};

class SymbolColorsTest : public ::testing::TestWithParam<ColorsRow> {};

TEST_P(SymbolColorsTest, DecidesOnTheName)
{
    // The day key is left empty because the colours depend on the symbol name.
    EXPECT_EQ(sampleDay({}, QString::fromLatin1(GetParam().symbol)).symbolColors(),
              GetParam().expected);
}

// The rows fix the order of the checks. A name that starts with "sun" gets the sun colour alone;
// "sun" or "bolt" further inside adds it to the text colour and beats rain; only then do the kinds
// of precipitation add the water colour. Matching is case-sensitive, so "CLOUD.RAIN.SUN" falls
// through to plain text.
INSTANTIATE_TEST_SUITE_P(
    Rows, SymbolColorsTest,
    ::testing::Values(ColorsRow{"sun prefix", "sun.max.fill", {SymbolColor::Sun}},
                      ColorsRow{"sun prefix wins over rain", "sun.rain", {SymbolColor::Sun}},
                      ColorsRow{"sun inside wins over rain",
                                "cloud.sun.rain.fill",
                                {SymbolColor::Text, SymbolColor::Sun}},
                      ColorsRow{"bolt", "cloud.bolt.rain", {SymbolColor::Text, SymbolColor::Sun}},
                      ColorsRow{"snow", "cloud.snow", {SymbolColor::Text, SymbolColor::Water}},
                      ColorsRow{
                          "drizzle", "cloud.drizzle.fill", {SymbolColor::Text, SymbolColor::Water}},
                      ColorsRow{"hail", "cloud.hail", {SymbolColor::Text, SymbolColor::Water}},
                      ColorsRow{"sleet", "cloud.sleet", {SymbolColor::Text, SymbolColor::Water}},
                      ColorsRow{"plain cloud", "cloud.fill", {SymbolColor::Text}},
                      ColorsRow{"capitals only", "CLOUD.RAIN.SUN", {SymbolColor::Text}},
                      ColorsRow{"empty", "", {SymbolColor::Text}}),
    rowName<ColorsRow>);

struct DisplayRow {
    const char *name;
    const char *symbol;
    const char *expected;
};

class DisplaySymbolTest : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(DisplaySymbolTest, PrefersTheOutlineForm)
{
    EXPECT_EQ(sampleDay({}, QString::fromLatin1(GetParam().symbol)).displaySymbol(),
              QString::fromLatin1(GetParam().expected));
}

// The ".fill" ending is dropped only when the shorter name is a known outline symbol. So
// "unknown.weather.fill" stays as it is, a bare ".fill" does not become an empty name, and "fill"
// in the middle of a name is left alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, DisplaySymbolTest,
    ::testing::Values(DisplayRow{"filled with outline", "cloud.rain.fill", "cloud.rain"},
                      DisplayRow{"sun", "sun.max.fill", "sun.max"},
                      DisplayRow{"outline already", "cloud.sun", "cloud.sun"},
                      DisplayRow{"no outline form", "unknown.weather.fill", "unknown.weather.fill"},
                      DisplayRow{"bare suffix", ".fill", ".fill"},
                      DisplayRow{"fill elsewhere", "cloud.fill.rain", "cloud.fill.rain"}),
    rowName<DisplayRow>);

struct DegreesRow {
    const char *name;
    const char *locale;
    double celsius;
    const char *expected;
};

class DegreesTest : public ::testing::TestWithParam<DegreesRow> {
protected:
    // m_previous was captured when the fixture was constructed, before this call, and TearDown
    // restores it even when the test body fails.
    void SetUp() override { QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale))); }
    void TearDown() override { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

TEST_P(DegreesTest, RoundsInTheLocalesWeatherUnit)
{
    // The degree sign in the table is not ASCII, so the expected text is read as UTF-8.
    EXPECT_EQ(DayForecast::degrees(GetParam().celsius), QString::fromUtf8(GetParam().expected));
}

// The value is converted first and rounded afterwards: 21.4 °C is 70.52 °F, shown as 71°. Halves
// go to the even number, so 2.5 gives 2° and -12.5 gives -12°. A small negative result must not
// show as "-0°": -17.9 °C is -0.22 °F and reads 0°.
INSTANTIATE_TEST_SUITE_P(
    Rows, DegreesTest,
    ::testing::Values(DegreesRow{"GB rounds down", "en_GB", 21.4, "21°"},
                      DegreesRow{"GB negative", "en_GB", -5.6, "-6°"},
                      DegreesRow{"GB just below zero", "en_GB", -0.3, "0°"},
                      DegreesRow{"GB half to even", "en_GB", 2.5, "2°"},
                      DegreesRow{"US converts", "en_US", 21.4, "71°"},
                      DegreesRow{"US boiling", "en_US", 100, "212°"},
                      DegreesRow{"US below zero Fahrenheit", "en_US", -20, "-4°"},
                      DegreesRow{"US just below zero Fahrenheit", "en_US", -17.9, "0°"},
                      DegreesRow{"DE", "de_DE", 21.4, "21°"},
                      DegreesRow{"DE just below zero", "de_DE", -0.4, "0°"},
                      DegreesRow{"DE negative", "de_DE", -12.5, "-12°"}),
    rowName<DegreesRow>);

TEST(DayForecastTest, SpokenSummary)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    DayForecast day = sampleDay(QStringLiteral("2026-03-03"));
    // The condition is outside text and may contain something that looks like a QString::arg
    // marker. Chained arg calls would replace this %2 with a later value, so the text has to come
    // through unchanged.
    day.condition = QStringLiteral("Rain %2");
    EXPECT_EQ(day.accessibilityText(), QStringLiteral("Rain %2, high 12°, low 4°"));
    QLocale::setDefault(previous);
}

// ---- Storage

class WeatherStorageTest : public ::testing::Test {
protected:
    WeatherStorageTest()
        : m_defaults(m_dir.filePath(QStringLiteral("defaults.ini")))
        , m_bundle(QVariantHash{}) // no access group: shared items live in the user defaults
    {}

    UserDefaults &defaults() { return m_defaults.defaults(); }

    // Declaration order matters: the directory must exist before m_defaults takes a path inside
    // it, and since members are destroyed in reverse, it outlives the settings that use it.
    QTemporaryDir m_dir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle;
};

TEST_F(WeatherStorageTest, ReadsTheForecastFromTheUserDefaults)
{
    const QString key = QStringLiteral("weatherForecast");
    // Each test gets a new fixture and with it a new file, so nothing is stored yet.
    EXPECT_FALSE(WeatherForecast::cached());
    const WeatherForecast forecast{kBerlin, kFetched, {sampleDay(QStringLiteral("2026-03-03"))}};
    defaults().setData(key, *forecast.toJson());
    EXPECT_EQ(WeatherForecast::cached(), forecast);
    // The same JSON stored as a string is not accepted; the forecast must have been written as
    // data.
    defaults().setString(key, QString::fromUtf8(*forecast.toJson())); // text, not data
    EXPECT_FALSE(WeatherForecast::cached());
    // JSON that breaks off midway gives no forecast rather than an error.
    defaults().setData(key, "{\"place\":");
    EXPECT_FALSE(WeatherForecast::cached());
}

TEST_F(WeatherStorageTest, ReadsThePlaceFromTheSharedPreferences)
{
    const QString key = QStringLiteral("weatherPlace");
    EXPECT_FALSE(WeatherPlace::load());
    // The place, unlike the forecast, is stored as a string.
    SharedPrefs::set(QString::fromUtf8(*kBerlin.toJson()), key);
    EXPECT_EQ(WeatherPlace::load(), kBerlin);
    // A bare city name is not a JSON object, so it gives no place.
    SharedPrefs::set(QStringLiteral("Berlin"), key);
    EXPECT_FALSE(WeatherPlace::load());
}

} // namespace
