#pragma once

// What every agenda widget view shares: the text sizes that follow the reader's chosen text
// size, the way a widget host renders colours, and the widgets' own two colours.
//
// Sizes of widget views are given in widget points. One widget point is one device-independent
// pixel, so a widget's text keeps its proportion to the widget's frame on every screen.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;
struct SemanticColors;

// The reader's text size, smallest first; the five accessibility sizes come last.
enum class DynamicTypeSize {
    XSmall,
    Small,
    Medium,
    Large,
    XLarge,
    XXLarge,
    XXXLarge,
    Accessibility1,
    Accessibility2,
    Accessibility3,
    Accessibility4,
    Accessibility5,
};

// How the widget host draws a widget: in its own colours, tinted with an accent (accentable
// parts in the accent, the rest in greys), or vibrant (in greys over a wallpaper).
enum class WidgetRenderingMode {
    FullColor,
    Accented,
    Vibrant,
};

namespace WidgetTypeScale {

// The factor for a text size: 0.88 at XSmall up to 1.24 at XXXLarge, 1.32 at every
// accessibility size.
[[nodiscard]] qreal factor(DynamicTypeSize size);
// `base` points at `size`, rounded to a tenth of a point (10.5 at an accessibility size is
// 13.9).
[[nodiscard]] qreal scaled(qreal base, DynamicTypeSize size);
// The system font at `points` widget points with `weight`.
[[nodiscard]] QFont font(qreal points, QFont::Weight weight = QFont::Normal);

} // namespace WidgetTypeScale

namespace WidgetPalette {

// The widget's background: near-black (sRGB 0.11, 0.11, 0.118) in the dark style, else white.
[[nodiscard]] QColor background(bool dark);
// The red of today's weekday, an ongoing event's time and the no-access symbol; the primary
// text colour instead in the vibrant mode.
[[nodiscard]] QColor today(const SemanticColors &colors, WidgetRenderingMode mode);

// `color` as the host shows it in `mode`: unchanged in full colour; the desktop's accent for
// accentable parts in the accented mode; otherwise a grey of the colour's lightness. Opacity
// is kept in every mode.
[[nodiscard]] QColor rendered(const QColor &color, WidgetRenderingMode mode, bool accentable,
                              const SemanticColors &colors);

} // namespace WidgetPalette

namespace WidgetPlaceholder {

// The faint colour of a text's placeholder bar.
[[nodiscard]] QColor color(const SemanticColors &colors);
// Draws `text` as it stands while a widget shows its placeholder look: a rounded bar as wide
// as the text would be in `font` (at most the width of `line`), vertically centred in `line`,
// starting at its left edge or ending at its right one (`alignRight`).
void paint(QPainter &painter, const QRectF &line, const QFont &font, const QString &text,
           const SemanticColors &colors, bool alignRight = false);

} // namespace WidgetPlaceholder

// A part of a widget view, drawn as the host's environment asks: at the reader's text size, in
// the host's rendering mode, and in the placeholder look while the content is not ready.
class WidgetPartView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    [[nodiscard]] DynamicTypeSize typeSize() const { return m_typeSize; }
    void setTypeSize(DynamicTypeSize size);
    [[nodiscard]] WidgetRenderingMode renderingMode() const { return m_renderingMode; }
    void setRenderingMode(WidgetRenderingMode mode);
    // The placeholder look: texts as faint rounded bars; bars, tints and symbols stay.
    [[nodiscard]] bool isRedacted() const { return m_redacted; }
    void setRedacted(bool redacted);

private:
    DynamicTypeSize m_typeSize = DynamicTypeSize::Large;
    WidgetRenderingMode m_renderingMode = WidgetRenderingMode::FullColor;
    bool m_redacted = false;
};
