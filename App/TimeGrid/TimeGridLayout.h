#pragma once

// The overlap layout of a day column: where each tile of a day's timed events goes, which
// tiles lie above which, and where a tile's text can go around the parts that others hide.
//
// Events that start together share the column side by side; an event that starts clearly
// later than the events it overlaps is drawn on top of them, indented from the left, instead
// of squeezing them. Everything here is a pure function of its input.

#include "TimeGridMetrics.h"
#include "TimeGridSegment.h"

#include <QList>
#include <QRectF>

// A closed range of points, lower ≤ upper.
struct TimeGridRange {
    double lower = 0;
    double upper = 0;

    friend bool operator==(const TimeGridRange &, const TimeGridRange &) = default;
};

struct TimeGridBlock {
    TimeGridSegment segment; // as passed in
    QRectF frame;            // in the column's coordinates
    int depth = 0;           // 0 for the base layer, 1 or more for a tile nested above others
    int z = 0;               // drawing order: 0, 1, 2, … without gaps, higher drawn above
    // The vertical parts of the frame that blocks with a higher z hide, measured from the
    // frame's top, sorted by their lower bound.
    QList<TimeGridRange> covered;
};

namespace TimeGridLayout {

// At most this many segments of one day are laid out; the layout's cost grows with the square
// of a day's events, and a column could not show more tiles anyway.
inline constexpr qsizetype kMaxBlocks = 250;

// Where the layout puts one interval: its edges within the available width (before the
// left inset), its nesting depth and drawing order.
struct Placement {
    double x0 = 0;
    double x1 = 0;
    int depth = 0;
    int z = 0;

    friend bool operator==(const Placement &, const Placement &) = default;
};

// The minutes a tile spans, after lengthening to the minimum height.
struct Interval {
    double start = 0;
    double end = 0;
};

struct Geometry {
    double width = 0;      // the column's width
    double hourHeight = 0; // points per hour
    double top = 0;        // the y of minute 0 (above the column when later hours start it)
    double minHeight = 13; // the smallest tile height
    double leftInset = 1.5;
    double rightInset = 4;
    double gap = 1; // between tiles side by side
    // The visible minutes of the day: the grid's first hour · 60 through its last hour · 60.
    double windowStart = 0;
    double windowEnd = 1440;
};

// The geometry of a day column with `metrics`: its width, minute 0 placed so that the first
// hour shown lies at the grid's top, a narrower right margin in narrow columns, and the hours
// shown as the window.
[[nodiscard]] Geometry columnGeometry(const TimeGridMetrics &metrics);

// One block per segment, in the order of the segments; only the first kMaxBlocks segments
// when there are more. Empty when the hour height is not a positive number.
[[nodiscard]] QList<TimeGridBlock> blocks(const QList<TimeGridSegment> &segments,
                                          const Geometry &geometry);

// The placements of `intervals` (in the same order) within `width` points: intervals that
// start less than `together` minutes apart share a row side by side, in columns no narrower
// than `minColumn` (less the gap) while later starts can be nested instead; each nested layer
// moves `indent` points to the right but keeps at least `minWidth`.
[[nodiscard]] QList<Placement> place(const QList<Interval> &intervals, double width,
                                     double together, double indent, double minWidth, double gap,
                                     double minColumn);

// The parts of top … bottom that the covered ranges leave free, top to bottom, each at least
// `minHeight` high. A free part keeps `above` points clear of the covered range below it and
// `below` points clear of the one above it.
[[nodiscard]] QList<TimeGridRange> visibleStretches(double top, double bottom,
                                                    QList<TimeGridRange> covered, double above,
                                                    double below, double minHeight);

// The top of each line, the lines placed top-down into the stretches; a line may run `slack`
// points past its stretch. Stops at the first line that fits nowhere, so it may return fewer
// tops than heights.
[[nodiscard]] QList<double> flow(const QList<double> &heights,
                                 const QList<TimeGridRange> &stretches, double slack);

} // namespace TimeGridLayout
