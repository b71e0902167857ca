#pragma once

// The six ways the window shows the calendar around its anchor day, in the order of every
// mode picker and menu. A mode is stored in the user defaults as its raw value.

#include "FourWeeks/FourWeeksDates.h"
#include "UI/DayCalendar.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class ViewMode { Agenda, Day, ThreeDay, WorkWeek, Week, FourWeeks };

namespace ViewModes {

inline constexpr std::array<ViewMode, 6> kAll = {ViewMode::Agenda,   ViewMode::Day,
                                                 ViewMode::ThreeDay, ViewMode::WorkWeek,
                                                 ViewMode::Week,     ViewMode::FourWeeks};

// "agenda", "day", "threeDay", "workWeek", "week", "fourWeeks".
[[nodiscard]] QString rawValue(ViewMode mode);
// The mode whose raw value is exactly `raw`; nothing for any other text.
[[nodiscard]] std::optional<ViewMode> fromRawValue(QStringView raw);

// The name shown in pickers and menus. The work week is named after its number of work days
// in the week of `now` ("5 Day"), so it follows the locale's weekend.
[[nodiscard]] QString title(ViewMode mode, const DayCalendar &calendar = DayCalendar::current(),
                            const QDateTime &now = QDateTime::currentDateTime());
// The symbol image's name ("list.bullet", "5.square", …), numbered like the title.
[[nodiscard]] QString symbol(ViewMode mode, const DayCalendar &calendar = DayCalendar::current(),
                             const QDateTime &now = QDateTime::currentDateTime());

// Days that Previous and Next move the anchor by.
[[nodiscard]] int pagingStep(ViewMode mode);

// The span shown for `anchor`: from the start of the anchor's own day over the mode's days;
// in the week and work-week modes the week whose page the time grid shows for it (the
// calendar week holding the anchor's day, or the next one for a weekend day after the work
// days); the four weeks of the grid page holding it. Empty (end = start) when the calendar
// cannot count that far.
[[nodiscard]] DateInterval interval(ViewMode mode, const QDateTime &anchor,
                                    const DayCalendar &calendar);
// Whether `day` lies on the page the mode shows for `anchor`.
[[nodiscard]] bool isOnPage(ViewMode mode, const QDateTime &anchor, const QDateTime &day,
                            const DayCalendar &calendar);

} // namespace ViewModes
