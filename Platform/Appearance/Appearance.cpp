/*
 * Derives the colours and fonts that views draw with from a palette and a body font, and measures
 * and improves the contrast of text. Appearance::of() takes a widget's palette and the
 * application's font and hands them to from(), which builds the colour roles and keeps the font as
 * the base of the type scale. Font sizes are computed on request from that base. The contrast
 * functions build on one another: readable() repeats ratio(), which blends with over() and
 * compares luminances. Results are plain values, so a changed palette or font needs a new
 * Appearance.
 */
#include "Appearance.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Opacities of the label roles over their background.
constexpr qreal kSecondaryOpacity = 0.6;
constexpr qreal kTertiaryOpacity = 0.3;
constexpr qreal kQuaternaryOpacity = 0.18;
constexpr qreal kSeparatorOpacity = 0.2;

// Sizes relative to the body style (13 points on the designed-for desktop).
constexpr qreal kBodyPoints = 13.0;
// Below this a text is hard to read on any screen.
constexpr qreal kMinimumPoints = 7.0;

// Multiplies the alpha the colour already has: text at 0.5 becomes 0.3 as a secondary label.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// The accent hues in their light and dark variants.
QColor hue(bool dark, QRgb light, QRgb darkVariant)
{
    return QColor::fromRgb(dark ? darkVariant : light);
}

struct StyleMetrics {
    qreal points;
    QFont::Weight weight;
};

// The sizes hold for a 13-point body; pointSize() scales them to the actual one.
StyleMetrics metrics(TextStyle style)
{
    switch (style) {
    case TextStyle::LargeTitle:
        return {26, QFont::Normal};
    case TextStyle::Title1:
        return {22, QFont::Normal};
    case TextStyle::Title2:
        return {17, QFont::Normal};
    case TextStyle::Title3:
        return {15, QFont::Normal};
    case TextStyle::Headline:
        return {13, QFont::Bold};
    case TextStyle::Body:
        return {13, QFont::Normal};
    case TextStyle::Callout:
        return {12, QFont::Normal};
    case TextStyle::Subheadline:
        return {11, QFont::Normal};
    case TextStyle::Footnote:
    case TextStyle::Caption1:
    case TextStyle::Caption2:
        return {10, QFont::Normal};
    }
    // Reached only by a value outside the enumeration. Leaving out a default label lets compilers
    // warn when a new style is not handled.
    return {kBodyPoints, QFont::Normal};
}

} // namespace

SemanticColors SemanticColors::from(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // Equal lightness counts as light. Only the Active group is read, so the roles do not depend
    // on whether a window has the focus.
    const bool dark = window.lightnessF() < text.lightnessF();

    SemanticColors colors;
    colors.dark = dark;
    colors.label = text;
    colors.secondaryLabel = withOpacity(text, kSecondaryOpacity);
    colors.tertiaryLabel = withOpacity(text, kTertiaryOpacity);
    colors.quaternaryLabel = withOpacity(text, kQuaternaryOpacity);
    colors.separator = withOpacity(text, kSeparatorOpacity);
    colors.background = window;
    colors.secondaryBackground = palette.color(QPalette::Active, QPalette::Base);
    colors.accent = palette.color(QPalette::Active, QPalette::Highlight);
    colors.red = hue(dark, qRgb(255, 59, 48), qRgb(255, 69, 58));
    colors.orange = hue(dark, qRgb(255, 149, 0), qRgb(255, 159, 10));
    colors.yellow = hue(dark, qRgb(255, 204, 0), qRgb(255, 214, 10));
    colors.green = hue(dark, qRgb(52, 199, 89), qRgb(48, 209, 88));
    colors.cyan = hue(dark, qRgb(50, 173, 230), qRgb(100, 210, 255));
    colors.blue = hue(dark, qRgb(0, 122, 255), qRgb(10, 132, 255));
    colors.gray = hue(dark, qRgb(142, 142, 147), qRgb(152, 152, 157));
    return colors;
}

qreal TypeScale::pointSize(TextStyle style) const
{
    // A font sized in pixels reports a point size of -1, and the designed-for size then stands in.
    const qreal base = body.pointSizeF() > 0 ? body.pointSizeF() : kBodyPoints;
    // With a 10-point body LargeTitle is 20 points and Caption1 about 7.7; with a 9-point body
    // Caption1 would be 6.9 and is raised to 7.
    return std::max(kMinimumPoints, base * metrics(style).points / kBodyPoints);
}

QFont TypeScale::font(TextStyle style) const
{
    // Starting from a copy keeps the family and other traits of the body font; only size and
    // weight change.
    QFont font = body;
    font.setPointSizeF(pointSize(style));
    font.setWeight(metrics(style).weight);
    return font;
}

Appearance Appearance::from(const QPalette &palette, const QFont &body)
{
    return Appearance{SemanticColors::from(palette), TypeScale{body}};
}

Appearance Appearance::of(const QWidget &widget)
{
    // A font set on the widget itself has no effect here.
    return from(widget.palette(), QApplication::font());
}

namespace {

// The steps by which readable() raises the opacity and moves the lightness.
constexpr float kOpacityStep = 0.01F;
constexpr float kLightnessStep = 0.01F;

// Undoes the sRGB transfer curve, which is linear near black and a power curve above, since
// luminance must be summed from linear light.
qreal channelLuminance(qreal channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &color)
{
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * channelLuminance(color.redF()) + 0.7152 * channelLuminance(color.greenF())
           + 0.0722 * channelLuminance(color.blueF());
}

} // namespace

namespace TextContrast {

QColor over(const QColor &color, const QColor &background)
{
    // Black at alpha 0.6 over white gives 0.4 in each channel.
    const qreal alpha = color.alphaF();
    const auto mix = [alpha](qreal top, qreal below) {
        return static_cast<float>(alpha * top + (1 - alpha) * below);
    };
    return QColor::fromRgbF(mix(color.redF(), background.redF()),
                            mix(color.greenF(), background.greenF()),
                            mix(color.blueF(), background.blueF()));
}

qreal ratio(const QColor &text, const QColor &background)
{
    const qreal a = luminance(over(text, background));
    const qreal b = luminance(background);
    // The larger luminance goes on top, so the ratio is at least 1 whichever colour is lighter.
    // The 0.05 keeps the divisor above zero: black on white gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor &text, const QColor &background, qreal minimum)
{
    QColor result = text;
    // Black at opacity 0.3 on white has a ratio of about 2.1 and passes 4.5 at about 0.54.
    // Clamping to 1 makes the loop end.
    while (ratio(result, background) < minimum && result.alphaF() < 1.0F)
        result.setAlphaF(std::min(1.0F, result.alphaF() + kOpacityStep));
    if (ratio(result, background) >= minimum)
        return result;
    // Away from the background: towards black on a light one, towards white on a dark one.
    const bool lightBackground = luminance(background) > 0.18;
    // Hue and saturation are read once and reused at each step, so rounding cannot make them
    // drift. fromHslF() yields an opaque colour, which loses nothing because the opacity has
    // already reached 1 here.
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    result.getHslF(&hue, &saturation, &lightness);
    while (ratio(result, background) < minimum && lightness > 0.0F && lightness < 1.0F) {
        lightness = std::clamp(lightness + (lightBackground ? -kLightnessStep : kLightnessStep),
                               0.0F, 1.0F);
        result = QColor::fromHslF(hue, saturation, lightness);
    }
    return result;
}

} // namespace TextContrast
