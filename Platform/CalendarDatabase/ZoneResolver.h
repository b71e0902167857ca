#pragma once

// The time zones behind TZIDs. A zone is kept as its offset changes (UTC seconds) so that
// turning a wall time into an instant is a binary search; a file's VTIMEZONE and a system
// zone look the same to the reader. Zones are shared: every file that carries the same
// VTIMEZONE text, or names the same system zone, gets the same immutable object.

#include <QByteArray>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace caldb {

class ZoneRules {
public:
    struct Transition {
        qint64 utc = 0;         // the instant of the change
        qint32 offsetAfter = 0; // seconds east of UTC from then on
    };

    // `transitions` sorted by time. `systemZone` is the zone to report on events, when the
    // system knows one by this name.
    ZoneRules(QByteArray tzid, qint32 initialOffset, std::vector<Transition> transitions,
              std::optional<QTimeZone> systemZone);

    [[nodiscard]] const QByteArray &tzid() const { return m_tzid; }
    [[nodiscard]] qint32 offsetAt(qint64 utc) const;
    // A wall time in this zone as an instant. A time skipped by a change forward is read with
    // the offset before the change, a repeated time as its first occurrence (RFC 5545).
    [[nodiscard]] qint64 toUtc(qint64 wall) const;
    [[nodiscard]] qint64 toWall(qint64 utc) const { return utc + offsetAt(utc); }
    // The system zone of the same name, else a fixed offset: the one in force at `utc`.
    [[nodiscard]] QTimeZone timeZoneAt(qint64 utc) const;
    // Identifies the rules (not the text they came from), for sharing equal zones.
    [[nodiscard]] QByteArray digest() const;

private:
    QByteArray m_tzid;
    qint32 m_initialOffset = 0;
    std::vector<Transition> m_transitions;
    std::optional<QTimeZone> m_systemZone;
};

using ZonePtr = std::shared_ptr<const ZoneRules>;

namespace zones {

// Every function is safe to call from several threads at once.

[[nodiscard]] ZonePtr utc();
// A zone of the system's database by IANA name, Windows name or a prefixed name such as
// "/mozilla.org/20050126_1/America/New_York"; nullptr when the system knows none.
[[nodiscard]] ZonePtr system(const QByteArray &tzid);
// The process's local zone as the system names it, for reading floating and all-day times;
// nullptr when it has no name the system database knows (a POSIX rule in TZ, say), and the
// caller must ask QDateTime. A change of TZ is seen at the next call, a change of
// /etc/localtime within kLocalZoneRecheckMs.
inline constexpr int kLocalZoneRecheckMs = 1000;
[[nodiscard]] ZonePtr local();
// Makes the next local() take the local zone afresh, whatever the time since its last look:
// for one who has just learnt that the system zone changed and queries at once.
void recheckLocal();
// The zone that one VTIMEZONE component defines (its whole text, BEGIN to END); nullptr when
// it defines no usable offsets. Identical texts give the same object.
[[nodiscard]] ZonePtr fromVtimezone(QByteArrayView text);

// How a TZID parameter is matched to a zone: white space around the name does not count,
// as libical trims the TZID of a VTIMEZONE but not the TZID parameter that names it.
[[nodiscard]] QByteArray tzidKey(QByteArrayView tzid);

// The zones that one file's TZID parameters name: the file's own VTIMEZONE of that name
// first, then the system's zone of that name. A TZID that names neither (an invented word
// such as "Eastern" without a VTIMEZONE) names no zone: its times read as floating. The
// reader and the writer both decide through this class, so that an edit lands where the
// event was shown. Not shared between threads.
class FileZones {
public:
    // A zone defined by the file; the first of several of one name counts.
    void add(const ZonePtr &zone);
    [[nodiscard]] ZonePtr find(QByteArrayView tzid) const;
    // nullptr when neither the file nor the system knows the name.
    [[nodiscard]] ZonePtr resolve(QByteArrayView tzid);

private:
    std::vector<ZonePtr> m_fileZones;
    std::vector<std::pair<QByteArray, ZonePtr>> m_systemZones; // by key; nullptr: unknown
};

} // namespace zones

} // namespace caldb
