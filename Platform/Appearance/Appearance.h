#pragma once

// The semantic colours and text styles that views draw with, taken from the desktop's
// palette and font so that they follow light and dark themes. Views never write colour or
// font literals: they ask for a role ("secondary label", "caption 2") here.
//
// The roles are those of the platform the application was designed for. Labels are the
// palette's text colour at decreasing opacity; the accent colours (yellow, cyan, red, …) are
// fixed hues in a lighter and a darker variant, picked by whether the palette is dark.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// Text styles from largest to smallest.
enum class TextStyle {
    LargeTitle,
    Title1,
    Title2,
    Title3,
    Headline,
    Body,
    Callout,
    Subheadline,
    Footnote,
    Caption1,
    Caption2,
};

struct SemanticColors {
    bool dark = false;

    QColor label;           // primary text
    QColor secondaryLabel;  // supporting text
    QColor tertiaryLabel;   // fainter still: disabled or de-emphasised text
    QColor quaternaryLabel; // faintest: watermarks, placeholder glyphs
    QColor separator;
    QColor background;          // the window
    QColor secondaryBackground; // grouped content and cells on the window
    QColor accent;              // the desktop's highlight

    QColor red;
    QColor orange;
    QColor yellow;
    QColor green;
    QColor cyan;
    QColor blue;
    QColor gray;

    // The roles for a palette. A palette is dark when its window colour is darker than its
    // text colour.
    [[nodiscard]] static SemanticColors from(const QPalette &palette);
};

// Fonts for the text styles, scaled from one body font (the desktop's font) in the ratios of
// the designed-for desktop's text styles; never smaller than a readable minimum.
struct TypeScale {
    QFont body;

    [[nodiscard]] QFont font(TextStyle style) const;
    // The size in points of a style, for code that scales metrics with text.
    [[nodiscard]] qreal pointSize(TextStyle style) const;
};

struct Appearance {
    SemanticColors colors;
    TypeScale type;

    [[nodiscard]] static Appearance from(const QPalette &palette, const QFont &body);
    // The widget's palette (which it inherits from its parents) with the application's font
    // as the body style.
    [[nodiscard]] static Appearance of(const QWidget &widget);
};

// The contrast of text with what lies under it, as the web content accessibility guidelines
// measure it (relative luminance of sRGB colours), and colours made readable by it.
namespace TextContrast {

// The least ratio for text of normal size.
inline constexpr qreal kMinimum = 4.5;

// `color` drawn over the opaque `background`, its alpha blended in; opaque.
[[nodiscard]] QColor over(const QColor &color, const QColor &background);
// The ratio of `text` (blended over `background` when translucent) to `background`, 1 to 21.
[[nodiscard]] qreal ratio(const QColor &text, const QColor &background);
// `text` itself when it reaches `minimum` on `background`; otherwise made just readable:
// first more opaque, then, once opaque, darker on a light background or lighter on a dark
// one, so that its hue stays.
[[nodiscard]] QColor readable(const QColor &text, const QColor &background,
                              qreal minimum = kMinimum);

} // namespace TextContrast
