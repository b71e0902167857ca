#pragma once

// The application's information dictionary: what the build knows about the program (version,
// build number, commit, bundle identifier, keychain access group, update feed), fixed by CMake
// when the program is built. Tests install a dictionary of their own with ScopedMainBundle.

#include <QString>
#include <QVariantHash>

#include <optional>

namespace BundleKey {
inline constexpr char kShortVersion[] = "CFBundleShortVersionString";
inline constexpr char kVersion[] = "CFBundleVersion";
inline constexpr char kIdentifier[] = "CFBundleIdentifier";
inline constexpr char kCommit[] = "CorvaneCommit";
inline constexpr char kKeychainGroup[] = "QuillmereKeychainGroup";
inline constexpr char kUpdateFeedURL[] = "SUFeedURL";
inline constexpr char kUpdatePublicKey[] = "SUPublicEDKey";
} // namespace BundleKey

class Bundle {
public:
    explicit Bundle(QVariantHash infoDictionary);

    // The program's bundle: the one a ScopedMainBundle installed, else the build's values.
    [[nodiscard]] static const Bundle &main();
    // The dictionary as the build fixed it.
    [[nodiscard]] static QVariantHash builtInDictionary();

    [[nodiscard]] const QVariantHash &infoDictionary() const { return m_info; }
    // The value under `key`; an invalid QVariant when there is none.
    [[nodiscard]] QVariant object(const QString &key) const { return m_info.value(key); }
    // The value under `key` when it is a text; nothing when absent or of another type.
    [[nodiscard]] std::optional<QString> string(const QString &key) const;

private:
    friend class ScopedMainBundle;
    static const Bundle *install(const Bundle *bundle);

    QVariantHash m_info;
};

// Makes a bundle with the given dictionary the main bundle while this object lives.
class ScopedMainBundle {
public:
    explicit ScopedMainBundle(QVariantHash infoDictionary);
    ~ScopedMainBundle();
    ScopedMainBundle(const ScopedMainBundle &) = delete;
    ScopedMainBundle &operator=(const ScopedMainBundle &) = delete;

private:
    Bundle m_bundle;
    const Bundle *m_previous;
};
