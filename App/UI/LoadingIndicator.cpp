/*
 * A child widget lies over its parent and draws a sweeping bar, a text on a capsule and, with
 * Backdrop::Veil, a veil. setActive() fits it to the parent, raises it and shows it; the show and
 * hide events then start and stop an endless animation. Each animation value lands in m_progress
 * and repaints only the strip at the top, from which paintLine() derives the bar's place. An event
 * filter on the parent keeps the two the same size while the parent is resized.
 */
#include "LoadingIndicator.h"

#include "Appearance/Appearance.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <QFontMetricsF>
#include <QPen>

namespace {

// The window colour over the parent's drawing: enough to quiet it, not to hide its layout.
constexpr qreal kVeilOpacity = 0.72;
// The busy line's track under its moving bar, and the bar's share of the width.
constexpr qreal kTrackOpacity = 0.25;
constexpr qreal kBarShare = 0.3;
// Room around the text on its capsule.
constexpr qreal kCapsulePadding = 10;

// A progress bar without a value, busy, named by the indicator's text.
class IndicatorInterface : public QAccessibleWidget {
public:
    explicit IndicatorInterface(QWidget *indicator)
        : QAccessibleWidget(indicator, QAccessible::ProgressBar, LoadingIndicator::text())
    {}

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = true;
        return state;
    }
};

// Accessibility offers objects of other types here too; the null result leaves them to the other
// factories.
QAccessibleInterface *indicatorFactory(const QString &, QObject *object)
{
    if (auto *indicator = qobject_cast<LoadingIndicator *>(object))
        return new IndicatorInterface(indicator);
    return nullptr;
}

} // namespace

LoadingIndicator::LoadingIndicator(Backdrop backdrop, QWidget *parent)
    : QWidget(parent)
    , m_backdrop(backdrop)
{
    Q_ASSERT(parent);
    // A function-local static runs the lambda once per process, when the first indicator is made,
    // so later ones add no registration.
    static const bool accessible = [] {
        QAccessible::installFactory(&indicatorFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("loadingIndicator"));
    setAccessibleName(text());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    m_sweep = new QVariantAnimation(this);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(kSweepMs);
    m_sweep->setEasingCurve(QEasingCurve::InOutSine);
    // A loop count of -1 repeats the sweep until hideEvent() stops it.
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        // Only the line's strip changes between two values, so the veil and the text are not
        // repainted on every tick.
        update(0, 0, width(), kLineHeight);
    });

    parent->installEventFilter(this);
    // An explicit hide() also keeps the indicator hidden when the parent is shown later; otherwise
    // Qt would show it along with the parent's other children.
    hide();
}

LoadingIndicator::~LoadingIndicator() = default;

QString LoadingIndicator::text()
{
    return tr("Loading Calendars…");
}

void LoadingIndicator::setActive(bool active)
{
    // Siblings added since the last activation would lie above it without raise(). Fitting before
    // showing spares a first paint at an old size.
    if (active) {
        cover();
        raise();
    }
    setVisible(active);
}

bool LoadingIndicator::isAnimating() const
{
    return m_sweep->state() == QAbstractAnimation::Running;
}

void LoadingIndicator::cover()
{
    setGeometry(parentWidget()->rect());
}

bool LoadingIndicator::eventFilter(QObject *watched, QEvent *event)
{
    // The parent has its new size by the time the event arrives, so cover() can read it. The event
    // is passed on, not consumed, and the parent still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        cover();
    return QWidget::eventFilter(watched, event);
}

// Under a hidden parent setActive(true) brings no show event yet, so the sweep begins only once
// the indicator really appears.
void LoadingIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_sweep->start();
}

// Hiding an ancestor arrives here as well, so no timer runs for an indicator nobody sees.
void LoadingIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_sweep->stop();
}

void LoadingIndicator::paintEvent(QPaintEvent *)
{
    // The order matters: the veil goes first, or it would dim the line and the text too.
    QPainter painter(this);
    const Appearance look = Appearance::of(*this);
    if (m_backdrop == Backdrop::Veil)
        paintVeil(painter, look);
    paintLine(painter, look);
    paintText(painter, look);
}

void LoadingIndicator::paintVeil(QPainter &painter, const Appearance &look) const
{
    QColor veil = look.colors.background;
    veil.setAlphaF(float(kVeilOpacity));
    painter.fillRect(rect(), veil);
}

void LoadingIndicator::paintLine(QPainter &painter, const Appearance &look) const
{
    const QRectF line(0, 0, width(), kLineHeight);
    QColor track = look.colors.accent;
    track.setAlphaF(float(kTrackOpacity));
    painter.fillRect(line, track);
    // The bar enters from the left edge and leaves past the right one.
    const qreal bar = line.width() * kBarShare;
    // With a width of 200 the bar is 60 wide, and its left edge runs from -60 through 70 at half
    // way to 200. At both ends it lies wholly outside the line, so the jump back to the start of a
    // loop is not seen; intersected() cuts off the part outside.
    const qreal left = -bar + m_progress * (line.width() + bar);
    painter.fillRect(QRectF(left, 0, bar, kLineHeight).intersected(line), look.colors.accent);
}

void LoadingIndicator::paintText(QPainter &painter, const Appearance &look) const
{
    // On a capsule of the window colour, so that no line of the grid beneath runs through it.
    const QFont font = look.type.font(TextStyle::Callout);
    const QFontMetricsF metrics(font);
    // The area begins below the busy line, so the capsule is centred in what is left and the text
    // is elided before it reaches the sides.
    const QRectF area = QRectF(rect()).adjusted(kCapsulePadding, kLineHeight, -kCapsulePadding, 0);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, area.width());
    // The padding is 10 on the left and right, but 5 above and below, since it is added to the
    // height once.
    const QSizeF size(metrics.horizontalAdvance(shown) + 2 * kCapsulePadding,
                      metrics.height() + kCapsulePadding);
    QRectF capsule(QPointF(), size);
    capsule.moveCenter(area.center());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look.colors.separator, 1));
    painter.setBrush(look.colors.background);
    const qreal radius = capsule.height() / 2;
    // A pen one pixel wide straddles its path; moving the path in by half a pixel keeps the
    // outline on whole pixels and inside the capsule.
    painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setFont(font);
    painter.setPen(look.colors.secondaryLabel);
    painter.drawText(capsule, Qt::AlignCenter, shown);
}
