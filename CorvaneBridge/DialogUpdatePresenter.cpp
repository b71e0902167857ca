/*
 * Shows the updater's questions and results as top-level Qt windows. The methods return once their
 * window is shown, so the updater goes on from the event loop when an answer arrives. The
 * presenter keeps no state: a question's callback is moved into a signal connection owned by its
 * window and goes away with it. Plain messages share one message box builder, while an offered
 * update gets a dialog of its own with room for release notes.
 */
#include "DialogUpdatePresenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DialogUpdatePresenter", text);
}

// Returns the box unshown so that the caller can still add buttons or change the icon. It has no
// parent and is freed by closing, so a caller must show it or it leaks.
QMessageBox *messageBox(const QString &name, const QString &text, const QString &detail)
{
    auto *box = new QMessageBox;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("Software Update"));
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Our own sentences; of the feed only the version number (digits and dots) reaches them.
    box->setInformativeText(detail);
    return box;
}

// Asks the desktop's file manager to show the file selected; opens its folder where no
// file manager answers on the session bus.
void revealInFileManager(const QString &filePath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
    // Blocks the calling thread for at most three seconds; a timeout comes back as an error
    // message and so takes the folder route below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

} // namespace

void DialogUpdatePresenter::askAutomaticChecks(std::function<void(bool check)> answer)
{
    QMessageBox *box = messageBox(QStringLiteral("automaticChecksQuestion"),
                                  tr("Check for updates automatically?"),
                                  tr("Quillmere can look for a newer version once a day. You "
                                     "can always check yourself with Check for Updates…"));
    box->setIcon(QMessageBox::Question);
    QPushButton *check = box->addButton(tr("Check Automatically"), QMessageBox::AcceptRole);
    box->addButton(tr("Don't Check"), QMessageBox::RejectRole);
    // Comparing with the one accepting button makes a click on the other answer false, which the
    // updater stores as the user's choice.
    QObject::connect(
        box, &QMessageBox::buttonClicked, box,
        [check, answer = std::move(answer)](QAbstractButton *button) { answer(button == check); });
    box->show();
}

void DialogUpdatePresenter::showUpToDate(const QString &currentVersion)
{
    messageBox(QStringLiteral("upToDateMessage"), tr("You're up to date!"),
               tr("Quillmere %1 is the newest version available.").arg(currentVersion))
        ->show();
}

// The updater stays busy, ignoring further checks, until this answer arrives, so each way of
// closing the dialog has to lead to it.
void DialogUpdatePresenter::offerUpdate(const UpdateItem &item, const QString &currentVersion,
                                        std::function<void(bool install)> answer)
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("updateAvailableDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Software Update"));
    auto *layout = new QVBoxLayout(dialog);
    auto *headline = new QLabel(tr("Version %1 is available").arg(item.versionText), dialog);
    // The version text comes from the feed; without this, QLabel would guess the format and might
    // render it as markup.
    headline->setTextFormat(Qt::PlainText);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    auto *detail =
        new QLabel(tr("You have version %1. Would you like to install the new version now?")
                       .arg(currentVersion),
                   dialog);
    detail->setTextFormat(Qt::PlainText);
    layout->addWidget(detail);
    if (!item.notes.isEmpty()) {
        // A plain text editor shows the feed's notes literally, so a tag such as <b> appears as
        // typed, and long notes scroll.
        auto *notes = new QPlainTextEdit(item.notes, dialog);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        notes->setReadOnly(true);
        layout->addWidget(notes);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(tr("Install Update"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Later"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Both buttons and closing the window end in finished. Install Update gives Accepted and
    // answers true; Later, Escape or the window's close button gives Rejected and answers false.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer = std::move(answer)](int result) {
        answer(result == QDialog::Accepted);
    });
    dialog->show();
}

// The updater calls this for checks the user started and for failures after an accepted offer; a
// failed background check is only logged.
void DialogUpdatePresenter::showFailure(const QString &message)
{
    QMessageBox *box =
        messageBox(QStringLiteral("updateFailureMessage"), tr("Update failed"), message);
    box->setIcon(QMessageBox::Warning);
    box->show();
}

void DialogUpdatePresenter::showHandedOff(const QString &filePath, const QString &howToInstall)
{
    // Runs before the message is shown, so a slow file manager can delay the message by up to the
    // call's timeout.
    revealInFileManager(filePath);
    messageBox(QStringLiteral("updateDownloadedMessage"), tr("Update downloaded"), howToInstall)
        ->show();
}
