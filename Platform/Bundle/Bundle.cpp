/*
 * Holds the program's information dictionary and decides which one main() returns: an installed
 * bundle, or else one built from the values of the build. ScopedMainBundle swaps its own bundle in
 * and puts the previous one back through install(). The pointer they share is unguarded, so swaps
 * must not run alongside readers on other threads.
 */
#include "Bundle.h"

#include "BundleInfo.h"

#include <utility>

namespace {
// Not owned; null means that the built-in bundle applies.
const Bundle *g_installed = nullptr;
} // namespace

Bundle::Bundle(QVariantHash infoDictionary)
    : m_info(std::move(infoDictionary))
{}

QVariantHash Bundle::builtInDictionary()
{
    using namespace BundleInfo;
    return {
        {QString::fromLatin1(BundleKey::kShortVersion), QString::fromUtf8(kShortVersion)},
        {QString::fromLatin1(BundleKey::kVersion), QString::fromUtf8(kVersion)},
        {QString::fromLatin1(BundleKey::kIdentifier), QString::fromUtf8(kIdentifier)},
        {QString::fromLatin1(BundleKey::kCommit), QString::fromUtf8(kCommit)},
        {QString::fromLatin1(BundleKey::kKeychainGroup), QString::fromUtf8(kKeychainGroup)},
        {QString::fromLatin1(BundleKey::kUpdateFeedURL), QString::fromUtf8(kUpdateFeedURL)},
        {QString::fromLatin1(BundleKey::kUpdatePublicKey), QString::fromUtf8(kUpdatePublicKey)},
    };
}

const Bundle &Bundle::main()
{
    if (g_installed)
        return *g_installed;
    static const Bundle builtIn(builtInDictionary());
    return builtIn;
}

const Bundle *Bundle::install(const Bundle *bundle)
{
    // Returning the old pointer is what lets scopes nest.
    return std::exchange(g_installed, bundle);
}

std::optional<QString> Bundle::string(const QString &key) const
{
    const QVariant value = m_info.value(key);
    // Tests the stored type, since toString() would also convert a number such as 212.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

ScopedMainBundle::ScopedMainBundle(QVariantHash infoDictionary)
    : m_bundle(std::move(infoDictionary))
    , m_previous(Bundle::install(&m_bundle))
{}

ScopedMainBundle::~ScopedMainBundle()
{
    // Scopes must end in reverse order of creation, or a pointer to a destroyed bundle would be
    // put back.
    Bundle::install(m_previous);
}
