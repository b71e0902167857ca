/*
 * Decides the time grid's sizes and resting places from plain numbers and keeps no state between
 * calls. Unusable input, such as a column width of zero or an hour height that is not finite, gets
 * a fallback answer. The snapping functions share one coordinate: the offset plus the gutter
 * width, divided by the column width, is the position counted in columns.
 */
#include "TimeGridGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace TimeGridGeometry {
namespace {

constexpr double kGutterLabelMargin = 9;
constexpr double kNowLabelShrink = 0.88;
constexpr double kNowLabelMargin = 3;
constexpr double kNarrowColumn = 80;
constexpr double kNarrowDateRow = 40;
constexpr double kWideDateRow = 32;
constexpr double kFlickVelocity = 0.2;
constexpr double kEdgeTolerance = 0.001;
constexpr int kMaxGlideColumns = 9;

int toIndex(double value)
{
    // Casting a double outside the range of int is undefined, so the value is clamped before the
    // cast; infinities and NaN become 0.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, double(INT_MIN / 2), double(INT_MAX / 2)));
}

} // namespace

Columns columns(double width, int dayCount, double preferredGutter, double scale)
{
    const int days = std::max(1, dayCount);
    const double pixels = std::max(1.0, scale);
    // Rounding down keeps the columns within the width: 1000 points less a gutter of 60, over 7
    // days at scale 2, gives 134 instead of 134.29, and the gutter grows to 62.
    const double columnWidth =
        std::max(kMinColumnWidth, std::floor((width - preferredGutter) / days * pixels) / pixels);
    return {columnWidth, std::max(preferredGutter, width - days * columnWidth)};
}

double preferredGutterWidth(double widestHourLabel, double nowLabelWidth)
{
    return std::ceil(std::max(widestHourLabel + kGutterLabelMargin,
                              nowLabelWidth * kNowLabelShrink + kNowLabelMargin));
}

double dateRowHeight(double columnWidth)
{
    return columnWidth < kNarrowColumn ? kNarrowDateRow : kWideDateRow;
}

double availableHeight(double canvasHeight, const TimeGridMetrics &metrics, double bottomInset)
{
    return canvasHeight - metrics.headerHeight() - bottomInset - metrics.gridTop
           - metrics.gridBottom;
}

double clampHourHeight(double requested, double available, int hours)
{
    const double smallest = std::max(kMinHourHeight, std::floor(available / std::max(1, hours)));
    // The upper limit wins over filling the body: 5000 points over 24 hours would ask for 208 each
    // and get 200.
    if (!(smallest <= kMaxHourHeight))
        return kMaxHourHeight;
    if (!std::isfinite(requested))
        return smallest;
    return std::min(kMaxHourHeight, std::max(requested, smallest));
}

double fittedHourHeight(double available, int hours)
{
    const double height = available / std::max(1, hours);
    return std::isfinite(height) ? std::max(kMinHourHeight, height) : kMinHourHeight;
}

double defaultHourHeight(bool regularWidth)
{
    return regularWidth ? kRegularHourHeight : kDefaultHourHeight;
}

double quarterHourAt(double y, const TimeGridMetrics &metrics)
{
    const double first = metrics.startHour * 60.0;
    if (!(metrics.hourHeight > 0))
        return first;
    const double minute = metrics.minute(y);
    const double snapped = std::floor(minute / kCreateStepMinutes) * kCreateStepMinutes;
    // With hours 8 to 18 shown the last start is minute 1065 (17:45), while minute 607 snaps down
    // to 600.
    const double last = metrics.endHour * 60.0 - kCreateStepMinutes;
    return std::max(first, std::min(last, snapped));
}

int snapIndex(const SnapRequest &request)
{
    if (!(request.columnWidth > 0))
        return request.dragStartIndex;
    const double position = (request.offset + request.gutterWidth) / request.columnWidth;
    if (request.paged) {
        const int pageSize = std::max(1, request.pageSize);
        const double page = position / pageSize;
        const int startPage = request.dragStartIndex / pageSize;
        double target = std::round(page);
        // A flick forward goes on to the next page where a slow drag would turn back: page 1.29
        // rests on 2 instead of 1. The tolerance keeps 1.0005 from counting as past page 1.
        if (request.velocity > kFlickVelocity)
            target = std::ceil(page - kEdgeTolerance);
        else if (request.velocity < -kFlickVelocity)
            target = std::floor(page + kEdgeTolerance);
        return toIndex(std::clamp(target, startPage - 1.0, startPage + 1.0)) * pageSize;
    }
    const double rest = (request.proposedOffset + request.gutterWidth) / request.columnWidth;
    double target = std::round(position);
    // A flick reaches at least the next boundary, and further if the deceleration carries it: from
    // position 3.2, a stop at 3.3 rests on 4 and a stop at 5.6 rests on 6.
    if (request.velocity > kFlickVelocity)
        target = std::max(std::ceil(position - kEdgeTolerance), std::round(rest));
    else if (request.velocity < -kFlickVelocity)
        target = std::min(std::floor(position + kEdgeTolerance), std::round(rest));
    const double start = request.dragStartIndex;
    return toIndex(std::clamp(target, start - kMaxGlideColumns, start + kMaxGlideColumns));
}

int nearestIndex(double offset, double gutterWidth, double columnWidth, int pageSize)
{
    if (!(columnWidth > 0))
        return 0;
    const int size = std::max(1, pageSize);
    // An offset 11 columns in, with pages of 7, is page 1.57, which rounds to 2 and gives column
    // 14.
    return toIndex(std::round((offset + gutterWidth) / columnWidth / size)) * size;
}

} // namespace TimeGridGeometry
