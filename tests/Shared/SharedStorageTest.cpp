/*
 * Tests how shared settings and preferences are stored in the Secret Service, or in the user
 * defaults when the bundle names no usable access group or the service refuses a write. The
 * fixture sets up private defaults and a bundle, the tests call SharedSettings, SharedPrefs and
 * SharedKeychain, and then look beneath them with direct Keychain and defaults reads.
 * Keychain::writeCount() is compared before and after to show whether a write reached the
 * keychain. The last tests differ in how the service fails: frozen, refusing, locked or absent.
 * Three tests need a special environment and skip without it.
 */
#include "SharedKeychain.h"
#include "SharedSettings.h"

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"
#include "Keychain/Keychain.h"

#include "FrozenSecretService.h"
#include "LogCapture.h"
#include "Printers.h"
#include "SecretServiceLock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString kGroupKey = QString::fromLatin1(BundleKey::kKeychainGroup);

QString settingsFallbackKey()
{
    // Prefix, service and account joined by dots. It is spelled out here and not computed, so a
    // change of the key format, which would orphan values already stored, fails these tests.
    return QStringLiteral("SharedKeychain.app.quillmere.Quillmere.settings.shared");
}

// The line a refused write leaves in the keychain's log.
QString refusalLine(const char *verb, const QString &service, const QString &account,
                    Keychain::Status status)
{
    // The three texts are filled in by one call, so a percent sign in one of them is not taken for
    // the place of another; the status follows as its number.
    return QStringLiteral("quillmere.keychain: the Secret Service refused to %1 %2 %3 (status %4); "
                          "the user defaults keep it instead")
        .arg(QLatin1String(verb), service, account)
        .arg(static_cast<int>(status));
}

// Every test gets private user defaults and a bundle whose access group is its own, so the
// tests that share one Secret Service never see each other's items.
class SharedStorageTest : public ::testing::Test {
protected:
    // The test's own name ends the group, for example
    // app.quillmere.test.DeletingAMissingItemSucceeds. Two tests of the same name sharing a
    // service would therefore share items.
    SharedStorageTest()
        : m_defaults(m_dir.filePath(QStringLiteral("defaults.ini")))
    {
        useAccessGroup(
            QStringLiteral("app.quillmere.test.")
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    // Replaces the main bundle for the rest of the test. An invalid QVariant means a bundle
    // without the key, while QString() is a valid QVariant and gives a key with an empty value.
    void useAccessGroup(const QVariant &group)
    {
        // The old scope must end before the new one begins. Plain assignment would build the new
        // bundle first and destroy the old one afterwards, so the two would overlap.
        m_bundle.reset();
        QVariantHash info;
        if (group.isValid())
            info.insert(kGroupKey, group);
        m_bundle = std::make_unique<ScopedMainBundle>(info);
    }

    // The address of an item as the keychain knows it, used to look at or plant raw bytes behind
    // the shared classes. It needs a usable access group, because the optional is dereferenced
    // unchecked.
    [[nodiscard]] Keychain::Item keychainItem(const QString &service, const QString &account) const
    {
        return {service, account, *SharedKeychain::accessGroup()};
    }

    UserDefaults &defaults() { return m_defaults.defaults(); }

    // Declared before m_defaults, which takes its file path from it; members are destroyed in
    // reverse, so the directory is still there when the defaults go.
    QTemporaryDir m_dir;
    ScopedStandardUserDefaults m_defaults;
    std::unique_ptr<ScopedMainBundle> m_bundle;
};

// The slash and the quotes are there for the JSON tests: the slash must stay as it is, and the
// quotes must be escaped. The groups of two and three show that their sizes may differ.
const SharedSettings kSample{
    {QStringLiteral("home/personal"), QStringLiteral("work/\"team\"")},
    true,
    {{QStringLiteral("google/a"), QStringLiteral("icloud/a")},
     {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
};

// The order matters because other tests here compare stored bytes with toJson(), which works only
// if equal settings give equal text.
TEST(SharedSettingsJsonTest, WritesMembersInTheirFixedOrder)
{
    EXPECT_EQ(
        SharedSettings{}.toJson(),
        QByteArray(R"({"hiddenCalendarIDs":[],"showDeclined":false,"mirroredCalendarIDs":[]})"));
    EXPECT_EQ(kSample.toJson(),
              QByteArray(R"({"hiddenCalendarIDs":["home/personal","work/\"team\""],)"
                         R"("showDeclined":true,)"
                         R"("mirroredCalendarIDs":[["google/a","icloud/a"],["x","y","z"]]})"));
    // Reading the text back must also undo the escaping.
    EXPECT_EQ(SharedSettings::fromJson(kSample.toJson()), kSample);
}

// A missing or null member takes its default and unknown members are ignored. A member of the
// wrong type makes the whole record unreadable, not just that member.
TEST(SharedSettingsJsonTest, ReadsEachMemberAsOptional)
{
    struct Row {
        const char *json;
        std::optional<SharedSettings> read;
    };
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // Values are not converted: the text "true" and the number 1 are no booleans. One bad element,
    // as in ["a",1], also rejects the record, and so do a top-level array, cut-off text and bytes
    // that are no JSON.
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
    // The third row is a placeholder that the build never replaced. It is a non-empty text, so
    // testing for emptiness alone would let it through as a group.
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
        // Taken anew for each row and compared at the end of it, so a single keychain write by one
        // of the calls between would show.
        const quint64 keychainWrites = Keychain::writeCount();

        ASSERT_TRUE(SharedSettings::save(kSample));
        // The defaults hold the same bytes the keychain would, under a key made of service and
        // account.
        EXPECT_EQ(defaults().data(settingsFallbackKey()), kSample.toJson());
        EXPECT_EQ(SharedSettings::load(), kSample);

        SharedPrefs::set(QStringLiteral("tesseract"), QStringLiteral("eventFinderEngine"));
        // Preferences are stored as plain UTF-8 text, without JSON around it.
        EXPECT_EQ(defaults().data(QStringLiteral(
                      "SharedKeychain.app.quillmere.Quillmere.prefs.eventFinderEngine")),
                  QByteArray("tesseract"));
        EXPECT_EQ(SharedPrefs::string(QStringLiteral("eventFinderEngine")),
                  QStringLiteral("tesseract"));

        // Setting nothing deletes. The rows share one set of user defaults, so each must also
        // clean up for the next.
        EXPECT_TRUE(SharedKeychain::set(std::nullopt, SharedKeychain::settingsService(),
                                        QStringLiteral("shared")));
        EXPECT_FALSE(defaults().contains(settingsFallbackKey()));
        EXPECT_EQ(SharedSettings::load(), std::nullopt);
        SharedPrefs::set(std::nullopt, QStringLiteral("eventFinderEngine"));
        EXPECT_EQ(SharedPrefs::string(QStringLiteral("eventFinderEngine")), std::nullopt);

        EXPECT_EQ(Keychain::writeCount(), keychainWrites);
    }
}

// The group is looked up in the current bundle each time. A cached value would still give the
// first group after the bundle was replaced.
TEST_F(SharedStorageTest, UsableAccessGroupIsReadAtEveryCall)
{
    useAccessGroup(QStringLiteral("ABCDE12345.app.quillmere.shared"));
    EXPECT_EQ(SharedKeychain::accessGroup(), QStringLiteral("ABCDE12345.app.quillmere.shared"));
    useAccessGroup(QStringLiteral("$(TeamID).app.quillmere.shared"));
    EXPECT_EQ(SharedKeychain::accessGroup(), std::nullopt);
}

TEST_F(SharedStorageTest, SettingsRoundTripThroughTheSecretService)
{
    // Nothing is stored yet under this test's own group, so the result is no value and not default
    // settings.
    EXPECT_EQ(SharedSettings::load(), std::nullopt);
    ASSERT_TRUE(SharedSettings::save(kSample));
    EXPECT_EQ(SharedSettings::load(), kSample);
    // The item holds exactly the JSON text, and nothing went to the user defaults.
    const Keychain::Lookup stored = Keychain::copyData(
        keychainItem(SharedKeychain::settingsService(), QStringLiteral("shared")));
    // Reads past SharedSettings, since a round trip alone would also succeed if the value had gone
    // to the user defaults.
    EXPECT_EQ(stored.status, Keychain::Status::Success);
    EXPECT_EQ(stored.data, kSample.toJson());
    EXPECT_FALSE(defaults().contains(settingsFallbackKey()));

    // Equal to default settings, but stored: it must come back as a value and replace the sample
    // completely.
    const SharedSettings changed{{}, false, {}};
    ASSERT_TRUE(SharedSettings::save(changed));
    EXPECT_EQ(SharedSettings::load(), changed);
}

TEST_F(SharedStorageTest, StoredSettingsThatDoNotDecodeReadAsAbsent)
{
    const Keychain::Item item =
        keychainItem(SharedKeychain::settingsService(), QStringLiteral("shared"));
    // Valid JSON with a text where a boolean belongs, planted directly because save() could not
    // produce it.
    ASSERT_EQ(Keychain::add(item, R"({"showDeclined":"yes"})"), Keychain::Status::Success);
    EXPECT_EQ(SharedSettings::load(), std::nullopt);
    // Adding the same item again replaces its data. An empty object then decodes to the defaults,
    // unlike the record before it, which reads as absent.
    ASSERT_EQ(Keychain::add(item, "{}"), Keychain::Status::Success);
    EXPECT_EQ(SharedSettings::load(), SharedSettings{});
}

// Deleting asks for a state, not for an action: it succeeds before the item exists, while it
// exists, and once more after it is gone.
TEST_F(SharedStorageTest, DeletingAMissingItemSucceeds)
{
    const QString service = SharedKeychain::settingsService();
    EXPECT_TRUE(SharedKeychain::set(std::nullopt, service, QStringLiteral("shared")));
    ASSERT_TRUE(SharedKeychain::set(QByteArray("x"), service, QStringLiteral("shared")));
    EXPECT_TRUE(SharedKeychain::set(std::nullopt, service, QStringLiteral("shared")));
    EXPECT_EQ(SharedKeychain::data(service, QStringLiteral("shared")), std::nullopt);
    EXPECT_TRUE(SharedKeychain::set(std::nullopt, service, QStringLiteral("shared")));
}

// The result of saveIfChanged() says whether a record was written, so true comes with a higher
// write count and false with an unchanged one.
TEST_F(SharedStorageTest, SettingsAreWrittenOnlyWhenTheyChange)
{
    const quint64 start = Keychain::writeCount();
    EXPECT_TRUE(SharedSettings::saveIfChanged(kSample));
    EXPECT_EQ(SharedSettings::load(), kSample);
    const quint64 afterFirst = Keychain::writeCount();
    // Only growth is required; how many writes one save counts is left open.
    EXPECT_GT(afterFirst, start);

    EXPECT_FALSE(SharedSettings::saveIfChanged(kSample));
    EXPECT_EQ(Keychain::writeCount(), afterFirst);

    // A record that does not decode equals nothing, and is replaced.
    const Keychain::Item item =
        keychainItem(SharedKeychain::settingsService(), QStringLiteral("shared"));
    // The cut-off record loads as nothing, which differs from the sample, so the sample is written
    // although it was saved before.
    ASSERT_EQ(Keychain::add(item, "{"), Keychain::Status::Success);
    EXPECT_TRUE(SharedSettings::saveIfChanged(kSample));
    EXPECT_EQ(SharedSettings::load(), kSample);
}

// SharedPrefs::set() returns nothing, so the write count is what shows a skipped write.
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
    // The comparison needs an optional that holds a text; nullopt would fail it. Qt treats null
    // and empty strings as equal, so either may come back.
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
    // The preference's key is the account, and the bytes are its UTF-8 text, including the letters
    // outside ASCII.
    EXPECT_EQ(Keychain::copyData(keychainItem(SharedKeychain::prefsService(), key)).data,
              place.toUtf8());
    EXPECT_EQ(SharedPrefs::string(key), place);

    // The byte 0xFF cannot occur in UTF-8. It is read as U+FFFD with the text around it intact, so
    // a damaged preference stays readable.
    ASSERT_EQ(Keychain::add(keychainItem(SharedKeychain::prefsService(), key), "ok\xff!"),
              Keychain::Status::Success);
    EXPECT_EQ(SharedPrefs::string(key), QStringLiteral("ok\uFFFD!"));
}

TEST_F(SharedStorageTest, EqualPreferenceIsNotRewrittenInTheUserDefaults)
{
    // An empty group sends the preference to the user defaults, where changeCount() takes the part
    // of the keychain's write count.
    useAccessGroup(QString());
    const QString key = QStringLiteral("eventFinderEngine");
    SharedPrefs::set(std::nullopt, key);
    // Removing what is not there must not count as a change.
    EXPECT_EQ(defaults().changeCount(), 0u);
    SharedPrefs::set(QStringLiteral("model"), key);
    const quint64 written = defaults().changeCount();
    EXPECT_EQ(written, 1u);
    SharedPrefs::set(QStringLiteral("model"), key);
    EXPECT_EQ(defaults().changeCount(), written);
}

// Each operation on a hung service waits for the keychain's timeout once, even those of two
// steps (settings or a preference are read, then written; settings are updated, else added),
// and fails quietly without writing anything; but a preference the user defaults keep since
// a refusal is replaced there, so that the older value cannot hide the one written later.
TEST_F(SharedStorageTest, FrozenSecretServiceCostsOneTimeoutPerOperation)
{
    // Freezing needs the process of the daemon, so without its pid the test cannot run.
    const std::optional<pid_t> daemon = secretServicePid();
    if (!daemon)
        GTEST_SKIP() << "needs the daemon of with-secret-service.sh, as ctest runs it";
    const QString engine = QStringLiteral("eventFinderEngine");
    const QString calendar = QStringLiteral("imageEventsCalendar");
    // Two values go to the keychain while it works. The calendar is then set while stores are
    // refused, so that one alone lies in the user defaults before the freeze.
    ASSERT_TRUE(SharedSettings::save(kSample));
    SharedPrefs::set(QStringLiteral("before"), engine);
    ASSERT_EQ(SharedPrefs::string(engine), QStringLiteral("before"));
    {
        const ScopedNoDefaultCollection noDefault;
        ASSERT_TRUE(noDefault.isActive());
        SharedPrefs::set(QStringLiteral("refused"), calendar);
    }
    // Taken after the preparation, so only the operations on the frozen service are measured.
    const quint64 writes = Keychain::writeCount();

    struct Row {
        const char *name;
        std::function<void()> operation;
    };
    // Reads give nothing and writes report false, although the settings are stored. Running out of
    // time is not a refusal, so these writes are not kept in the user defaults, apart from the
    // last row, whose key already has a value there.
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
        {"set a preference kept in the user defaults",
         [&] { SharedPrefs::set(QStringLiteral("later"), calendar); }},
    };
    {
        // The block ends the freeze before the checks below, which need a service that answers.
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
    // Neither "after" nor the removal took effect. Had one of them been kept in the user defaults,
    // it would be read first and hide "before".
    EXPECT_EQ(SharedPrefs::string(engine), QStringLiteral("before"));
    EXPECT_FALSE(defaults().contains(settingsFallbackKey()));
    // The value kept since the refusal was replaced during the freeze, and it still wins now that
    // the service answers again.
    EXPECT_EQ(SharedPrefs::string(calendar), QStringLiteral("later"));
}

// Every shared item, written and read the way the application does, so that each goes the
// one way a refused write takes.
struct SharedItem {
    // Held as a plain pointer, so it must outlive the item; the callers here pass string literals.
    const char *name;
    QString service;
    QString account;
    // Three values in the order written; the item's bytes for each.
    QByteArray values[3];
    // Both work on bytes, so settings and preferences can run through the same loop. Reading gives
    // nothing when no value is stored, which differs from empty bytes.
    std::function<void(const QByteArray &)> write;
    std::function<std::optional<QByteArray>()> read;
};

// Describes one preference, with its key as both name and account. The second value ends in a
// character of three UTF-8 bytes, so the path of a refused write also meets text outside ASCII.
SharedItem preference(const char *key)
{
    const QString name = QString::fromLatin1(key);
    return {key,
            SharedKeychain::prefsService(),
            name,
            {"first", "second \xe2\x9c\x93", "third"},
            [name](const QByteArray &value) { SharedPrefs::set(QString::fromUtf8(value), name); },
            [name]() -> std::optional<QByteArray> {
                const std::optional<QString> text = SharedPrefs::string(name);
                return text ? std::optional(text->toUtf8()) : std::nullopt;
            }};
}

// The settings come first, then the three preferences. A shared item added to the application
// needs an entry here to be covered by the test of refused writes.
std::vector<SharedItem> everySharedItem()
{
    // The records differ in one hidden calendar, so saveIfChanged() sees a change at each step.
    // Their fixed JSON order lets the loaded settings be compared as bytes.
    const auto record = [](const char *hidden) {
        return SharedSettings{{QString::fromLatin1(hidden)}, true, {}}.toJson();
    };
    return {
        {"settings",
         SharedKeychain::settingsService(),
         QStringLiteral("shared"),
         {record("first"), record("second"), record("third")},
         [](const QByteArray &json) {
             // The parse result can be dereferenced because these values were made by toJson().
             SharedSettings::saveIfChanged(*SharedSettings::fromJson(json));
         },
         []() -> std::optional<QByteArray> {
             const std::optional<SharedSettings> loaded = SharedSettings::load();
             return loaded ? std::optional(loaded->toJson()) : std::nullopt;
         }},
        preference("eventFinderEngine"),
        preference("imageEventsCalendar"),
        preference("weatherPlace"),
    };
}

// A keyring without a default collection refuses every store, while the older copy it holds
// stays readable: the refused value is kept in the user defaults and read before that copy,
// and once the keychain takes a write again it holds the value alone.
TEST_F(SharedStorageTest, RefusedWritesAreKeptInTheUserDefaultsAndReadFirst)
{
    for (const SharedItem &item : everySharedItem()) {
        SCOPED_TRACE(item.name);
        const QString fallback = SharedKeychain::fallbackKey(item.service, item.account);
        const Keychain::Item stored = keychainItem(item.service, item.account);
        // The first value must reach the keychain, otherwise there would be no older copy that
        // could wrongly come back.
        item.write(item.values[0]);
        ASSERT_EQ(Keychain::copyData(stored).data, item.values[0]);
        {
            const ScopedNoDefaultCollection noDefault;
            ASSERT_TRUE(noDefault.isActive());
            const testing_support::ScopedLogCapture log(QStringLiteral("quillmere.keychain=true"));
            item.write(item.values[1]);
            // Two copies now exist, the first value in the keychain and the second in the user
            // defaults, and the newer one must be read.
            EXPECT_EQ(item.read(), item.values[1]);
            EXPECT_EQ(defaults().data(fallback), item.values[1]);
            EXPECT_EQ(Keychain::copyData(stored).data, item.values[0]);
            // The refusal is logged, naming the item but not its value.
            EXPECT_EQ(log.lines(), QStringList{refusalLine("store", item.service, item.account,
                                                           Keychain::Status::Failed)});
        }
        // Stores work again here, but nothing has been written since, so the user defaults must
        // still take precedence.
        EXPECT_EQ(item.read(), item.values[1]) << "the keychain's older copy came back";
        item.write(item.values[2]);
        EXPECT_EQ(item.read(), item.values[2]);
        EXPECT_EQ(Keychain::copyData(stored).data, item.values[2]);
        // The kept copy must go once the keychain has the third value. Left behind, it would be
        // read first and hide that and later values.
        EXPECT_FALSE(defaults().contains(fallback));
    }
}

// Run in a process of its own, whose service it may lock for good. Items of a locked keyring
// can be neither replaced nor deleted, nor new ones added: each refused write is kept in the
// user defaults, a deletion as no item, and nothing is sent to the service that a search for
// the existing item already showed it would refuse.
TEST_F(SharedStorageTest, LockedKeyringKeepsRefusedWritesInTheUserDefaults)
{
    // Locking cannot be undone from here, and later tests using the same service would fail, so
    // the process must explicitly allow it.
    if (!qEnvironmentVariableIsSet("QUILLMERE_TEST_MAY_LOCK_KEYRING"))
        GTEST_SKIP() << "locks the keyring for good; ctest runs it in a process of its own";
    const QString calendar = QStringLiteral("imageEventsCalendar");
    // Stored before the lock, so the later writes meet existing items; the engine preference
    // further down covers the case of a new one.
    ASSERT_TRUE(SharedSettings::save(kSample));
    SharedPrefs::set(QStringLiteral("home/personal"), calendar);
    ASSERT_TRUE(lockAllSecretCollections());
    const testing_support::ScopedLogCapture log(QStringLiteral("quillmere.keychain=true"));
    const quint64 writes = Keychain::writeCount();

    const SharedSettings changed{{}, false, {}};
    // Saving reports success, since the value is kept in the user defaults and the next load finds
    // it.
    EXPECT_TRUE(SharedSettings::save(changed));
    EXPECT_EQ(SharedSettings::load(), changed);
    SharedPrefs::set(QStringLiteral("work/team"), calendar);
    EXPECT_EQ(SharedPrefs::string(calendar), QStringLiteral("work/team"));
    // The user defaults held "work/team" for this key, and the keyring still has "home/personal".
    // The deletion has to be recorded as such, so that neither is taken for the current value.
    SharedPrefs::set(std::nullopt, calendar);
    EXPECT_EQ(SharedPrefs::string(calendar), std::nullopt);
    // The refusals were noticed before a write was sent, so none is counted.
    EXPECT_EQ(Keychain::writeCount(), writes);

    const QString engine = QStringLiteral("eventFinderEngine");
    // Nothing was stored under this key before, so this is an addition that the locked keyring
    // refuses.
    SharedPrefs::set(QStringLiteral("apple"), engine);
    EXPECT_EQ(SharedPrefs::string(engine), QStringLiteral("apple"));

    const auto locked = Keychain::Status::InteractionNotAllowed;
    const QString prefs = SharedKeychain::prefsService();
    // One line for each refused write, in the order made; the reads between them log nothing. The
    // deletion is logged with its own verb, and the status tells a locked keyring from the general
    // failure of a missing default collection.
    EXPECT_EQ(log.lines(), QStringList({refusalLine("store", SharedKeychain::settingsService(),
                                                    QStringLiteral("shared"), locked),
                                        refusalLine("store", prefs, calendar, locked),
                                        refusalLine("delete", prefs, calendar, locked),
                                        refusalLine("store", prefs, engine, locked)}));
}

// Run with a session bus address where nothing listens: writes fail quietly, reads give
// nothing, and a failed update is not followed by an add.
TEST_F(SharedStorageTest, WithoutSecretServiceFailuresAreQuiet)
{
    // With a working bus the writes below would succeed, so the test runs only where the address
    // holds this path.
    if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(u"/nonexistent/"))
        GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS pointing nowhere, as ctest sets it";
    const quint64 start = Keychain::writeCount();
    // Unlike with a locked keyring, saving reports failure: no service was there to refuse, so the
    // user defaults do not take over.
    EXPECT_FALSE(SharedSettings::save(kSample));
    EXPECT_EQ(Keychain::writeCount(), start);
    EXPECT_EQ(SharedSettings::load(), std::nullopt);
    // Even a deletion fails, because without an answer it is unknown whether the item exists. A
    // service that reports it missing would make this succeed.
    EXPECT_FALSE(SharedKeychain::set(std::nullopt, SharedKeychain::settingsService(),
                                     QStringLiteral("shared")));
    SharedPrefs::set(QStringLiteral("x"), QStringLiteral("eventFinderEngine"));
    // Setting a preference has no result to check, so the failure shows only in the value not
    // being there afterwards.
    EXPECT_EQ(SharedPrefs::string(QStringLiteral("eventFinderEngine")), std::nullopt);
    EXPECT_FALSE(defaults().contains(settingsFallbackKey()));
}

} // namespace
