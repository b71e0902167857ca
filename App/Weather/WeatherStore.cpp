/*
 * The place and forecast are matched once, at construction, and every later answer comes from
 * these members. shared() is the common way in, and setShared() can put another store in its
 * place.
 */
#include "WeatherStore.h"

namespace {

WeatherStore *g_installed = nullptr;

} // namespace

WeatherStore::WeatherStore(QObject *parent)
    : WeatherStore(WeatherPlace::load(), WeatherForecast::cached(), parent)
{}

// m_forecast is matched against m_place, not the moved-from parameter, which relies on m_place
// being declared first.
WeatherStore::WeatherStore(std::optional<WeatherPlace> place,
                           std::optional<WeatherForecast> forecast, QObject *parent)
    : QObject(parent)
    , m_place(std::move(place))
    , m_forecast(forecastFor(m_place, forecast))
{}

WeatherStore &WeatherStore::shared()
{
    // The installed store is looked up first, so while one is set this call does not create the
    // usual store or read storage.
    if (g_installed)
        return *g_installed;
    // Kept for the life of the process, like the data it read.
    static WeatherStore *const store = new WeatherStore;
    return *store;
}

WeatherStore *WeatherStore::setShared(WeatherStore *store)
{
    // Returning the earlier store lets a caller put it back afterwards.
    WeatherStore *const previous = g_installed;
    g_installed = store;
    return previous;
}

std::optional<WeatherForecast>
WeatherStore::forecastFor(const std::optional<WeatherPlace> &place,
                          const std::optional<WeatherForecast> &forecast)
{
    if (!place || !forecast || !(*place == forecast->place))
        return std::nullopt;
    return forecast;
}

std::optional<DayForecast> WeatherStore::day(const QDateTime &instant) const
{
    if (!m_forecast)
        return std::nullopt;
    return m_forecast->day(instant);
}
