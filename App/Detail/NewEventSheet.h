#pragma once

// The editor on a new event: from a start to an end (an hour after the start when there is
// none), in the store's calendar for new events. Whatever the user does, the dialog closes
// itself and reports nothing: a saved event reaches the calendar store through the database's
// change notification.

#include <QDateTime>

#include <optional>

class CalendarStore;
class QDialog;
class QWidget;

namespace NewEventSheet {

inline constexpr qint64 kDefaultLengthSeconds = 3600;

// The editor, parented to `window` and not yet shown; the caller opens it.
[[nodiscard]] QDialog *make(CalendarStore &store, const QDateTime &start,
                            const std::optional<QDateTime> &end, QWidget *window);

} // namespace NewEventSheet
