#pragma once

// What the four-week grid shows, as values and free functions with no widget: its title, the
// days of a page, the list of page starts and how the grid follows the anchor, how many chips
// a day cell fits, how a chip fades and how a cell reads to a screen reader.

#include "FourWeeksDates.h"

#include "CalEvent.h"
#include "UI/DayCalendar.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace FourWeeks {

inline constexpr int kDaysPerWeek = 7;
// Pages either side of the centre page, each kWeeks after the one before: 240 weeks each way.
inline constexpr int kPagesEachSide = 60;
inline constexpr int kPageCount = 2 * kPagesEachSide + 1;

// The title of the four weeks of `anchor`: "March 2026" when they lie in one month, "Mar – Apr
// 2026" within one year, "Dec 2026 – Jan 2027" across a year's end, in the current locale.
[[nodiscard]] QString title(const QDateTime &anchor, const DayCalendar &calendar);

// The page's days: row r, column c is the start of the week that holds `from` plus 7·r + c
// days, each the start of its day. A day outside the years the calendar handles (before year
// 1 or past 9999) is an invalid instant: its cell is drawn empty and opens nothing.
[[nodiscard]] QList<QList<QDateTime>> weeks(const QDateTime &from, const DayCalendar &calendar);

// The page starts around `center` (a week start): center + k weeks for k = −240, −236, …,
// +240; a start the calendar cannot reach is left out.
[[nodiscard]] QList<QDateTime> pageStarts(const QDateTime &center, const DayCalendar &calendar);

// How the grid's pages follow the anchor. `scrolled` is the first day of the page on screen;
// `pages` are laid out around `center`.
struct Pager {
    QDateTime center;
    std::optional<QDateTime> scrolled;
    QList<QDateTime> pages;

    // Laid out around the anchor's week, showing its page, the middle one.
    [[nodiscard]] static Pager around(const QDateTime &anchor, const DayCalendar &calendar);

    enum class Move {
        None,     // the page on screen already starts the anchor's week
        Slide,    // the anchor's page is laid out: slide to it
        Recentre, // the pages were laid out afresh around the anchor's week: show it at once
    };
    // Follows an anchor the root view moved; `scrolled` becomes the anchor's week start.
    [[nodiscard]] Move follow(const QDateTime &anchor, const DayCalendar &calendar);
    // The user paged to `page`: the new anchor, or nothing when the anchor's week already
    // starts there.
    [[nodiscard]] std::optional<QDateTime>
    scrolledTo(const QDateTime &page, const QDateTime &anchor, const DayCalendar &calendar);
    // The index of `page` among the pages; -1 when it is not one of them.
    [[nodiscard]] qsizetype indexOf(const QDateTime &page) const { return pages.indexOf(page); }
};

// A day cell's lines, from its height: the header row, then one line per chip, and when the
// events do not all fit, an overflow line "+N" in place of the last chip.
inline constexpr qreal kCellHeaderHeight = 22;
inline constexpr qreal kCellHeaderGap = 2;
inline constexpr qreal kLineHeight = 15;
struct CellLines {
    int chips = 0;
    int overflow = 0; // the N of "+N"; 0: no overflow line

    friend bool operator==(const CellLines &, const CellLines &) = default;
};
[[nodiscard]] CellLines cellLines(qreal cellHeight, qsizetype events);

// Where cell (row, column) of a page of `size` lies: columns share the width and rows the
// height, each followed by a divider line (rows also after the last).
inline constexpr qreal kDivider = 1;
[[nodiscard]] QRectF cellRect(const QSizeF &size, int row, int column);
// The cell under `point`, as (row, column); nothing on a divider's far side of the page.
[[nodiscard]] std::optional<std::pair<int, int>> cellAt(const QSizeF &size, const QPointF &point);

// Declined chips fade most, then timed events that have ended; all-day chips are tinted.
inline constexpr qreal kDeclinedOpacity = 0.45;
inline constexpr qreal kEndedOpacity = 0.6;
inline constexpr qreal kAllDayTint = 0.22;
// Days before today: their content at half opacity on a faint background.
inline constexpr qreal kPastOpacity = 0.5;
inline constexpr qreal kPastBackgroundAlpha = 0.6;
[[nodiscard]] qreal chipOpacity(const CalEvent &event, const QDateTime &now);

// What a screen reader says of a day cell: "Tuesday, March 10, today, 3 events: A, B, C".
[[nodiscard]] QString accessibilityText(const QDateTime &day, bool isToday,
                                        const QList<CalEvent> &events, const DayCalendar &calendar);
// "fourWeeksDay-2026-03-10": the cell's identifier for user-interface automation.
[[nodiscard]] QString cellIdentifier(const QDateTime &day, const DayCalendar &calendar);

} // namespace FourWeeks
