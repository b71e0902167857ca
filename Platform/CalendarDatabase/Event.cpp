/*
 * Holds the edit side of an event value whose fields are shared between copies until one copy
 * changes. Each setter first keeps the event as read, then stores the new value and sets its bit
 * in changedFields, which tells the writer what to touch. Nothing here reaches a file; the edits
 * wait in the event's data until it is saved.
 */
#include "Event.h"

namespace caldb {

size_t qHash(const EventIdentity &identity, size_t seed) noexcept
{
    // Hashes the same two fields that operator== compares, so equal identities land in the same
    // bucket.
    return qHashMulti(seed, identity.eventIdentifier, identity.occurrenceDate);
}

Event::Event()
    : d(new EventData)
{}

Event::Event(QSharedDataPointer<EventData> data)
    : d(std::move(data))
{}

// The pointer leads into this event's attendee list, so it must not be kept past a change to the
// event or its end.
const Participant *Event::currentUserAttendee() const
{
    for (const Participant &attendee : d->attendees) {
        if (attendee.isCurrentUser)
            return &attendee;
    }
    return nullptr;
}

bool Event::isOrganizedBySomeoneElse() const
{
    return d->organizer && !d->organizer->isCurrentUser;
}

bool Event::lacksOwnAddressesToReply() const
{
    const CalendarPtr &calendar = d->calendar;
    return hasAttendees() && calendar && calendar->allowsContentModifications && calendar->source
           && calendar->source->ownAddresses.isEmpty();
}

void Event::rememberReadState()
{
    // Only the first change takes the copy: a title going from A to B to C leaves A here. As
    // readState is still null then, the copy holds no older one.
    if (!d->readState)
        d->readState = std::make_shared<const EventData>(*d);
}

void Event::setTitle(const QString &title)
{
    rememberReadState();
    d->title = title;
    // Bits add up: a title and then notes give 1 | 64 = 65.
    d->changedFields |= FieldTitle;
}

void Event::setAllDay(bool allDay)
{
    rememberReadState();
    d->allDay = allDay;
    d->changedFields |= FieldAllDay;
}

void Event::setStartDate(const QDateTime &start)
{
    rememberReadState();
    // 10:00 at UTC+2 is stored as 08:00 UTC; timeZone is left alone.
    d->startDate = start.toUTC();
    d->changedFields |= FieldStartDate;
}

void Event::setEndDate(const QDateTime &end)
{
    rememberReadState();
    d->endDate = end.toUTC();
    d->changedFields |= FieldEndDate;
}

void Event::setTimeZone(const std::optional<QTimeZone> &zone)
{
    rememberReadState();
    d->timeZone = zone;
    d->changedFields |= FieldTimeZone;
}

void Event::setLocation(const QString &location)
{
    rememberReadState();
    d->location = location;
    d->changedFields |= FieldLocation;
}

void Event::setNotes(const QString &notes)
{
    rememberReadState();
    d->notes = notes;
    d->changedFields |= FieldNotes;
}

void Event::setUrl(const QUrl &url)
{
    rememberReadState();
    d->url = url;
    d->changedFields |= FieldUrl;
}

void Event::setAlarms(const QList<Alarm> &alarms)
{
    rememberReadState();
    d->alarms = alarms;
    d->changedFields |= FieldAlarms;
}

void Event::setRecurrenceRules(const QList<RecurrenceRule> &rules)
{
    rememberReadState();
    d->recurrenceRules = rules;
    d->changedFields |= FieldRecurrence;
}

void Event::setCalendar(const CalendarPtr &calendar)
{
    rememberReadState();
    d->calendar = calendar;
    d->changedFields |= FieldCalendar;
}

bool Event::setCurrentUserStatus(ParticipantStatus status)
{
    const auto isMe = [](const Participant &p) { return p.isCurrentUser; };
    // Checked before anything is recorded, so a false return leaves no field marked as changed.
    if (std::none_of(d->attendees.cbegin(), d->attendees.cend(), isMe))
        return false;
    rememberReadState();
    for (Participant &attendee : d->attendees) {
        if (attendee.isCurrentUser)
            attendee.participantStatus = status;
    }
    d->changedFields |= FieldOwnStatus;
    return true;
}

} // namespace caldb
