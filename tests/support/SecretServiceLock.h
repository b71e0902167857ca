#pragma once

// For tests that run against the private Secret Service of with-secret-service.sh.

// Locks every collection of the session's Secret Service, as a screen lock or a user would.
// Nothing here can unlock them again without a prompt, so such tests run in a process of
// their own (named "LockedKeyring"). Answers whether every collection ended up locked.
[[nodiscard]] bool lockAllSecretCollections();
