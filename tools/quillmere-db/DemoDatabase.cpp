#include "DemoDatabase.h"

// Placeholder: replaced by the demo generator.
namespace demo {
QString generate(const QString &, int) { return QStringLiteral("not implemented"); }
} // namespace demo
