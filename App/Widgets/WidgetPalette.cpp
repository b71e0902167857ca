/*
 * Turns the reader's text size and the host's rendering mode into the fonts, colours and
 * placeholder bars that the widget views draw with. A view scales a base size, makes a font from
 * it, and passes its colours through `rendered`. The free functions keep no state between calls.
 * The setters of the shared base class store one setting each and ask for a new layout or repaint
 * only when the value changes.
 */
#include "WidgetPalette.h"

#include "Appearance/Appearance.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace WidgetTypeScale {

qreal factor(DynamicTypeSize size)
{
    switch (size) {
    case DynamicTypeSize::XSmall:
        return 0.88;
    case DynamicTypeSize::Small:
        return 0.92;
    case DynamicTypeSize::Medium:
        return 0.96;
    case DynamicTypeSize::Large:
        return 1.0;
    case DynamicTypeSize::XLarge:
        return 1.08;
    case DynamicTypeSize::XXLarge:
        return 1.16;
    case DynamicTypeSize::XXXLarge:
        return 1.24;
    case DynamicTypeSize::Accessibility1:
    case DynamicTypeSize::Accessibility2:
    case DynamicTypeSize::Accessibility3:
    case DynamicTypeSize::Accessibility4:
    case DynamicTypeSize::Accessibility5:
        // The accessibility sizes share the value after the switch, which also catches a value
        // outside the enumeration.
        break;
    }
    return 1.32;
}

qreal scaled(qreal base, DynamicTypeSize size)
{
    // Multiplying by ten before rounding keeps one decimal: 12 at XLarge is 12.96, then 129.6,
    // rounded to 130, which gives 13.0.
    return std::round(base * factor(size) * 10) / 10;
}

QFont font(qreal points, QFont::Weight weight)
{
    // Qt sizes fonts in typographic points (1/72 inch at the logical 96 dots per inch);
    // a widget point is one device-independent pixel.
    constexpr qreal kTypographicPerPixel = 72.0 / 96.0;
    QFont result = QGuiApplication::font();
    // 12 widget points become 9 typographic points, which at 96 dots per inch are 12 pixels again.
    result.setPointSizeF(points * kTypographicPerPixel);
    result.setWeight(weight);
    return result;
}

} // namespace WidgetTypeScale

namespace WidgetPalette {

QColor background(bool dark)
{
    static const QColor light = Qt::white;
    static const QColor night = QColor::fromRgbF(0.11f, 0.11f, 0.118f, 1.0f);
    return dark ? night : light;
}

QColor today(const SemanticColors &colors, WidgetRenderingMode mode)
{
    return mode == WidgetRenderingMode::Vibrant ? colors.label : colors.red;
}

QColor rendered(const QColor &color, WidgetRenderingMode mode, bool accentable,
                const SemanticColors &colors)
{
    QColor result = color;
    switch (mode) {
    case WidgetRenderingMode::FullColor:
        return color;
    case WidgetRenderingMode::Accented:
        if (accentable) {
            result = colors.accent;
            break;
        }
        [[fallthrough]];
    case WidgetRenderingMode::Vibrant: {
        // The HSL lightness is midway between the strongest and weakest channel, so a pure red
        // becomes a middle grey.
        const int lightness = color.toHsl().lightness();
        result = QColor(lightness, lightness, lightness);
        break;
    }
    }
    // The accent and the grey bring their own opacity, so that of the incoming colour is put back.
    result.setAlphaF(color.alphaF());
    return result;
}

} // namespace WidgetPalette

namespace WidgetPlaceholder {

QColor color(const SemanticColors &colors)
{
    return colors.quaternaryLabel;
}

void paint(QPainter &painter, const QRectF &line, const QFont &font, const QString &text,
           const SemanticColors &colors, bool alignRight)
{
    // A bar as tall as the text's capitals and ascenders, so stacked lines stay apart.
    constexpr qreal kBarShare = 0.7;
    const QFontMetricsF metrics(font);
    const qreal width = std::min(metrics.horizontalAdvance(text), line.width());
    // Blank text gets no bar, nor does a line without width.
    if (width <= 0 || text.trimmed().isEmpty())
        return;
    const qreal height = std::min(metrics.ascent() * kBarShare, line.height());
    const qreal left = alignRight ? line.right() - width : line.left();
    const QRectF bar(left, line.center().y() - height / 2, width, height);
    QPainterPath path;
    path.addRoundedRect(bar, height / 3, height / 3);
    painter.fillPath(path, color(colors));
}

} // namespace WidgetPlaceholder

void WidgetPartView::setTypeSize(DynamicTypeSize size)
{
    if (m_typeSize == size)
        return;
    m_typeSize = size;
    // Text size changes the space a part needs, so the layout is told as well; the other two
    // setters only repaint.
    updateGeometry();
    update();
}

void WidgetPartView::setRenderingMode(WidgetRenderingMode mode)
{
    if (m_renderingMode == mode)
        return;
    m_renderingMode = mode;
    update();
}

void WidgetPartView::setRedacted(bool redacted)
{
    if (m_redacted == redacted)
        return;
    m_redacted = redacted;
    update();
}
