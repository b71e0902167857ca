#pragma once

// Items that the widget extension reads too: generic-password items of the keychain, in the
// access group that both programs share. When the application has no usable access group
// (a development build whose information dictionary names none) the same items live in the
// standard user defaults instead, so the settings still persist. Failures are quiet: a read
// that fails gives nothing, a write answers false.

#include <QByteArray>
#include <QString>

#include <optional>

namespace SharedKeychain {

// The product's reverse-domain identifier that begins the services of its shared items. A
// constant of the program, so that both programs agree whatever the bundle says.
inline constexpr char kProductIdentifier[] = "app.quillmere.Quillmere";

// The service of the shared settings item, and of the short preferences (one account each).
[[nodiscard]] QString settingsService();
[[nodiscard]] QString prefsService();

// The information dictionary's "QuillmereKeychainGroup", read at every call: usable when it
// is a text, not empty, and not an unexpanded build setting ("$(...)").
[[nodiscard]] std::optional<QString> accessGroup();

// Where an item lives without an access group: "SharedKeychain.<service>.<account>".
[[nodiscard]] QString fallbackKey(const QString &service, const QString &account);

// What a read found: the item's bytes, or nothing when there is no item or it cannot be read.
// `answered` is false when the keychain gave no answer at all (no Secret Service, or none
// within the keychain's timeout), which a caller about to write can take as "do not ask again".
struct Found {
    bool answered = true;
    std::optional<QByteArray> data;
};
[[nodiscard]] Found find(const QString &service, const QString &account);

// The item's bytes; nothing when there is no item or it cannot be read.
[[nodiscard]] std::optional<QByteArray> data(const QString &service, const QString &account);

// Writes the bytes, or deletes the item when given nothing. Deleting an item that does not
// exist succeeds; an existing item that cannot be updated is left as it was.
bool set(const std::optional<QByteArray> &data, const QString &service, const QString &account);

} // namespace SharedKeychain
