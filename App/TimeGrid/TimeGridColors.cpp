/*
 * Derives each colour of a tile or chip from its calendar's colour by mixing every channel
 * linearly with fixed shares, one set for light mode and one for dark. The functions keep no
 * state. Channels are fractions from 0 to 1, and the shares keep results in that range.
 * drawStripe() uses the unmixed colour from calendar().
 */
#include "TimeGridColors.h"

#include "BarberPole.h"

#include <algorithm>

namespace TimeGridColors {
namespace {

// Light fills are the colour at 20 % over white.
constexpr double kLightFillBase = 0.8;
constexpr double kLightFillShare = 0.2;
constexpr double kLightTextShare = 0.58;
// Dark fills mix the colour at 34 % into the dark background (0.08, 0.08, 0.09).
constexpr double kDarkShare = 0.34;
constexpr double kDarkRedGreen = 0.08;
constexpr double kDarkBlue = 0.09;
constexpr double kDarkTextBase = 0.45;
constexpr double kDarkTextShare = 0.55;
constexpr qreal kHatchDarkAlpha = 0.3;
constexpr qreal kHatchLightAlpha = 0.22;
constexpr qreal kBorderAlpha = 0.8;
constexpr qreal kCompactStripe = 2;
constexpr qreal kRegularStripe = 3;

QColor rgbF(double r, double g, double b, qreal alpha = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

} // namespace

QColor fill(const RGB &rgb, bool dark)
{
    if (dark) {
        // This equals 66 % background plus 34 % colour: a red of 1 gives 0.08 + 0.34 * 0.92 =
        // 0.3928.
        return rgbF(kDarkRedGreen + kDarkShare * (rgb.r - kDarkRedGreen),
                    kDarkRedGreen + kDarkShare * (rgb.g - kDarkRedGreen),
                    kDarkBlue + kDarkShare * (rgb.b - kDarkBlue));
    }
    return rgbF(kLightFillBase + kLightFillShare * rgb.r, kLightFillBase + kLightFillShare * rgb.g,
                kLightFillBase + kLightFillShare * rgb.b);
}

QColor text(const RGB &rgb, bool dark)
{
    if (dark) {
        // Even black becomes a readable grey of 0.45, while 1 stays 1.
        return rgbF(kDarkTextBase + kDarkTextShare * rgb.r, kDarkTextBase + kDarkTextShare * rgb.g,
                    kDarkTextBase + kDarkTextShare * rgb.b);
    }
    // Scaling towards black keeps the proportions between channels; 1 becomes 0.58.
    return rgbF(kLightTextShare * rgb.r, kLightTextShare * rgb.g, kLightTextShare * rgb.b);
}

QColor calendar(const RGB &rgb)
{
    return rgbF(rgb.r, rgb.g, rgb.b);
}

QColor tentativeHatch(const RGB &rgb, bool dark)
{
    return rgbF(rgb.r, rgb.g, rgb.b, dark ? kHatchDarkAlpha : kHatchLightAlpha);
}

QColor tentativeBorder(const RGB &rgb)
{
    return rgbF(rgb.r, rgb.g, rgb.b, kBorderAlpha);
}

qreal stripeWidth(bool compact, qsizetype calendarCount)
{
    return (compact ? kCompactStripe : kRegularStripe) + (calendarCount > 1 ? 1 : 0);
}

void drawStripe(QPainter &painter, const QList<CalendarRef> &calendars, const QRectF &rect)
{
    QList<QColor> colors;
    // The list's order decides who shows: of six calendars the last two are left out.
    for (qsizetype i = 0; i < std::min(calendars.size(), kMaxStripeCalendars); ++i)
        colors.append(calendar(calendars[i].rgb));
    paintBarberStripe(painter, rect, colors);
}

} // namespace TimeGridColors
