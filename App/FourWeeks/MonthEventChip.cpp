/*
 * Turns one event into painted pixels on its cell's painter, in layers: fade, tint, stripe, then
 * title. Each layer's rectangle is inset from the one before, so the header's constants set the
 * whole layout. Nothing is kept between calls, and the painter gets its state back at the end.
 */
#include "MonthEventChip.h"

#include "FourWeeksModel.h"

#include "Appearance/Appearance.h"
#include "BarberPole.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace MonthEventChip {
namespace {

QColor calendarColor(const CalendarRef &calendar)
{
    return QColor::fromRgbF(float(calendar.rgb.r), float(calendar.rgb.g), float(calendar.rgb.b));
}

QList<QColor> calendarColors(const CalEvent &event)
{
    QList<QColor> colors;
    colors.reserve(event.calendars.size());
    for (const CalendarRef &calendar : event.calendars)
        colors.append(calendarColor(calendar));
    return colors;
}

} // namespace

// Later fonts are copied from earlier ones, so order matters: `month` inherits the weekday's
// DemiBold, while `allDayTitle` is copied from the still unweighted `title`.
Fonts Fonts::from(const TypeScale &type)
{
    Fonts fonts;
    fonts.weekday = type.font(TextStyle::Caption2);
    fonts.weekday.setWeight(QFont::DemiBold);
    fonts.month = fonts.weekday;
    fonts.dayNumber = type.font(TextStyle::Caption1);
    fonts.dayNumber.setWeight(QFont::Medium);
    fonts.boldNumber = fonts.dayNumber;
    fonts.boldNumber.setWeight(QFont::Bold);
    fonts.title = type.font(TextStyle::Caption2);
    fonts.allDayTitle = fonts.title;
    fonts.allDayTitle.setWeight(QFont::DemiBold);
    fonts.overflow = fonts.allDayTitle;
    return fonts;
}

void paint(QPainter &painter, const QRectF &rect, const CalEvent &event, const QDateTime &now,
           const Fonts &fonts, const SemanticColors &colors)
{
    painter.save();
    // Multiplied, not set, so a fade already on the painter still applies.
    painter.setOpacity(painter.opacity() * FourWeeks::chipOpacity(event, now));
    const QRectF tinted = rect.adjusted(kOuterSide, kOuterVertical, -kOuterSide, -kOuterVertical);
    // The empty check guards first(), which needs an element.
    if (event.isAllDay && !event.calendars.isEmpty()) {
        QColor tint = calendarColor(event.calendars.first());
        tint.setAlphaF(float(FourWeeks::kAllDayTint));
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(tinted, kTintRadius, kTintRadius);
    }
    const QRectF content = tinted.adjusted(0, kInnerVertical, -kInnerTrailing, -kInnerVertical);

    // The stripe in a capsule: its ends are rounded by the bar's own half width.
    const QRectF stripe(content.left(), content.top(), kStripeWidth, content.height());
    // This inner save confines the clip to the stripe; without the restore the title would be
    // clipped away.
    painter.save();
    QPainterPath capsule;
    capsule.addRoundedRect(stripe, kStripeWidth / 2, kStripeWidth / 2);
    painter.setClipPath(capsule, Qt::IntersectClip);
    paintBarberStripe(painter, stripe, calendarColors(event));
    painter.restore();

    QFont font = event.isAllDay ? fonts.allDayTitle : fonts.title;
    font.setStrikeOut(event.isCanceled);
    // The text takes the full row height, not the inset one. In a 60 wide rect it starts at 6.5
    // and is 51 wide; narrower than 9, its width stops at 0.
    const QRectF text(stripe.right() + kSpacing, rect.top(),
                      std::max<qreal>(0, content.right() - stripe.right() - kSpacing),
                      rect.height());
    painter.setFont(font);
    painter.setPen(colors.label);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(event.title, Qt::ElideRight, text.width()));
    painter.restore();
}

} // namespace MonthEventChip
