#include "EventStore.h"

#include "DatabaseCache.h"

// Placeholder while the store is written.
namespace caldb {
class FolderWatcher {};
EventStore::EventStore(const QString &root, QObject *parent) : QObject(parent), m_cache(std::make_shared<DatabaseCache>(root)) {}
EventStore::EventStore(std::shared_ptr<DatabaseCache> cache, QObject *parent) : QObject(parent), m_cache(std::move(cache)) {}
EventStore::~EventStore() = default;
std::unique_ptr<EventStore> EventStore::backgroundStore() const { return std::unique_ptr<EventStore>(new EventStore(m_cache, nullptr)); }
QString EventStore::rootPath() const { return m_cache->root(); }
bool EventStore::isWatching() const { return false; }
AuthorizationStatus EventStore::authorizationStatus() const { return AuthorizationStatus::NotDetermined; }
bool EventStore::requestFullAccess() { return false; }
QList<SourcePtr> EventStore::sources() const { return {}; }
QList<CalendarPtr> EventStore::calendars() const { return {}; }
QList<CalendarPtr> EventStore::calendars(const SourcePtr &) const { return {}; }
CalendarPtr EventStore::calendar(const QString &) const { return nullptr; }
QList<Event> EventStore::events(const QDateTime &, const QDateTime &, const std::optional<QList<CalendarPtr>> &) const { return {}; }
std::optional<Event> EventStore::event(const QString &) const { return std::nullopt; }
bool EventStore::refresh(Event &) const { return false; }
Event EventStore::newEvent() const { return {}; }
CalendarPtr EventStore::defaultCalendarForNewEvents() const { return nullptr; }
void EventStore::setDefaultCalendarIdentifier(const QString &id) { m_defaultCalendarIdentifier = id; }
bool EventStore::save(Event &, Span, QString *) { return false; }
bool EventStore::remove(const Event &, Span, QString *) { return false; }
void EventStore::refreshSourcesIfNecessary() {}
EventStore::Statistics EventStore::statistics() const { return {}; }
void EventStore::noteFolderChanged(const QString &) {}
void EventStore::noteOwnWrite(const QStringList &) {}
void EventStore::watchFolders() {}
} // namespace caldb
