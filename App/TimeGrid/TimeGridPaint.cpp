/*
 * Draws the time grid's shapes and keeps the costly ones as pictures. Sizes come in
 * device-independent pixels; a picture is allocated at its size times the device ratio and then
 * given that ratio, so drawing it uses the same units. roundCorners() works on what is already
 * painted: the caller fills the rectangle first, and small corner images from a shared cache then
 * erase or cover its corners. updatePicture() renders a widget's picture only when it is missing
 * or the wrong size, and paintCached() lays that picture on the widget.
 */
#include "TimeGridPaint.h"

#include <QPainter>
#include <QPainterPath>

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace TimeGridPaint {
namespace {

constexpr qreal kPointsPerInch = 72;
// Fills of fewer rows than this stay on the painting thread.
constexpr qreal kBandRows = 64;

} // namespace

// Point sizes are turned back into pixels through the same DPI, so the DPI cancels out: 12 pixels
// at 96 DPI become 9 points, which come out as 12 pixels again. The lower bound of 1 keeps the
// division defined.
QFont font(const QWidget &widget, qreal pixels, QFont::Weight weight)
{
    QFont result = QApplication::font();
    const int dpi = std::max(1, widget.logicalDpiY());
    result.setPointSizeF(pixels * kPointsPerInch / dpi);
    result.setWeight(weight);
    return result;
}

// Walks the outline clockwise from the top edge. Qt counts angles counterclockwise, hence the
// negative sweeps. Where a side is square its arcs are left out and the straight lines meet in the
// corner itself.
QPainterPath roundedRect(const QRectF &rect, qreal radius, bool squareTop, bool squareBottom)
{
    QPainterPath path;
    // Half the shorter side is the most a corner can take before two arcs overlap: radius 10 in a
    // 30 by 12 rectangle becomes 6.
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

void fillInBands(QPainter &painter, const QRectF &rect, const QBrush &brush)
{
    const QPaintDevice *device = painter.device();
    const qreal ratio = device ? std::max<qreal>(1, device->devicePixelRatioF()) : 1;
    // Whole device-independent pixels keep the bands' seams on device pixels.
    const qreal band = std::max<qreal>(1, std::floor(kBandRows / ratio));
    // At ratio 1.5 a band is floor(64 / 1.5) = 42 units, or 63 device rows, and a rectangle 100
    // high is filled as 42, 42 and 16. An empty rectangle never enters the loop.
    for (qreal top = rect.top(); top < rect.bottom(); top += band)
        painter.fillRect(
            QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), brush);
}

namespace {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// Everything a corner picture depends on. A new input to the drawing must become a field here, or
// the cache would hand out a picture drawn for other values.
struct CornerKey {
    qreal radius = 0;
    qreal ratio = 1;
    Corner corner = Corner::TopLeft;
    QRgb color = 0;
    friend bool operator==(const CornerKey &, const CornerKey &) = default;
};

size_t qHash(const CornerKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.radius, key.ratio, int(key.corner), key.color);
}

// The piece of a `radius` square at one corner that lies outside the rounded corner's arc,
// in the square's own coordinates. Angles as QPainterPath counts them, from three o'clock
// counterclockwise.
QPainterPath outsideArc(qreal radius, Corner corner)
{
    const qreal r = radius;
    // The arc's full circle, centred on the square's corner opposite `corner`: for the top left it
    // spans 0 to 2r both ways around (r, r), for the bottom right -r to r around (0, 0).
    const QRectF circle(corner == Corner::TopLeft || corner == Corner::BottomLeft ? 0 : -r,
                        corner == Corner::TopLeft || corner == Corner::TopRight ? 0 : -r, 2 * r,
                        2 * r);
    QPainterPath path;
    switch (corner) {
    case Corner::TopLeft:
        path.moveTo(0, 0);
        path.lineTo(r, 0);
        path.arcTo(circle, 90, 90);
        break;
    case Corner::TopRight:
        path.moveTo(r, 0);
        path.lineTo(r, r);
        path.arcTo(circle, 0, 90);
        break;
    case Corner::BottomLeft:
        path.moveTo(0, r);
        path.lineTo(0, 0);
        path.arcTo(circle, 180, 90);
        break;
    case Corner::BottomRight:
        path.moveTo(r, r);
        path.lineTo(0, r);
        path.arcTo(circle, 270, 90);
        break;
    }
    path.closeSubpath();
    return path;
}

// The piece outside the arc as a picture at the device's resolution: `color` where it covers
// the corner, transparent where not. Blitting it costs far less than filling the arc's path
// each time; pictures are kept per radius, resolution, corner and colour.
const QImage &cornerPicture(qreal radius, qreal ratio, Corner corner, QRgb color)
{
    // Shared by all calls without a lock, so painting has to stay on one thread. A returned
    // reference holds only until the next insertion, which may move the entries.
    static QHash<CornerKey, QImage> pictures;
    const CornerKey key{radius, ratio, corner, color};
    const auto found = pictures.constFind(key);
    if (found != pictures.cend())
        return *found;
    const int side = int(std::ceil(radius * ratio));
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // The piece reaches the picture's edges that meet the tile's corner: on the right and at
    // the bottom, a fractional radius leaves part of a pixel outside the piece.
    const qreal shift = side - radius * ratio;
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // Translating before scale() keeps the shift in device pixels: radius 4.5 at ratio 1 gives
        // a picture 5 wide, and the right-hand pieces move by 0.5 to reach its edge.
        painter.translate(corner == Corner::TopRight || corner == Corner::BottomRight ? shift : 0,
                          corner == Corner::BottomLeft || corner == Corner::BottomRight ? shift
                                                                                        : 0);
        painter.scale(ratio, ratio);
        painter.fillPath(outsideArc(radius, corner), QColor::fromRgba(color));
    }
    picture.setDevicePixelRatio(ratio);
    return *pictures.insert(key, picture);
}

} // namespace

void roundCorners(QPainter &painter, const QRectF &rect, qreal radius, bool squareTop,
                  bool squareBottom, const std::optional<QColor> &color)
{
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    // A zero radius would ask for a picture without pixels.
    if (r <= 0 || (squareTop && squareBottom))
        return;
    const QPaintDevice *device = painter.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    // DestinationOut looks only at the alpha, so opaque black cuts out the full coverage.
    const QRgb rgba = color ? color->rgba() : qRgba(0, 0, 0, 255);
    painter.save();
    // Without a colour the piece is cut out: the picture's coverage erases what lies there.
    painter.setCompositionMode(color ? QPainter::CompositionMode_SourceOver
                                     : QPainter::CompositionMode_DestinationOut);
    const auto place = [&](Corner corner, qreal x, qreal y) {
        const QImage &picture = cornerPicture(r, ratio, corner, rgba);
        // Taken from the picture, not from `r`, because the side was rounded up: radius 4.5 at
        // ratio 1 is placed at x - 5, and the shifted piece then ends exactly at x.
        const qreal side = picture.width() / ratio;
        const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
        const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
        painter.drawImage(QPointF(right ? x - side : x, bottom ? y - side : y), picture);
    };
    if (!squareTop) {
        place(Corner::TopLeft, rect.left(), rect.top());
        place(Corner::TopRight, rect.right(), rect.top());
    }
    if (!squareBottom) {
        place(Corner::BottomLeft, rect.left(), rect.bottom());
        place(Corner::BottomRight, rect.right(), rect.bottom());
    }
    painter.restore();
}

void paintLayer(QPainter &painter, const QSize &size, qreal ratio, qreal opacity,
                const std::function<void(QPainter &)> &paint)
{
    QImage layer(size * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // This painter has to end before the layer is drawn below, which the scope sees to.
        QPainter inner(&layer);
        inner.setRenderHints(painter.renderHints());
        paint(inner);
    }
    painter.save();
    // Replaces the painter's own opacity instead of multiplying with it; restore() brings the old
    // one back.
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

qreal lineHeight(const QFont &font)
{
    return std::ceil(QFontMetricsF(font).height());
}

void updatePicture(const QWidget &widget, QPixmap &picture,
                   const std::function<void(QPainter &)> &render)
{
    const qreal ratio = widget.devicePixelRatioF();
    // A move to a screen of another ratio also lands here: a 200 by 50 widget needs 300 by 75
    // pixels at 1.5.
    if (picture.isNull() || picture.size() != widget.size() * ratio) {
        picture = QPixmap(widget.size() * ratio);
        // Set before painting starts, so that `render` draws in the widget's units.
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        render(painter);
    }
}

// Opens a painter on the widget, so it belongs inside that widget's paint event.
void paintCached(QWidget &widget, QPixmap &picture, const std::function<void(QPainter &)> &render)
{
    updatePicture(widget, picture, render);
    QPainter painter(&widget);
    painter.drawPixmap(0, 0, picture);
}

} // namespace TimeGridPaint
