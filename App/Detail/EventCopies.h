#pragma once

// What the event detail looks up in the calendar store: the database copies behind a display
// event, the page of those copies in Google Calendar, and the user's own address on a copy.
// They read the store and its event store and change neither. Main thread only, where the
// store lives.

#include "CalEvent.h"
#include "CalendarDatabase/Event.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class CalendarStore;

// The database copies merged into a display event, in the order of its identifiers (its own,
// then its duplicates'): for each, the occurrence in the second around the event's span that
// starts with it, else the first one there; an identifier with nothing there gives its event
// when that does not repeat (it may have moved since the views were built). Identifiers that
// give nothing leave no entry.
[[nodiscard]] QList<caldb::Event> copies(const CalendarStore &store, const CalEvent &event);

// The page of the copies' event in Google Calendar: the event's own page from the first
// Google copy that can name it, else the day page of the first Google copy's start. Nothing
// when no copy is on Google or the first Google copy has no start. Uses the store's judgement
// of which accounts are Google's, which it may remember.
[[nodiscard]] std::optional<QUrl> googleCalendarURL(CalendarStore &store,
                                                    const QList<caldb::Event> &copies);

// The user's own address on the event, as organizer or else as attendee, when it has the
// form of an address.
[[nodiscard]] std::optional<QString> ownAddress(const caldb::Event &event);
