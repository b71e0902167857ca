#include "ItemWriter.h"

// Placeholder: replaced by the atomic writer.
namespace caldb::ItemWriter {
Result save(Event &, Span) { return Result::failure(QStringLiteral("not implemented")); }
Result remove(const Event &, Span) { return Result::failure(QStringLiteral("not implemented")); }
std::optional<QString> writeAtomically(const QString &, const QByteArray &, bool) { return QStringLiteral("not implemented"); }
} // namespace caldb::ItemWriter
