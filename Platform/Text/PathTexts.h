#pragma once

// Files and folders as the user reads them in the interface.

#include <QString>

namespace PathTexts {

// The absolute, clean path with the home folder written "~" ("~/calendars/work/.addresses").
[[nodiscard]] QString homeRelative(const QString &path);

} // namespace PathTexts
