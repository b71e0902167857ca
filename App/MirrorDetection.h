#pragma once

// Mirror detection: finds calendars that carry the same events (one calendar shared into
// several accounts, a subscription of a calendar the user also owns) by comparing their
// events occurrence by occurrence. Nothing about a calendar's account, name or settings makes
// it a mirror, though calendars with equal normalized titles are held to a looser standard.
//
// Days are Gregorian days in the process's local time zone.

#include "CalEvent.h"
#include "CalendarMirrors.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace caldb {
class EventStore;
} // namespace caldb

namespace MirrorDetection {

// How far around today a scan looks, in days.
inline constexpr int kDaysBefore = 28;
inline constexpr int kDaysAfter = 60;

// One calendar as detection sees it.
struct CalendarInfo {
    QString id;
    QString title;           // as the database gives it
    bool editable = false;   // allows its content to be modified
    bool subscribed = false; // a subscription calendar

    friend bool operator==(const CalendarInfo &, const CalendarInfo &) = default;
};

// The thresholds of one detection run.
struct Rules {
    // The least number of distinct series (a UID, or a normalized title for events without
    // one) each calendar of a pair must have in the window.
    int minSeries = 5;
    // The same when both calendars' titles normalize to the same non-empty text.
    int minSeriesSameTitle = 3;
    // The least share of its series that each calendar must have matched on the other; a
    // series counts as matched when at least half of its occurrences found a partner.
    double minShare = 0.9;
    // The same for calendars whose titles normalize alike.
    double minShareSameTitle = 0.8;

    friend bool operator==(const Rules &, const Rules &) = default;
};

// Reads every calendar's events (hidden ones included) from kDaysBefore days before the
// start of `now`'s day to kDaysAfter days after it and detects the groups with the default
// Rules. Nothing when the database could not be read (no full access, the root is gone,
// also when that happens during the scan): the caller keeps the groups it has. An empty
// value when there is simply too little to compare (fewer than two calendars, no pair that
// passes). Meant for a background store (EventStore::backgroundStore()) used by this call
// alone; see scanInBackground().
[[nodiscard]] std::optional<CalendarMirrors> scan(const caldb::EventStore &store,
                                                  const QDateTime &now);

// Runs scan() on a worker thread of the global thread pool, over a background store made
// here from `store` (which must belong to the calling thread), sharing its parsed data and
// watching nothing.
[[nodiscard]] QFuture<std::optional<CalendarMirrors>>
scanInBackground(const caldb::EventStore &store, const QDateTime &now);

// The comparison itself, pure and deterministic. Only the first calendar of each event is
// looked at (events without one, or on a calendar not in `calendars`, are ignored). Two
// calendars are linked when each has enough distinct series and each has matched enough of
// its series on the other, an occurrence matching one on the other calendar in the same
// slot (Dedup::slot) with the same UID, or the same non-empty normalized title. Groups are
// the connected sets of linked calendars; members are ordered editable first, then not
// subscribed, then by title in the user's standard order, then by identifier; groups by
// their first identifier. A repeated calendar identifier takes its later position.
[[nodiscard]] CalendarMirrors detect(const QList<CalEvent> &events,
                                     const QList<CalendarInfo> &calendars, const Rules &rules);

} // namespace MirrorDetection
