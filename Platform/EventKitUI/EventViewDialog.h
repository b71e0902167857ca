#pragma once

// The event viewer: a window-modal dialog that shows one event of the calendar database and
// lets the user answer an invitation (Accept, Maybe, Decline write the current user's reply
// into the event's file through the store), edit the event in the event editor or delete it.
// It reports how the user finished with completed(), exactly once, when it closes: Responded
// after a reply was written, Deleted after a deletion (here or in the editor), else Done. A
// failed write keeps the dialog open with the store's error text.
//
// Every text of the event is shown as plain text. Names of the controls (objectName):
// viewerTitle, viewerLocation, viewerWhen, viewerCalendar, viewerOrganizer, viewerAttendee
// (one per attendee), viewerUrl, viewerNotes, viewerAccept, viewerMaybe, viewerDecline,
// viewerReplyNote, viewerEdit, viewerDelete, viewerDone, viewerError.
//
// An invitation on an account that does not list the user's addresses (`.addresses`) shows
// the reply buttons turned off, with a note naming that file; so does one whose reply the
// store already knows it would refuse, with the store's reason.

#include "CalendarDatabase/Event.h"
#include "EventKitUI.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace caldb {
class EventStore;
}

namespace ekui {

class EventViewDialog : public QDialog {
    Q_OBJECT

public:
    // Shows `event`, writing through `store`, which must outlive the dialog.
    EventViewDialog(caldb::EventStore &store, caldb::Event event, QWidget *parent = nullptr);
    ~EventViewDialog() override;

    // The event as last written here (by a reply, or by the editor opened from here, which
    // gives a series split off at this occurrence its new identifier), else as it was given.
    [[nodiscard]] const caldb::Event &event() const { return m_event; }

Q_SIGNALS:
    void completed(ekui::ViewAction action);

private:
    void addDetails(QVBoxLayout &layout);
    void addReplies(QVBoxLayout &layout);
    void addText(QVBoxLayout &layout, const QString &name, const QString &text);
    void reply(caldb::ParticipantStatus status);
    void writeReply(caldb::ParticipantStatus status, caldb::Span span);
    void openEditor();
    void deleteEvent();
    void finish(ViewAction action);
    [[nodiscard]] bool calendarWritable() const;
    // An invitation that cannot be answered: its account does not list the user's addresses,
    // so none of its invitees is known to be the user.
    [[nodiscard]] bool lacksOwnAddresses() const;
    // Why the reply buttons are turned off, or nothing when a reply can be tried.
    [[nodiscard]] std::optional<QString> whyRepliesAreOff() const;

    caldb::EventStore &m_store;
    caldb::Event m_event;
    ViewAction m_action = ViewAction::Done;
    QLabel *m_error = nullptr;
};

} // namespace ekui
