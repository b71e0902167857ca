#include "TimeGridPaint.h"

#include <QPainter>

#include <QApplication>
#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace TimeGridPaint {
namespace {

constexpr qreal kPointsPerInch = 72;
// Fills of fewer rows than this stay on the painting thread.
constexpr qreal kBandRows = 64;

} // namespace

QFont font(const QWidget &widget, qreal pixels, QFont::Weight weight)
{
    QFont result = QApplication::font();
    const int dpi = std::max(1, widget.logicalDpiY());
    result.setPointSizeF(pixels * kPointsPerInch / dpi);
    result.setWeight(weight);
    return result;
}

QPainterPath roundedRect(const QRectF &rect, qreal radius, bool squareTop, bool squareBottom)
{
    QPainterPath path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const qreal top = squareTop ? 0 : r;
    const qreal bottom = squareBottom ? 0 : r;
    path.moveTo(rect.left() + top, rect.top());
    path.lineTo(rect.right() - top, rect.top());
    if (top > 0)
        path.arcTo(QRectF(rect.right() - 2 * top, rect.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottom);
    if (bottom > 0) {
        path.arcTo(
            QRectF(rect.right() - 2 * bottom, rect.bottom() - 2 * bottom, 2 * bottom, 2 * bottom),
            0, -90);
    }
    path.lineTo(rect.left() + bottom, rect.bottom());
    if (bottom > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270,
                   -90);
    path.lineTo(rect.left(), rect.top() + top);
    if (top > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

void fillInBands(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const QPaintDevice *device = painter.device();
    const qreal ratio = device ? std::max<qreal>(1, device->devicePixelRatioF()) : 1;
    // Whole device-independent pixels keep the bands' seams on device pixels.
    const qreal band = std::max<qreal>(1, std::floor(kBandRows / ratio));
    for (qreal top = rect.top(); top < rect.bottom(); top += band)
        painter.fillRect(
            QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), color);
}

qreal lineHeight(const QFont &font)
{
    return std::ceil(QFontMetricsF(font).height());
}

void updatePicture(const QWidget &widget, QPixmap &picture,
                   const std::function<void(QPainter &)> &render)
{
    const qreal ratio = widget.devicePixelRatioF();
    if (picture.isNull() || picture.size() != widget.size() * ratio) {
        picture = QPixmap(widget.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        render(painter);
    }
}

void paintCached(QWidget &widget, QPixmap &picture, const std::function<void(QPainter &)> &render)
{
    updatePicture(widget, picture, render);
    QPainter painter(&widget);
    painter.drawPixmap(0, 0, picture);
}

} // namespace TimeGridPaint
