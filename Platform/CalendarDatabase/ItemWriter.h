#pragma once

// Writes events into item files. Every write is atomic: the new text goes to a temporary
// file in the same folder (a name that does not end in ".ics"), which is then renamed over
// the target. Creating never replaces an existing file. A rewrite re-reads the file from
// disk and changes only the lines of the properties and components it changes: every
// other byte (line endings, folding, unknown parameters and components) stays, and what
// cannot be written so is refused. A file that does not parse is never rewritten.
//
// A rewrite replaces only the exact file it read: it holds an advisory lock on the item
// file (flock) and checks the file's stamp right before the rename. When another program
// changed the file since the event was read, the change is made again on the new
// contents, unless that program changed one of the same fields: then the save fails.

#include "Event.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace caldb {

namespace ItemWriter {

// The outcome of a write: an error text that can be shown to the user, or success.
struct Result {
    bool ok = false;
    QString error;           // set when !ok
    QString itemPath;        // the file written (the new file, for a created event)
    QString eventIdentifier; // the event's identifier after the write

    [[nodiscard]] static Result failure(QString text) { return {false, std::move(text), {}, {}}; }
};

// Saves `event`:
// - a new event (isNew()) becomes a new item in its calendar, named after its UID when that
//   uses only ASCII letters, digits and "_.-+", else after a random UUID; a UID is made when
//   the event has none;
// - a single event is rewritten in place (moving it to another calendar writes the new item
//   first, then removes the old file);
// - an occurrence of a series with span ThisEvent writes (or updates) its override;
// - an occurrence of a series with span FutureEvents changes the series from there on: from
//   its first occurrence the series itself (the overrides' RECURRENCE-IDs, EXDATEs and RDATEs
//   move with a moved start); from a later one the series ends before the occurrence and a
//   new series with a new UID, in a new file of the same calendar, starts there with the
//   changes and the overrides, EXDATEs and RDATEs from there on. A reply (only the user's
//   own status changed) instead sets that status on the series and on every override from
//   the occurrence on, keeping the UID the organizer knows.
//   A series someone else organizes (Event::isOrganizedBySomeoneElse()) takes only replies
//   so.
// A new rule (Event::setRecurrenceRules) goes into a new event's or a single event's item, or
// into a series from an occurrence on with span FutureEvents; with span ThisEvent a series
// refuses it.
// Saving without a calendar, or into a calendar that does not allow modifications, fails;
// so does saving an occurrence the file no longer has, or a field another program changed
// since the event was read.
// On success `event` carries its new path and identifier and its changed-fields mask is
// cleared.
[[nodiscard]] Result save(Event &event, Span span);

// Why the current user's reply to `event` (Event::setCurrentUserStatus, then save() with
// either span) cannot be saved, known before it is tried: the reply is made on the file as it
// is now, without writing it, and with every span it would rewrite a line that cannot be
// read. Nothing otherwise, also when the file cannot be read now or the reply may fail for a
// reason that passes; the save then tells.
[[nodiscard]] std::optional<QString> replyRefusal(const Event &event);

// Removes `event`: a single event deletes its file (or only its VEVENTs when the file holds
// other UIDs); an occurrence of a series with span ThisEvent adds an EXDATE to the master and
// drops the occurrence's override; with span FutureEvents the series ends before the
// occurrence (UNTIL or a smaller COUNT, and the later RDATEs, EXDATEs and overrides go), or
// goes whole from its first occurrence; a series someone else organizes refuses that span.
[[nodiscard]] Result remove(const Event &event, Span span);

// Writes `data` to `path` through a temporary file and a rename. When `mustNotExist`, fails
// rather than replace a file that exists (or appears meanwhile). Returns an error text.
[[nodiscard]] std::optional<QString> writeAtomically(const QString &path, const QByteArray &data,
                                                     bool mustNotExist);

} // namespace ItemWriter

} // namespace caldb
