#pragma once

// One item file of a calendar folder, parsed once and kept immutable. It holds the file's
// VEVENTs grouped by UID (a master and its overrides, or overrides alone) in a compact form
// and answers the occurrences that overlap a window. Expansion never starts a long series
// from its first occurrence, and a series without end is bounded by the asked window.
//
// Instances are shared between threads (a second database instance scans on a worker
// thread); every const member is safe to call concurrently.

#include "Event.h"
#include "ZoneResolver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <libical/ical.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace caldb {

// The work that one query may spend, in instances of series (and occurrences of single events)
// produced and in periods that rule expansion visits. A query shares one budget among all the
// files it reads, and each file may spend only a part of it, so a hostile file costs at most
// its part and a folder full of them at most the whole; a file whose answer was cut says so
// (ItemFile::wasTruncated()). A legitimate month of a large database needs a few thousand
// instances; a whole-calendar export with hundreds of weekly series, a few thousand per file.
struct QueryBudget {
    static constexpr qint64 kInstances = 500'000;
    static constexpr qint64 kSteps = 20'000'000;
    static constexpr qint64 kInstancesPerFile = 50'000;
    static constexpr qint64 kStepsPerFile = 2'000'000;

    qint64 instancesLeft = kInstances;
    qint64 stepsLeft = kSteps;
};

class ItemFile {
public:
    // Bounds of "forever" for series that never end.
    static constexpr qint64 kEndless = std::numeric_limits<qint64>::max();
    // The most occurrences of one series that a single appendOccurrences() call appends (a
    // rule that fires every second, asked for a year, stops there).
    static constexpr int kMaxOccurrencesPerSeries = 10'000;
    // Rules (RRULE, and EXRULE apart) read per VEVENT. Real producers write one; RFC 5545
    // deprecated more. Rules beyond are ignored and the file counts as truncated.
    static constexpr int kMaxRulesPerComponent = 16;

    // Reads and parses the file. Returns nullptr when the file cannot be read, does not parse
    // as iCalendar, or holds no VEVENT. `calendar` becomes every event's calendar; the
    // calendar's source names the current user's addresses.
    [[nodiscard]] static std::shared_ptr<const ItemFile> load(const QString &path,
                                                              const CalendarPtr &calendar);
    // The same from text already read; `path` is only recorded.
    [[nodiscard]] static std::shared_ptr<const ItemFile>
    parse(const QByteArray &text, const QString &path, const CalendarPtr &calendar);

    // A digest of an item file's bytes, which every event read from them carries: a save
    // compares it with the file it is about to replace. Never 0.
    [[nodiscard]] static quint64 digestOf(QByteArrayView text);

    // The alarm that each VALARM of `vevent` gives the event read from it, in the order of the
    // VALARMs: nothing for one that gives none, which the event does not list. `zones` are
    // the file's TZIDs. The editor matches an event's alarms to the VALARMs through this.
    [[nodiscard]] static std::vector<std::optional<Alarm>> alarmsOf(icalcomponent *vevent,
                                                                    zones::FileZones &zones);

    virtual ~ItemFile() = default;

    [[nodiscard]] virtual const QString &path() const = 0;
    [[nodiscard]] virtual const CalendarPtr &calendar() const = 0;

    // Conservative bounds of every occurrence, in seconds since 1970 UTC. Floating and
    // all-day times are widened by a day on either side, so the bounds hold in any zone.
    // latestEnd() is kEndless for a series without end.
    [[nodiscard]] virtual qint64 earliestStart() const = 0;
    [[nodiscard]] virtual qint64 latestEnd() const = 0;
    [[nodiscard]] virtual bool recurs() const = 0;

    // Appends each occurrence that overlaps [from, to) to `out`: start < to, and end > from
    // (an occurrence of zero length counts when from <= start < to). Spends `budget`; when it
    // runs out, the answer is cut and the file marked as truncated.
    virtual void appendOccurrences(const QDateTime &from, const QDateTime &to, QList<Event> &out,
                                   QueryBudget &budget) const = 0;
    // The same with a budget of its own.
    void appendOccurrences(const QDateTime &from, const QDateTime &to, QList<Event> &out) const
    {
        QueryBudget budget;
        appendOccurrences(from, to, out, budget);
    }

    // The identifiers of the events in this file: one per UID, "<calendar id>/<file name>",
    // with "#<UID>" appended when the file holds several UIDs.
    [[nodiscard]] virtual QStringList eventIdentifiers() const = 0;

    // What tells apart the copies of one UID that several files of a calendar hold, for each
    // of the file's events (0 <= index < eventCount(), in the order of eventIdentifiers()). A
    // UID's revision is its master's SEQUENCE and DTSTAMP or, without a master, those of its
    // most recent override. The UID is empty for an event without one, which is no copy.
    struct UidRevision {
        QString uid;
        bool hasMaster = false;
        qint64 sequence = 0;
        qint64 stamp = std::numeric_limits<qint64>::min(); // DTSTAMP instant, min when absent
    };
    [[nodiscard]] virtual int eventCount() const = 0;
    [[nodiscard]] virtual UidRevision uidRevision(int index) const = 0;

    // The event with this identifier: for a series its first occurrence (the master's own
    // start, or the earliest override when there is no master). Nothing when no such event.
    [[nodiscard]] virtual std::optional<Event> event(const QString &eventIdentifier) const = 0;

    // The occurrence of that event that originally started at `occurrenceDate` (its
    // RECURRENCE-ID), overrides applied. Nothing when the series no longer has it (removed,
    // excluded or outside the rule). For a single event the date must equal its start.
    [[nodiscard]] virtual std::optional<Event>
    occurrence(const QString &eventIdentifier, const QDateTime &occurrenceDate) const = 0;

    // How many VEVENTs the file holds (masters and overrides), for statistics.
    [[nodiscard]] virtual int componentCount() const = 0;

    // True once an answer from this file was cut short: by a query's budget or a series' cap
    // (from then on), or because the file holds more rules than are read (from loading).
    [[nodiscard]] virtual bool wasTruncated() const = 0;
};

using ItemFilePtr = std::shared_ptr<const ItemFile>;

} // namespace caldb
