#include "Keychain/Keychain.h"

#include "DbusLaunchStandIn.h"
#include "FrozenSecretService.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "SecretServiceLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <ostream>

namespace Keychain {
inline void PrintTo(Status status, std::ostream *out)
{
    *out << static_cast<int>(status);
}
} // namespace Keychain

namespace {

using Keychain::Status;

// Each test names its items after itself, so that tests sharing the one service never meet.
Keychain::Item itemFor(const char *account)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return {QStringLiteral("app.quillmere.test.") + QString::fromLatin1(info->name()),
            QString::fromLatin1(account), QStringLiteral("app.quillmere.test.group")};
}

TEST(KeychainTest, RoundTripsBytesExactly)
{
    const Keychain::Item item = itemFor("a");
    const QByteArray cases[] = {
        QByteArray("{\"showDeclined\":true}"),
        QByteArray("\x00\xff\xfe binary \x00", 12),
        QByteArray("caf\xc3\xa9 \xe2\x9c\x93"),
        QByteArray(),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        ASSERT_EQ(Keychain::add(item, bytes), Status::Success);
        const Keychain::Lookup found = Keychain::copyData(item);
        EXPECT_EQ(found.status, Status::Success);
        EXPECT_EQ(found.data, bytes);
    }
}

TEST(KeychainTest, UpdateReplacesOnlyAnExistingItem)
{
    const Keychain::Item item = itemFor("a");
    EXPECT_EQ(Keychain::update(item, "first"), Status::ItemNotFound);
    EXPECT_EQ(Keychain::copyData(item).status, Status::ItemNotFound);

    ASSERT_EQ(Keychain::add(item, "first"), Status::Success);
    // Adding again replaces rather than duplicating.
    ASSERT_EQ(Keychain::add(item, "second"), Status::Success);
    ASSERT_EQ(Keychain::update(item, "third"), Status::Success);
    EXPECT_EQ(Keychain::copyData(item).data, QByteArray("third"));

    EXPECT_EQ(Keychain::remove(item), Status::Success);
    EXPECT_EQ(Keychain::copyData(item).status, Status::ItemNotFound);
    EXPECT_EQ(Keychain::remove(item), Status::ItemNotFound);
}

TEST(KeychainTest, EveryAttributeNamesTheItem)
{
    const Keychain::Item item = itemFor("a");
    Keychain::Item otherAccount = item;
    otherAccount.account = QStringLiteral("b");
    Keychain::Item otherGroup = item;
    otherGroup.accessGroup = QStringLiteral("app.quillmere.test.other");
    Keychain::Item otherService = item;
    otherService.service += QStringLiteral(".other");

    ASSERT_EQ(Keychain::add(item, "mine"), Status::Success);
    for (const Keychain::Item &other : {otherAccount, otherGroup, otherService}) {
        SCOPED_TRACE(other.service.toStdString() + " " + other.account.toStdString() + " "
                     + other.accessGroup.toStdString());
        EXPECT_EQ(Keychain::copyData(other).status, Status::ItemNotFound);
        EXPECT_EQ(Keychain::remove(other), Status::ItemNotFound);
    }
    EXPECT_EQ(Keychain::copyData(item).data, QByteArray("mine"));
}

TEST(KeychainTest, CountsWritesOnly)
{
    const Keychain::Item item = itemFor("a");
    const quint64 before = Keychain::writeCount();
    EXPECT_EQ(Keychain::copyData(item).status, Status::ItemNotFound);
    EXPECT_EQ(Keychain::writeCount(), before);
    ASSERT_EQ(Keychain::add(item, "x"), Status::Success);
    EXPECT_EQ(Keychain::remove(item), Status::Success);
    EXPECT_EQ(Keychain::writeCount(), before + 2);
}

// A hung daemon keeps its name on the bus and never answers: every call gives up at the
// keychain's timeout, far from D-Bus's own 25 s per message, and a call of several steps
// (search, then store) waits once, not once per step. Once the daemon runs again, so does the
// keychain, and what was given up changed nothing.
TEST(KeychainTest, FrozenSecretServiceAnswersNotAvailableWithinTheTimeout)
{
    const std::optional<pid_t> daemon = secretServicePid();
    if (!daemon)
        GTEST_SKIP() << "needs the daemon of with-secret-service.sh, as ctest runs it";
    const Keychain::Item stored = itemFor("stored");
    ASSERT_EQ(Keychain::add(stored, "before"), Status::Success);

    struct Row {
        const char *name;
        std::function<Status()> call;
    };
    const Row rows[] = {
        {"read", [&] { return Keychain::copyData(stored).status; }},
        {"update", [&] { return Keychain::update(stored, "after"); }},
        {"add", [&] { return Keychain::add(itemFor("added"), "new"); }},
        {"remove", [&] { return Keychain::remove(stored); }},
        {"read on a new connection",
         [&] {
             forgetSecretServiceConnection();
             return Keychain::copyData(stored).status;
         }},
    };
    {
        const FrozenSecretService frozen(*daemon);
        ASSERT_TRUE(frozen.isFrozen());
        const testing_support::ScopedLogCapture log(QStringLiteral("quillmere.keychain=true"));
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(row.call(), Status::NotAvailable);
            // One wait, with half of one more as slack for a loaded machine: two would not fit.
            EXPECT_LT(std::chrono::milliseconds(clock.elapsed()), Keychain::kTimeout * 3 / 2);
        }
        // One line per call given up, naming neither the item nor its secret.
        const QString line = QStringLiteral("quillmere.keychain: the Secret Service did not "
                                            "answer within %1 ms; the call was given up")
                                 .arg(Keychain::kTimeout.count());
        EXPECT_EQ(log.lines(), QStringList(qsizetype(std::size(rows)), line));
    }

    const Keychain::Lookup after = Keychain::copyData(stored);
    EXPECT_EQ(after.status, Status::Success);
    EXPECT_EQ(after.data, QByteArray("before"));
    EXPECT_EQ(Keychain::update(stored, "again"), Status::Success);
    EXPECT_EQ(Keychain::copyData(stored).data, QByteArray("again"));
    EXPECT_EQ(Keychain::remove(stored), Status::Success);
}

// Run with a session bus address where nothing listens.
TEST(KeychainTest, WithoutSecretServiceEveryCallIsNotAvailable)
{
    if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(u"/nonexistent/"))
        GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS pointing nowhere, as ctest sets it";
    const Keychain::Item item = itemFor("a");
    EXPECT_EQ(Keychain::copyData(item).status, Status::NotAvailable);
    EXPECT_EQ(Keychain::update(item, "x"), Status::NotAvailable);
    EXPECT_EQ(Keychain::add(item, "x"), Status::NotAvailable);
    EXPECT_EQ(Keychain::remove(item), Status::NotAvailable);
}

// A session that names no bus, as a plain X session or an ssh login with X forwarding:
// GDBus would run dbus-launch to start a bus for the display (here one that notes it ran and
// never finishes). The keychain launches nothing and answers at once.
TEST(KeychainTest, WithoutSecretServiceNorSessionBusNoBusIsLaunched)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString ranMark = testing_support::writeDbusLaunchStandIn(folder.path());
    ASSERT_FALSE(ranMark.isEmpty());
    const QString runtime = folder.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkdir(runtime));

    testing_support::ScopedEnvironment environment;
    environment.unset("DBUS_SESSION_BUS_ADDRESS");
    environment.set("DISPLAY", ":0");
    environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    environment.set("PATH", QFile::encodeName(folder.path()) + ':' + qgetenv("PATH"));

    const Keychain::Item item = itemFor("a");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Keychain::copyData(item).status, Status::NotAvailable);
    EXPECT_EQ(Keychain::update(item, "x"), Status::NotAvailable);
    EXPECT_EQ(Keychain::add(item, "x"), Status::NotAvailable);
    EXPECT_EQ(Keychain::remove(item), Status::NotAvailable);
    // All four together well within one call's timeout.
    EXPECT_LT(std::chrono::milliseconds(clock.elapsed()), Keychain::kTimeout);
    EXPECT_FALSE(QFile::exists(ranMark)) << "dbus-launch was run";
}

// A keyring with no default collection answers a store with a refusal, which is not the
// silence of a missing service; what it already holds can still be read and deleted.
TEST(KeychainTest, WithoutDefaultCollectionStoresAreRefused)
{
    const Keychain::Item stored = itemFor("stored");
    ASSERT_EQ(Keychain::add(stored, "before"), Status::Success);
    const ScopedNoDefaultCollection noDefault;
    ASSERT_TRUE(noDefault.isActive());

    EXPECT_EQ(Keychain::add(itemFor("new"), "x"), Status::Failed);
    EXPECT_EQ(Keychain::update(stored, "after"), Status::Failed);
    EXPECT_EQ(Keychain::copyData(stored).data, QByteArray("before"));
    EXPECT_EQ(Keychain::remove(stored), Status::Success);
}

// Run in a process of its own, whose service it may lock for good.
TEST(KeychainTest, LockedKeyringRefusesWithoutPrompting)
{
    if (!qEnvironmentVariableIsSet("QUILLMERE_TEST_MAY_LOCK_KEYRING"))
        GTEST_SKIP() << "locks the keyring for good; ctest runs it in a process of its own";
    const Keychain::Item item = itemFor("a");
    ASSERT_EQ(Keychain::add(item, "before"), Status::Success);
    ASSERT_TRUE(lockAllSecretCollections());

    EXPECT_EQ(Keychain::copyData(item).status, Status::InteractionNotAllowed);
    EXPECT_EQ(Keychain::update(item, "after"), Status::InteractionNotAllowed);
    EXPECT_EQ(Keychain::remove(item), Status::InteractionNotAllowed);
    EXPECT_NE(Keychain::add(itemFor("b"), "new"), Status::Success);
    // A missing item is still just missing.
    EXPECT_EQ(Keychain::copyData(itemFor("c")).status, Status::ItemNotFound);
}

} // namespace
