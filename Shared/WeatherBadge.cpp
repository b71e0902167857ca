/*
 * Measures and draws one day's weather as a symbol followed by up to two temperatures. The static
 * layout() computes the geometry for both sides: sizeHint() takes the widget's size from it and
 * paint() the place of each part, so they agree only while both are given the same font and flags.
 * paintEvent() hands the widget's own state to the static paint(). setWeather() and changeEvent()
 * renew the accessible name and the geometry when what they were computed from changes.
 */
#include "WeatherBadge.h"

#include "Appearance/Appearance.h"
#include "Symbols/Symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Between the symbol and the temperatures.
constexpr qreal kSpacing = 2.0;

QColor roleColor(DayForecast::SymbolColor role, const SemanticColors &colors)
{
    // Text breaks out to the shared return below, which also catches a value outside the
    // enumerators, so every path yields a colour.
    switch (role) {
    case DayForecast::SymbolColor::Sun:
        return colors.yellow;
    case DayForecast::SymbolColor::Water:
        return colors.cyan;
    case DayForecast::SymbolColor::Text:
        break;
    }
    return colors.secondaryLabel;
}

// Screen readers read the badge as a text, not as an empty pane.
QAccessibleInterface *accessibleBadge(const QString &className, QObject *object)
{
    // Qt asks an installed factory about objects of other classes too, and null leaves those to
    // the remaining factories. The string must match the class name in the meta-object, so
    // renaming the class or moving it into a namespace needs a change here.
    if (className != QLatin1String("WeatherBadge") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
}

} // namespace

WeatherBadge::WeatherBadge(const DayForecast &weather, bool showsLow, bool showsTemperature,
                           QWidget *parent)
    : QWidget(parent)
    , m_weather(weather)
    , m_showsLow(showsLow)
    , m_showsTemperature(showsTemperature)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("weatherBadge"));
    // The static initialiser runs for the first badge only, so later badges skip the registration.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleBadge);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    updateAccessibleName();
}

void WeatherBadge::setWeather(const DayForecast &weather)
{
    if (weather == m_weather)
        return;
    // The value is stored first because the accessible name and the size hint are both computed
    // from m_weather. update() is needed as well as updateGeometry(), since two forecasts can have
    // the same size and different looks.
    m_weather = weather;
    updateAccessibleName();
    updateGeometry();
    update();
}

QSize WeatherBadge::sizeHint() const
{
    const QSizeF size = layout(m_weather, m_showsLow, m_showsTemperature, font()).size;
    // Rounded up, so that a width of 40.2 becomes 41 and the last glyph is not clipped.
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

WeatherBadge::Layout WeatherBadge::layout(const DayForecast &weather, bool showsLow,
                                          bool showsTemperature, const QFont &font)
{
    const QFontMetricsF metrics(font);
    // A symbol stands as tall as the font's capitals and ascenders, like a glyph of the text.
    const qreal side = std::ceil(metrics.ascent());
    // With an ascent of 11.2 and a descent of 3.1 the symbol is 12 high, the badge 14.3, the
    // symbol's top 1.15 and the baseline 11.2.
    const qreal height = std::max(side, metrics.height());

    Layout result;
    result.symbol = QRectF(0, (height - side) / 2, side, side);
    qreal width = side;
    // Here width doubles as the pen position: each text starts at the current width, then adds its
    // advance. A symbol of 12, a high of 20 and a blank of 4 put the high at 14 and the low at 38.
    // showsLow has no effect without showsTemperature.
    if (showsTemperature) {
        const qreal baseline = (height - metrics.height()) / 2 + metrics.ascent();
        width += kSpacing;
        result.high = DayForecast::degrees(weather.high);
        result.highAt = QPointF(width, baseline);
        width += metrics.horizontalAdvance(result.high);
        if (showsLow) {
            width += metrics.horizontalAdvance(QLatin1Char(' '));
            result.low = DayForecast::degrees(weather.low);
            result.lowAt = QPointF(width, baseline);
            width += metrics.horizontalAdvance(result.low);
        }
    }
    result.size = QSizeF(width, height);
    return result;
}

void WeatherBadge::paint(QPainter &painter, const QPointF &origin, const DayForecast &weather,
                         bool showsLow, bool showsTemperature, const SemanticColors &colors)
{
    const Layout parts = layout(weather, showsLow, showsTemperature, painter.font());
    const QList<DayForecast::SymbolColor> roles = weather.symbolColors();
    // value(0) tolerates an empty role list, where at(0) would not. A single role colours both
    // parts of the symbol.
    const QColor first = roleColor(roles.value(0), colors);
    const QColor second = roles.size() > 1 ? roleColor(roles.at(1), colors) : first;
    Symbols::paint(painter, parts.symbol.translated(origin), weather.displaySymbol(), first,
                   second);
    if (parts.high.isEmpty())
        return;
    // Callers lend their own painter, so its pen is put back afterwards.
    painter.save();
    painter.setPen(colors.secondaryLabel);
    painter.drawText(parts.highAt + origin, parts.high);
    if (!parts.low.isEmpty()) {
        painter.setPen(colors.tertiaryLabel);
        painter.drawText(parts.lowAt + origin, parts.low);
    }
    painter.restore();
}

void WeatherBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    paint(painter, QPointF(0, 0), m_weather, m_showsLow, m_showsTemperature,
          Appearance::of(*this).colors);
}

void WeatherBadge::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    if (event->type() == QEvent::LocaleChange)
        updateAccessibleName();
    QWidget::changeEvent(event);
}

void WeatherBadge::updateAccessibleName()
{
    setAccessibleName(m_weather.accessibilityText());
}
