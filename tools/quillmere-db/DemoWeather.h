#pragma once

// A sample weather place and forecast for the demo, stored where the application reads
// them (the shared preference "weatherPlace" and the user default "weatherForecast"), so
// that the date badges show weather on the demo database. The days run from a week before
// to nine days after the given day; the content is a pure function of that day.

#include "Weather.h"

#include <QDate>

namespace demo {

inline constexpr int kWeatherDaysBefore = 7;
inline constexpr int kWeatherDaysAfter = 9;

struct SampleWeather {
    WeatherPlace place;
    WeatherForecast forecast;
};

[[nodiscard]] SampleWeather sampleWeather(const QDate &today);

// Stores both records; answers whether both read back as written. The place goes to the
// keychain when the build names an access group, so it needs a Secret Service then.
[[nodiscard]] bool storeWeather(const SampleWeather &weather);

} // namespace demo
