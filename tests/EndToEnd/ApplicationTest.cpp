// The real executable on a real (virtual) X server: it starts on a generated calendar
// database, shows its window, takes a day link from a second launch, closes a sheet at a click
// on its ×, and quits cleanly when its window is closed; and does so in a session that has no
// D-Bus session bus.

#include "DbusLaunchStandIn.h"
#include "DemoDatabase.h"
#include "X11Session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::X11Session;

// Sanitizer builds start slowly.
constexpr int kPatienceMs = 60000;

// A launched program that is ended, should a check fail while it runs.
struct Launched : QProcess {
    ~Launched() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(5000);
        }
    }
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs = kPatienceMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_x11.isRunning())
            GTEST_SKIP() << m_x11.problem().toStdString();
        ASSERT_TRUE(m_home.isValid());
        m_database = m_home.filePath(QStringLiteral("calendars"));
        ASSERT_EQ(demo::generate(m_database, 1), QString());
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkdir(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Everything the application reads or writes stays in the test's own folder; no
        // Secret Service is reachable, so the keychain answers at once.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), m_x11.display());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            m_environment.insert(QString::fromLatin1(name),
                                 m_home.filePath(QString::fromLatin1(name)));
        // libxkbcommon-x11 calls strndup on key names that are not NUL-terminated, which
        // AddressSanitizer's strict string checks report although strndup stops at its
        // length; the rest of the sanitizer settings stay.
        QString sanitizer = m_environment.value(QStringLiteral("ASAN_OPTIONS"));
        sanitizer.replace(QStringLiteral("strict_string_checks=1"),
                          QStringLiteral("strict_string_checks=0"));
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer);
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                             QStringLiteral("unix:path=")
                                 + m_home.filePath(QStringLiteral("none")));
    }

    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(QUILLMERE_EXECUTABLE),
                      QStringList{QStringLiteral("-calendarDatabase"), m_database} + arguments);
    }

    // The started application's window, once it appears.
    [[nodiscard]] std::optional<xcb_window_t> windowOf(const QProcess &process) const
    {
        std::optional<xcb_window_t> window;
        waitFor([&] {
            window = m_x11.windowOf(process.processId());
            return window.has_value();
        });
        return window;
    }

    X11Session m_x11;
    QTemporaryDir m_home;
    QString m_database;
    QProcessEnvironment m_environment;
};

TEST_F(ApplicationTest, ShowsItsWindowTakesADayLinkAndQuitsWhenClosed)
{
    Launched application;
    start(application, {QStringLiteral("-anchor"), QStringLiteral("2026-03-03")});
    ASSERT_TRUE(application.waitForStarted());

    const std::optional<xcb_window_t> window = windowOf(application);
    ASSERT_TRUE(window) << "no window appeared";
    // Every window is titled after the application too.
    EXPECT_TRUE(waitFor([&] {
        return m_x11.title(*window) == QStringLiteral("March 2026 — Quillmere");
    })) << m_x11.title(*window).toStdString();

    // A second launch with a day link hands it over and exits; the first shows the day.
    Launched second;
    start(second, {QStringLiteral("quillmere://day/2026-07-14")});
    ASSERT_TRUE(second.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] {
        return m_x11.title(*window) == QStringLiteral("July 2026 — Quillmere");
    })) << m_x11.title(*window).toStdString();

    // A link of another form, or a day outside the calendar's years, changes nothing.
    for (const char *link : {"quillmere://DAY/2026-09-01", "quillmere://day/10000-01-01"}) {
        Launched other;
        start(other, {QString::fromLatin1(link)});
        ASSERT_TRUE(other.waitForFinished(kPatienceMs));
        EXPECT_EQ(other.exitCode(), 0);
    }
    QThread::msleep(500);
    EXPECT_EQ(m_x11.title(*window), QStringLiteral("July 2026 — Quillmere"));

    m_x11.requestClose(*window);
    ASSERT_TRUE(application.waitForFinished(kPatienceMs)) << "the application did not quit";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
}

// A sheet opened by its shortcut closes at a click of the pointer on its ×. The × sits at the
// leading edge of the sheet's bar, 44 points high, so a point 20 in from the sheet's left edge
// and 22 down lies on it in every sheet.
TEST_F(ApplicationTest, ASheetOpenedByItsShortcutClosesAtAClickOnItsCloseButton)
{
    constexpr xcb_keysym_t kControl = 0xffe3;
    constexpr xcb_keysym_t kShift = 0xffe1;
    struct SheetCase {
        const char *title;
        QList<xcb_keysym_t> modifiers;
        xcb_keysym_t key;
    };
    const SheetCase cases[] = {{"Settings", {kControl}, ','},
                               {"Events from Image", {kControl, kShift}, 'n'}};
    Launched application;
    start(application, {});
    ASSERT_TRUE(application.waitForStarted());
    const std::optional<xcb_window_t> window = windowOf(application);
    ASSERT_TRUE(window) << "no window appeared";
    for (const SheetCase &row : cases) {
        SCOPED_TRACE(row.title);
        m_x11.focus(*window);
        std::optional<xcb_window_t> sheet;
        const bool opened = waitFor([&] {
            m_x11.pressKey(row.modifiers, row.key);
            return waitFor(
                [&] {
                    for (const xcb_window_t shown : m_x11.windowsOf(application.processId())) {
                        if (m_x11.title(shown)
                            == QLatin1StringView(row.title) + QStringLiteral(" — Quillmere"))
                            sheet = shown;
                    }
                    return sheet.has_value();
                },
                2000);
        });
        ASSERT_TRUE(opened) << "the shortcut opened no sheet";
        // The sheet is placed and drawn before the click.
        QThread::msleep(500);
        m_x11.click(m_x11.geometry(*sheet).topLeft() + QPoint(20, 22));
        ASSERT_TRUE(waitFor(
            [&] { return !m_x11.windowsOf(application.processId()).contains(*sheet); }, 10000))
            << "the sheet stayed open";
    }
    m_x11.requestClose(*window);
    ASSERT_TRUE(application.waitForFinished(kPatienceMs)) << "the application did not quit";
    EXPECT_EQ(application.exitCode(), 0);
}

// A session that names no bus (a bare X session, `xvfb-run`, an ssh login with X forwarding):
// the application launches none, waits for none, and shows its window at once.
TEST_F(ApplicationTest, StartsInASessionWithoutABus)
{
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The dbus-launch that GLib would run to start a bus for the display.
    const QString bin = m_home.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkdir(bin));
    const QString ranMark = testing_support::writeDbusLaunchStandIn(bin);
    ASSERT_FALSE(ranMark.isEmpty());
    m_environment.insert(QStringLiteral("PATH"),
                         bin + u':' + m_environment.value(QStringLiteral("PATH")));

    Launched application;
    start(application, {});
    ASSERT_TRUE(application.waitForStarted());
    const std::optional<xcb_window_t> window = windowOf(application);
    ASSERT_TRUE(window) << "no window appeared";

    m_x11.requestClose(*window);
    ASSERT_TRUE(application.waitForFinished(kPatienceMs)) << "the application did not quit";
    EXPECT_EQ(application.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(ranMark)) << "dbus-launch was run";
}

} // namespace
