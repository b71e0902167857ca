/*
 * Resolves a display event to its stored rows and reads facts off those rows. The first function
 * gathers the event's identifiers, runs one time-window query and picks at most one row per
 * identifier, asking for an event by identifier when the window has none. Its result feeds the
 * link builder, which reduces the Google rows to plain records and leaves the choice of page to
 * GoogleCalendarLink. Each record also carries the user's own address, found by the last function.
 */
#include "EventCopies.h"

#include "CalendarStore.h"
#include "DetailFormat.h"
#include "GoogleCalendarLink.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <utility>

QList<caldb::Event> copies(const CalendarStore &store, const CalEvent &event)
{
    // The event's own identifier comes first, so its row leads the result. Repeats are dropped, or
    // one row would be returned twice.
    QStringList identifiers;
    for (const QString &identifier : QStringList{event.eventIdentifier} + event.duplicateIDs) {
        if (!identifier.isEmpty() && !identifiers.contains(identifier))
            identifiers.append(identifier);
    }
    if (identifiers.isEmpty())
        return {};
    // One query over the event's own span, a second wider on each side, for every copy.
    const QList<caldb::Event> window =
        store.ek().events(event.start.addSecs(-1), std::max(event.start, event.end).addSecs(1));
    QList<caldb::Event> found;
    for (const QString &identifier : std::as_const(identifiers)) {
        const caldb::Event *first = nullptr;
        const caldb::Event *sameStart = nullptr;
        for (const caldb::Event &candidate : window) {
            if (candidate.eventIdentifier() != identifier)
                continue;
            if (!first)
                first = &candidate;
            // Occurrences of a series share an identifier, so only an equal start marks the one
            // shown; the earlier hit stays as fallback.
            if (candidate.startDate() == event.start) {
                sameStart = &candidate;
                break;
            }
        }
        if (sameStart || first) {
            found.append(sameStart ? *sameStart : *first);
            continue;
        }
        // Not in the window: a single event may have moved since the views were built; a
        // series' lookup would give its first occurrence, not the one shown.
        std::optional<caldb::Event> moved = store.ek().event(identifier);
        if (moved && !moved->isSeries())
            found.append(std::move(*moved));
    }
    return found;
}

std::optional<QUrl> googleCalendarURL(CalendarStore &store, const QList<caldb::Event> &copies)
{
    QList<GoogleCalendarLink::Copy> google;
    for (const caldb::Event &copy : copies) {
        if (!store.isGoogleCopy(copy))
            continue;
        const caldb::CalendarPtr &calendar = copy.calendar();
        // A detached occurrence counts as part of a series even when it has no rule itself.
        google.append({copy.calendarItemExternalIdentifier(), copy.startDate(),
                       copy.occurrenceDate(), copy.isAllDay(), copy.isSeries() || copy.isDetached(),
                       calendar != nullptr, calendar ? calendar->title : QString(),
                       ownAddress(copy)});
    }
    return GoogleCalendarLink::link(google, QTimeZone::systemTimeZone());
}

std::optional<QString> ownAddress(const caldb::Event &event)
{
    const caldb::Participant *own = nullptr;
    // Both branches yield a pointer into the event, so it is used only while the event lives.
    if (event.organizer() && event.organizer()->isCurrentUser)
        own = &*event.organizer();
    else
        own = event.currentUserAttendee();
    if (!own)
        return std::nullopt;
    std::optional<QString> address = DetailFormat::email(own->url);
    if (!address || !GoogleCalendarLink::looksLikeAddress(*address))
        return std::nullopt;
    return address;
}
