#pragma once

// What the event editor and the event viewer share: the questions they ask before a change
// that reaches into a series or removes an event, the line that shows a failed write, and the
// plain-text labels and side buttons they are built from.

#include "CalendarDatabase/CalendarTypes.h"

namespace caldb {
class Event;
class EventStore;
} // namespace caldb

#include <QLabel>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace ekui {

// Asks over `parent`, window-modally, whether a change to one occurrence of a repeating event
// reaches only that occurrence or the ones after it too. `answer` gets the span, or nothing
// when the user backs out. The question box is named "spanChoice", its buttons "spanThisEvent"
// and "spanFutureEvents". An empty `thisLabel` leaves out the first choice, for a change that
// can only reach from the occurrence on; an empty `futureLabel` leaves out the second, and
// `why`, shown below the question, says why.
void askSpan(QWidget *parent, const QString &question, const QString &thisLabel,
             const QString &futureLabel, std::function<void(std::optional<caldb::Span>)> answer,
             const QString &why = {});

// Asks over `parent` whether to delete `event`; for one occurrence of a repeating event,
// which occurrences (as askSpan(): only this one in a series someone else organizes). `answer`
// gets the span, or nothing when the user keeps the event. The question box of a single event
// is named "deleteConfirmation", its button "confirmDelete".
void confirmDeletion(QWidget *parent, const caldb::Event &event,
                     std::function<void(std::optional<caldb::Span>)> answer);

// Asks over `parent`, window-modally, whether to throw away the changes made in an editor, and
// waits for the answer, so that a close that asked for it can still be refused: true for
// "Discard", false for "Keep Editing" (Escape, or the box closed). The box is named
// "discardChanges", its buttons "discard" and "keepEditing".
[[nodiscard]] bool askDiscardChanges(QWidget *parent);

// A word-wrapped, selectable plain-text label named `objectName` that shows `text`.
[[nodiscard]] QLabel *plainLabel(const QString &objectName, const QString &text, QWidget *parent);
// A button beside the dialog's default one: Return never presses it.
[[nodiscard]] QPushButton *sideButton(const QString &text, const QString &objectName,
                                      QWidget *parent);

// A hidden, word-wrapped plain-text line for a write's error text, in a red that reads on
// the dialog's palette.
[[nodiscard]] QLabel *errorLine(const QString &objectName, QWidget *parent);
// Shows `text` in the line (hides it when empty).
void showError(QLabel &line, const QString &text);

// Deletes `event` (`span` of it) from `store`; a failure shows the database's text in
// `errorLine` and answers false.
bool removeEvent(caldb::EventStore &store, const caldb::Event &event, caldb::Span span,
                 QLabel &errorLine);

} // namespace ekui
