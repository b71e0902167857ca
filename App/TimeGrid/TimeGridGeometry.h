#pragma once

// The canvas's sizing rules as plain functions: the width of the day columns and the gutter,
// the limits of the hour height, the quarter hour under a finger and the column a horizontal
// drag comes to rest on. The canvas measures and scrolls; these decide.

#include "TimeGridMetrics.h"

namespace TimeGridGeometry {

inline constexpr double kMinColumnWidth = 20;
inline constexpr double kMinHourHeight = 16;
inline constexpr double kMaxHourHeight = 200;
inline constexpr double kDefaultHourHeight = 50;
inline constexpr double kRegularHourHeight = 56; // wide windows
inline constexpr double kCreateStepMinutes = 15;

struct Columns {
    double columnWidth = 0;
    double gutterWidth = 0;
};

// Columns for `dayCount` days across `width` points beside a gutter that needs
// `preferredGutter`: whole device pixels at `scale` (at least 1), at least kMinColumnWidth
// each; the gutter takes the rest but never less than it needs, so in a window too narrow
// for the columns they run past its right edge rather than over the hour labels. A day count
// below 1 counts as 1.
[[nodiscard]] Columns columns(double width, int dayCount, double preferredGutter, double scale);

// The width the hour gutter needs: its widest hour label plus room for the grid, or the
// current time's label (which may shrink to 0.8 of its size), whichever is wider, in whole
// points.
[[nodiscard]] double preferredGutterWidth(double widestHourLabel, double nowLabelWidth);

// A header's date row: taller for narrow columns, which stack the weekday above the number.
[[nodiscard]] double dateRowHeight(double columnWidth);

// The height the hours can fill: the canvas less the header band, the bottom safe area and
// the space above and below the hour lines.
[[nodiscard]] double availableHeight(double canvasHeight, const TimeGridMetrics &metrics,
                                     double bottomInset);

// The hour height shown for `requested`: never so small that the hours leave part of the body
// empty (and never below kMinHourHeight), never above kMaxHourHeight. `hours` below 1 counts
// as 1; a requested height that is not a number gives the smallest allowed one.
[[nodiscard]] double clampHourHeight(double requested, double available, int hours);
// The hour height that fills the body exactly with `hours`, while hours are fitted: no upper
// limit.
[[nodiscard]] double fittedHourHeight(double available, int hours);
[[nodiscard]] double defaultHourHeight(bool regularWidth);

// The quarter hour, in minutes of the day, under y in a column: snapped down to
// kCreateStepMinutes and kept within the hours shown, so that a new event of one step fits.
[[nodiscard]] double quarterHourAt(double y, const TimeGridMetrics &metrics);

// Where a horizontal drag of the strip comes to rest.
struct SnapRequest {
    // Paged views (the week, the work week and the single day) move by whole pages of
    // `pageSize` columns, at most one page from where the drag began; the others glide and
    // rest on a column boundary, at most 9 columns away.
    bool paged = true;
    int pageSize = 7;
    double offset = 0;         // the horizontal content offset now
    double proposedOffset = 0; // where the deceleration would stop
    double velocity = 0;       // points per millisecond, positive towards later days
    int dragStartIndex = 0;    // the nearest column when the drag began
    double gutterWidth = 0;
    double columnWidth = 100;
};
[[nodiscard]] int snapIndex(const SnapRequest &request);

// The first column of the page nearest to `offset`; for pages of one column, the nearest
// column.
[[nodiscard]] int nearestIndex(double offset, double gutterWidth, double columnWidth, int pageSize);

} // namespace TimeGridGeometry
