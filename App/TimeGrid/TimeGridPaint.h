#pragma once

// Small drawing helpers the time grid's widgets share: fonts sized in device-independent
// pixels (the grid's geometry is in those units, so text must not grow with the screen's
// DPI setting differently from the tiles that hold it), and rectangles whose corners are
// rounded or square one by one.

#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace TimeGridPaint {

// The application font at `pixels` device-independent pixels and `weight`.
[[nodiscard]] QFont font(const QWidget &widget, qreal pixels, QFont::Weight weight);

// A rectangle with corners of `radius`, except that the top corners stay square when
// `squareTop` and the bottom corners when `squareBottom`.
[[nodiscard]] QPainterPath roundedRect(const QRectF &rect, qreal radius, bool squareTop,
                                       bool squareBottom);

// Fills `rect` in bands of a few dozen device rows. The raster engine hands a taller fill to
// its thread pool, and for a narrow column that hand-over costs far more than the filling.
void fillInBands(QPainter &painter, const QRectF &rect, const QBrush &brush);

// Rounds the corners of what was drawn in `rect`: outside each rounded corner of `radius`
// the picture becomes transparent, or `color` where one is given. Corners on a square side
// stay. Drawing the rectangle whole and rounding it after costs far less than clipping
// every fill to a rounded shape.
void roundCorners(QPainter &painter, const QRectF &rect, qreal radius, bool squareTop,
                  bool squareBottom, const std::optional<QColor> &color = std::nullopt);

// Draws `paint` into a layer of `size` at device ratio `ratio`, with the painter's render
// hints, and lays the layer down at `opacity`, so overlapping parts dim as one picture instead
// of showing through each other.
void paintLayer(QPainter &painter, const QSize &size, qreal ratio, qreal opacity,
                const std::function<void(QPainter &)> &paint);

// The line height of a font rounded up to a whole pixel.
[[nodiscard]] qreal lineHeight(const QFont &font);

// Draws `picture` with `render` when it is missing or no longer the widget's size.
void updatePicture(const QWidget &widget, QPixmap &picture,
                   const std::function<void(QPainter &)> &render);

// Paints `widget` from `picture`, first drawing the picture with `render` when it is missing
// or no longer the widget's size; a widget clears `picture` when what it shows changes.
void paintCached(QWidget &widget, QPixmap &picture, const std::function<void(QPainter &)> &render);

} // namespace TimeGridPaint
