#pragma once

// Presents the event editor or the event viewer for one database event on top of what the
// window shows, and reports how the user finished. Each dialog carries its own callback, so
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

private:
    QPointer<QWidget> m_window;
};
