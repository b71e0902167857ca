#pragma once

// The days of the time grid's columns. Columns are numbered by an integer index, negative ones
// included; in the work week, columns skip the weekend days of the user's calendar.
//
// Column i lies in week w = floor(i / n) at slot s = i - w·n (n = the number of offsets) and
// stands for the day `base` + 7·w + offsets[s] days. Every step that adds days starts from
// noon, so days of 23 or 25 hours never move a result onto the wrong day.

#include "TimeGridSpan.h"
#include "UI/DayCalendar.h"

#include <QDateTime>
#include <QList>

#include <optional>

class TimeGridDays {
public:
    // `base`: the start of the first day of the base week. `offsets`: the days of a week that
    // have a column, in days from the week's start, ascending, each 0 to 6; an empty list
    // counts as all seven, so there is always a column.
    TimeGridDays(DayCalendar calendar, QDateTime base, QList<int> offsets);

    // The columns of `span` for the week that starts at `weekStart`: the work-day offsets for
    // the work week, all seven days otherwise.
    [[nodiscard]] static TimeGridDays forSpan(const TimeGridSpan &span, const DayCalendar &calendar,
                                              const QDateTime &weekStart);
    // How many columns one page of `span` shows; at least 1.
    [[nodiscard]] static int columnsPerPage(const TimeGridSpan &span, const DayCalendar &calendar,
                                            const QDateTime &weekStart);

    // How many work days the current week has: the work-week mode's title and symbol show it.
    [[nodiscard]] static int workDaysPerWeek(const DayCalendar &calendar,
                                             const QDateTime &now = QDateTime::currentDateTime());
    // The offsets, in days from `weekStart`, of the week's days that are not weekend days,
    // ascending. A calendar that counts every day as weekend gets all seven, so a week never
    // has zero columns.
    [[nodiscard]] static QList<int> workDayOffsets(const DayCalendar &calendar,
                                                   const QDateTime &weekStart);
    // Noon of the day of `instant`: day steps start there so 23- and 25-hour days never move a
    // result onto the wrong day.
    [[nodiscard]] static QDateTime noon(const QDateTime &instant, const DayCalendar &calendar);
    // Integer division rounding towards minus infinity, for a positive divisor.
    [[nodiscard]] static int floorDiv(int dividend, int divisor);

    [[nodiscard]] const DayCalendar &calendar() const { return m_calendar; }
    [[nodiscard]] const QDateTime &base() const { return m_base; }
    [[nodiscard]] const QList<int> &offsets() const { return m_offsets; }

    // The start of the day of column `index`; invalid when that day lies outside the years the
    // calendar handles (1 to 9999): such a column is drawn empty.
    [[nodiscard]] QDateTime date(int index) const;
    // The columns worth showing, for pages of `pageSize` columns counted from column 0: from
    // the start of the page that holds the calendar's first day to the end (exclusive) of the
    // page that holds its last day. A page never shows only columns without a day.
    [[nodiscard]] int firstShownIndex(int pageSize) const;
    [[nodiscard]] int endShownIndex(int pageSize) const;
    // The start of the week `weeks` weeks after the week that starts at `weekStart` (before
    // it, for a negative count), but no earlier than the week that holds the calendar's first
    // day and no later than the week that holds its last.
    [[nodiscard]] static QDateTime movedWeek(const DayCalendar &calendar,
                                             const QDateTime &weekStart, int weeks);
    // The column of the instant's day; a day without a column of its own (a weekend day in the
    // work week) gives the column of the next day that has one.
    [[nodiscard]] int index(const QDateTime &instant) const;
    // The column of the instant's day, or none when that day has no column.
    [[nodiscard]] std::optional<int> exactIndex(const QDateTime &instant) const;

private:
    struct Position {
        qint64 week;
        int offset; // 0 to 6
    };
    // The week and the day offset of the instant's day relative to `base`; the time of day
    // does not count.
    [[nodiscard]] Position position(const QDateTime &instant) const;
    [[nodiscard]] int column(qint64 week, int slot) const;
    // The column of `day`, or of the last column before it when `day` has none.
    [[nodiscard]] qint64 columnAtOrBefore(QDate day) const;

    DayCalendar m_calendar;
    QDateTime m_base;
    QList<int> m_offsets;
};
