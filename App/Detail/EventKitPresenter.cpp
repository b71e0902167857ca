#include "EventKitPresenter.h"

#include "EventKitUI/EventEditDialog.h"
#include "EventKitUI/EventViewDialog.h"

#include <QApplication>
#include <QDialog>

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

} // namespace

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
    while (QDialog *above = topModalChild(*host))
        host = above;
    return host;
}

bool EventKitPresenter::present(QDialog *dialog) const
{
    QWidget *host = m_hasOwnWindow && !m_window ? nullptr : presentationHost(m_window);
    if (!host) {
        delete dialog;
        return false;
    }
    dialog->setParent(host, dialog->windowFlags() | Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return true;
}

QDialog *EventKitPresenter::edit(const caldb::Event &event, caldb::EventStore &store,
                                 std::function<void(ekui::EditAction)> done)
{
    auto *editor = new ekui::EventEditDialog(store, event);
    // The callback travels with its own dialog, so another dialog's outcome never reaches it.
    connect(editor, &ekui::EventEditDialog::completed, editor,
            [done = std::move(done)](ekui::EditAction action) {
                if (done)
                    done(action);
            });
    return present(editor) ? editor : nullptr;
}

QDialog *EventKitPresenter::show(const caldb::Event &event, caldb::EventStore &store,
                                 std::function<void(ekui::ViewAction)> done)
{
    auto *viewer = new ekui::EventViewDialog(store, event);
    connect(viewer, &ekui::EventViewDialog::completed, viewer,
            [done = std::move(done)](ekui::ViewAction action) {
                if (done)
                    done(action);
            });
    return present(viewer) ? viewer : nullptr;
}
