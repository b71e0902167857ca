#include "Shell/QuillmereApp.h"
#include "../Shared/Printers.h"
#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Shell/MainWindow.h"
#include "StoreTesting.h"
#include "TempDatabase.h"
#include "Weather/WeatherStore.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using store_testing::loaded;
using testing_support::TempDatabase;

const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

// Windows on one store, private settings, no weather, "today" 10 March 2026, and events on the
// days the links open (the agenda lists only days with events, and today).
class QuillmereAppTest : public ::testing::Test {
protected:
    QuillmereAppTest()
        : m_defaults(m_settingsDir.filePath(QStringLiteral("defaults.ini")))
    {
        // The replaced store is kept so the destructor can restore it; otherwise the shared
        // pointer would outlive m_weather and dangle in later tests.
        m_previousWeather = WeatherStore::setShared(&m_weather);
        m_db.addCalendar(QStringLiteral("work"), QStringLiteral("main"));
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("a.ics"),
                     store_testing::item("a", "Fair", "20260714T090000", "20260714T100000"));
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("b.ics"),
                     store_testing::item("b", "Eve", "20261224T180000", "20261224T200000"));
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = m_db.root();
        dependencies.now = [] { return kNow; };
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        EXPECT_TRUE(loaded(*m_store));
        m_app = std::make_unique<QuillmereApp>(*m_store, fixedClock(kNow));
    }
    ~QuillmereAppTest() override
    {
        // The application goes first, so its windows are gone before the shared weather store
        // changes under them.
        m_app.reset();
        WeatherStore::setShared(m_previousWeather);
    }

    TempDatabase m_db;
    // Must stay above m_defaults, whose initializer builds the settings file's path from this
    // directory.
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    WeatherStore m_weather{std::nullopt, std::nullopt};
    WeatherStore *m_previousWeather = nullptr;
    // Declared before m_app, which holds on to this store and so has to be destroyed earlier.
    std::unique_ptr<CalendarStore> m_store;
    std::unique_ptr<QuillmereApp> m_app;
};

TEST_F(QuillmereAppTest, DayLinksGoToTheWindowUsedLast)
{
    MainWindow *first = m_app->openWindow();
    MainWindow *second = m_app->openWindow();
    const QDateTime today = kNow.date().startOfDay();
    EXPECT_EQ(first->anchor(), today);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("March 2026"));

    // The second window was opened later, so activating the first shows that use, not order of
    // opening, picks the target.
    QApplication::setActiveWindow(first);
    m_app->openLink(QStringLiteral("quillmere://day/2026-07-14"));
    EXPECT_EQ(first->anchor(), QDateTime(QDate(2026, 7, 14), QTime(0, 0)));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("July 2026"));
    EXPECT_EQ(second->anchor(), today);

    QApplication::setActiveWindow(second);
    m_app->openLink(QStringLiteral("quillmere://day/2026-12-24"));
    EXPECT_EQ(second->anchor(), QDateTime(QDate(2026, 12, 24), QTime(0, 0)));
    EXPECT_EQ(first->anchor(), QDateTime(QDate(2026, 7, 14), QTime(0, 0)));
}

TEST_F(QuillmereAppTest, OtherLinksChangeNothing)
{
    MainWindow *window = m_app->openWindow();
    const QDateTime today = kNow.date().startOfDay();
    // In turn: a host in capitals, another scheme, a year above 9999, year 0, and no date at all.
    for (const char *link :
         {"quillmere://DAY/2026-07-14", "https://day/2026-07-14", "quillmere://day/10000-01-01",
          "quillmere://day/0000-12-31", "quillmere://day/"}) {
        SCOPED_TRACE(link);
        m_app->openLink(QString::fromLatin1(link));
        EXPECT_EQ(window->anchor(), today);
    }
    EXPECT_EQ(m_app->windows().size(), 1);
}

TEST_F(QuillmereAppTest, ALinkWithNoWindowLeftOpensOne)
{
    m_app->openWindow()->close();
    // No event loop runs here, so the closed window's deferred deletion is delivered by hand; the
    // list must be empty before the link is opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(m_app->windows().isEmpty());
    m_app->openLink(QStringLiteral("quillmere://day/2026-07-14"));
    ASSERT_EQ(m_app->windows().size(), 1);
    EXPECT_EQ(m_app->windows().constFirst()->anchor(), QDateTime(QDate(2026, 7, 14), QTime(0, 0)));
}

} // namespace
