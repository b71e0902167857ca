/*
 * Builds the message boxes, labels and buttons that event dialogs share. question() makes a bare
 * box; askSpan() and confirmDeletion() add buttons, open it without blocking and hand the choice
 * to the caller's callback from the box's finished signal, while askDiscardChanges() blocks in
 * exec() and returns the choice. confirmDeletion() passes a repeating event on to askSpan(). A
 * failed removeEvent() goes to showError(), which writes on a label such as errorLine() makes.
 */
#include "DialogParts.h"

#include "CalendarDatabase/Event.h"
#include "CalendarDatabase/EventStore.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ekui {

namespace {

// A window-modal question that deletes itself, reporting the button the user chose (null
// when the box closed without one).
QMessageBox *question(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setWindowModality(Qt::WindowModal);
    // Callers that use open() need no cleanup of their own.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

QPushButton *addButton(QMessageBox &box, const QString &text, QMessageBox::ButtonRole role,
                       const QString &objectName)
{
    QPushButton *button = box.addButton(text, role);
    button->setObjectName(objectName);
    return button;
}

QColor errorColour(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so 128 splits it in half: a window grey of 0x20 has lightness
    // 32 and gets the lighter red.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc4, 0x1e, 0x1e);
}

} // namespace

void askSpan(QWidget *parent, const QString &questionText, const QString &thisLabel,
             const QString &futureLabel, std::function<void(std::optional<caldb::Span>)> answer,
             const QString &why)
{
    QMessageBox *box = question(parent, QStringLiteral("spanChoice"), questionText);
    box->setInformativeText(why);
    // An empty label yields a null button, so thisEvent or future may be null from here on.
    const auto choice = [box](const QString &label, const QString &objectName) {
        return label.isEmpty() ? nullptr
                               : addButton(*box, label, QMessageBox::AcceptRole, objectName);
    };
    QPushButton *thisEvent = choice(thisLabel, QStringLiteral("spanThisEvent"));
    QPushButton *future = choice(futureLabel, QStringLiteral("spanFutureEvents"));
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Return picks the narrower change when it is offered.
    box->setDefaultButton(thisEvent ? thisEvent : future);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, thisEvent, future, answer = std::move(answer)] {
                         const QAbstractButton *chosen = box->clickedButton();
                         // A box closed without a click may report no button, and a left-out
                         // choice is null too; the null checks keep the two from matching and
                         // passing for a choice.
                         if (thisEvent && chosen == thisEvent)
                             answer(caldb::Span::ThisEvent);
                         else if (future && chosen == future)
                             answer(caldb::Span::FutureEvents);
                         else
                             answer(std::nullopt);
                     });
    // Returns at once; the answer comes later, from the event loop.
    box->open();
}

void confirmDeletion(QWidget *parent, const caldb::Event &event,
                     std::function<void(std::optional<caldb::Span>)> answer)
{
    if (event.isSeries()) {
        // Someone else's series ends only when they end it.
        const bool theirSeries = event.isOrganizedBySomeoneElse();
        askSpan(
            parent, QObject::tr("This is a repeating event."),
            QObject::tr("Delete This Event Only"),
            theirSeries ? QString() : QObject::tr("Delete All Future Events"), std::move(answer),
            theirSeries ? QObject::tr("Only the organizer can delete future events.") : QString());
        return;
    }
    QMessageBox *box = question(parent, QStringLiteral("deleteConfirmation"),
                                QObject::tr("Are you sure you want to delete this event?"));
    QPushButton *remove = addButton(*box, QObject::tr("Delete Event"), QMessageBox::DestructiveRole,
                                    QStringLiteral("confirmDelete"));
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Return and Escape both land on Cancel, so a stray key keeps the event.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box, [box, remove, answer = std::move(answer)] {
        if (box->clickedButton() == remove)
            answer(caldb::Span::ThisEvent);
        else
            answer(std::nullopt);
    });
    box->open();
}

bool askDiscardChanges(QWidget *parent)
{
    QMessageBox *box =
        question(parent, QStringLiteral("discardChanges"), QObject::tr("Discard Changes?"));
    // Waited on here rather than deleted on close: the answer is read once the box is shut.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    QPushButton *discard = addButton(*box, QObject::tr("Discard"), QMessageBox::DestructiveRole,
                                     QStringLiteral("discard"));
    QPushButton *keep = addButton(*box, QObject::tr("Keep Editing"), QMessageBox::RejectRole,
                                  QStringLiteral("keepEditing"));
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // exec() runs an event loop in which the parent, and the box with it, can be destroyed. The
    // guarded pointer is then null, the answer is false and the delete below does nothing.
    const QPointer<QMessageBox> asked(box);
    box->exec();
    const bool discarded = asked && asked->clickedButton() == discard;
    delete asked.data();
    return discarded;
}

QLabel *plainLabel(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // Text with tags in it shows as typed instead of being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(text);
    return label;
}

QPushButton *sideButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Push buttons in a QDialog are auto-default, which would let Return press this one while it
    // has the focus.
    button->setAutoDefault(false);
    return button;
}

QLabel *errorLine(const QString &objectName, QWidget *parent)
{
    QLabel *line = plainLabel(objectName, {}, parent);
    line->hide();
    return line;
}

void showError(QLabel &line, const QString &text)
{
    // The colour is picked on each call, so it suits the palette of that moment. Replacing
    // WindowText alone leaves Window for the next call to judge by.
    QPalette palette = line.palette();
    palette.setColor(QPalette::WindowText, errorColour(palette));
    line.setPalette(palette);
    line.setText(text);
    line.setVisible(!text.isEmpty());
}

bool removeEvent(caldb::EventStore &store, const caldb::Event &event, caldb::Span span,
                 QLabel &errorLine)
{
    QString error;
    if (store.remove(event, span, &error))
        return true;
    // A store that gives no reason still gets a message, as an empty text would hide the line and
    // the failure with it.
    showError(errorLine, error.isEmpty() ? QObject::tr("The event could not be deleted.") : error);
    return false;
}

} // namespace ekui
