/*
 * Builds a made-up forecast around a given day and saves it where the application looks.
 * sampleWeather() computes each day's symbol, temperatures and rain chance from the tables and the
 * Julian day number, using neither randomness nor the clock. storeWeather() then serialises the
 * place and the forecast, writes them and reads both back to confirm.
 */
#include "DemoWeather.h"

#include "SharedSettings.h"

#include "Defaults/UserDefaults.h"

#include <QTimeZone>

#include <array>

namespace demo {
namespace {

struct Kind {
    const char *symbol;
    const char *condition;
    double precipitationChance;
};

// A week of weather that repeats; filled symbols, as weather services name them.
constexpr std::array<Kind, 8> kKinds{{
    {"sun.max.fill", "Sunny", 0.0},
    {"cloud.sun.fill", "Partly Cloudy", 0.1},
    {"cloud.fill", "Cloudy", 0.2},
    {"cloud.rain.fill", "Rain", 0.8},
    {"cloud.bolt.rain.fill", "Thunderstorms", 0.7},
    {"cloud.drizzle.fill", "Drizzle", 0.6},
    {"cloud.fog.fill", "Foggy", 0.1},
    {"cloud.snow.fill", "Snow", 0.9},
}};

// Mean daily highs of a temperate city, January to December, in degrees Celsius.
constexpr std::array<double, 12> kMonthlyHigh{7, 7, 9, 12, 15, 17, 19, 19, 16, 13, 9, 7};
constexpr double kDailySpread = 7.0; // between high and low

} // namespace

SampleWeather sampleWeather(const QDate &today)
{
    const WeatherPlace place{QStringLiteral("Edinburgh"), 55.9533, -3.1883,
                             QStringLiteral("Europe/London")};
    QList<DayForecast> days;
    // Both ends are included, so the list has 7 + 1 + 9 = 17 days, oldest first.
    for (int offset = -kWeatherDaysBefore; offset <= kWeatherDaysAfter; ++offset) {
        const QDate date = today.addDays(offset);
        // Julian days keep the pattern fixed to the calendar, whatever day the demo starts.
        const auto index = static_cast<std::size_t>(date.toJulianDay() % qint64(kKinds.size()));
        const Kind &kind = kKinds.at(index);
        // Comparing through a string_view looks at the characters; two plain pointers would
        // compare addresses.
        const double cold = kind.symbol == std::string_view("cloud.snow.fill") ? -8.0 : 0.0;
        // The remainder by 5 shifts the high by -1.6 to +2.4 degrees. A snowy January day with
        // remainder 0 gets 7 - 8 - 1.6 = -2.6, and a low of -9.6.
        const double high = kMonthlyHigh.at(static_cast<std::size_t>(date.month() - 1)) + cold
                            + static_cast<double>(date.toJulianDay() % 5) - 1.6;
        days.append(DayForecast{date.toString(Qt::ISODate), QString::fromLatin1(kind.symbol),
                                QString::fromLatin1(kind.condition), high, high - kDailySpread,
                                kind.precipitationChance});
    }
    const QDateTime fetched(today, QTime(6, 0), QTimeZone::utc());
    return SampleWeather{place, WeatherForecast{place, fetched, days}};
}

bool storeWeather(const SampleWeather &weather)
{
    const std::optional<QByteArray> placeJson = weather.place.toJson();
    const std::optional<QByteArray> forecastJson = weather.forecast.toJson();
    // Both records are serialised before either is stored, so a failure here leaves the old values
    // in place.
    if (!placeJson || !forecastJson)
        return false;
    UserDefaults::standard().setData(QString::fromLatin1(WeatherStorage::kForecastKey),
                                     *forecastJson);
    SharedPrefs::set(QString::fromUtf8(*placeJson), QString::fromLatin1(WeatherStorage::kPlaceKey));
    return WeatherPlace::load() == weather.place && WeatherForecast::cached() == weather.forecast;
}

} // namespace demo
