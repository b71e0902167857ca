#pragma once

// For tests that run against the private Secret Service of with-secret-service.sh.

#include <QByteArray>

// Locks every collection of the session's Secret Service, as a screen lock or a user would.
// Nothing here can unlock them again without a prompt, so such tests run in a process of
// their own (named "LockedKeyring"). Answers whether every collection ended up locked.
[[nodiscard]] bool lockAllSecretCollections();

// Takes the "default" alias off the collection it names, as on a desktop whose keyring has no
// default collection: a store into it is refused (no prompt can show to create one), while
// items already stored stay readable. Puts the alias back when it goes.
class ScopedNoDefaultCollection {
public:
    ScopedNoDefaultCollection();
    ~ScopedNoDefaultCollection();
    ScopedNoDefaultCollection(const ScopedNoDefaultCollection &) = delete;
    ScopedNoDefaultCollection &operator=(const ScopedNoDefaultCollection &) = delete;

    // Whether the alias was taken off.
    [[nodiscard]] bool isActive() const { return !m_collectionPath.isEmpty(); }

private:
    QByteArray m_collectionPath;
};
