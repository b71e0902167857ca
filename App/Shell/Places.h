#pragma once

// The places in the window that other parts of the application fill: the event's detail
// sheet, the new-event editor, the event finder's sheet and its settings section, the widget
// gallery and the engine record the event finder leaves for the widgets. The window reaches
// each of them only through here. A place whose part is not built yet gives nothing, and the
// window then shows nothing for it and says nothing.

#include "CalEvent.h"
#include "NewEventRange.h"

#include <QDateTime>

#include <functional>
#include <optional>

class CalendarStore;
class QDialog;
class QWidget;

namespace Places {

// The detail sheet of `event`, parented to `window`; nullptr while there is none.
[[nodiscard]] QDialog *eventDetailSheet(CalendarStore &store, const CalEvent &event,
                                        QWidget *window);
// The editor on a new event from `request.start` to its end (an hour after the start when
// it has none), in the store's calendar for new events; nullptr while there is none.
[[nodiscard]] QDialog *newEventSheet(CalendarStore &store, const NewEventRange &request,
                                     QWidget *window);
// The event finder's sheet. When the user closes it, `onClose` gets the earliest start among
// the events it added, or nothing when it added none; nullptr while there is no finder.
[[nodiscard]] QDialog *
imageEventsSheet(CalendarStore &store,
                 std::function<void(const std::optional<QDateTime> &)> onClose, QWidget *window);
// The event finder's section of the settings form; nullptr while there is none.
[[nodiscard]] QWidget *eventFinderSettingsSection();
// Whether there is a widget gallery to show.
[[nodiscard]] bool hasWidgetGallery();
// The in-app widget gallery; nullptr while there is none.
[[nodiscard]] QWidget *widgetGallery(CalendarStore &store, QWidget *parent);
// Records which engine finds events, for the widgets; nothing while there is no finder.
void shareEventFinderEngine();

} // namespace Places
