#pragma once

// A folder only the current user can reach, for files that pass between this user's own
// processes (the single-instance socket, files handed to other applications). It lives under
// $XDG_RUNTIME_DIR/quillmere, or under the user's cache folder when the session has no runtime
// folder.

#include <QString>

#include <optional>

namespace desktop {

// The folder `name` inside the private folder, made when missing, with mode 0700. None when
// it cannot be made, or when it or its parent is a symbolic link, is not a folder, belongs to
// another user or can be reached by others: nothing is then written there.
[[nodiscard]] std::optional<QString> privateFolder(const QString &name);

// The same check on a given path, made with mode 0700 when missing (its parent must exist).
[[nodiscard]] bool ensurePrivateFolder(const QString &path);

// The same check on a given path, which is never made.
[[nodiscard]] bool isPrivateFolder(const QString &path);

} // namespace desktop
