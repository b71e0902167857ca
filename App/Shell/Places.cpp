/*
 * Builds the sheets and views that a window shows but does not construct itself, so their concrete
 * types stay out of the callers. Each widget is handed back unshown with the given parent, and the
 * caller decides on modality and when to open it.
 */
#include "Places.h"

#include "EventDetailSheet.h"
#include "EventFinder.h"
#include "EventFinderSettingsSection.h"
#include "ImageEventsView.h"
#include "NewEventSheet.h"
#include "RootView.h"
#include "SettingsView.h"
#include "TimeGridSettingsSection.h"
#include "WidgetGalleryView.h"

namespace Places {

SettingsView *settingsView(CalendarStore &store, QWidget *window)
{
    auto *settings = new SettingsView(store, window);
    // The form is built with empty, hidden slots; filling one makes it visible and hands the
    // section to the form.
    settings->placeSection(SettingsSlot::eventFinder, new EventFinderSettingsSection);
    settings->placeSection(SettingsSlot::timeGrid, new TimeGridSettingsSection);
    return settings;
}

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

QWidget *widgetGallery(CalendarStore &store, QWidget *parent)
{
    auto *gallery = new WidgetGalleryView(store, parent);
    // A tile's day link goes where every day link of the window goes.
    if (auto *root = qobject_cast<RootView *>(parent)) {
        // With `root` as the context object, the connection ends when either side is destroyed, so
        // the captured pointer is not used after that.
        QObject::connect(gallery, &WidgetGalleryView::linkActivated, root,
                         [root](const QUrl &link) { root->openDayLink(link.toString()); });
    }
    return gallery;
}

void shareEventFinderEngine()
{
    EventFinder::Engine::share();
}

} // namespace Places
