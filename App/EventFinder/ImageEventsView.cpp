#include "ImageEventsView.h"

ImageEventsView::ImageEventsView(CalendarStore &,
                                 std::function<void(const std::optional<QDateTime> &)>,
                                 QWidget *parent)
    : QDialog(parent)
{
}
