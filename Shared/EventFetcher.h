#pragma once

// The display events of a date range: the events of the visible calendars, one display
// event per set of copies, declined ones left out unless the user shows them, in display
// order. Days are Gregorian days in the process's local time zone.

#include "CalEvent.h"
#include "CalendarMirrors.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace caldb {
class EventStore;
} // namespace caldb

// The settings a fetch obeys.
struct FetchOptions {
    QSet<QString> hiddenCalendarIDs; // calendars whose events are not fetched
    bool showDeclined = false;       // keep events that the user declined
    CalendarMirrors mirrors;         // the groups used when merging copies
};

namespace EventFetcher {

// The visible, merged display events that overlap [from, to), in display order. Empty
// without full access, when `from` is not earlier than `to` (or either is invalid), and when
// every calendar is hidden. Hidden calendars are left out before merging, so a merged event
// lists only visible calendars; declined events are dropped after merging, so an event
// declined on one calendar and accepted on another stays.
[[nodiscard]] QList<CalEvent> fetch(const caldb::EventStore &store, const QDateTime &from,
                                    const QDateTime &to, const FetchOptions &options);

// The same events filed by day. Every local day from the one holding `from` whose start is
// before `to` has an entry, empty if need be (also when fetch() gives nothing), keyed by its
// local start; an event stands in the list of every such day it touches, each list in
// display order.
[[nodiscard]] QMap<QDateTime, QList<CalEvent>> fetchByDay(const caldb::EventStore &store,
                                                          const QDateTime &from,
                                                          const QDateTime &to,
                                                          const FetchOptions &options);

} // namespace EventFetcher
