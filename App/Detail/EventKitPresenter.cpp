/*
 * Puts an event editor or viewer on screen as a window-modal dialog, stacked on whatever modal
 * dialog the window already shows. The dialog is made first and its outcome signal tied to the
 * caller's callback; present() then finds a host, reparents the dialog to it and opens it. Because
 * an opened dialog becomes a child of its host, the next presentation finds it by walking down the
 * child lists.
 */
#include "EventKitPresenter.h"

#include "DetailFormat.h"
#include "EventKitUI/EventEditDialog.h"
#include "EventKitUI/EventTexts.h"
#include "EventKitUI/EventViewDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QTimeZone>

namespace {

// The last-made visible modal dialog among `parent`'s children; a dialog that is closing is
// hidden already, so it is passed over.
QDialog *topModalChild(const QWidget &parent)
{
    QDialog *found = nullptr;
    for (QObject *child : parent.children()) {
        auto *dialog = qobject_cast<QDialog *>(child);
        if (dialog && dialog->isVisible() && dialog->isModal())
            found = dialog;
    }
    return found;
}

// `dialog`, with `done` run on its outcome. The callback travels with its own dialog, so
// another dialog's outcome never reaches it.
template <typename Dialog, typename Action>
Dialog *reporting(Dialog *dialog, std::function<void(Action)> done)
{
    QObject::connect(dialog, &Dialog::completed, dialog, [done = std::move(done)](Action action) {
        if (done)
            done(action);
    });
    return dialog;
}

} // namespace

void useDetailRuleSentence()
{
    ekui::setRuleSentence([](const caldb::RecurrenceRule &rule) {
        return DetailFormat::recurrence(rule, QTimeZone::systemTimeZone(), QLocale());
    });
}

EventKitPresenter::EventKitPresenter(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_hasOwnWindow(window != nullptr)
{}

EventKitPresenter::~EventKitPresenter() = default;

QWidget *EventKitPresenter::presentationHost(QWidget *window)
{
    QWidget *host = window ? window->window() : QApplication::activeWindow();
    if (!host)
        return nullptr;
    // Each pass goes one dialog deeper: with a sheet over the window and a viewer over the sheet,
    // the host is the viewer.
    while (QDialog *above = topModalChild(*host))
        host = above;
    return host;
}

QDialog *EventKitPresenter::present(QDialog *dialog) const
{
    // A destroyed window leaves the pointer null, which presentationHost() would take as a request
    // for the active window; the flag tells the two cases apart.
    QWidget *host = m_hasOwnWindow && !m_window ? nullptr : presentationHost(m_window);
    if (!host) {
        delete dialog;
        return nullptr;
    }
    // Without Qt::Dialog among the flags, a widget given a parent could become an embedded child
    // instead of a window.
    dialog->setParent(host, dialog->windowFlags() | Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return dialog;
}

QDialog *EventKitPresenter::edit(const caldb::Event &event, caldb::EventStore &store,
                                 std::function<void(ekui::EditAction)> done)
{
    useDetailRuleSentence();
    return present(reporting(new ekui::EventEditDialog(store, event), std::move(done)));
}

QDialog *EventKitPresenter::show(const caldb::Event &event, caldb::EventStore &store,
                                 std::function<void(ekui::ViewAction)> done)
{
    return present(reporting(new ekui::EventViewDialog(store, event), std::move(done)));
}
