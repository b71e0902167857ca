#pragma once

// Items that the widget extension reads too: generic-password items of the keychain, in the
// access group that both programs share. When the application has no usable access group
// (a development build whose information dictionary names none) the same items live in the
// standard user defaults instead, so the settings still persist. Failures are quiet: a read
// that fails gives nothing, a write answers false.
//
// A write the keychain refuses (a keyring with no default collection, a locked one) is kept
// in the user defaults too, under the same key, and the refusal is logged without the value.
// A refused deletion leaves an empty text there, which reads as no item. So an entry in the
// user defaults, when there is one, always holds the newest value and is read first: the
// keychain's copy may be older, from before the refusal. The entry stays until the keychain
// takes a write of the item, which removes it; a write the keychain did not answer (no Secret
// Service, or none in time) updates an entry that exists and otherwise changes nothing.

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

// Where an item lives without an access group, or after the keychain refused it:
// "SharedKeychain.<service>.<account>".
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

// Writes the bytes, or deletes the item when given nothing; answers whether the value is now
// kept, in the keychain or in the user defaults. Deleting an item that does not exist
// succeeds; an existing item that cannot be updated is left as it was in the keychain.
bool set(const std::optional<QByteArray> &data, const QString &service, const QString &account);

} // namespace SharedKeychain
