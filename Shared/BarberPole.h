#pragma once

// The diagonal multi-calendar stripe: a thin bar filled with slanted bands in the colours of
// an event's calendars, dealt out in turn. BarberPole holds the bands' geometry; the stripe
// is drawn by paintBarberStripe() (for canvas views: time grid tiles, chips, rows) or shown
// by the BarberStripe widget.
//
// Bands are `band` high and rise from lower left to upper right at 45 degrees whatever the
// bar's width: a band's right end lies a full width higher than its left end. Counting
// starts one width above the bar's top, so the pattern moves with the rectangle, not with
// the drawing surface.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace BarberPole {

// The height of a band, the same in every view.
inline constexpr qreal kBand = 5.0;

// One path per colour, in colour order, each holding every `count`-th band from its own
// index on. Bands reach past the rectangle and must be clipped to it. For fewer than two
// colours, or an empty rectangle, a list of one path: the rectangle itself.
[[nodiscard]] QList<QPainterPath> paths(const QRectF &rect, int count, qreal band = kBand);

} // namespace BarberPole

// Fills `rect` with the stripe for `colors`, clipped to the rectangle: nothing for no colours,
// a plain fill for one, bands for more.
void paintBarberStripe(QPainter &painter, const QRectF &rect, const QList<QColor> &colors);

// The stripe as a widget: it fills whatever size its layout gives it.
class BarberStripe : public QWidget {
    Q_OBJECT

public:
    explicit BarberStripe(QList<QColor> colors = {}, QWidget *parent = nullptr);

    [[nodiscard]] const QList<QColor> &colors() const { return m_colors; }
    void setColors(const QList<QColor> &colors);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QColor> m_colors;
};
