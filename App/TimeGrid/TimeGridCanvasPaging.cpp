// How the canvas moves along its strip: wheel and trackpad scrolling with our own scroll
// phases, snapping to pages or columns, rebasing the strip by whole weeks, prefetching the
// days ahead, the anchor date both ways and reloading.

#include "TimeGridCanvas.h"

#include "TimeGridColumnView.h"
#include "TimeGridEventView.h"
#include "TimeGridGeometry.h"
#include "TimeGridHeaderView.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimeZone>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kSnapSlack = 0.5; // pixels: closer than this counts as on the column
constexpr int kPrefetchDays = 21;
constexpr int kSmoothReachDays = 14;
constexpr int kSmoothReachPages = 5;
// A pause between wheel events longer than this starts the speed estimate afresh.
constexpr qint64 kVelocityWindowMs = 100;
// A notch of a mouse wheel has no speed of its own: it counts as a flick of this speed, so
// that one notch turns one page.
constexpr double kNotchVelocity = 1;

} // namespace

void TimeGridCanvas::setUpPaging()
{
    m_wheelIdle.setSingleShot(true);
    m_wheelIdle.setInterval(kWheelIdleMs);
    connect(&m_wheelIdle, &QTimer::timeout, this, &TimeGridCanvas::endDrag);
    m_zoomIdle.setSingleShot(true);
    m_zoomIdle.setInterval(kWheelIdleMs);
    connect(&m_zoomIdle, &QTimer::timeout, this, &TimeGridCanvas::endZoom);
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Setting a stopped animation's end value reports that value at once: only a running
    // animation moves the strip, or every glide would first tile the page at its target.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_animation->state() == QAbstractAnimation::Running)
            setHorizontalOffset(value.toDouble());
    });
    connect(m_animation, &QVariantAnimation::finished, this, &TimeGridCanvas::animationFinished);
    m_drawAhead.setSingleShot(true);
    m_drawAhead.setInterval(0);
    connect(&m_drawAhead, &QTimer::timeout, this, &TimeGridCanvas::drawAheadSome);
}

void TimeGridCanvas::drawAheadSome()
{
    if (!isLaidOut() || m_zooming || isAnimatingVertical())
        return; // stretched tiles are drawn when sharpened
    if (isSharpening())
        return; // one at a time in a turn; the sharpening starts this again when it is done
    QElapsedTimer spent;
    spent.start();
    const bool moving = m_phase != ScrollPhase::Idle;
    // At rest the days the strip left out while it moved come first, nearest first.
    if (!moving) {
        for (const int index : missingDays()) {
            if (makeDay(index) && spent.nsecsElapsed() >= kTileTurnBudgetNs) {
                m_drawAhead.start();
                return;
            }
        }
    }
    const auto [lo, hi] = visibleRange();
    // While the strip moves only a glide's target page is drawn, the side that slides in
    // first leading: other columns would only lengthen the glide's frames.
    const bool gliding = m_animation->state() == QAbstractAnimation::Running;
    const int target = gliding
                           ? int(std::lround((m_animation->endValue().toDouble() + m_gutterWidth)
                                             / m_metrics.columnWidth))
                           : kNoColumn;
    QList<std::pair<int, TimeGridColumnView *>> order;
    for (auto it = m_strip.days().cbegin(); it != m_strip.days().cend(); ++it) {
        const bool onTarget = gliding && it.key() >= target && it.key() < target + m_dayCount;
        if (moving && !onTarget)
            continue;
        order.append({distanceToRange(it.key(), lo, hi), it->column});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : std::as_const(order)) {
        for (TimeGridEventView *tile : entry.second->tiles()) {
            if (!tile->drawAhead())
                continue;
            if (spent.nsecsElapsed() >= kTileTurnBudgetNs) {
                m_drawAhead.start();
                return;
            }
        }
    }
}

double TimeGridCanvas::offsetOf(int index) const
{
    return index * m_metrics.columnWidth - m_gutterWidth;
}

void TimeGridCanvas::wheelHorizontally(double dx, qint64 timestamp, bool notch)
{
    if (!isLaidOut() || m_resetting)
        return;
    if (m_phase != ScrollPhase::Dragging)
        beginDrag();
    if (notch) {
        m_velocity = dx > 0 ? kNotchVelocity : -kNotchVelocity;
    } else if (m_lastWheelTime >= 0 && timestamp > m_lastWheelTime
               && timestamp - m_lastWheelTime <= kVelocityWindowMs) {
        const double instant = dx / double(timestamp - m_lastWheelTime);
        m_velocity = 0.6 * instant + 0.4 * m_velocity;
    }
    m_lastWheelTime = timestamp;
    setHorizontalOffset(m_offsetX + dx);
    m_wheelIdle.start();
}

void TimeGridCanvas::beginDrag()
{
    m_animation->stop();
    m_programmaticTarget.reset();
    m_phase = ScrollPhase::Dragging;
    m_dragStartIndex = nearestIndex();
    m_velocity = 0;
    m_lastWheelTime = -1;
}

// The fingers have lifted (the wheel has paused): glide to the page or column the release
// points at.
void TimeGridCanvas::endDrag()
{
    if (m_phase != ScrollPhase::Dragging)
        return;
    const int index = snapIndex(m_velocity, m_offsetX + m_velocity * kGlideMs);
    m_phase = ScrollPhase::Idle;
    fitPage(index, true); // the hours and the band move to the next page's needs meanwhile
    const double target = offsetOf(index);
    if (std::abs(target - m_offsetX) > kSnapSlack)
        scrollAnimated(target, ScrollPhase::Decelerating);
    else
        settle();
}

int TimeGridCanvas::snapIndex(double velocity, double proposedOffset) const
{
    TimeGridGeometry::SnapRequest request;
    request.paged = isPaged() || m_dayCount == 1;
    request.pageSize = isPaged() ? pageSize() : 1;
    request.offset = m_offsetX;
    request.proposedOffset = proposedOffset;
    request.velocity = velocity;
    request.dragStartIndex = m_dragStartIndex;
    request.gutterWidth = m_gutterWidth;
    request.columnWidth = m_metrics.columnWidth;
    return clampedPageStart(TimeGridGeometry::snapIndex(request));
}

void TimeGridCanvas::scrollAnimated(double offset, ScrollPhase phase)
{
    m_animation->stop();
    m_phase = phase;
    m_animation->setStartValue(m_offsetX);
    m_animation->setEndValue(offset);
    m_animation->setDuration(kSnapMs);
    m_animation->start();
    // The target page's first tiles are drawn on the loop's next turn, in the frame that
    // starts the glide, which has little else to do.
    m_drawAhead.start();
}

void TimeGridCanvas::animationFinished()
{
    m_phase = ScrollPhase::Idle;
    m_programmaticTarget.reset();
    settle();
    m_drawAhead.start(); // the columns left out while the strip moved
    // The focus goes to the days now shown; the hours follow it after paging by the keys.
    showFocus(std::exchange(m_revealAfterPaging, false));
}

void TimeGridCanvas::finishScrolling()
{
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->setCurrentTime(m_animation->duration());
}

void TimeGridCanvas::settle()
{
    if (!isLaidOut())
        return;
    const int index = nearestIndex();
    const double target = offsetOf(index);
    if (std::abs(m_offsetX - target) > kSnapSlack) {
        scrollAnimated(target, ScrollPhase::Decelerating); // its end settles again
        return;
    }
    reportAnchorIfNeeded();
    updateAllDayRows(true, true);
    const int settled = nearestIndex();
    if (settled < m_dayTotal / 4 || settled > 3 * m_dayTotal / 4)
        rebase(settled - m_dayTotal / 2);
    prefetch(nearestIndex());
}

void TimeGridCanvas::ensureSnapped()
{
    if (!isLaidOut() || m_phase != ScrollPhase::Idle || m_programmaticTarget)
        return;
    if (std::abs(m_offsetX - offsetOf(nearestIndex())) > kSnapSlack)
        settle();
}

// Moves the strip's base by whole weeks so that scrolling never reaches its ends; the same
// days stay on screen and the live days keep their widgets under new indices.
void TimeGridCanvas::rebase(int delta)
{
    const int week = std::max<int>(1, int(m_days.offsets().size()));
    // Near an end of the calendar the base moves only as far as that end's week.
    const QDateTime base =
        TimeGridDays::movedWeek(m_cal, m_baseDay, TimeGridDays::floorDiv(delta, week));
    const int shift = int(m_cal.daysBetween(m_baseDay, base) / 7) * week;
    if (shift == 0)
        return;
    setBase(base);
    m_strip.rebase(shift);
    if (m_reportedIndex)
        *m_reportedIndex -= shift;
    if (m_programmaticTarget)
        *m_programmaticTarget -= shift;
    m_dragStartIndex -= shift;
    m_todayIndex = exactToday().value_or(kNoColumn);
    m_nowState.reset();
    m_offsetX -= shift * m_metrics.columnWidth;
    placeStrip();
    updateNow(true);
}

// Loads the days three weeks beyond each side of the page into the store's cache before the
// user scrolls there.
void TimeGridCanvas::prefetch(int index)
{
    const QList<QDateTime> days{date(index - kPrefetchDays),
                                date(index + m_dayCount + kPrefetchDays)};
    QTimer::singleShot(0, this, [this, days] {
        for (const QDateTime &day : days)
            (void)eventsOf(day);
    });
}

void TimeGridCanvas::setAnchor(const QDateTime &anchor)
{
    const QDateTime day = m_cal.startOfDay(anchor);
    if (!day.isValid())
        return;
    if (!m_handshake.acceptMove(day, m_cal))
        return;
    if (!isLaidOut()) {
        m_pendingAnchor = day;
        return;
    }
    scrollTo(day, true);
}

void TimeGridCanvas::scrollTo(const QDateTime &day, bool animated)
{
    int target = m_days.index(day);
    if (isPaged())
        target = TimeGridDays::floorDiv(target, pageSize()) * pageSize();
    target = clampedPageStart(target);
    const int reach = isPaged() ? kSmoothReachPages * pageSize() : kSmoothReachDays;
    const int margin = 3 * m_dayCount;
    int shown = target;
    if (animated && std::abs(target - nearestIndex()) <= reach && target >= margin
        && target <= m_dayTotal - margin) {
        m_reportedIndex = target;
        m_handshake.show(date(target));
        if (std::abs(m_offsetX - offsetOf(target)) > kSnapSlack) {
            m_wheelIdle.stop();
            m_programmaticTarget = target;
            scrollAnimated(offsetOf(target), ScrollPhase::Programmatic);
        }
        fitPage(target, true);
    } else {
        if (animated)
            dissolve();
        m_animation->stop();
        m_wheelIdle.stop();
        m_phase = ScrollPhase::Idle;
        recenter(day);
        shown = m_reportedIndex.value_or(target);
        settle();
    }
    if (m_todayIndex >= shown && m_todayIndex < shown + m_dayCount)
        setVerticalOffset(hourBeforeNowOffset());
    reportPageUnlessItHolds(shown, day);
}

// The picture before a far jump fades out over the new one.
void TimeGridCanvas::dissolve()
{
    delete m_dissolve;
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("timeGridDissolve"));
    picture->setPixmap(grab());
    picture->setGeometry(rect());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *opacity = new QGraphicsOpacityEffect(picture);
    picture->setGraphicsEffect(opacity);
    auto *fade = new QPropertyAnimation(opacity, "opacity", picture);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(kDissolveMs);
    connect(fade, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    picture->show();
    picture->raise();
    fade->start();
    m_dissolve = picture;
}

bool TimeGridCanvas::isDissolving() const
{
    return !m_dissolve.isNull();
}

void TimeGridCanvas::reloadData()
{
    if (!isLaidOut())
        return;
    const DayCalendar current = DayCalendar::current();
    const QByteArray zoneId = QTimeZone::systemTimeZoneId();
    if (current.zone() == m_cal.zone() && zoneId == m_zoneId && sameWeek(current)) {
        m_todayIndex = exactToday().value_or(kNoColumn);
        // The days in view show the new state at once. A day out of view whose events changed
        // is let go and made again a few days a turn once the view has been drawn
        // (drawAheadSome), nearest first: a dense week holds thousands of tiles, three times
        // as many with the pages on either side.
        const auto [lo, hi] = visibleRange();
        QList<int> changedOutOfView;
        for (auto it = m_strip.days().cbegin(); it != m_strip.days().cend(); ++it) {
            const QList<CalEvent> events = eventsOf(date(it.key()));
            if ((it.key() >= lo && it.key() <= hi) || events == it->column->events())
                configureColumn(it->column, it.key(), events);
            else
                changedOutOfView.append(it.key());
        }
        for (const int index : std::as_const(changedOutOfView))
            m_strip.park(index);
        m_drawAhead.start();
        configureHeaders(); // from the events the columns now hold
        // While the strip moves the band only grows; the page's needs wait until it settles.
        const bool settled = m_phase == ScrollPhase::Idle && !m_programmaticTarget;
        if (!m_fitHours)
            updateAllDayRows(settled, true);
        else if (settled)
            fitPage(nearestIndex(), true);
        updateNow(true);
        showFocus(false); // on the same event, wherever its tile now is
        return;
    }
    const QDate shownDay = m_cal.date(date(m_reportedIndex.value_or(nearestIndex())));
    const TimeGridMetrics before = m_metrics;
    const double offset = m_offsetY;
    m_cal = current;
    m_zoneId = zoneId;
    const QDateTime shown = m_cal.startOfDay(shownDay);
    m_animation->stop();
    m_wheelIdle.stop();
    m_phase = ScrollPhase::Idle;
    // A new weekend changes how many days the work week has: the columns are sized again.
    const QDateTime centre = shown.isValid() ? shown : m_clock();
    const int dayCount = TimeGridDays::columnsPerPage(m_span, m_cal, weekStart(centre));
    if (dayCount != m_dayCount) {
        m_dayCount = dayCount;
        sizeColumns(m_laidOutSize);
    }
    recenter(centre);
    setVerticalOffset(m_metrics.offsetKeeping(before, offset));
    showFocus(false);
    if (const std::optional<QDateTime> page = m_handshake.reportShown())
        Q_EMIT anchorChanged(*page);
}

// Whether `other` counts weeks as the canvas's calendar does: the same first day and weekend.
bool TimeGridCanvas::sameWeek(const DayCalendar &other) const
{
    if (other.firstDayOfWeek() != m_cal.firstDayOfWeek())
        return false;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        if (other.isWeekend(Qt::DayOfWeek(day)) != m_cal.isWeekend(Qt::DayOfWeek(day)))
            return false;
    }
    return true;
}
