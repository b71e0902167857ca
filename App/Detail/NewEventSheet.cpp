#include "NewEventSheet.h"

#include "CalendarStore.h"
#include "EventKitPresenter.h"
#include "EventKitUI/EventEditDialog.h"

namespace NewEventSheet {

QDialog *make(CalendarStore &store, const QDateTime &start, const std::optional<QDateTime> &end,
              QWidget *window)
{
    caldb::EventStore &ek = store.ek();
    caldb::Event event = ek.newEvent();
    event.setStartDate(start);
    event.setEndDate(end.value_or(start.addSecs(kDefaultLengthSeconds)));
    // No calendar for new events leaves the editor with nothing to save into, and it says so.
    if (const caldb::CalendarPtr calendar = ek.defaultCalendarForNewEvents())
        event.setCalendar(calendar);
    useDetailRuleSentence();
    return new ekui::EventEditDialog(ek, std::move(event), window);
}

} // namespace NewEventSheet
