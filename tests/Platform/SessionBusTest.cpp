#include "Desktop/SessionBus.h"

#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Which bus the process finds, and which it names for good, in each kind of session.
TEST(SessionBusTest, FindsTheUserBusAndPinsOneWhereNoneIsNamed)
{
    struct Row {
        const char *name;
        // DBUS_SESSION_BUS_ADDRESS, or none.
        const char *named = nullptr;
        // Whether the user bus socket listens in the runtime folder.
        bool userBus = false;
        // What sessionBusAddress() answers (none when null), and what pinSessionBus() leaves
        // in the environment; "@" stands for the runtime folder as an address writes it.
        const char *found = nullptr;
        const char *pinned = nullptr;
    };
    const Row rows[] = {
        {"bus named by the environment", "unix:path=/run/x", false, "unix:path=/run/x",
         "unix:path=/run/x"},
        {"named bus wins over the user bus", "unix:path=/run/x", true, "unix:path=/run/x",
         "unix:path=/run/x"},
        {"user bus only", nullptr, true, "unix:path=@/bus", "unix:path=@/bus"},
        {"no bus at all", nullptr, false, nullptr, "unix:path=@/bus"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // A space and a non-ASCII letter, which an address must escape.
        const QString runtime = folder.filePath(QStringLiteral("run time \u00e9"));
        ASSERT_TRUE(QDir().mkdir(runtime));
        QLocalServer userBus;
        if (row.userBus) {
            ASSERT_TRUE(userBus.listen(QDir(runtime).filePath(QStringLiteral("bus"))));
        }

        testing_support::ScopedEnvironment environment;
        environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        if (row.named)
            environment.set("DBUS_SESSION_BUS_ADDRESS", row.named);
        else
            environment.unset("DBUS_SESSION_BUS_ADDRESS");
        const QString escaped = folder.path() + QStringLiteral("/run%20time%20%C3%A9");
        const auto expected = [&](const char *address) {
            return QString::fromLatin1(address).replace(u'@', escaped);
        };

        const std::optional<QString> found = desktop::sessionBusAddress();
        EXPECT_EQ(found.has_value(), row.found != nullptr);
        if (found && row.found) {
            EXPECT_EQ(*found, expected(row.found));
        }
        desktop::pinSessionBus();
        EXPECT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), expected(row.pinned));
    }
}

} // namespace
