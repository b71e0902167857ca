/*
 * Turns the segments of one day into tile frames with a drawing order, and finds room for text in
 * what stays uncovered. blocks() converts segments to intervals in minutes, has place() arrange
 * them horizontally through the recursive Placer, builds the frames in points and then compares
 * frames to find the covered parts. Segments, intervals, placements and frames stay parallel
 * lists, matched by index, so none of them may be reordered on its own. visibleStretches() and
 * flow() work on plain ranges: the first yields the free stretches, into which the second sets
 * lines.
 */
#include "TimeGridLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace TimeGridLayout {
namespace {

constexpr double kMinutesPerDay = 1440;
// Back-to-back short events keep apart while the first still gets this many points.
constexpr double kCutBackPoints = 9;
// Starts closer than this many points (or 15 minutes) share a row side by side.
constexpr double kTogetherPoints = 22;
constexpr double kTogetherMinutes = 15;
// The indent is this share of the usable width, held between the two limits below: 200 points give
// 12, while 300 would give 18 and get 14.
constexpr double kIndentShare = 0.06;
constexpr double kMinIndent = 4;
constexpr double kMaxIndent = 14;
constexpr double kMinColumn = 24;
// Columns narrower than this keep a smaller margin at their right edge.
constexpr double kNarrowColumn = 80;
constexpr double kNarrowRightInset = 1;
constexpr double kWideRightInset = 4;
// Intersections this narrow are the tiles' edges touching, not one hiding the other.
constexpr double kCoverMinWidth = 2;

// The recursive layout of `place`: the state it shares across levels.
class Placer {
public:
    Placer(const QList<Interval> &intervals, double together, double indent, double minWidth,
           double gap, double minColumn)
        : m_intervals(intervals)
        , m_together(together)
        , m_indent(indent)
        , m_minWidth(minWidth)
        , m_gap(gap)
        , m_minColumn(minColumn)
        , m_placements(intervals.size())
        , m_rank(intervals.size())
    {}

    QList<Placement> run(double width)
    {
        QList<qsizetype> order(m_intervals.size());
        std::iota(order.begin(), order.end(), 0);
        // Of equal starts the longer interval goes first, and the index settles full ties, so
        // equal input gives equal output. The steps below rely on this order: a cluster's first
        // member has its earliest start, and a row's latest starts are its tail.
        std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
            const Interval &x = m_intervals[a];
            const Interval &y = m_intervals[b];
            if (x.start != y.start)
                return x.start < y.start;
            if (x.end != y.end)
                return x.end > y.end;
            return a < b;
        });
        // The inverse of `order`: it lets layoutCluster() put a nested list back into layout order
        // without comparing intervals again.
        for (qsizetype position = 0; position < order.size(); ++position)
            m_rank[order[position]] = position;
        for (Placement &placement : m_placements)
            placement = {0, width, 0, 0};
        layout(order, 0, 0, width);
        return m_placements;
    }

private:
    struct Columns {
        qsizetype count = 0;
        QList<qsizetype> column; // per top-row member, in row order
        QList<qsizetype> span;
    };

    [[nodiscard]] double start(qsizetype i) const { return m_intervals[i].start; }
    [[nodiscard]] double end(qsizetype i) const { return m_intervals[i].end; }
    [[nodiscard]] bool overlap(qsizetype a, qsizetype b) const
    {
        return end(a) > start(b) && end(b) > start(a);
    }

    // Splits the list, which must be in layout order, into clusters that can use the full width
    // independently. A cluster ends where the next start is at or after the latest end so far:
    // 540–600 and 570–660 belong together, and an interval from 660 begins a new cluster.
    void layout(const QList<qsizetype> &list, int depth, double x0, double x1)
    {
        // Side-by-side tiles have a gap in the base layer only; nested ones touch.
        const double g = depth == 0 ? m_gap : 0;
        // The indent shrinks as the layer nears the minimum width: with an indent of 6 and a
        // minimum of 50, a layer 100 wide moves by 6, one 53 wide by 3, and one of 50 or less
        // stays where it is.
        const double nestedX0 = x0 + std::max(0.0, std::min(m_indent, (x1 - x0) - m_minWidth));
        qsizetype next = 0;
        while (next < list.size()) {
            QList<qsizetype> cluster{list[next]};
            double runningEnd = end(list[next]);
            for (++next; next < list.size() && start(list[next]) < runningEnd; ++next) {
                cluster.append(list[next]);
                runningEnd = std::max(runningEnd, end(list[next]));
            }
            layoutCluster(cluster, depth, x0, x1, g, nestedX0);
        }
    }

    // Places one row side by side and passes the rest of the cluster to layout() as the next
    // layer.
    void layoutCluster(const QList<qsizetype> &cluster, int depth, double x0, double x1, double g,
                       double nestedX0)
    {
        QList<qsizetype> row{cluster.first()};
        QList<qsizetype> nested;
        for (qsizetype k = 1; k < cluster.size(); ++k) {
            const qsizetype i = cluster[k];
            // The row grows during the scan, so an interval can join through a member that itself
            // joined late. With `together` at 15 and hour-long intervals from 0, 10 and 20, the
            // third joins because it starts 10 after the second, although it is 20 after the
            // first.
            const bool joins = std::any_of(row.cbegin(), row.cend(), [&](qsizetype member) {
                return overlap(i, member) && start(i) - start(member) < m_together;
            });
            (joins ? row : nested).append(i);
        }

        // Too narrow side by side: the latest starts move to the nested layer, as long as they
        // start clearly later than the row's first. The row is in layout order, so the latest
        // starts are its tail, and first fit places the rest of the row as before: the column
        // count of what stays is the highest column among it.
        const double available = (x1 - x0) + g;
        const QList<qsizetype> fitted = firstFit(row);
        QList<qsizetype> columnsUpTo(row.size());
        qsizetype highest = 0;
        for (qsizetype k = 0; k < row.size(); ++k)
            columnsUpTo[k] = highest = std::max(highest, fitted[k] + 1);
        qsizetype kept = row.size();
        const double first = start(row.first());
        // With 60 points and a gap of 1, three columns would be 61 / 3 − 1 ≈ 19.3 wide, under a
        // minimum of 24, so the tail is moved out; two columns of 29.5 may stay.
        while (columnsUpTo[kept - 1] >= 2
               && available / double(columnsUpTo[kept - 1]) - g < m_minColumn) {
            const double latest = start(row[kept - 1]);
            // This break also keeps the first member in the row, since its distance from itself is
            // 0. Starts too close together therefore stay side by side even in columns below the
            // minimum.
            if (latest - first < 0.5 * m_together)
                break;
            // Equal starts leave the row as a group. The first member starts earlier than `latest`
            // here, so the loop stops before the row is empty.
            while (start(row[kept - 1]) == latest)
                --kept;
        }
        if (kept < row.size()) {
            nested.append(row.sliced(kept));
            row.resize(kept);
            // The moved members were appended behind later starts, and layout() needs its list in
            // layout order to find the clusters.
            std::sort(nested.begin(), nested.end(),
                      [this](qsizetype a, qsizetype b) { return m_rank[a] < m_rank[b]; });
        }
        const Columns columns = spans(row, fitted.first(kept));
        // `available` holds one gap more than the width, so that each pitch is a column plus its
        // gap. For 100 points, a gap of 1 and two columns the pitch is 50.5, and the tiles run
        // 0–49.5 and 50.5–100.
        const double pitch = available / double(columns.count);

        // The row takes its z values before the nested layer is laid out, which puts nested tiles
        // above the row they overlap. The counter runs on through the whole recursion, so no z
        // occurs twice.
        for (qsizetype k = 0; k < row.size(); ++k) {
            const qsizetype c = columns.column[k];
            const qsizetype m = columns.span[k];
            const double left = x0 + double(c) * pitch;
            const double right = c + m == columns.count ? x1 : x0 + double(c + m) * pitch - g;
            m_placements[row[k]] = {left, std::max(left + 1, right), depth, m_z++};
        }
        // The row has kept at least one member, so the nested list is shorter than the cluster and
        // the recursion ends.
        if (!nested.isEmpty())
            layout(nested, depth + 1, nestedX0, x1);
    }

    // First fit: each member of the row, in order, goes into the first column whose last
    // interval ends at or before its start, or into a new column at the right.
    [[nodiscard]] QList<qsizetype> firstFit(const QList<qsizetype> &row) const
    {
        // One end per column is enough because the row is in order of start. The intervals 0–60,
        // 0–30 and 30–60 get columns 0, 1 and 1: the third starts just as the second ends.
        QList<double> columnEnds;
        QList<qsizetype> columns;
        columns.reserve(row.size());
        for (const qsizetype i : row) {
            qsizetype c = 0;
            while (c < columnEnds.size() && columnEnds[c] > start(i))
                ++c;
            if (c == columnEnds.size())
                columnEnds.append(end(i));
            else
                columnEnds[c] = end(i);
            columns.append(c);
        }
        return columns;
    }

    // Each member spans right up to the first column holding a member it overlaps.
    [[nodiscard]] Columns spans(const QList<qsizetype> &row, const QList<qsizetype> &fitted) const
    {
        Columns result;
        result.column = fitted;
        for (const qsizetype c : fitted)
            result.count = std::max(result.count, c + 1);
        QList<QList<qsizetype>> members(result.count);
        for (qsizetype k = 0; k < row.size(); ++k)
            members[fitted[k]].append(row[k]);
        // Take 0–60 in column 0, 0–5 and 6–30 in column 1, and 8–20 in column 2. The interval 0–5
        // overlaps nothing in column 2 and spans two columns; 6–30 overlaps 8–20 and keeps one.
        for (qsizetype k = 0; k < row.size(); ++k) {
            const qsizetype c = fitted[k];
            qsizetype span = 1;
            for (qsizetype right = c + 1; right < result.count; ++right) {
                const auto &inColumn = members[right];
                if (std::any_of(inColumn.cbegin(), inColumn.cend(),
                                [&](qsizetype member) { return overlap(row[k], member); }))
                    break;
                ++span;
            }
            result.span.append(span);
        }
        return result;
    }

    // A reference, so the caller's list must outlive the Placer; in place() the Placer is a
    // temporary that ends with the expression.
    const QList<Interval> &m_intervals;
    double m_together;
    double m_indent;
    double m_minWidth;
    double m_gap;
    double m_minColumn;
    QList<Placement> m_placements;
    QList<qsizetype> m_rank; // each index's position in the layout order
    int m_z = 0;
};

// The minutes a segment's tile spans: clipped to the window, lengthened to the minimum
// height, and moved up against the window's (or the day's) bottom when that runs past it.
Interval layoutInterval(const TimeGridSegment &segment, double minLength, double lo, double hi)
{
    const double a = segment.startMinute;
    const double b = segment.endMinute;
    // With a window of 480–1080 and a minimum of 13, a segment 1075–1100 is clipped to 1080,
    // lengthened to 1088 and then moved up to 1067–1080.
    if (hi > a && b > lo) {
        const double start = std::max(a, lo);
        const double end = std::max(std::min(b, hi), start + minLength);
        if (end > hi)
            return {std::max(lo, hi - minLength), hi};
        return {start, end};
    }
    // A segment outside the window is not pulled into it: it keeps its own minutes, and just the
    // end of the day limits it.
    const double end = std::max(b, a + minLength);
    if (end > kMinutesPerDay)
        return {std::max(0.0, kMinutesPerDay - minLength), kMinutesPerDay};
    return {a, end};
}

// A tile lengthened to the minimum must not run into an event that begins after its real
// end, as long as it keeps `cutMinimum` minutes.
void cutBack(QList<Interval> &intervals, const QList<TimeGridSegment> &segments, double cutMinimum)
{
    QList<double> starts;
    starts.reserve(segments.size());
    for (const TimeGridSegment &segment : segments)
        starts.append(segment.startMinute);
    // These are the segments' real starts, not those of intervals that were clipped or moved up.
    std::sort(starts.begin(), starts.end());
    for (qsizetype i = 0; i < intervals.size(); ++i) {
        Interval &interval = intervals[i];
        // For an event without length the real end is its own start, which a lower bound would
        // find again. The upper bound skips it and reaches the next later start.
        const double realEnd = segments[i].endMinute;
        // The first start at or after the real end and after the interval's start.
        const auto found = realEnd > interval.start
                               ? std::lower_bound(starts.cbegin(), starts.cend(), realEnd)
                               : std::upper_bound(starts.cbegin(), starts.cend(), interval.start);
        // At 40 points per hour the minimum of 13 points is 19.5 minutes and the cut minimum 13.5.
        // An event 600–615 lengthened to 619.5 is cut to 615 when another starts there; an event
        // 600–610 followed by one at 610 keeps its length, as 10 minutes would be too few.
        if (found != starts.cend() && *found < interval.end
            && *found - interval.start >= cutMinimum)
            interval.end = *found;
    }
}

// The ranges are sorted but not merged, so they may overlap one another; visibleStretches() copes
// with that.
QList<TimeGridRange> coveredParts(const QList<QRectF> &frames, const QList<Placement> &placements,
                                  qsizetype i)
{
    const QRectF &own = frames[i];
    QList<TimeGridRange> covered;
    for (qsizetype j = 0; j < frames.size(); ++j) {
        if (placements[j].z <= placements[i].z)
            continue;
        const QRectF &other = frames[j];
        const double left = std::max(own.left(), other.left());
        const double right = std::min(own.right(), other.right());
        const double top = std::max(own.top(), other.top());
        const double bottom = std::min(own.bottom(), other.bottom());
        if (right - left > kCoverMinWidth && bottom - top > 0)
            covered.append({top - own.top(), bottom - own.top()});
    }
    std::stable_sort(
        covered.begin(), covered.end(),
        [](const TimeGridRange &a, const TimeGridRange &b) { return a.lower < b.lower; });
    return covered;
}

// The geometry's vertical mapping, that of metrics whose hours start at midnight at `top`.
TimeGridMetrics mapping(const Geometry &geometry)
{
    TimeGridMetrics metrics;
    metrics.hourHeight = geometry.hourHeight;
    metrics.gridTop = geometry.top;
    metrics.startHour = 0;
    return metrics;
}

} // namespace

Geometry columnGeometry(const TimeGridMetrics &metrics)
{
    // The minimum height, left inset and gap keep the defaults of Geometry.
    Geometry geometry;
    geometry.width = metrics.columnWidth;
    geometry.hourHeight = metrics.hourHeight;
    geometry.top = metrics.minuteZeroY();
    geometry.rightInset = metrics.columnWidth < kNarrowColumn ? kNarrowRightInset : kWideRightInset;
    geometry.windowStart = metrics.startHour * 60.0;
    geometry.windowEnd = metrics.endHour * 60.0;
    return geometry;
}

QList<TimeGridBlock> blocks(const QList<TimeGridSegment> &input, const Geometry &geometry)
{
    const double hourHeight = geometry.hourHeight;
    // Written as a negated comparison so that NaN is rejected too; the height is a divisor below.
    if (input.isEmpty() || !(hourHeight > 0) || !std::isfinite(hourHeight))
        return {};
    const QList<TimeGridSegment> segments = input.first(std::min(input.size(), kMaxBlocks));

    const double minLength = geometry.minHeight / hourHeight * 60;
    const double cutMinimum = std::min(kCutBackPoints, geometry.minHeight) / hourHeight * 60;
    QList<Interval> intervals;
    intervals.reserve(segments.size());
    for (const TimeGridSegment &segment : segments)
        intervals.append(
            layoutInterval(segment, minLength, geometry.windowStart, geometry.windowEnd));
    cutBack(intervals, segments, cutMinimum);

    const double available =
        std::max(1.0, geometry.width - geometry.leftInset - geometry.rightInset);
    // At 60 points per hour 22 points are 22 minutes, which wins over 15; from 88 points per hour
    // on, the 15 minutes decide.
    const double together = std::max(kTogetherMinutes, kTogetherPoints / hourHeight * 60);
    const double indent =
        std::min(kMaxIndent, std::max(kMinIndent, std::round(kIndentShare * available)));
    const QList<Placement> placements =
        place(intervals, available, together, indent, 0.5 * available, geometry.gap, kMinColumn);

    const TimeGridMetrics vertical = mapping(geometry);
    QList<QRectF> frames;
    frames.reserve(segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Interval &interval = intervals[i];
        const Placement &placement = placements[i];
        // Half a point off the top and one point off the height leave a point between tiles that
        // follow each other: an hour at 60 points per hour becomes 59 high.
        frames.append(QRectF(geometry.leftInset + placement.x0, vertical.y(interval.start) + 0.5,
                             std::max(1.0, placement.x1 - placement.x0),
                             std::max(1.0, (interval.end - interval.start) / 60 * hourHeight - 1)));
    }

    QList<TimeGridBlock> result;
    result.reserve(segments.size());
    // A second pass, because the covered parts of one tile depend on the frames of all the others.
    for (qsizetype i = 0; i < segments.size(); ++i)
        result.append({segments[i], frames[i], placements[i].depth, placements[i].z,
                       coveredParts(frames, placements, i)});
    return result;
}

// Each call needs a new Placer, since its z counter is not reset by run().
QList<Placement> place(const QList<Interval> &intervals, double width, double together,
                       double indent, double minWidth, double gap, double minColumn)
{
    return Placer(intervals, together, indent, minWidth, gap, minColumn).run(width);
}

QList<TimeGridRange> visibleStretches(double top, double bottom, QList<TimeGridRange> covered,
                                      double above, double below, double minHeight)
{
    std::stable_sort(
        covered.begin(), covered.end(),
        [](const TimeGridRange &a, const TimeGridRange &b) { return a.lower < b.lower; });
    QList<TimeGridRange> stretches;
    // `y` is where the next free part can begin. For 0–60 with 20–30 covered, 2 above and 3 below,
    // the stretches are 0–18 and 33–60; a minimum height of 20 then drops the first.
    double y = top;
    for (const TimeGridRange &range : covered) {
        if (range.lower - above > y)
            stretches.append({y, std::min(bottom, range.lower - above)});
        // The maximum keeps `y` from moving back when a range lies inside an earlier, longer one.
        y = std::max(y, range.upper + below);
        if (y >= bottom)
            break;
    }
    if (bottom > y)
        stretches.append({y, bottom});
    stretches.removeIf(
        [minHeight](const TimeGridRange &r) { return r.upper - r.lower < minHeight; });
    return stretches;
}

QList<double> flow(const QList<double> &heights, const QList<TimeGridRange> &stretches,
                   double slack)
{
    QList<double> tops;
    if (stretches.isEmpty() || heights.isEmpty())
        return tops;
    qsizetype current = 0;
    double y = stretches.first().lower;
    for (const double height : heights) {
        // Three lines of 10 in the stretches 0–18 and 33–60 with a slack of 2 get the tops 0, 10
        // and 33: the second may end at 20, the third may not end at 30.
        while (y + height > stretches[current].upper + slack) {
            if (++current == stretches.size())
                return tops;
            // The slack can carry `y` past the start of the next stretch, and the maximum then
            // keeps the lines from overlapping.
            y = std::max(y, stretches[current].lower);
        }
        tops.append(y);
        y += height;
    }
    return tops;
}

} // namespace TimeGridLayout
