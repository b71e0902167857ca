/*
 * Tests the dictionary behind the main bundle. One test checks the built-in dictionary's keys and
 * their types, the other swaps in a dictionary for a scope. ScopedMainBundle changes what
 * Bundle::main() answers until it is destroyed, so the substitute lives in an inner block and the
 * built-in version is compared again after it.
 */
#include "Bundle/Bundle.h"

#include <gtest/gtest.h>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

TEST(BundleTest, BuildFixesEveryKey)
{
    const QVariantHash info = Bundle::builtInDictionary();
    for (const char *name :
         {BundleKey::kShortVersion, BundleKey::kVersion, BundleKey::kIdentifier, BundleKey::kCommit,
          BundleKey::kKeychainGroup, BundleKey::kUpdateFeedURL, BundleKey::kUpdatePublicKey}) {
        SCOPED_TRACE(name);
        // A missing key gives an invalid QVariant, whose type is not QString, so this fails for an
        // absent key too.
        EXPECT_EQ(info.value(key(name)).typeId(), QMetaType::QString);
    }
    EXPECT_FALSE(info.value(key(BundleKey::kShortVersion)).toString().isEmpty());
    EXPECT_FALSE(info.value(key(BundleKey::kIdentifier)).toString().isEmpty());
    EXPECT_FALSE(info.value(key(BundleKey::kKeychainGroup)).toString().isEmpty());
}

TEST(BundleTest, TestsSubstituteTheirOwnDictionary)
{
    const QString builtInVersion = *Bundle::main().string(key(BundleKey::kShortVersion));
    {
        const ScopedMainBundle substitute({{key(BundleKey::kShortVersion), QStringLiteral("9.9")},
                                           {key(BundleKey::kKeychainGroup), 42}});
        EXPECT_EQ(Bundle::main().string(key(BundleKey::kShortVersion)), QStringLiteral("9.9"));
        // A value that is not a text is no text, and a missing key is nothing.
        EXPECT_EQ(Bundle::main().string(key(BundleKey::kKeychainGroup)), std::nullopt);
        EXPECT_EQ(Bundle::main().object(key(BundleKey::kKeychainGroup)), QVariant(42));
        // The substitute replaces the whole dictionary: a key it leaves out does not fall back to
        // the built-in one.
        EXPECT_EQ(Bundle::main().string(key(BundleKey::kCommit)), std::nullopt);
    }
    EXPECT_EQ(Bundle::main().string(key(BundleKey::kShortVersion)), builtInVersion);
}

} // namespace
