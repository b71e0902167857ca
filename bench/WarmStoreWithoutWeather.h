#pragma once

// The warm store of the benchmarks with an empty weather store in place of the user's, so the
// views draw no forecast and read none of the user's files.

#include "WarmStore.h"
#include "Weather/WeatherStore.h"

#include <optional>

namespace bench {

struct WarmStoreWithoutWeather : WarmStore {
    WeatherStore weather{std::nullopt, std::nullopt};

    WarmStoreWithoutWeather() { WeatherStore::setShared(&weather); }
};

// One per process, made on first use.
inline WarmStoreWithoutWeather &warmStoreWithoutWeather()
{
    static WarmStoreWithoutWeather instance;
    return instance;
}

} // namespace bench
