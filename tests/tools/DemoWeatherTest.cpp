// The demo's sample weather, and the tool command that stores it where the application
// reads it (run against a private Secret Service and configuration folder).

#include "DemoWeather.h"
#include "Weather/WeatherStore.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A fixed day, so that the tests can name the first and last forecast days outright.
const QDate kToday(2026, 3, 10);

TEST(DemoWeatherTest, CoversTheDaysAroundToday)
{
    const demo::SampleWeather weather = demo::sampleWeather(kToday);
    // The one added is today itself: 3 to 19 March is 7 days before the 10th, today and 9 days
    // after, 17 in all.
    ASSERT_EQ(weather.forecast.days.size(), demo::kWeatherDaysBefore + demo::kWeatherDaysAfter + 1);
    EXPECT_EQ(weather.forecast.days.first().day, QStringLiteral("2026-03-03"));
    EXPECT_EQ(weather.forecast.days.last().day, QStringLiteral("2026-03-19"));
    EXPECT_TRUE(weather.forecast.day(QDateTime(kToday, QTime(15, 0))));
    EXPECT_EQ(weather.forecast.place, weather.place);
    const std::optional<QByteArray> json = weather.forecast.toJson();
    ASSERT_TRUE(json);
    // Writing to JSON and reading back must lose nothing, since the comparison is with the
    // forecast that was written.
    EXPECT_EQ(WeatherForecast::fromJson(*json), weather.forecast);
    EXPECT_EQ(demo::sampleWeather(kToday).forecast, weather.forecast) << "deterministic";
}

TEST(DemoWeatherTest, ToolStoresWhatTheStoreReads)
{
    QProcess tool;
    // Passing the day makes the tool build the same sample as the one expected below, whatever day
    // the test runs on.
    tool.start(
        QStringLiteral(QUILLMERE_DB_TOOL),
        {QStringLiteral("demo-weather"), QStringLiteral("--today"), kToday.toString(Qt::ISODate)});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const demo::SampleWeather expected = demo::sampleWeather(kToday);
    // Read in this process, while the child wrote with the environment it inherited, so both look
    // in the same place.
    const WeatherStore store;
    EXPECT_EQ(store.place(), expected.place);
    EXPECT_EQ(store.forecast(), expected.forecast);
    EXPECT_EQ(store.day(QDateTime(kToday, QTime(8, 0))),
              expected.forecast.day(QDateTime(kToday, QTime(8, 0))));
}

} // namespace
