#include "DatabaseCache.h"

// Placeholder while the cache is written.
namespace caldb {
void CalendarIndex::appendOccurrences(const QDateTime &, const QDateTime &, QList<Event> &) const {}
DatabaseCache::DatabaseCache(QString root) : m_root(std::move(root)) {}
SnapshotPtr DatabaseCache::snapshot() { return std::make_shared<DatabaseSnapshot>(); }
void DatabaseCache::markFolderChanged(const QString &) {}
void DatabaseCache::markFileChanged(const QString &) {}
void DatabaseCache::markAllChanged() {}
SnapshotPtr DatabaseCache::sync(const SnapshotPtr &p, bool, const QSet<QString> &, const QSet<QString> &) const { return p; }
} // namespace caldb
