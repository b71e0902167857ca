#pragma once

// Presents the event editor or the event viewer for one database event on top of what the
// window shows (the top-most open dialog of the window, so a sheet is covered rather than
// hidden behind), and reports how the user finished. Each dialog carries its own callback, so
// a second dialog opened before the first is done neither receives the first one's outcome
// nor loses its own.
//
// Confined to the main thread.

#include "CalendarDatabase/Event.h"
#include "EventKitUI/EventKitUI.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;

namespace caldb {
class EventStore;
}

// Lets the event editor describe a rule it cannot show as the event detail does. The presenter
// and the new-event editor call it before they make an editor.
void useDetailRuleSentence();

class EventKitPresenter : public QObject {
    Q_OBJECT

public:
    // Dialogs are presented over `window` (the active window when null).
    explicit EventKitPresenter(QWidget *window = nullptr, QObject *parent = nullptr);
    ~EventKitPresenter() override;

    // The editor for `event`, saving into and deleting from `store`; `done` runs once when
    // the user finishes. Returns the dialog shown, or null when there was nowhere to show it
    // (then `done` never runs).
    QDialog *edit(const caldb::Event &event, caldb::EventStore &store,
                  std::function<void(ekui::EditAction)> done);
    // The viewer for `event`, with the invitation replies and editing; writes through
    // `store`. As edit() otherwise.
    QDialog *show(const caldb::Event &event, caldb::EventStore &store,
                  std::function<void(ekui::ViewAction)> done);

    // What a dialog is presented over: the top-most visible modal dialog of `window` (the
    // active window when null) that is not closing, else the window itself; null when there
    // is no window.
    [[nodiscard]] static QWidget *presentationHost(QWidget *window);

private:
    // Shows `dialog` window-modally over the host (deleted on close) and returns it; null,
    // with the dialog deleted, when there is no host.
    QDialog *present(QDialog *dialog) const;

    QPointer<QWidget> m_window;
    bool m_hasOwnWindow; // a window was given: once it is gone, nothing is presented
};
