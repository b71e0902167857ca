/*
 * Paints a mode's symbol by one of two routes: a name made of digits and ".square" is drawn here
 * as an outline with the number inside, and other names are passed to Symbols::paint. Measures are
 * fractions of the square's side, so the glyph scales as a whole.
 */
#include "ModeSymbol.h"

#include "Symbols/Symbols.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace ModeSymbol {

namespace {

constexpr QStringView kSquareSuffix = u".square";
// Proportions of the glyph's square: the outline's inset, stroke, corner and the number.
constexpr qreal kInset = 0.1;
constexpr qreal kStroke = 0.08;
constexpr qreal kCorner = 0.2;
constexpr qreal kNumberHeight = 0.5;

// Needs a name that ends with the suffix, since it cuts by length alone: "5.square" gives "5".
QStringView number(QStringView name)
{
    return name.chopped(kSquareSuffix.size());
}

} // namespace

bool isNumberedSquare(QStringView name)
{
    // The bare suffix is refused here because all_of is true for an empty range.
    if (!name.endsWith(kSquareSuffix) || name.size() == kSquareSuffix.size())
        return false;
    const QStringView digits = number(name);
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
}

void paint(QPainter &painter, const QRectF &target, QStringView name, const QColor &color)
{
    if (!isNumberedSquare(name)) {
        Symbols::paint(painter, target, name, color, color);
        return;
    }
    const qreal side = std::min(target.width(), target.height());
    if (side <= 0)
        return;
    const QRectF square(target.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // For a 30 by 20 target the side is 20: the outline is inset by 2 to 16 by 16, with a stroke
    // of 1.6, corners of 4 and a 10-pixel number.
    const QRectF outline =
        square.adjusted(side * kInset, side * kInset, -side * kInset, -side * kInset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, side * kStroke);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, side * kCorner, side * kCorner);
    QFont font = painter.font();
    // QFont accepts only pixel sizes above zero, which a very small side would otherwise round
    // down to.
    font.setPixelSize(std::max(1, qRound(side * kNumberHeight)));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.drawText(outline, Qt::AlignCenter, number(name).toString());
    painter.restore();
}

} // namespace ModeSymbol
