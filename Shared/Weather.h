#pragma once

// The weather records: the place the weather is for, a stored forecast for that place and
// the forecast of one day; their JSON forms; the readers of the stored place and forecast;
// and how a day's forecast is presented (symbol, palette roles, degree text, spoken
// summary). The records arrive from outside the program and are only read here.
//
// JSON forms (UTF-8, one object each; keys not named here are ignored when reading):
//   place    {"name":"…","latitude":52.5,"longitude":13.4,"timeZoneID":"Europe/Berlin"}
//            "timeZoneID" is optional: absent or null means none, and it is left out when
//            writing a place that has none.
//   day      {"day":"2026-03-03","symbol":"cloud.rain.fill","condition":"Rain",
//             "high":12.5,"low":4,"precipitationChance":0.6}
//   forecast {"place":{…},"fetched":788918400.5,"days":[{…},…]}
//            "fetched" counts seconds (with fraction) since 2001-01-01 00:00:00 UTC.
// Every other key is required and must have its type (texts strings, floats numbers); one
// bad day spoils the whole forecast.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct WeatherPlace {
    QString name;
    double latitude = 0;  // degrees
    double longitude = 0; // degrees
    std::optional<QString> timeZoneID;

    friend bool operator==(const WeatherPlace &, const WeatherPlace &) = default;

    // Compact JSON in member order; nothing when a coordinate is not finite.
    [[nodiscard]] std::optional<QByteArray> toJson() const;
    [[nodiscard]] static std::optional<WeatherPlace> fromJson(const QByteArray &json);

    // The shared preference "weatherPlace"; nothing when there is none or it does not decode.
    [[nodiscard]] static std::optional<WeatherPlace> load();
};

struct DayForecast {
    // The palette roles of a weather symbol.
    enum class SymbolColor { Text, Sun, Water };

    QString day;                    // the day key ("yyyy-MM-dd") of the day it forecasts
    QString symbol;                 // a symbol name ("cloud.rain.fill")
    QString condition;              // a short description, spoken by the summary
    double high = 0;                // degrees Celsius
    double low = 0;                 // degrees Celsius
    double precipitationChance = 0; // in the producer's terms; nothing here reads it

    friend bool operator==(const DayForecast &, const DayForecast &) = default;

    [[nodiscard]] std::optional<QByteArray> toJson() const;
    [[nodiscard]] static std::optional<DayForecast> fromJson(const QByteArray &json);

    // One or two roles, never none, decided on the symbol name (case-sensitive):
    // "sun.…" → Sun; "bolt" or "sun" anywhere → Text, Sun; rain, drizzle, hail, sleet or snow
    // → Text, Water; anything else → Text.
    [[nodiscard]] QList<SymbolColor> symbolColors() const;
    // The symbol to draw: a filled symbol in its outline form whenever that form exists.
    [[nodiscard]] QString displaySymbol() const;
    // "21°": the temperature rounded to whole degrees in the unit the current locale prefers
    // for weather (converted to Fahrenheit where that is preferred), without unit letters or
    // spaces. A value that rounds to zero has no minus sign.
    [[nodiscard]] static QString degrees(double celsius);
    // "Rain, high 12°, low 4°", translatable.
    [[nodiscard]] QString accessibilityText() const;
};

struct WeatherForecast {
    WeatherPlace place;
    QDateTime fetched; // UTC, to the millisecond
    QList<DayForecast> days;

    friend bool operator==(const WeatherForecast &, const WeatherForecast &) = default;

    // Nothing when a float is not finite or `fetched` is invalid.
    [[nodiscard]] std::optional<QByteArray> toJson() const;
    [[nodiscard]] static std::optional<WeatherForecast> fromJson(const QByteArray &json);

    // The standard user default "weatherForecast" (data holding the JSON text); nothing when
    // there is none, it is not data, or it does not decode.
    [[nodiscard]] static std::optional<WeatherForecast> cached();

    // The first day whose key is the instant's local day key; nothing when none matches.
    [[nodiscard]] std::optional<DayForecast> day(const QDateTime &instant) const;
};

namespace WeatherStorage {
// Where the records are stored.
inline constexpr char kForecastKey[] = "weatherForecast"; // standard user defaults
inline constexpr char kPlaceKey[] = "weatherPlace";       // shared preferences
} // namespace WeatherStorage
