// Fitting the hours of each page to the screen, sizing the all-day band, and the animations
// between two such layouts.
//
// An animated change lays out nothing at once: it sets the new metrics, then moves the
// geometry there frame by frame. Each frame interpolates the header band's height and the
// body's hour mapping (the hour height and where midnight lies), so that every hour line and
// tile slides straight from its old place on screen to its new one; the frame lays out the
// visible columns with the hours of both layouts. The last frame lays out everything with the
// new metrics. A change that comes while one runs starts from wherever the geometry is.

#include "TimeGridCanvas.h"

#include "TimeGridHeaderView.h"

#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFitPageMs = 300;
constexpr int kAllDayRowsMs = 220;
constexpr double kFittedSlack = 0.01; // a fitted hour height this close counts as unchanged

} // namespace

// Whether the body's hour mapping changes between two states, or only the band's height.
bool TimeGridCanvas::remaps(const VerticalState &a, const VerticalState &b)
{
    return a.hourHeight != b.hourHeight || a.minuteZeroY != b.minuteZeroY
           || a.startHour != b.startHour || a.endHour != b.endHour;
}

TimeGridCanvas::VerticalState TimeGridCanvas::verticalState() const
{
    const TimeGridMetrics &m = m_metrics;
    return {m.hourHeight, m.minuteZeroY() - m_offsetY, double(bandHeight()), m.startHour,
            m.endHour};
}

int TimeGridCanvas::bandHeight() const
{
    return m_bandOverride.value_or(int(std::ceil(m_metrics.headerHeight())));
}

bool TimeGridCanvas::isAnimatingVertical() const
{
    return m_verticalAnimation && m_verticalAnimation->state() == QAbstractAnimation::Running;
}

void TimeGridCanvas::finishVerticalAnimation()
{
    if (isAnimatingVertical())
        m_verticalAnimation->setCurrentTime(m_verticalAnimation->duration());
}

void TimeGridCanvas::stopVerticalAnimation()
{
    if (!m_bandOverride)
        return; // none ran
    m_verticalAnimation->stop();
    m_bandOverride.reset();
    m_metrics = m_verticalTarget;
    // Only a change of the mapping moves the body's offset; the user's own scrolling during a
    // change of the band stays.
    if (remaps(m_verticalFrom, m_verticalTo))
        m_offsetY = m_verticalTargetOffset;
}

void TimeGridCanvas::updateAllDayRows(bool allowShrink, bool animated)
{
    if (!isLaidOut())
        return;
    if (m_fitHours) {
        fitPage(nearestIndex(), animated);
        return;
    }
    const VerticalState from = verticalState();
    const TimeGridMetrics shown = m_metrics;
    if (isAnimatingVertical())
        m_metrics = m_verticalTarget; // compare with where the layout is going
    const auto [lo, hi] = visibleRange();
    const int needed = neededAllDayRows(std::max(lo, 0), std::min(hi, m_dayTotal - 1));
    const int rows =
        (needed < m_metrics.allDayRows && !allowShrink) ? m_metrics.allDayRows : needed;
    if (rows == m_metrics.allDayRows) {
        m_metrics = shown; // a running animation goes on from where it stands
        layoutCorner();
        return;
    }
    m_metrics.allDayRows = rows;
    transitionVertical(from, animated, kAllDayRowsMs);
}

void TimeGridCanvas::fitPage(int page, bool animated)
{
    if (!m_fitHours || !isLaidOut())
        return;
    const VerticalState from = verticalState();
    const TimeGridMetrics shown = m_metrics;
    if (isAnimatingVertical())
        m_metrics = m_verticalTarget; // compare with where the layout is going
    const TimeGridHourRange hours = fittedHours(page);
    const int rows =
        neededAllDayRows(std::max(page, 0), std::min(page + m_dayCount - 1, m_dayTotal - 1));
    TimeGridMetrics &m = m_metrics;
    if (rows == m.allDayRows && hours.lower == m.startHour && hours.upper == m.endHour
        && std::abs(m.hourHeight - fittedHourHeight()) <= kFittedSlack) {
        m_metrics = shown; // a running animation goes on from where it stands
        layoutCorner();
        return;
    }
    m.startHour = hours.lower;
    m.endHour = hours.upper;
    m.allDayRows = rows;
    transitionVertical(from, animated, kFitPageMs);
}

void TimeGridCanvas::transitionVertical(const VerticalState &from, bool animated, int durationMs)
{
    // Where a running change of the mapping was going is where the body's offset stands.
    const double offset =
        m_bandOverride && remaps(m_verticalFrom, m_verticalTo) ? m_verticalTargetOffset : m_offsetY;
    m_verticalAnimation->stop();
    m_bandOverride.reset();
    if (!animated) {
        m_offsetY = offset;
        configureHeaders();
        layoutVertical();
        return;
    }
    TimeGridMetrics target = m_metrics;
    if (m_fitHours)
        target.hourHeight = fittedHourHeight();
    const int band = int(std::ceil(target.headerHeight()));
    const double body = std::max(0, m_laidOutSize.height() - band);
    m_verticalTarget = target;
    m_verticalTargetOffset = std::min(offset, std::max(0.0, target.contentHeight() - body));
    m_verticalFrom = from;
    m_verticalTo = {target.hourHeight, target.minuteZeroY() - m_verticalTargetOffset, double(band),
                    target.startHour, target.endHour};
    // The headers take their new rows at once, in the band as high as it stands now.
    m_bandOverride = int(std::lround(from.band));
    configureHeaders();
    m_verticalAnimation->setDuration(durationMs);
    m_verticalAnimation->start();
    applyVerticalFrame(0);
}

void TimeGridCanvas::applyVerticalFrame(double progress)
{
    const VerticalState &a = m_verticalFrom;
    const VerticalState &b = m_verticalTo;
    const auto mix = [progress](double x, double y) { return x + (y - x) * progress; };
    // The hours of both layouts, so that every line on the way has its place.
    TimeGridMetrics m = m_verticalTarget;
    m.startHour = std::min(a.startHour, b.startHour);
    m.endHour = std::max(a.endHour, b.endHour);
    m.hourHeight = mix(a.hourHeight, b.hourHeight);
    m_metrics = m;
    const int band = int(std::lround(mix(a.band, b.band)));
    m_bandOverride = band;
    m_body->setGeometry(0, band, width(), std::max(0, m_laidOutSize.height() - band));
    if (remaps(a, b)) {
        m_offsetY = std::max(0.0, m.minuteZeroY() - mix(a.minuteZeroY, b.minuteZeroY));
        applyVertical(true);
    } else {
        setVerticalOffset(m_offsetY); // limited to the body's new height
    }
    sizeHeaders(band);
    pin();
}

void TimeGridCanvas::setFitHours(std::optional<TimeGridHourRange> hours)
{
    if (hours == m_fitHours)
        return;
    m_fitHours = hours;
    if (!isLaidOut())
        return;
    finishVerticalAnimation();
    if (m_fitHours) {
        fitPage(nearestIndex(), false);
        return;
    }
    m_metrics.startHour = 0;
    m_metrics.endHour = 24;
    m_metrics.hourHeight = clampHourHeight(m_preferredHourHeight.value_or(defaultHourHeight()));
    updateAllDayRows(true, false);
    layoutVertical();
    setVerticalOffset(initialVerticalOffset());
}
