#pragma once

// A day's weather as a small badge: the weather symbol, then (when temperatures are shown)
// the high temperature and, optionally, the low one in a fainter colour. It takes the font
// of its parent, keeps its natural size on one line, and is one accessibility element
// whose name is the day's spoken summary.
//
// Canvas views that paint their rows themselves use layout() and paint() directly; the
// widget paints through the same two, so both look alike.

#include "Weather.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;
struct SemanticColors;

class WeatherBadge : public QWidget {
    Q_OBJECT

public:
    // Where the parts of a badge go, relative to its top left corner.
    struct Layout {
        QRectF symbol;
        QString high;   // empty when temperatures are not shown
        QPointF highAt; // baseline start
        QString low;    // empty unless the low temperature is shown
        QPointF lowAt;
        QSizeF size;
    };

    WeatherBadge(const DayForecast &weather, bool showsLow, bool showsTemperature,
                 QWidget *parent = nullptr);

    [[nodiscard]] const DayForecast &weather() const { return m_weather; }
    [[nodiscard]] bool showsLow() const { return m_showsLow; }
    [[nodiscard]] bool showsTemperature() const { return m_showsTemperature; }
    // Shows another day's weather (rows are reused as a list scrolls).
    void setWeather(const DayForecast &weather);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // The badge's natural layout in `font`.
    [[nodiscard]] static Layout layout(const DayForecast &weather, bool showsLow,
                                       bool showsTemperature, const QFont &font);
    // Paints a badge with its top left corner at `origin`, in the painter's font.
    static void paint(QPainter &painter, const QPointF &origin, const DayForecast &weather,
                      bool showsLow, bool showsTemperature, const SemanticColors &colors);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateAccessibleName();

    DayForecast m_weather;
    bool m_showsLow;
    bool m_showsTemperature;
};
