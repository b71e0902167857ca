#include "BarberPole.h"

#include <QPainter>
#include <QPolygonF>

namespace {

// A narrow vertical bar, as rows show it.
constexpr int kHintWidth = 4;
constexpr int kHintHeight = 20;

} // namespace

namespace BarberPole {

QList<QPainterPath> paths(const QRectF &rect, int count, qreal band)
{
    if (count < 2 || !(rect.width() > 0) || !(rect.height() > 0) || !(band > 0)) {
        QPainterPath whole;
        whole.addRect(rect);
        return {whole};
    }
    QList<QPainterPath> result(count);
    const qreal w = rect.width();
    // The band at `y` spans the left edge from y to y + band and the right edge from y - w to
    // y - w + band. It still touches the rectangle while its upper right corner lies above
    // the bottom edge; stopping when its left end passes the bottom would leave the triangle
    // at the bottom right unpainted.
    int i = 0;
    for (qreal y = rect.top() - w; y - w < rect.bottom(); y += band, ++i) {
        const QPolygonF quad{QPointF(rect.left(), y + band), QPointF(rect.left(), y),
                             QPointF(rect.right(), y - w), QPointF(rect.right(), y - w + band)};
        result[i % count].addPolygon(quad);
        result[i % count].closeSubpath();
    }
    return result;
}

} // namespace BarberPole

void paintBarberStripe(QPainter &painter, const QRectF &rect, const QList<QColor> &colors)
{
    if (colors.isEmpty() || rect.isEmpty())
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    if (colors.size() == 1) {
        painter.fillRect(rect, colors.first());
        painter.restore();
        return;
    }
    // Soft band edges laid side by side let the background shine through the seams; an
    // underlay in the last colour keeps the bar opaque there.
    painter.fillRect(rect, colors.last());
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QPainterPath> bands =
        BarberPole::paths(rect, static_cast<int>(colors.size()), BarberPole::kBand);
    for (qsizetype i = 0; i < bands.size(); ++i) {
        painter.setBrush(colors.at(i));
        painter.drawPath(bands.at(i));
    }
    painter.restore();
}

BarberStripe::BarberStripe(QList<QColor> colors, QWidget *parent)
    : QWidget(parent)
    , m_colors(std::move(colors))
{
    setObjectName(QStringLiteral("barberStripe"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void BarberStripe::setColors(const QList<QColor> &colors)
{
    if (colors == m_colors)
        return;
    m_colors = colors;
    update();
}

QSize BarberStripe::sizeHint() const
{
    return {kHintWidth, kHintHeight};
}

void BarberStripe::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBarberStripe(painter, QRectF(rect()), m_colors);
}
