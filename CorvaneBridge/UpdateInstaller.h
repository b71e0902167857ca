#pragma once

// Putting a verified update in place. Only files whose length and signature have been
// verified come here; nothing here runs or unpacks a file.

#include <QString>

#include <optional>

namespace UpdateInstaller {

// The running program's self-contained installation that the user may replace: the AppImage
// file that its runtime names in APPIMAGE, when that is an absolute path to a regular file
// that the user can write, in a folder the user can write. Empty otherwise (a package
// manager's installation, a build tree), and the update is then handed to the user.
[[nodiscard]] QString selfContainedInstallation();

// Replaces `target` by a copy of `verifiedFile`, made executable, with one rename in the
// target's folder, so that `target` is at every moment either the old or the new program.
// False when anything fails; `target` is then untouched and no temporary file is left.
[[nodiscard]] bool replaceAtomically(const QString &verifiedFile, const QString &target);

// Moves `verifiedFile` into `folder` (created when missing) as `fileName`, or as
// "name (2).ext" and so on when that name is taken: nothing there is overwritten. The path
// it now has; nothing when it could not be moved.
[[nodiscard]] std::optional<QString> handOff(const QString &verifiedFile, const QString &folder,
                                             const QString &fileName);

} // namespace UpdateInstaller
