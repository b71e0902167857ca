#pragma once

// The texts the event editor and viewer make from an event's data, in the user's locale.

#include "CalendarDatabase/Event.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace ekui {

// Display formats of the editor's date fields: the locale's short date with a four-digit
// year, and that followed by hours and minutes as the application's views write them.
[[nodiscard]] QString dateEditFormat();
[[nodiscard]] QString dateTimeEditFormat();

// The zone an event's times are shown in: its own, except that times written in UTC are shown
// in the user's zone, as their own would be (nothing then, as for a floating event).
[[nodiscard]] std::optional<QTimeZone> shownZone(const caldb::Event &event);

// The last day an all-day event covers in the user's zone: its end is the midnight after it.
[[nodiscard]] QDate lastDay(const caldb::Event &event);

// When the event happens: its day or days when all-day, else its day and times, with the
// event's zone named when it is not the system's.
[[nodiscard]] QString whenText(const caldb::Event &event);

// The sentence that describes a recurrence rule, as the event detail writes it ("Every weekday",
// "Every month on the last Friday, 10 times"). The application's detail texts sit above this
// library, so the application hands in the function that writes it; without one, a rule reads
// "Custom".
using RuleSentence = std::function<QString(const caldb::RecurrenceRule &)>;
void setRuleSentence(RuleSentence sentence);
[[nodiscard]] QString ruleSentence(const caldb::RecurrenceRule &rule);

// A participant's reply ("Accepted", "Declined", …; empty for an unknown state).
[[nodiscard]] QString replyText(caldb::ParticipantStatus status);

// A participant's name, else their address without "mailto:".
[[nodiscard]] QString participantName(const caldb::Participant &participant);

} // namespace ekui
