#pragma once

// Draws a view mode's symbol. The numbered squares ("1.square", "5.square") have no icon in
// the desktop's icon theme, so they are drawn here: a rounded square outline around the
// number. Every other name goes to the symbol registry.

#include <QColor>
#include <QRectF>
#include <QStringView>

class QPainter;

namespace ModeSymbol {

// Whether the name is a numbered square this painter draws itself.
[[nodiscard]] bool isNumberedSquare(QStringView name);

// Draws the symbol centred in `target` as a square of the target's smaller side, in `color`.
void paint(QPainter &painter, const QRectF &target, QStringView name, const QColor &color);

} // namespace ModeSymbol
