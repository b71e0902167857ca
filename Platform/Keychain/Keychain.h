#pragma once

// Generic-password items in the freedesktop Secret Service (gnome-keyring, KeePassXC, KWallet's
// bridge), reached through libsecret. An item is named by three texts, service, account and
// access group; its value is bytes, kept exactly as given.
//
// Outcomes are our own status codes, whatever libsecret, GLib or D-Bus reported; callers
// compare against them and never see a GError. Secrets are never logged.
//
// The calls are synchronous: they block the caller, which is the main thread, while they wait
// on D-Bus, with no other events handled meanwhile. Each call, all its steps together, waits
// at most kTimeout and then answers NotAvailable, so a stuck service (a frozen daemon, a
// prompt nobody answers) costs a few seconds rather than D-Bus's 25 s per message. A write
// given up that way may still be carried out should the service wake up later.

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <chrono>

namespace Keychain {

// "quillmere.keychain": a call given up at the timeout (info), a write the service refused
// (warning). Lines name items, never their secrets.
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)

// The longest one call waits for the Secret Service.
inline constexpr std::chrono::milliseconds kTimeout{3000};

enum class Status : int {
    Success = 0,
    // Nothing stored under the item's name.
    ItemNotFound = -25300,
    // No Secret Service answers on the session bus, or it did not answer within kTimeout; or
    // the session has no bus (none is ever launched for the keychain).
    NotAvailable = -25291,
    // The item is in a locked collection; reads, updates and removals never prompt to unlock.
    InteractionNotAllowed = -25308,
    // Anything else the service or the bus reported, such as a store into a default collection
    // that does not exist.
    Failed = -2070,
};

struct Item {
    QString service;
    QString account;
    QString accessGroup;
};

struct Lookup {
    Status status = Status::ItemNotFound;
    // The stored bytes; meaningful only when status is Success.
    QByteArray data;
};

// The stored bytes of the item.
[[nodiscard]] Lookup copyData(const Item &item);
// Replaces the bytes of an existing item; ItemNotFound when there is none (nothing is added).
[[nodiscard]] Status update(const Item &item, const QByteArray &data);
// Stores the item in the default collection, replacing one of the same name. A locked default
// collection is the service's to unlock (the desktop's keyring may prompt); a prompt still open
// at kTimeout is given up, and the call answers NotAvailable.
[[nodiscard]] Status add(const Item &item, const QByteArray &data);
// Deletes the item; ItemNotFound when there was none.
[[nodiscard]] Status remove(const Item &item);

// How many writes (update, add, remove) this process has sent to the service. An unchanged
// value should cost none, and this is how that is seen.
[[nodiscard]] quint64 writeCount();

} // namespace Keychain
