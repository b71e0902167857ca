#pragma once

// The event finder's sheet.

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <optional>

class CalendarStore;

class ImageEventsView : public QDialog {
    Q_OBJECT

public:
    // `onClose` gets the earliest start among the events added, or nothing, when the user
    // closes the sheet with its close button.
    ImageEventsView(CalendarStore &store,
                    std::function<void(const std::optional<QDateTime> &)> onClose,
                    QWidget *parent);
};
