#include "Discovery.h"

// Placeholder: replaced by the real folder discovery.
namespace caldb::Discovery {
QString defaultRoot() { return {}; }
AuthorizationStatus authorizationStatus(const QString &) { return AuthorizationStatus::NotDetermined; }
bool createDefaultDatabase(const QString &) { return false; }
Layout scan(const QString &) { return {}; }
std::optional<QColor> parseColor(QStringView) { return std::nullopt; }
QStringList itemFiles(const QString &) { return {}; }
} // namespace caldb::Discovery
