#pragma once

// Instants and local days for code that handles many events at once (merging, filing by day,
// mirror detection). Qt's local-time conversions go through the C library, which, when TZ is
// not set, looks at /etc/localtime again on every call: about 10 µs per conversion, so a
// month of events would spend milliseconds on it. This takes the system zone once and
// answers from memory.
//
// It answers with the calendar database's rules for the local zone, so display events and the
// database agree on every wall time. Make one per batch of work: it does not notice a later
// change of the local zone. Days are Gregorian days in that zone; when the system zone has no
// name the database knows, it falls back to Qt's local time.

#include "CalendarDatabase/ZoneResolver.h"

#include <QDate>
#include <QDateTime>

#include <limits>

class LocalZone {
public:
    LocalZone();

    // Milliseconds since 1970 of an instant. An instant in local time is read in the zone
    // taken at construction. Invalid instants give kInvalid, which orders before every other
    // value.
    static constexpr qint64 kInvalid = std::numeric_limits<qint64>::min();
    [[nodiscard]] qint64 msecs(const QDateTime &instant) const;

    // The local date of an instant given in milliseconds since 1970.
    [[nodiscard]] QDate date(qint64 msecs) const;
    // The local start of a date, in milliseconds since 1970.
    [[nodiscard]] qint64 startOfDate(QDate date) const;
    // The local start of the day holding an instant, in milliseconds since 1970. Remembers the
    // last day it met, so instants of one day cost one look-up.
    [[nodiscard]] qint64 startOfDay(qint64 msecs);

private:
    caldb::ZonePtr m_rules; // null: use Qt's local time
    bool m_hasDay = false;
    qint64 m_dayStart = 0; // the last day met: [m_dayStart, m_dayEnd)
    qint64 m_dayEnd = 0;
};
