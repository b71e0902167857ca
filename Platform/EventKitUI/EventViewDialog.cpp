/*
 * Builds a dialog from one event and turns its buttons into replies, edits or deletions. The
 * constructor lays out the details, the reply row and the button row, and leaves out the parts the
 * event has no data or permission for. Each action clears the error line, goes through the store
 * or the editor, and on success ends in finish(), which records the outcome and closes the dialog.
 * On failure or when the user backs out, the dialog stays open with m_event as it was. m_event is
 * the shared state: it is replaced after a successful write, before finish() runs.
 */
#include "EventViewDialog.h"

#include "CalendarDatabase/EventStore.h"
#include "DialogParts.h"
#include "EventEditDialog.h"
#include "EventTexts.h"
#include "Text/PathTexts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ekui {

namespace {

constexpr int kMinimumWidth = 420;
// Longer notes scroll inside this height, so they cannot push the reply and button rows out of the
// dialog.
constexpr int kMaximumNotesHeight = 240;
constexpr qreal kTitleScale = 1.4;

// One reply choice: `name` becomes the button's objectName, and `text` is the untranslated label.
struct ReplyButton {
    caldb::ParticipantStatus status;
    const char *name;
    const char *text;
};

// QT_TRANSLATE_NOOP marks the labels for translation but leaves them in English; addReplies()
// translates them while building, and must use the same "ekui" context for the lookup to match.
constexpr ReplyButton kReplies[] = {
    {caldb::ParticipantStatus::Accepted, "viewerAccept", QT_TRANSLATE_NOOP("ekui", "Accept")},
    {caldb::ParticipantStatus::Tentative, "viewerMaybe", QT_TRANSLATE_NOOP("ekui", "Maybe")},
    {caldb::ParticipantStatus::Declined, "viewerDecline", QT_TRANSLATE_NOOP("ekui", "Decline")},
};

} // namespace

EventViewDialog::EventViewDialog(caldb::EventStore &store, caldb::Event event, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_event(std::move(event))
{
    setObjectName(QStringLiteral("eventViewer"));
    setWindowTitle(tr("Event Details"));
    setMinimumWidth(kMinimumWidth);
    // Closing with Escape or the window button also emits finished(), without passing through
    // finish(); m_action is still Done then. The single-shot connection keeps completed() to one
    // emission.
    connect(
        this, &QDialog::finished, this, [this] { Q_EMIT completed(m_action); },
        Qt::SingleShotConnection);
    auto *layout = new QVBoxLayout(this);
    addDetails(*layout);
    addReplies(*layout);
    // Created after the details and replies so that it sits below them. The handlers dereference
    // it, which works because they run on clicks, after the constructor has set it.
    m_error = errorLine(QStringLiteral("viewerError"), this);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    // The stretch below separates Delete on the leading side from Edit and Done. In a calendar
    // that cannot be changed, Done is the one button of this row.
    if (calendarWritable()) {
        QPushButton *remove = sideButton(tr("Delete Event"), QStringLiteral("viewerDelete"), this);
        connect(remove, &QPushButton::clicked, this, &EventViewDialog::deleteEvent);
        buttons->addWidget(remove);
    }
    buttons->addStretch();
    if (calendarWritable()) {
        QPushButton *edit = sideButton(tr("Edit"), QStringLiteral("viewerEdit"), this);
        connect(edit, &QPushButton::clicked, this, &EventViewDialog::openEditor);
        buttons->addWidget(edit);
    }
    auto *doneButton = new QPushButton(tr("Done"), this);
    doneButton->setObjectName(QStringLiteral("viewerDone"));
    doneButton->setDefault(true);
    connect(doneButton, &QPushButton::clicked, this, [this] { finish(ViewAction::Done); });
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);
}

EventViewDialog::~EventViewDialog() = default;

// An event without a calendar counts as not writable, which hides Delete and Edit.
bool EventViewDialog::calendarWritable() const
{
    return m_event.calendar() && m_event.calendar()->allowsContentModifications;
}

// Adds no label for an empty text, so callers can pass optional fields such as the location
// unchecked.
void EventViewDialog::addText(QVBoxLayout &layout, const QString &name, const QString &text)
{
    if (!text.isEmpty())
        layout.addWidget(plainLabel(name, text, this));
}

void EventViewDialog::addDetails(QVBoxLayout &layout)
{
    const QString title = m_event.title().isEmpty() ? tr("New Event") : m_event.title();
    QLabel *titleLabel = plainLabel(QStringLiteral("viewerTitle"), title, this);
    QFont titleFont = titleLabel->font();
    // Scales the label's own font, so the title follows the user's font size: 10 points become 14.
    titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleScale);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    layout.addWidget(titleLabel);
    addText(layout, QStringLiteral("viewerLocation"), m_event.location());
    addText(layout, QStringLiteral("viewerWhen"), whenText(m_event));
    // The account is named only when it adds something: calendar "Work" in account "Work" reads
    // "Calendar: Work", in account "Home" it reads "Calendar: Work (Home)". Both texts go into one
    // arg() call, so a "%1" inside a title is not taken for a placeholder.
    if (const caldb::CalendarPtr &calendar = m_event.calendar()) {
        const QString account = calendar->source ? calendar->source->title : QString();
        addText(layout, QStringLiteral("viewerCalendar"),
                account.isEmpty() || account == calendar->title
                    ? tr("Calendar: %1").arg(calendar->title)
                    : tr("Calendar: %1 (%2)").arg(calendar->title, account));
    }
    if (const std::optional<caldb::Participant> &organizer = m_event.organizer())
        addText(layout, QStringLiteral("viewerOrganizer"),
                tr("Organizer: %1").arg(participantName(*organizer)));
    if (m_event.hasAttendees()) {
        layout.addWidget(plainLabel(QStringLiteral("viewerInvitees"), tr("Invitees:"), this));
        // The line grows in steps: "Ann", then "Ann (you)" for the current user, then "Ann (you) —
        // Accepted" when the status has a text.
        for (const caldb::Participant &attendee : m_event.attendees()) {
            const QString replyWord = replyText(attendee.participantStatus);
            QString line = participantName(attendee);
            if (attendee.isCurrentUser)
                line = tr("%1 (you)").arg(line);
            if (!replyWord.isEmpty())
                line = tr("%1 — %2").arg(line, replyWord);
            QLabel *label = plainLabel(QStringLiteral("viewerAttendee"), line, this);
            label->setIndent(fontMetrics().averageCharWidth() * 2);
            layout.addWidget(label);
        }
    }
    if (!m_event.url().isEmpty())
        addText(layout, QStringLiteral("viewerUrl"), m_event.url().toString());
    if (m_event.hasNotes()) {
        auto *scroll = new QScrollArea(this);
        // Lets the label take the width of the scroll area instead of keeping its own size hint.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(kMaximumNotesHeight);
        QLabel *notes = plainLabel(QStringLiteral("viewerNotes"), m_event.notes(), scroll);
        notes->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        scroll->setWidget(notes);
        layout.addWidget(scroll);
    }
}

// Both parts are needed: once an attendee is recognised as the user, a reply has a place to go,
// whatever else the event reports.
bool EventViewDialog::lacksOwnAddresses() const
{
    return !m_event.currentUserAttendee() && m_event.lacksOwnAddressesToReply();
}

// The missing addresses are tested first because that reason tells the user what to do; the store
// is asked only when they are not the obstacle. Nothing returned means the buttons are enabled.
std::optional<QString> EventViewDialog::whyRepliesAreOff() const
{
    if (lacksOwnAddresses()) {
        return tr("To reply, list your addresses in %1, one per line.")
            .arg(PathTexts::homeRelative(m_event.calendar()->ownAddressesFile()));
    }
    return m_store.replyRefusal(m_event);
}

void EventViewDialog::addReplies(QVBoxLayout &layout)
{
    const caldb::Participant *me = m_event.currentUserAttendee();
    // No row when the user is not invited or the calendar is read-only. Missing addresses override
    // both, so that the row and its note can explain how to make replies possible.
    if (!lacksOwnAddresses() && (!me || !calendarWritable()))
        return;
    const std::optional<QString> off = whyRepliesAreOff();
    const QString note = off.value_or(QString());
    auto *row = new QHBoxLayout;
    row->addWidget(plainLabel(QStringLiteral("viewerReplyLabel"), tr("Going?"), this));
    row->addStretch();
    for (const ReplyButton &choice : kReplies) {
        QPushButton *button = sideButton(QCoreApplication::translate("ekui", choice.text),
                                         QString::fromLatin1(choice.name), this);
        button->setCheckable(true);
        // Without a recognised attendee `me` is null and no button starts out checked.
        button->setChecked(me && me->participantStatus == choice.status);
        // Without the user's addresses no attendee is theirs: nothing to write the reply into;
        // and a reply the store would refuse is not offered.
        button->setEnabled(!off);
        // Says why, on hover and to screen readers, which skip the note below.
        button->setToolTip(note);
        const caldb::ParticipantStatus status = choice.status;
        // A checkable button toggles itself before clicked() arrives, so the handler first puts
        // the check mark back to the stored status. It reads m_event anew rather than using `me`
        // from the time the row was built.
        connect(button, &QPushButton::clicked, this, [this, button, status] {
            // The shown state follows the file, not the click.
            button->setChecked(m_event.currentUserAttendee()
                               && m_event.currentUserAttendee()->participantStatus == status);
            reply(status);
        });
        row->addWidget(button);
    }
    layout.addLayout(row);
    if (off)
        layout.addWidget(plainLabel(QStringLiteral("viewerReplyNote"), note, this));
}

// A single event, or one not yet stored, is answered without a question. For a series the user
// first picks the span, and the write happens later in the callback.
void EventViewDialog::reply(caldb::ParticipantStatus status)
{
    showError(*m_error, {});
    if (m_event.isNew() || !m_event.isSeries()) {
        writeReply(status, caldb::Span::ThisEvent);
        return;
    }
    // The answer arrives after this method has returned, and the dialog may be gone by then; the
    // QPointer is null in that case. An empty span means no choice was made, and nothing is
    // written.
    askSpan(this, tr("This is a repeating event."), tr("Reply to This Event Only"),
            tr("Reply to All Future Events"),
            [self = QPointer<EventViewDialog>(this), status](std::optional<caldb::Span> span) {
                if (self && span)
                    self->writeReply(status, *span);
            });
}

void EventViewDialog::writeReply(caldb::ParticipantStatus status, caldb::Span span)
{
    // The status is set on a copy, so a refused or failed save leaves m_event, and with it event()
    // and the check marks, at the last stored state.
    caldb::Event replied = m_event;
    QString error;
    if (!replied.setCurrentUserStatus(status)) {
        showError(*m_error, tr("You are not among the invitees of this event."));
        return;
    }
    if (!m_store.save(replied, span, &error)) {
        showError(*m_error, error.isEmpty() ? tr("The reply could not be saved.") : error);
        return;
    }
    // Must come before finish(): a receiver of completed() may call event() and should get the
    // event with the reply.
    m_event = replied;
    finish(ViewAction::Responded);
}

void EventViewDialog::openEditor()
{
    showError(*m_error, {});
    // The editor frees itself on closing. open() returns at once, so the result is handled in the
    // completed() handler.
    auto *editor = new EventEditDialog(m_store, m_event, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    connect(editor, &EventEditDialog::completed, this, [this, editor](EditAction action) {
        // The viewer has no outcome of its own for an edit: a saved event is done with.
        if (action == EditAction::Deleted) {
            finish(ViewAction::Deleted);
        } else if (action == EditAction::Saved) {
            // Taken over while the editor still exists, so that event() gives what was saved. Any
            // other action, such as cancelling, falls through and leaves the viewer open.
            m_event = editor->event();
            finish(ViewAction::Done);
        }
    });
    editor->open();
}

void EventViewDialog::deleteEvent()
{
    showError(*m_error, {});
    confirmDeletion(
        this, m_event, [self = QPointer<EventViewDialog>(this)](std::optional<caldb::Span> span) {
            // The order of the tests matters: the dialog must still exist and a span must be
            // chosen before removeEvent() touches the store. If it returns false, the viewer stays
            // open.
            if (self && span && removeEvent(self->m_store, self->m_event, *span, *self->m_error)) {
                self->finish(ViewAction::Deleted);
            }
        });
}

// m_action has to be set before accept(), because accept() emits finished(), whose handler passes
// m_action on through completed().
void EventViewDialog::finish(ViewAction action)
{
    m_action = action;
    accept();
}

} // namespace ekui
