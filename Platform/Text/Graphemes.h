#pragma once

// Cutting text where a reader sees characters end.

#include <QString>

namespace Graphemes {

// The first `count` characters of `text` as a reader sees them (a letter with its accents, an
// emoji sequence, a flag: one each), and never more than 16 UTF-16 units a character: a
// character longer than that (a letter under thousands of accents) is cut after the last
// whole code point that fits.
[[nodiscard]] QString leading(const QString &text, qsizetype count);

} // namespace Graphemes
