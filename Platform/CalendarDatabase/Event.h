#pragma once

// One event of the calendar database, as a value. An occurrence of a recurring series is an
// Event of its own that carries the series' identifier and its own start. Copies are cheap
// (the fields are shared until one copy is changed). Edit an event with the setters, then
// hand it to EventStore::save(); the store writes only the fields that were set.

#include "CalendarTypes.h"

#include <QSharedDataPointer>
#include <QTimeZone>

#include <memory>

namespace caldb {

// Which fields a caller changed since the event was read; the writer touches only these.
enum EventField : quint32 {
    FieldTitle = 1u << 0,
    FieldAllDay = 1u << 1,
    FieldStartDate = 1u << 2,
    FieldEndDate = 1u << 3,
    FieldTimeZone = 1u << 4,
    FieldLocation = 1u << 5,
    FieldNotes = 1u << 6,
    FieldCalendar = 1u << 7,
    FieldUrl = 1u << 8,
    FieldOwnStatus = 1u << 9,
    FieldAlarms = 1u << 10,
    FieldRecurrence = 1u << 11,
};

struct EventData : QSharedData {
    // Identity.
    QString eventIdentifier;    // "" for an event that was never saved
    QString externalIdentifier; // the UID
    QString itemPath;           // absolute path of the item file; "" for a new event

    // Contents. A null QString means the property is absent.
    QString title;
    QString location;
    QString notes;
    QUrl url;
    bool allDay = false;
    std::optional<QTimeZone> timeZone; // absent for floating and all-day events
    EventStatus status = EventStatus::None;
    CalendarPtr calendar;
    QList<Participant> attendees;
    std::optional<Participant> organizer;
    QList<Alarm> alarms;
    QList<RecurrenceRule> recurrenceRules; // the rules RecurrenceRule can state; see Event
    bool repeatsBeyondRules = false;       // see Event::repeatsBeyondRules()
    std::optional<GeoLocation> geoLocation;

    // Occurrence. Instants are UTC; an all-day or floating event's instants follow the
    // current local zone.
    QDateTime startDate;
    QDateTime endDate;
    QDateTime occurrenceDate; // the occurrence's original start (its RECURRENCE-ID)
    bool isSeries = false;    // the event repeats (RRULE, RDATE or overrides); see Event
    bool isDetached = false;  // this occurrence is an override

    quint32 changedFields = 0;

    // What the event was read from, so that a save can tell whether another program changed
    // the item file meanwhile: a digest of the file's bytes as they were read (0: unknown),
    // and the event as it was before its first change since then.
    quint64 itemDigest = 0;
    std::shared_ptr<const EventData> readState;
};

// Names one occurrence of one item, so that copies of it can be compared: the events of two
// queries, an event and its refreshed or edited copy. An occurrence's date is its original
// start (its RECURRENCE-ID), which it keeps when moved; a single event's is its start as
// read, so once moved and saved it reads back under a new identity. Floating and all-day
// dates follow the local zone: compare identities read in the same zone. Unsaved events have
// no identifier and no occurrence date, so identities tell saved events apart, never new ones.
struct EventIdentity {
    QString eventIdentifier;
    QDateTime occurrenceDate;

    friend bool operator==(const EventIdentity &, const EventIdentity &) = default;
};

[[nodiscard]] size_t qHash(const EventIdentity &identity, size_t seed = 0) noexcept;

class Event {
public:
    Event();
    explicit Event(QSharedDataPointer<EventData> data);

    // Reads.
    [[nodiscard]] const QString &eventIdentifier() const { return d->eventIdentifier; }
    [[nodiscard]] const QString &calendarItemExternalIdentifier() const
    {
        return d->externalIdentifier;
    }
    [[nodiscard]] const QString &title() const { return d->title; }
    [[nodiscard]] const QString &location() const { return d->location; }
    [[nodiscard]] const QString &notes() const { return d->notes; }
    [[nodiscard]] bool hasNotes() const { return !d->notes.isEmpty(); }
    [[nodiscard]] const QUrl &url() const { return d->url; }
    [[nodiscard]] const QDateTime &startDate() const { return d->startDate; }
    [[nodiscard]] const QDateTime &endDate() const { return d->endDate; }
    [[nodiscard]] bool isAllDay() const { return d->allDay; }
    [[nodiscard]] const std::optional<QTimeZone> &timeZone() const { return d->timeZone; }
    [[nodiscard]] EventStatus status() const { return d->status; }
    [[nodiscard]] const CalendarPtr &calendar() const { return d->calendar; }
    [[nodiscard]] bool hasAttendees() const { return !d->attendees.isEmpty(); }
    [[nodiscard]] const QList<Participant> &attendees() const { return d->attendees; }
    [[nodiscard]] const std::optional<Participant> &organizer() const { return d->organizer; }
    [[nodiscard]] const QList<Alarm> &alarms() const { return d->alarms; }
    // Whether the event repeats: it belongs to a series that the expansion gives occurrences
    // of (an RRULE of any frequency or calendar scale, RDATEs, or overrides of occurrences).
    // Ask this, never whether recurrenceRules() is empty.
    [[nodiscard]] bool isSeries() const { return d->isSeries; }
    // The same answer as isSeries(); the name callers of a rule-based API look for.
    [[nodiscard]] bool hasRecurrenceRules() const { return isSeries(); }
    // The series' rules that RecurrenceRule can state exactly: daily to yearly frequencies in
    // the Gregorian calendar. It may be empty for a series (RDATEs alone, an hourly rule, a
    // rule in another calendar scale); it is the text to describe, not the test for repeats.
    [[nodiscard]] const QList<RecurrenceRule> &recurrenceRules() const
    {
        return d->recurrenceRules;
    }
    // Whether the series repeats in ways recurrenceRules() leaves out or states only in part:
    // RDATEs, exclusion rules, or an RRULE with parts RecurrenceRule has no field for (times
    // of day, another calendar scale, a frequency under a day). Such a series' rules are shown,
    // never rewritten from what was read.
    [[nodiscard]] bool repeatsBeyondRules() const { return d->repeatsBeyondRules; }
    [[nodiscard]] const QDateTime &occurrenceDate() const { return d->occurrenceDate; }
    [[nodiscard]] bool isDetached() const { return d->isDetached; }
    [[nodiscard]] EventIdentity identity() const { return {d->eventIdentifier, d->occurrenceDate}; }
    [[nodiscard]] const std::optional<GeoLocation> &geoLocation() const { return d->geoLocation; }
    [[nodiscard]] const QString &itemPath() const { return d->itemPath; }
    [[nodiscard]] bool isNew() const { return d->itemPath.isEmpty(); }
    [[nodiscard]] quint32 changedFields() const { return d->changedFields; }
    // The current user's own attendee entry, when there is one.
    [[nodiscard]] const Participant *currentUserAttendee() const;
    // Whether the event names an organizer who is not the current user: an invitation. Its
    // series is the organizer's, known to every attendee by its UID, so only the organizer can
    // change it or end it from an occurrence on.
    [[nodiscard]] bool isOrganizedBySomeoneElse() const;
    // Whether answering this invitation waits on the user's addresses: its calendar can be
    // written, but the account lists none of them, so no attendee can be the user's.
    [[nodiscard]] bool lacksOwnAddressesToReply() const;

    // Writes (remembered as changed, written by EventStore::save()).
    void setTitle(const QString &title);
    void setAllDay(bool allDay);
    void setStartDate(const QDateTime &start);
    void setEndDate(const QDateTime &end);
    void setTimeZone(const std::optional<QTimeZone> &zone);
    void setLocation(const QString &location);
    void setNotes(const QString &notes);
    void setUrl(const QUrl &url);
    void setCalendar(const CalendarPtr &calendar);
    // The event's alarms. The writer keeps each alarm of the file that is still asked for as
    // it is (one timed from the end stays so), removes the others and adds the missing ones
    // as display alarms timed from the start or at a UTC time; a VALARM that gives no alarm
    // (no readable trigger) is never listed and stays.
    void setAlarms(const QList<Alarm> &alarms);
    // How the event repeats. The rules replace the series' RRULEs; an empty list makes the
    // event stop repeating (its RRULEs, RDATEs and exclusions go, and of its overrides only the
    // saved occurrence's stays, as the event itself). An event that already repeats takes a new
    // rule only from an occurrence on (Span::FutureEvents): one occurrence alone cannot repeat.
    // Leave the rules unset to keep a rule as it is written, whatever it states.
    void setRecurrenceRules(const QList<RecurrenceRule> &rules);
    // The reply of the current user to an invitation (their attendee's PARTSTAT).
    // Returns false when the current user is not among the attendees.
    bool setCurrentUserStatus(ParticipantStatus status);

    [[nodiscard]] const EventData &data() const { return *d; }
    [[nodiscard]] EventData &mutableData() { return *d; }

private:
    // Keeps the event as read before the first change since it was read or saved.
    void rememberReadState();

    QSharedDataPointer<EventData> d;
};

} // namespace caldb
