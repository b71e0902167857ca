#include "Places.h"

#include "EventDetailSheet.h"
#include "EventFinder.h"
#include "EventFinderSettingsSection.h"
#include "ImageEventsView.h"
#include "NewEventSheet.h"

// Each place stays empty until its part of the application exists; the callers already
// handle "nothing", so filling one is a change here alone.

namespace Places {

QDialog *eventDetailSheet(CalendarStore &store, const CalEvent &event, QWidget *window)
{
    return new EventDetailSheet(store, event, window);
}

QDialog *newEventSheet(CalendarStore &store, const NewEventRange &request, QWidget *window)
{
    return NewEventSheet::make(store, request.start, request.end, window);
}

QDialog *imageEventsSheet(CalendarStore &store,
                          std::function<void(const std::optional<QDateTime> &)> onClose,
                          QWidget *window)
{
    return new ImageEventsView(store, std::move(onClose), window);
}

QWidget *eventFinderSettingsSection()
{
    return new EventFinderSettingsSection;
}

bool hasWidgetGallery()
{
    return false;
}

QWidget *widgetGallery(CalendarStore &, QWidget *)
{
    return nullptr;
}

void shareEventFinderEngine()
{
    EventFinder::Engine::share();
}

} // namespace Places
