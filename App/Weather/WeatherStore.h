#pragma once

// The one store of weather data. When it is made it reads the stored place and the stored
// forecast, keeps the forecast only when it was made for that very place, and from then on
// answers any day's forecast. Nothing changes the data afterwards: a place or forecast stored
// later is first seen by the next process, and the revision stays 0. Main thread only.

#include "Weather.h"

#include <QDateTime>
#include <QObject>

#include <optional>

class WeatherStore : public QObject {
    Q_OBJECT

public:
    // Reads the shared preference "weatherPlace" and the user default "weatherForecast".
    explicit WeatherStore(QObject *parent = nullptr);
    // A store over the given records, with the same place check (tests, previews).
    WeatherStore(std::optional<WeatherPlace> place, std::optional<WeatherForecast> forecast,
                 QObject *parent = nullptr);

    // The process's store: the one installed by setShared(), else one made on first use
    // (from storage) and kept for the life of the process.
    [[nodiscard]] static WeatherStore &shared();
    // Installs `store` (not owned; nullptr restores the usual one) and returns what was
    // installed before. For tests and previews.
    static WeatherStore *setShared(WeatherStore *store);

    // The forecast worth keeping for a place: the forecast when a place is given and equals
    // the forecast's own place in every field, else nothing.
    [[nodiscard]] static std::optional<WeatherForecast>
    forecastFor(const std::optional<WeatherPlace> &place,
                const std::optional<WeatherForecast> &forecast);

    [[nodiscard]] const std::optional<WeatherPlace> &place() const { return m_place; }
    [[nodiscard]] const std::optional<WeatherForecast> &forecast() const { return m_forecast; }
    [[nodiscard]] int revision() const { return m_revision; }

    // The forecast's first entry for the instant's local day; nothing without a forecast or
    // when it has no such day. Views that show it redraw on changed().
    [[nodiscard]] std::optional<DayForecast> day(const QDateTime &instant) const;

Q_SIGNALS:
    // The forecast or the revision changed.
    void changed();

private:
    std::optional<WeatherPlace> m_place;
    std::optional<WeatherForecast> m_forecast;
    int m_revision = 0;
};
