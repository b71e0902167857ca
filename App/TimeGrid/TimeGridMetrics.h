#pragma once

// The time grid's geometry, computed by the canvas and handed to every day column, day header
// and the hour gutter, so that all of them place hours and chips alike.

struct TimeGridMetrics {
    double columnWidth = 100;
    double hourHeight = 50;
    int startHour = 0;           // the first hour shown
    int endHour = 24;            // the hour at which the grid ends
    double gridTop = 9;          // space above the first hour line inside a column
    double gridBottom = 9;       // and below the last one
    double dateRowHeight = 30;   // a header's weekday and day number
    double chipHeight = 17;      // an all-day chip
    double chipGap = 2;          // between chip rows
    int allDayRows = 0;          // chip rows each header shows
    bool monthOnFirstDay = true; // a wide header adds the month on the first of a month

    // The one vertical mapping of the grid: the y in a column of minute `minute` of the day,
    // and its inverse, the minute of the day at y.
    [[nodiscard]] double y(double minute) const
    {
        return gridTop + (minute / 60 - startHour) * hourHeight;
    }
    [[nodiscard]] double minute(double y) const
    {
        return startHour * 60 + (y - gridTop) / hourHeight * 60;
    }
    // The y of midnight, the line of minute 0: above the column when a later hour starts it.
    [[nodiscard]] double minuteZeroY() const { return y(0); }
    // The vertical offset that keeps a minute where it was on screen when the metrics change
    // (a zoom, a resize, a reload): `before` showed it `at` pixels below the top of a body
    // scrolled to `offset`; with these metrics it shows there again at the offset returned.
    [[nodiscard]] double offsetKeeping(const TimeGridMetrics &before, double offset,
                                       double at = 0) const
    {
        return y(before.minute(offset + at)) - at;
    }
    // The height of a column: the hours shown and the space above and below them.
    [[nodiscard]] double contentHeight() const
    {
        return (endHour - startHour) * hourHeight + gridTop + gridBottom;
    }
    // The height of the header band: the date row and the all-day rows with their margin.
    [[nodiscard]] double headerHeight() const
    {
        return allDayRows > 0 ? dateRowHeight + allDayRows * (chipHeight + chipGap) + 2
                              : dateRowHeight;
    }

    friend bool operator==(const TimeGridMetrics &, const TimeGridMetrics &) = default;
};
