#pragma once

#include <QString>

namespace demo {

// Writes the deterministic demo calendar database under `root`. Returns an error text, or
// an empty text on success.
QString generate(const QString &root, int scale);

} // namespace demo
