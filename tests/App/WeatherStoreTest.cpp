/*
 * Checks that the weather store keeps a forecast only when it was made for exactly the stored
 * place. Most cases hand place and forecast to the store directly; one writes them to scoped
 * settings and lets the store read them as it is built. All forecasts hold the same single day, so
 * a lookup can fail only through its date or a missing forecast.
 */
#include "Weather/WeatherStore.h"

#include "SharedSettings.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

namespace {

// Failure messages name the table row.
template <typename Row>
requires requires(const Row &row)
{
    row.name;
}
// googletest finds this through argument-dependent lookup; the constraint keeps it away from types
// without a name.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

const WeatherPlace kPlace{QStringLiteral("Berlin"), 52.52, 13.405, QStringLiteral("Europe/Berlin")};

// Apart from the place, each call gives the same content, so a second call can serve as the
// expected value.
WeatherForecast forecastFor(const WeatherPlace &place)
{
    const DayForecast day{
        QStringLiteral("2026-03-03"), QStringLiteral("sun.max"), QStringLiteral("Sunny"), 20, 9, 0};
    return WeatherForecast{place, QDateTime(QDate(2026, 3, 1), QTime(6, 0), Qt::UTC), {day}};
}

struct PlaceCheckRow {
    const char *name;
    std::optional<WeatherPlace> stored;
    WeatherPlace forecastPlace;
    bool kept;
};

WeatherPlace changed(void (*change)(WeatherPlace &))
{
    WeatherPlace place = kPlace;
    change(place);
    return place;
}

class PlaceCheckTest : public ::testing::TestWithParam<PlaceCheckRow> {};

TEST_P(PlaceCheckTest, KeepsOnlyAForecastForTheStoredPlace)
{
    const PlaceCheckRow &row = GetParam();
    const WeatherStore store(row.stored, forecastFor(row.forecastPlace));
    EXPECT_EQ(store.place(), row.stored);
    EXPECT_EQ(store.forecast().has_value(), row.kept);
    // One minute before the forecast's only day ends: an empty answer here means a dropped
    // forecast, not a missed date.
    const QDateTime onTheDay(QDate(2026, 3, 3), QTime(23, 59));
    EXPECT_EQ(store.day(onTheDay).has_value(), row.kept);
}

// Places are compared without tolerance: 52.52 + 1e-9 is already another latitude. A zone missing
// on one side is a difference, but two missing zones are equal, as two empty optionals are.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaceCheckTest,
    ::testing::Values(
        PlaceCheckRow{"same_place", kPlace, kPlace, true},
        PlaceCheckRow{"no_stored_place", std::nullopt, kPlace, false},
        PlaceCheckRow{"other_name", kPlace,
                      changed([](WeatherPlace &p) { p.name = QStringLiteral("Potsdam"); }), false},
        PlaceCheckRow{"other_latitude", kPlace,
                      changed([](WeatherPlace &p) { p.latitude += 1e-9; }), false},
        PlaceCheckRow{"other_longitude", kPlace,
                      changed([](WeatherPlace &p) { p.longitude = -p.longitude; }), false},
        PlaceCheckRow{"forecast_without_zone", kPlace,
                      changed([](WeatherPlace &p) { p.timeZoneID.reset(); }), false},
        PlaceCheckRow{"stored_place_without_zone",
                      changed([](WeatherPlace &p) { p.timeZoneID.reset(); }), kPlace, false},
        PlaceCheckRow{"both_without_zone", changed([](WeatherPlace &p) { p.timeZoneID.reset(); }),
                      changed([](WeatherPlace &p) { p.timeZoneID.reset(); }), true}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(WeatherStoreTest, AnswersTheDayWhateverTheTimeOfDay)
{
    const WeatherStore store(kPlace, forecastFor(kPlace));
    for (const QTime time : {QTime(0, 0), QTime(12, 30), QTime(23, 59, 59)}) {
        const std::optional<DayForecast> answer = store.day(QDateTime(QDate(2026, 3, 3), time));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->condition, QStringLiteral("Sunny"));
    }
    // One second after the latest time tried above, the date has no entry.
    EXPECT_FALSE(store.day(QDateTime(QDate(2026, 3, 4), QTime(0, 0))));
    EXPECT_FALSE(WeatherStore(kPlace, std::nullopt).day(QDateTime(QDate(2026, 3, 3), QTime(9, 0))));
}

// The store reads storage once, when it is made.
TEST(WeatherStoreTest, ReadsStorageOnceWhenMade)
{
    QTemporaryDir dir;
    const ScopedStandardUserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    const ScopedMainBundle bundle{QVariantHash{}}; // shared items in the user defaults
    UserDefaults::standard().setData(QStringLiteral("weatherForecast"),
                                     *forecastFor(kPlace).toJson());
    SharedPrefs::set(QString::fromUtf8(*kPlace.toJson()), QStringLiteral("weatherPlace"));

    WeatherStore store;
    const QSignalSpy spy(&store, &WeatherStore::changed);
    EXPECT_EQ(store.place(), kPlace);
    EXPECT_EQ(store.forecast(), forecastFor(kPlace));

    // Both values vanish behind the store's back. It must go on answering from what it read, with
    // no new revision or signal; the fresh store below proves that the removal took effect.
    UserDefaults::standard().remove(QStringLiteral("weatherForecast"));
    SharedPrefs::set(std::nullopt, QStringLiteral("weatherPlace"));
    EXPECT_TRUE(store.day(QDateTime(QDate(2026, 3, 3), QTime(9, 0))));
    EXPECT_EQ(store.revision(), 0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(WeatherStore().forecast()) << "a new store sees the change";
}

TEST(WeatherStoreTest, SharedStoreCanBeReplaced)
{
    WeatherStore mine(kPlace, forecastFor(kPlace));
    WeatherStore *const previous = WeatherStore::setShared(&mine);
    EXPECT_EQ(&WeatherStore::shared(), &mine);
    // The replacement is a local object, so the old pointer must go back before it is destroyed.
    WeatherStore::setShared(previous);
    EXPECT_NE(&WeatherStore::shared(), &mine);
}

} // namespace
