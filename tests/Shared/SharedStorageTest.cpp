#include "SharedKeychain.h"
#include "SharedSettings.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"
#include "Keychain/Keychain.h"

#include "FrozenSecretService.h"
#include "SecretServiceLock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString kGroupKey = QString::fromLatin1(BundleKey::kKeychainGroup);

QString settingsFallbackKey()
{
    return QStringLiteral("SharedKeychain.app.quillmere.Quillmere.settings.shared");
}

// Every test gets private user defaults and a bundle whose access group is its own, so the
// tests that share one Secret Service never see each other's items.
class SharedStorageTest : public ::testing::Test {
protected:
    SharedStorageTest()
        : m_defaults(m_dir.filePath(QStringLiteral("defaults.ini")))
    {
        useAccessGroup(
            QStringLiteral("app.quillmere.test.")
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    void useAccessGroup(const QVariant &group)
    {
        m_bundle.reset();
        QVariantHash info;
        if (group.isValid())
            info.insert(kGroupKey, group);
        m_bundle = std::make_unique<ScopedMainBundle>(info);
    }

    [[nodiscard]] Keychain::Item keychainItem(const QString &service, const QString &account) const
    {
        return {service, account, *SharedKeychain::accessGroup()};
    }

    UserDefaults &defaults() { return m_defaults.defaults(); }

    QTemporaryDir m_dir;
    ScopedStandardUserDefaults m_defaults;
    std::unique_ptr<ScopedMainBundle> m_bundle;
};

const SharedSettings kSample{
    {QStringLiteral("home/personal"), QStringLiteral("work/\"team\"")},
    true,
    {{QStringLiteral("google/a"), QStringLiteral("icloud/a")},
     {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
};

TEST(SharedSettingsJsonTest, WritesMembersInTheirFixedOrder)
{
    EXPECT_EQ(
        SharedSettings{}.toJson(),
        QByteArray(R"({"hiddenCalendarIDs":[],"showDeclined":false,"mirroredCalendarIDs":[]})"));
    EXPECT_EQ(kSample.toJson(),
              QByteArray(R"({"hiddenCalendarIDs":["home/personal","work/\"team\""],)"
                         R"("showDeclined":true,)"
                         R"("mirroredCalendarIDs":[["google/a","icloud/a"],["x","y","z"]]})"));
    EXPECT_EQ(SharedSettings::fromJson(kSample.toJson()), kSample);
}

TEST(SharedSettingsJsonTest, ReadsEachMemberAsOptional)
{
    struct Row {
        const char *json;
        std::optional<SharedSettings> read;
    };
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const Row rows[] = {
        {"{}", SharedSettings{}},
        {R"({"showDeclined":true})", SharedSettings{{}, true, {}}},
        {R"({"hiddenCalendarIDs":["a"]})", SharedSettings{{a}, false, {}}},
        {R"({"mirroredCalendarIDs":[["a","b"]],"other":5})", SharedSettings{{}, false, {{a, b}}}},
        {R"({"showDeclined":null})", SharedSettings{}},
        {R"({"mirroredCalendarIDs":[],"showDeclined":false,"hiddenCalendarIDs":["b","a"]})",
         SharedSettings{{b, a}, false, {}}},
        {R"({"showDeclined":"true"})", std::nullopt},
        {R"({"showDeclined":1})", std::nullopt},
        {R"({"hiddenCalendarIDs":"a"})", std::nullopt},
        {R"({"hiddenCalendarIDs":["a",1]})", std::nullopt},
        {R"({"mirroredCalendarIDs":["a","b"]})", std::nullopt},
        {R"({"mirroredCalendarIDs":[["a",null]]})", std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
        {R"({"showDeclined":true)", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(SharedSettings::fromJson(QByteArray(row.json)), row.read);
    }
}

TEST_F(SharedStorageTest, UnusableAccessGroupsMeanTheUserDefaults)
{
    struct Row {
        const char *name;
        QVariant group;
    };
    const Row rows[] = {
        {"no value", QVariant()},
        {"empty", QString()},
        {"unexpanded build setting", QStringLiteral("$(AppIdentifierPrefix)app.quillmere")},
        {"not a text", QVariant(7)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        useAccessGroup(row.group);
        EXPECT_EQ(SharedKeychain::accessGroup(), std::nullopt);
        const quint64 keychainWrites = Keychain::writeCount();

        ASSERT_TRUE(SharedSettings::save(kSample));
        EXPECT_EQ(defaults().data(settingsFallbackKey()), kSample.toJson());
        EXPECT_EQ(SharedSettings::load(), kSample);

        SharedPrefs::set(QStringLiteral("tesseract"), QStringLiteral("eventFinderEngine"));
        EXPECT_EQ(defaults().data(QStringLiteral(
                      "SharedKeychain.app.quillmere.Quillmere.prefs.eventFinderEngine")),
                  QByteArray("tesseract"));
        EXPECT_EQ(SharedPrefs::string(QStringLiteral("eventFinderEngine")),
                  QStringLiteral("tesseract"));

        EXPECT_TRUE(SharedKeychain::set(std::nullopt, SharedKeychain::settingsService(),
                                        QStringLiteral("shared")));
        EXPECT_FALSE(defaults().contains(settingsFallbackKey()));
        EXPECT_EQ(SharedSettings::load(), std::nullopt);
        SharedPrefs::set(std::nullopt, QStringLiteral("eventFinderEngine"));
        EXPECT_EQ(SharedPrefs::string(QStringLiteral("eventFinderEngine")), std::nullopt);

        EXPECT_EQ(Keychain::writeCount(), keychainWrites);
    }
}

TEST_F(SharedStorageTest, UsableAccessGroupIsReadAtEveryCall)
{
    useAccessGroup(QStringLiteral("ABCDE12345.app.quillmere.shared"));
    EXPECT_EQ(SharedKeychain::accessGroup(), QStringLiteral("ABCDE12345.app.quillmere.shared"));
    useAccessGroup(QStringLiteral("$(TeamID).app.quillmere.shared"));
    EXPECT_EQ(SharedKeychain::accessGroup(), std::nullopt);
}

TEST_F(SharedStorageTest, SettingsRoundTripThroughTheSecretService)
{
    EXPECT_EQ(SharedSettings::load(), std::nullopt);
    ASSERT_TRUE(SharedSettings::save(kSample));
    EXPECT_EQ(SharedSettings::load(), kSample);
    // The item holds exactly the JSON text, and nothing went to the user defaults.
    const Keychain::Lookup stored = Keychain::copyData(
        keychainItem(SharedKeychain::settingsService(), QStringLiteral("shared")));
    EXPECT_EQ(stored.status, Keychain::Status::Success);
    EXPECT_EQ(stored.data, kSample.toJson());
    EXPECT_FALSE(defaults().contains(settingsFallbackKey()));

    const SharedSettings changed{{}, false, {}};
    ASSERT_TRUE(SharedSettings::save(changed));
    EXPECT_EQ(SharedSettings::load(), changed);
}

TEST_F(SharedStorageTest, StoredSettingsThatDoNotDecodeReadAsAbsent)
{
    const Keychain::Item item =
        keychainItem(SharedKeychain::settingsService(), QStringLiteral("shared"));
    ASSERT_EQ(Keychain::add(item, R"({"showDeclined":"yes"})"), Keychain::Status::Success);
    EXPECT_EQ(SharedSettings::load(), std::nullopt);
    ASSERT_EQ(Keychain::add(item, "{}"), Keychain::Status::Success);
    EXPECT_EQ(SharedSettings::load(), SharedSettings{});
}

TEST_F(SharedStorageTest, DeletingAMissingItemSucceeds)
{
    const QString service = SharedKeychain::settingsService();
    EXPECT_TRUE(SharedKeychain::set(std::nullopt, service, QStringLiteral("shared")));
    ASSERT_TRUE(SharedKeychain::set(QByteArray("x"), service, QStringLiteral("shared")));
    EXPECT_TRUE(SharedKeychain::set(std::nullopt, service, QStringLiteral("shared")));
    EXPECT_EQ(SharedKeychain::data(service, QStringLiteral("shared")), std::nullopt);
    EXPECT_TRUE(SharedKeychain::set(std::nullopt, service, QStringLiteral("shared")));
}

TEST_F(SharedStorageTest, SettingsAreWrittenOnlyWhenTheyChange)
{
    const quint64 start = Keychain::writeCount();
    EXPECT_TRUE(SharedSettings::saveIfChanged(kSample));
    EXPECT_EQ(SharedSettings::load(), kSample);
    const quint64 afterFirst = Keychain::writeCount();
    EXPECT_GT(afterFirst, start);

    EXPECT_FALSE(SharedSettings::saveIfChanged(kSample));
    EXPECT_EQ(Keychain::writeCount(), afterFirst);

    // A record that does not decode equals nothing, and is replaced.
    const Keychain::Item item =
        keychainItem(SharedKeychain::settingsService(), QStringLiteral("shared"));
    ASSERT_EQ(Keychain::add(item, "{"), Keychain::Status::Success);
    EXPECT_TRUE(SharedSettings::saveIfChanged(kSample));
    EXPECT_EQ(SharedSettings::load(), kSample);
}

TEST_F(SharedStorageTest, PreferencesAreWrittenOnlyWhenTheyChange)
{
    const QString key = QStringLiteral("imageEventsCalendar");
    const quint64 start = Keychain::writeCount();
    // Nothing where nothing is stored: no write at all.
    SharedPrefs::set(std::nullopt, key);
    EXPECT_EQ(Keychain::writeCount(), start);

    SharedPrefs::set(QStringLiteral("home/personal"), key);
    EXPECT_EQ(SharedPrefs::string(key), QStringLiteral("home/personal"));
    const quint64 afterFirst = Keychain::writeCount();
    EXPECT_GT(afterFirst, start);

    SharedPrefs::set(QStringLiteral("home/personal"), key);
    EXPECT_EQ(Keychain::writeCount(), afterFirst);

    // An empty text is a value, distinct from none.
    SharedPrefs::set(QString(), key);
    EXPECT_EQ(SharedPrefs::string(key), QString());
    EXPECT_GT(Keychain::writeCount(), afterFirst);

    SharedPrefs::set(std::nullopt, key);
    EXPECT_EQ(SharedPrefs::string(key), std::nullopt);
}

TEST_F(SharedStorageTest, PreferencesKeepTextAndReplaceInvalidUtf8)
{
    const QString key = QStringLiteral("weatherPlace");
    const QString place = QStringLiteral(R"({"name":"Zürich ✓","latitude":47.37})");
    SharedPrefs::set(place, key);
    EXPECT_EQ(Keychain::copyData(keychainItem(SharedKeychain::prefsService(), key)).data,
              place.toUtf8());
    EXPECT_EQ(SharedPrefs::string(key), place);

    ASSERT_EQ(Keychain::add(keychainItem(SharedKeychain::prefsService(), key), "ok\xff!"),
              Keychain::Status::Success);
    EXPECT_EQ(SharedPrefs::string(key), QStringLiteral("ok\uFFFD!"));
}

TEST_F(SharedStorageTest, EqualPreferenceIsNotRewrittenInTheUserDefaults)
{
    useAccessGroup(QString());
    const QString key = QStringLiteral("eventFinderEngine");
    SharedPrefs::set(std::nullopt, key);
    EXPECT_EQ(defaults().changeCount(), 0u);
    SharedPrefs::set(QStringLiteral("model"), key);
    const quint64 written = defaults().changeCount();
    EXPECT_EQ(written, 1u);
    SharedPrefs::set(QStringLiteral("model"), key);
    EXPECT_EQ(defaults().changeCount(), written);
}

// Each operation on a hung service waits for the keychain's timeout once, even those of two
// steps (settings or a preference are read, then written; settings are updated, else added),
// and fails quietly without writing anything.
TEST_F(SharedStorageTest, FrozenSecretServiceCostsOneTimeoutPerOperation)
{
    const std::optional<pid_t> daemon = secretServicePid();
    if (!daemon)
        GTEST_SKIP() << "needs the daemon of with-secret-service.sh, as ctest runs it";
    const QString engine = QStringLiteral("eventFinderEngine");
    ASSERT_TRUE(SharedSettings::save(kSample));
    SharedPrefs::set(QStringLiteral("before"), engine);
    ASSERT_EQ(SharedPrefs::string(engine), QStringLiteral("before"));
    const quint64 writes = Keychain::writeCount();

    struct Row {
        const char *name;
        std::function<void()> operation;
    };
    const Row rows[] = {
        {"load settings", [] { EXPECT_EQ(SharedSettings::load(), std::nullopt); }},
        {"save settings", [] { EXPECT_FALSE(SharedSettings::save(SharedSettings{})); }},
        {"save changed settings",
         [] { EXPECT_FALSE(SharedSettings::saveIfChanged(SharedSettings{})); }},
        {"delete settings",
         [] {
             EXPECT_FALSE(SharedKeychain::set(std::nullopt, SharedKeychain::settingsService(),
                                              QStringLiteral("shared")));
         }},
        {"set a preference", [&] { SharedPrefs::set(QStringLiteral("after"), engine); }},
        {"remove a preference", [&] { SharedPrefs::set(std::nullopt, engine); }},
    };
    {
        const FrozenSecretService frozen(*daemon);
        ASSERT_TRUE(frozen.isFrozen());
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            QElapsedTimer clock;
            clock.start();
            row.operation();
            // One wait, with half of one more as slack for a loaded machine: two would not fit.
            EXPECT_LT(std::chrono::milliseconds(clock.elapsed()), Keychain::kTimeout * 3 / 2);
        }
    }

    EXPECT_EQ(Keychain::writeCount(), writes);
    EXPECT_EQ(SharedSettings::load(), kSample);
    EXPECT_EQ(SharedPrefs::string(engine), QStringLiteral("before"));
    EXPECT_FALSE(defaults().contains(settingsFallbackKey()));
}

// Run in a process of its own, whose service it may lock for good: the update fails with
// something other than "not found", so nothing is added and the item stays as it was.
TEST_F(SharedStorageTest, LockedKeyringMakesWritesFailAndReadsEmpty)
{
    if (!qEnvironmentVariableIsSet("QUILLMERE_TEST_MAY_LOCK_KEYRING"))
        GTEST_SKIP() << "locks the keyring for good; ctest runs it in a process of its own";
    ASSERT_TRUE(SharedSettings::save(kSample));
    ASSERT_TRUE(lockAllSecretCollections());

    const quint64 writes = Keychain::writeCount();
    EXPECT_FALSE(SharedSettings::save(SharedSettings{}));
    EXPECT_FALSE(SharedKeychain::set(std::nullopt, SharedKeychain::settingsService(),
                                     QStringLiteral("shared")));
    EXPECT_EQ(Keychain::writeCount(), writes);
    EXPECT_EQ(SharedSettings::load(), std::nullopt);
    EXPECT_FALSE(defaults().contains(settingsFallbackKey()));
}

// Run with a session bus address where nothing listens: writes fail quietly, reads give
// nothing, and a failed update is not followed by an add.
TEST_F(SharedStorageTest, WithoutSecretServiceFailuresAreQuiet)
{
    if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(u"/nonexistent/"))
        GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS pointing nowhere, as ctest sets it";
    const quint64 start = Keychain::writeCount();
    EXPECT_FALSE(SharedSettings::save(kSample));
    EXPECT_EQ(Keychain::writeCount(), start);
    EXPECT_EQ(SharedSettings::load(), std::nullopt);
    EXPECT_FALSE(SharedKeychain::set(std::nullopt, SharedKeychain::settingsService(),
                                     QStringLiteral("shared")));
    SharedPrefs::set(QStringLiteral("x"), QStringLiteral("eventFinderEngine"));
    EXPECT_EQ(SharedPrefs::string(QStringLiteral("eventFinderEngine")), std::nullopt);
    EXPECT_FALSE(defaults().contains(settingsFallbackKey()));
}

} // namespace
