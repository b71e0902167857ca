/*
 * Paints an all-day chip through a cached picture, so most repaints only copy a pixmap. New
 * content, a new size, palette or font all end in invalidate(), which drops the picture and asks
 * for a repaint; paintEvent() then has it rendered again through render(). Whether m_event holds a
 * value decides everything shown: the name, the text and which of the two painting methods runs.
 * The focus ring stays outside the picture, so it has its own flag and repaint.
 */
#include "TimeGridChipView.h"

#include "Appearance/Appearance.h"
#include "TimeGridColors.h"
#include "TimeGridPaint.h"
#include "TimeGridText.h"
#include "UI/AccessibleRoles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

namespace {

constexpr qreal kRadius = 3.5;

// The platform's tertiary fill: a neutral grey, fainter in light mode.
QColor tertiaryFill(bool dark)
{
    return QColor(118, 118, 128, dark ? 61 : 31);
}

} // namespace

TimeGridChipView::TimeGridChipView(QWidget *parent)
    : QAbstractButton(parent)
{
    // The button takes no focus itself; setFocusRing() only shows a ring when told to.
    setFocusPolicy(Qt::NoFocus);
    // The canvas takes pointer input (a click selects, a held press creates); the button is
    // for screen readers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleRoles::setClipped(*this);
}

void TimeGridChipView::configure(const std::optional<CalEvent> &event, int overflow, bool compact)
{
    // Nothing is compared with the old values, so each call costs a new drawing, even with the
    // same content.
    m_event = event;
    m_overflow = overflow;
    m_compact = compact;
    if (m_event) {
        setObjectName(QStringLiteral("allDayEvent"));
        setAccessibleName(m_event->title + tr(", all day"));
    } else {
        setObjectName(QStringLiteral("allDayMore"));
        setAccessibleName(tr("%1 more all-day events").arg(m_overflow));
    }
    invalidate();
}

void TimeGridChipView::invalidate()
{
    // update() only schedules the paint, so several changes before the next one share a single
    // rendering.
    m_picture = QPixmap();
    update();
}

void TimeGridChipView::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The picture has colours and fonts baked in, so these two changes make it stale.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        invalidate();
}

void TimeGridChipView::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    invalidate();
}

qreal TimeGridChipView::opacity() const
{
    // The conditional binds last: an overflow chip, having no event, gets 1.0.
    return m_event && m_event->isDeclined ? TimeGridColors::kDeclinedOpacity : 1.0;
}

QString TimeGridChipView::shownText() const
{
    return m_event ? TimeGridText::layoutTitle(m_event->title)
                   : QStringLiteral("+%1").arg(m_overflow);
}

void TimeGridChipView::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    TimeGridPaint::paintCached(*this, m_picture, [this](QPainter &painter) { render(painter); });
    if (!m_focusRing)
        return;
    // Over the picture, so moving the focus draws no chip afresh.
    constexpr qreal kRingWidth = 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), kRingWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half its width is kept free at each edge. On a chip 100
    // wide the path runs from 1 to 99 and the stroke covers 0 to 100, uncut.
    const qreal inset = kRingWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius,
                            kRadius);
}

void TimeGridChipView::setFocusRing(bool shown)
{
    if (shown == m_focusRing)
        return;
    m_focusRing = shown;
    update();
}

void TimeGridChipView::render(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_event) {
        paintOverflow(painter);
        return;
    }
    if (opacity() >= 1) {
        paintChip(painter);
        return;
    }
    // Dimmed as one picture, so the stripe does not show the fill through it.
    TimeGridPaint::paintLayer(painter, size(), devicePixelRatioF(), opacity(),
                              [this](QPainter &inner) { paintChip(inner); });
}

void TimeGridChipView::paintChip(QPainter &painter) const
{
    const SemanticColors colors = Appearance::of(*this).colors;
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    // An event without calendars takes the fallback colour, as there is no first entry to read.
    const RGB rgb = m_event->calendars.isEmpty() ? RGB::fallback() : m_event->calendars[0].rgb;

    painter.save();
    // The clip rounds the corners of both fill and stripe; restore() lifts it before the text sets
    // its own.
    painter.setClipPath(TimeGridPaint::roundedRect(bounds, kRadius, false, false));
    painter.fillRect(bounds, TimeGridColors::fill(rgb, colors.dark));
    const qreal stripe = TimeGridColors::stripeWidth(m_compact, m_event->calendars.size());
    TimeGridColors::drawStripe(painter, m_event->calendars, QRectF(0, 0, stripe, bounds.height()));
    painter.restore();

    QFont font = TimeGridPaint::font(*this, m_compact ? 9.5 : 11, QFont::DemiBold);
    font.setStrikeOut(m_event->isCanceled);
    // The text must start right of the widest stripe: 3 + 1 = 4 in the regular style and 2 + 1 = 3
    // in the compact one, against 6 and 4 here.
    const qreal left = m_compact ? 4 : 6;
    const qreal lineHeight = TimeGridPaint::lineHeight(font);
    // The line is centred, with 2 free at the right: a regular chip 100 wide has text from 6 to
    // 98.
    const QRectF line(left, (bounds.height() - lineHeight) / 2, bounds.width() - left - 2,
                      lineHeight);
    const QString title = TimeGridText::layoutTitle(m_event->title);
    painter.setFont(font);
    painter.setPen(TimeGridColors::text(rgb, colors.dark));
    // A compact title is not shortened, so this clip is what stops it at the right margin.
    painter.setClipRect(line);
    // Narrow chips cut the title; wide ones end it with an ellipsis.
    const QString shown =
        m_compact ? title : QFontMetricsF(font).elidedText(title, Qt::ElideRight, line.width());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void TimeGridChipView::paintOverflow(QPainter &painter) const
{
    const SemanticColors colors = Appearance::of(*this).colors;
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    painter.fillPath(TimeGridPaint::roundedRect(bounds, kRadius, false, false),
                     tertiaryFill(colors.dark));
    const QFont font = TimeGridPaint::font(*this, m_compact ? 9.5 : 11, QFont::DemiBold);
    const qreal lineHeight = TimeGridPaint::lineHeight(font);
    const QRectF line(2, (bounds.height() - lineHeight) / 2, bounds.width() - 4, lineHeight);
    painter.setFont(font);
    painter.setPen(colors.secondaryLabel);
    painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(shownText(), Qt::ElideRight, line.width()));
}
