#include "ItemFile.h"

// Placeholder: replaced by the libical-based parser.
namespace caldb {
std::shared_ptr<const ItemFile> ItemFile::load(const QString &, const CalendarPtr &) { return nullptr; }
std::shared_ptr<const ItemFile> ItemFile::parse(const QByteArray &, const QString &, const CalendarPtr &) { return nullptr; }
} // namespace caldb
