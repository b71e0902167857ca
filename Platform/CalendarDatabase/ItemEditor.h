#pragma once

// One item file's iCalendar object, opened for editing with libical. It finds an event's
// components by UID and RECURRENCE-ID, writes the fields an Event says were changed, makes
// and drops overrides and exclusions, and gives back the file's text with only the lines
// changed that those changes change. Private to the item writer.

#include "Event.h"
#include "IcalHandles.h"
#include "ItemTimes.h"
#include "ZoneResolver.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <libical/ical.h>

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace caldb {

class ItemPatch;
class ItemText;

class ItemEditor {
public:
    // The fields that move an event in time.
    static constexpr quint32 kTimeFields =
        FieldAllDay | FieldStartDate | FieldEndDate | FieldTimeZone;

    // What applyChanges() could not do.
    enum class ChangeOutcome { Applied, NoOwnAttendee };

    // Parses item text: one VCALENDAR, or a bare VEVENT (which is then wrapped in one).
    // Nothing for anything else, including several calendars in one file or one inside another.
    [[nodiscard]] static std::optional<ItemEditor> parse(const QByteArray &text);
    // A VCALENDAR with VERSION and PRODID and nothing else.
    [[nodiscard]] static ItemEditor newCalendar();

    // True when libical could not read a line whole: it dropped the line, or a parameter of
    // it, and left an X-LIC-ERROR note. Writing such an object out anew would lose those
    // lines; patchedText() keeps them as they are and refuses a change that must rewrite one.
    // Empty properties, which libical drops too, do not count.
    [[nodiscard]] bool isLossy() const { return m_lossy; }

    // The distinct UIDs of the VEVENTs, in file order.
    [[nodiscard]] QStringList uids() const;
    [[nodiscard]] bool contains(const QString &uid) const { return uids().contains(uid); }
    [[nodiscard]] int eventCount() const;
    // How many VEVENTs carry this UID ("": how many carry none).
    [[nodiscard]] int componentCount(const QString &uid) const;
    // Whether the components of `uid` can be told from the others: components without a UID
    // belong to no common event, so only a single one of them can be edited.
    [[nodiscard]] bool isIdentifiable(const QString &uid) const
    {
        return uid.isEmpty() ? componentCount(uid) == 1 : componentCount(uid) > 0;
    }

    // The VEVENT with this UID and no RECURRENCE-ID, or nullptr. Owned by this editor. Where
    // a file repeats it, the copy the reader shows: the highest SEQUENCE, then the latest
    // DTSTAMP, then the last one.
    [[nodiscard]] icalcomponent *findMaster(const QString &uid) const;
    // The override of that UID whose RECURRENCE-ID is `occurrence` (the standing copy, as
    // above), or nullptr.
    [[nodiscard]] icalcomponent *findOverride(const QString &uid,
                                              const QDateTime &occurrence) const;

    // Adds an override for `occurrence` of `master`: a copy of the master without its
    // recurrence, moved to that occurrence, with a RECURRENCE-ID in the form of the
    // master's DTSTART. Nothing when the master has no usable DTSTART.
    icalcomponent *addOverride(icalcomponent *master, const QDateTime &occurrence);
    // Adds an EXDATE for `occurrence` in the form of the master's DTSTART (unless one is
    // there). False when the master has no usable DTSTART.
    bool excludeOccurrence(icalcomponent *master, const QDateTime &occurrence);
    // Drops the overrides of `uid` for `occurrence`; false when there was none.
    bool dropOverride(const QString &uid, const QDateTime &occurrence);
    // Drops every VEVENT of `uid`.
    void removeEvent(const QString &uid);

    // --- A series as a whole. Its dates (DTSTART, RECURRENCE-IDs, EXDATEs, RDATEs) are
    // compared in the wall time of the master's DTSTART, as the reader expands them.

    // The master's DTSTART as written, to hand to followStart() after changing it.
    struct SeriesStart {
        icaltimetype value;
        ItemTimes::TimeForm form;
    };
    [[nodiscard]] std::optional<SeriesStart> seriesStart(icalcomponent *master) const;
    // Whether `occurrence` is the series' first: it starts no later than the master.
    [[nodiscard]] bool isFirstOccurrence(icalcomponent *master, const QDateTime &occurrence) const;
    // The overrides of `uid` for `occurrence` and every later one.
    [[nodiscard]] std::vector<icalcomponent *> overridesFrom(const QString &uid,
                                                             const QDateTime &occurrence) const;
    // Ends the series of `uid` before `occurrence`: each RRULE ends with an UNTIL in the value
    // type its DTSTART needs (a date, UTC for a zoned or UTC start, floating for a floating
    // one), or with the COUNT of its instances before it; the RDATEs, EXDATEs and overrides
    // from `occurrence` on go. False when the master has no usable DTSTART.
    bool endSeriesBefore(const QString &uid, const QDateTime &occurrence);
    // Starts the series of `uid` at `occurrence`: DTSTART moves there (DTEND keeps the
    // length), COUNT keeps only the instances from there on, and the RDATEs, EXDATEs and
    // overrides before it go. False when the master has no usable DTSTART.
    bool startSeriesAt(const QString &uid, const QDateTime &occurrence);
    // Moves the RECURRENCE-IDs, EXDATEs, RDATEs and UNTIL of `uid` along with the master's
    // DTSTART, which was `before`, so that each keeps its distance from the start in wall time.
    void followStart(const QString &uid, const SeriesStart &before);
    // Makes the series of `uid` repeat by `rules` from its DTSTART on: the RRULEs are replaced,
    // each UNTIL written in the form DTSTART needs. Without rules the series becomes the single
    // event at its DTSTART: its RRULEs, RDATEs and EXDATEs go, and so do its overrides but the
    // one of that start, which then stands for the event (its RECURRENCE-ID and the master go).
    // With rules, the overrides of occurrences the new rules no longer have go; EXDATEs stay.
    // False when the master has no usable DTSTART.
    bool setSeriesRules(const QString &uid, const QList<RecurrenceRule> &rules);
    // Gives every VEVENT of `uid` the UID `newUid`.
    void renameEvent(const QString &uid, const QString &newUid);

    // A new VEVENT with UID, DTSTAMP, CREATED, LAST-MODIFIED and SUMMARY (none when `title`
    // is empty).
    icalcomponent *addEvent(const QString &uid, const QString &title);
    // Moves the VTIMEZONEs before the other components, as most programs write them. For
    // new items only: it reorders a user's file for no gain.
    void putTimeZonesFirst();
    // Writes the fields of `event` that `fields` names into `vevent`, and updates DTSTAMP and
    // LAST-MODIFIED (and SEQUENCE when existing times or rules change). A null or empty text
    // removes its property. NoOwnAttendee (for FieldOwnStatus) leaves `vevent` half changed: drop
    // the editor then.
    ChangeOutcome applyChanges(icalcomponent *vevent, const Event &event, quint32 fields);
    // Updates DTSTAMP and LAST-MODIFIED only. A stamp line libical could not read is renewed
    // in its place: a stamp says when this program last wrote the event, nothing more.
    void markModified(icalcomponent *vevent);

    // A copy holding only the VEVENTs of `uid` and the VTIMEZONEs they use, for a new file:
    // its PRODID is ours.
    [[nodiscard]] ItemEditor copyOfEvent(const QString &uid) const;

    // The iCalendar text, lines ending in CRLF and folded as libical folds them. For new
    // items only: an existing file is written with patchedText().
    [[nodiscard]] QByteArray text() const;

    // Why patchedText() gave nothing.
    enum class PatchRefusal {
        None,
        UnreadableLine, // the change must rewrite a line libical could not read
        Unfaithful,     // the result would not read back as meant
    };

    // The text of the file that was parsed with only the lines changed that the changes
    // made here change: changed and removed properties, added ones (after the component's
    // last property), removed components and added ones (at the end of their parent). Every
    // other byte stays, line endings and folding included, and so do lines libical could not
    // read; new lines end as the file's first line does. A file that is one bare VEVENT stays
    // so, unless a component is added beside it: then it is wrapped in a VCALENDAR, its own
    // bytes unchanged inside. Nothing when the file cannot be changed so (a change to a line
    // libical could not read, lines libical reads otherwise than they were matched,
    // components in the wrong place, a result that does not read back as meant); `why` then
    // tells which. For a copyOfEvent(): a new file made of the original's lines.
    [[nodiscard]] std::optional<QByteArray> patchedText(PatchRefusal *why = nullptr) const;

private:
    explicit ItemEditor(ical::ComponentPtr calendar, bool lossy);

    struct RawProperty {
        int line = 0;         // in m_raw
        QByteArray rendering; // as libical wrote it when the file was read
    };

    // Maps the parsed components and properties onto the lines of `text`.
    void mapText(const QByteArray &text);
    bool mapComponent(icalcomponent *component, int rawIndex);
    // How many lines of the raw component libical writes as they are in `component`.
    [[nodiscard]] int sameLineCount(icalcomponent *component, int rawIndex) const;
    // Lets the properties (and, with `children`, the subcomponents) of `clone` reuse the
    // lines of those of `source`, in `into`.
    void mapClone(icalcomponent *source, icalcomponent *clone, ItemEditor &into,
                  bool children) const;
    // Finds libical's notes about the stamp lines among `lines` that it dropped.
    void mapStampNotes(const std::vector<icalproperty *> &properties, const QList<int> &lines);
    // Drops the notes about the unreadable stamp lines of `kind` in `vevent`, whose stamp was
    // just set; `added` (a property set anew) takes the place of the first such line.
    void renewStampLines(icalcomponent *vevent, icalproperty_kind kind, icalproperty *added);
    // Whether a change to the property on `line` can be written there, though libical could
    // not read that line whole.
    [[nodiscard]] bool isWritableDespiteNote(icalproperty *property, int line) const;
    // Whether a copy of the raw component would go without a line of it that libical dropped
    // whole, other than those an override leaves out or sets anew.
    [[nodiscard]] bool leavesDroppedLineBehind(int rawIndex) const;
    [[nodiscard]] QByteArray changedLine(icalproperty *property, const RawProperty &raw) const;
    // The properties of `component` read from `line`, in order.
    [[nodiscard]] std::vector<icalproperty *> propertiesOnLine(icalcomponent *component,
                                                               int line) const;
    // A line that lists several values (libical made a property of each), written anew with
    // the values of `properties`, the ones still on it, in order: nothing when they are the
    // values it had. Sets `refused` when they no longer share one name and parameters.
    [[nodiscard]] std::optional<QByteArray>
    relistedLine(int line, const std::vector<icalproperty *> &properties, bool &refused) const;
    [[nodiscard]] QByteArray propertyBytes(icalproperty *property) const;
    // Nothing when the component would carry a line libical could not read (but a text whose
    // parameter it dropped, written as libical read it), or, as a copy of one read from the
    // file, go without a line libical dropped.
    [[nodiscard]] std::optional<QByteArray> newComponentBytes(icalcomponent *component) const;
    bool patchComponent(icalcomponent *component, int rawIndex, ItemPatch &patch,
                        PatchRefusal &why) const;
    // Patches the one VEVENT of a bare file, wrapping it when components were added beside it.
    bool patchBareEvent(ItemPatch &patch, PatchRefusal &why) const;

    // Moves the end of `vevent` (DTEND) along with its start from `from` to `to`: by whole
    // days for an all-day event, so that a change of daylight saving time leaves it on a date.
    void keepLength(icalcomponent *vevent, const ItemTimes::TimeForm &form, const QDateTime &from,
                    const QDateTime &to) const;
    // Where a RECURRENCE-ID, EXDATE or RDATE of the series that starts at `start` falls, in
    // wall seconds of its start's frame; nothing for a value that names no time.
    [[nodiscard]] std::optional<qint64> wallInSeries(icalproperty *property,
                                                     const SeriesStart &start) const;
    // `occurrence` in wall seconds of the series' frame.
    [[nodiscard]] static qint64 wallOf(const SeriesStart &start, const QDateTime &occurrence);

    // Whether the series of `master` has an instance at `wall` (in its start's frame): its
    // start, an RDATE or an instance of an RRULE. True when a rule cannot be expanded here.
    [[nodiscard]] bool isInstance(icalcomponent *master, const SeriesStart &start,
                                  qint64 wall) const;
    // Drops the overrides of `uid` whose occurrence the series no longer has: they would show
    // as events of their own.
    void dropStrayOverrides(const QString &uid, icalcomponent *master, const SeriesStart &start);
    // Writes `rules` as the RRULEs of `master`, reusing its RRULE lines in order.
    void writeRules(icalcomponent *master, const QList<RecurrenceRule> &rules);
    // Raises the SEQUENCE of `vevent`, whose times or rules changed, so that invitees and
    // servers see a new schedule; once per editor, as one save is one revision.
    void raiseSequence(icalcomponent *vevent);

    // The end of the RDATE period of `master` that starts at `occurrence`, if there is one.
    [[nodiscard]] std::optional<QDateTime> periodEndOf(icalcomponent *master,
                                                       const QDateTime &occurrence) const;

    ical::ComponentPtr m_calendar;
    bool m_lossy = false;
    // The file's TZIDs, read by the reader's rule. Lookups remember system zones.
    mutable zones::FileZones m_zones;
    // What the editor removed, kept allocated so that no new object takes a mapped address.
    ical::ComponentPtr m_trash;

    // The file as it was read, and where its components and properties are in it.
    std::shared_ptr<const ItemText> m_raw;
    std::unordered_map<icalproperty *, RawProperty> m_rawProperties;
    std::unordered_map<icalcomponent *, int> m_rawComponents;      // read from the file
    std::unordered_map<int, icalcomponent *> m_rawComponentOwners; // the same, reversed
    std::unordered_map<icalcomponent *, int> m_copiedComponents;   // clones written as read
    std::unordered_map<icalcomponent *, int> m_clonedComponents;   // clones written anew
    QSet<int> m_mappedLines;
    // The lines that list several values, with how many properties libical made of each.
    QHash<int, int> m_listValueCounts;
    // Lines libical could not read whole: dropped ones and those it dropped a parameter of.
    QSet<int> m_unreadableLines;
    // Of those, the lines whose value libical read but whose parameter it dropped.
    QSet<int> m_droppedParameterLines;
    // The X-LIC-ERROR notes libical added where it could not read a line; not the file's own.
    QSet<icalproperty *> m_notes;
    // The notes about DTSTAMP and LAST-MODIFIED lines libical dropped, with their lines.
    std::unordered_map<icalproperty *, int> m_stampNotes;
    // Those stamp lines that markModified() renewed: written anew, no longer unreadable.
    QSet<int> m_renewedStampLines;
    // The VEVENTs whose SEQUENCE raiseSequence() raised.
    QSet<icalcomponent *> m_raisedSequences;
};

} // namespace caldb
