#pragma once

// The places in the window that other parts of the application fill: the settings form with
// the sections of the event finder and the time grid, the event's detail sheet, the new-event
// editor, the event finder's sheet, the widget gallery and the engine record the event finder
// leaves for the widgets. The window reaches each of them only through here.

#include "CalEvent.h"
#include "NewEventRange.h"

#include <QDateTime>

#include <functional>
#include <optional>

class CalendarStore;
class QDialog;
class QWidget;
class SettingsView;

namespace Places {

// The settings form with every section in its place, parented to `window` (none for a window
// of its own).
[[nodiscard]] SettingsView *settingsView(CalendarStore &store, QWidget *window);
// The detail sheet of `event`, parented to `window`.
[[nodiscard]] QDialog *eventDetailSheet(CalendarStore &store, const CalEvent &event,
                                        QWidget *window);
// The editor on a new event from `request.start` to its end (an hour after the start when
// it has none), in the store's calendar for new events.
[[nodiscard]] QDialog *newEventSheet(CalendarStore &store, const NewEventRange &request,
                                     QWidget *window);
// The event finder's sheet. When the user closes it, `onClose` gets the earliest start among
// the events it added, or nothing when it added none.
[[nodiscard]] QDialog *
imageEventsSheet(CalendarStore &store,
                 std::function<void(const std::optional<QDateTime> &)> onClose, QWidget *window);
// The in-app widget gallery.
[[nodiscard]] QWidget *widgetGallery(CalendarStore &store, QWidget *parent);
// Records which engine finds events, for the widgets.
void shareEventFinderEngine();

} // namespace Places
