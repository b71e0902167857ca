// Zooming the hour height: by pinching on a touchpad (native zoom gestures) or a touch screen
// (the pinch gesture), by Ctrl+wheel, and from the stored setting. Every zoom keeps a minute
// in its place on screen: the one under the fingers or the pointer, or for the setting the
// one in the middle of the body. Hours fitted to the screen do not zoom.

#include "TimeGridCanvas.h"

#include "TimeGridColumnView.h"
#include "TimeGridEventView.h"

#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSmallestStep = 0.1; // pixels of hour height: smaller zoom steps are dropped
constexpr double kSettingSlack = 0.5; // a stored height this close changes nothing

} // namespace

void TimeGridCanvas::setUpZoom()
{
    // Touch screens pinch through the gesture framework, which reads the touch events; the
    // canvas leaves those unaccepted, so they still arrive as mouse presses too.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    m_sharpen.setSingleShot(true);
    m_sharpen.setInterval(0);
    connect(&m_sharpen, &QTimer::timeout, this, &TimeGridCanvas::sharpenSome);
    m_verticalAnimation = new QVariantAnimation(this);
    m_verticalAnimation->setStartValue(0.0);
    m_verticalAnimation->setEndValue(1.0);
    m_verticalAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_verticalAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                if (m_verticalAnimation->state() == QAbstractAnimation::Running)
                    applyVerticalFrame(value.toDouble());
            });
    connect(m_verticalAnimation, &QVariantAnimation::finished, this, [this] {
        stopVerticalAnimation();
        configureHeaders();
        layoutVertical();
        m_drawAhead.start(); // what waited for the animation
    });
}

bool TimeGridCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        // A touchpad pinch: each zoom step carries the change of scale since the last one.
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        const double bodyY = gesture->position().y() - m_body->y();
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            if (!m_pinching) {
                m_pinchScale = 1;
                handlePinch(PinchPhase::Began, 1, bodyY);
            }
            m_pinchScale *= 1 + gesture->value();
            handlePinch(PinchPhase::Changed, m_pinchScale, bodyY);
            event->accept();
            return true;
        case Qt::EndNativeGesture:
            handlePinch(PinchPhase::Ended, m_pinchScale, bodyY);
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Gesture) {
        // A touch-screen pinch: the scale is the total since it began.
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            const double bodyY = mapFromGlobal(pinch->centerPoint()).y() - m_body->y();
            const double scale = pinch->totalScaleFactor();
            switch (pinch->state()) {
            case Qt::GestureStarted:
                handlePinch(PinchPhase::Began, 1, bodyY);
                handlePinch(PinchPhase::Changed, scale, bodyY);
                break;
            case Qt::GestureUpdated:
                handlePinch(PinchPhase::Changed, scale, bodyY);
                break;
            default:
                handlePinch(PinchPhase::Ended, scale, bodyY);
                break;
            }
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void TimeGridCanvas::handlePinch(PinchPhase phase, double scale, double bodyY)
{
    switch (phase) {
    case PinchPhase::Began:
        if (!isLaidOut() || m_fitHours || m_resetting)
            return; // fitted hours fill the body exactly: nothing to zoom
        finishVerticalAnimation();
        m_zoomIdle.stop();
        m_pinching = true;
        m_zooming = true;
        m_pinchStartHeight = m_metrics.hourHeight;
        ensureSnapped();
        return;
    case PinchPhase::Changed:
        if (m_pinching && std::isfinite(scale) && scale > 0)
            zoomTo(scale * m_pinchStartHeight, bodyY, true);
        return;
    case PinchPhase::Ended:
        if (!m_pinching)
            return;
        m_pinching = false;
        endZoom();
        return;
    }
}

void TimeGridCanvas::zoomTo(double height, double bodyY, bool visibleOnly)
{
    const double clamped = clampHourHeight(height);
    if (std::abs(clamped - m_metrics.hourHeight) <= kSmallestStep)
        return;
    const TimeGridMetrics before = m_metrics;
    const double offset = m_offsetY;
    m_metrics.hourHeight = clamped;
    applyVertical(visibleOnly);
    setVerticalOffset(m_metrics.offsetKeeping(before, offset, bodyY));
}

void TimeGridCanvas::zoom(double factor, double bodyY)
{
    if (!isLaidOut() || m_fitHours || m_resetting || m_pinching)
        return;
    if (!m_zooming) {
        finishVerticalAnimation();
        m_zooming = true;
        ensureSnapped();
    }
    m_zoomIdle.start();
    zoomTo(m_metrics.hourHeight * factor, bodyY, true);
}

// The fingers lifted (or the wheel paused): every column takes the new height, and the
// owner keeps it as the user's.
void TimeGridCanvas::endZoom()
{
    if (!m_zooming || m_pinching)
        return;
    m_zooming = false;
    applyVertical(false);
    m_preferredHourHeight = m_metrics.hourHeight;
    Q_EMIT hourHeightChosen(m_metrics.hourHeight);
}

void TimeGridCanvas::setHourHeight(double height)
{
    if (m_zooming || !(height > 0))
        return; // a zoom in progress wins over the echo of its own intermediate heights
    m_preferredHourHeight = height;
    if (!isLaidOut() || m_fitHours)
        return;
    finishVerticalAnimation();
    const double clamped = clampHourHeight(height);
    if (std::abs(clamped - m_metrics.hourHeight) <= kSettingSlack)
        return;
    zoomTo(clamped, m_body->height() / 2.0, false);
}

void TimeGridCanvas::sharpenSome()
{
    if (m_zooming || isAnimatingVertical())
        return; // the stretch's end starts again
    QElapsedTimer spent;
    spent.start();
    const auto [lo, hi] = visibleRange();
    QList<TimeGridColumnView *> order;
    for (auto it = m_strip.days().cbegin(); it != m_strip.days().cend(); ++it) {
        if (it.key() >= lo && it.key() <= hi)
            order.prepend(it->column);
        else
            order.append(it->column);
    }
    for (TimeGridColumnView *column : std::as_const(order)) {
        for (TimeGridEventView *tile : column->tiles()) {
            if (!tile->isStale())
                continue;
            tile->sharpen();
            if (spent.nsecsElapsed() >= kTileTurnBudgetNs) {
                m_sharpen.start();
                return;
            }
        }
    }
    m_drawAhead.start(); // what waited for the sharpening
}
