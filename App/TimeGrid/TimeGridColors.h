#pragma once

// The colours of the time grid's tiles and chips, from a calendar's colour: a pale tint to
// fill, a deep shade for text in light mode, and in dark mode the colour mixed into the dark
// background with a light text. Whether the mode is dark comes from the palette's roles
// (Platform/Appearance).

#include "Appearance/Appearance.h"
#include "CalEvent.h"

#include <QColor>
#include <QList>
#include <QRectF>

class QPainter;

namespace TimeGridColors {

// At most this many calendars show in a stripe.
inline constexpr qsizetype kMaxStripeCalendars = 4;
// A declined event is drawn at this opacity over an opaque background.
inline constexpr qreal kDeclinedOpacity = 0.45;

[[nodiscard]] QColor fill(const RGB &rgb, bool dark);
[[nodiscard]] QColor text(const RGB &rgb, bool dark);
[[nodiscard]] inline QColor fill(const RGB &rgb, const SemanticColors &colors)
{
    return fill(rgb, colors.dark);
}
[[nodiscard]] inline QColor text(const RGB &rgb, const SemanticColors &colors)
{
    return text(rgb, colors.dark);
}

// The calendar's own colour, opaque.
[[nodiscard]] QColor calendar(const RGB &rgb);
// The diagonal hatch of a tentative event, and its border.
[[nodiscard]] QColor tentativeHatch(const RGB &rgb, bool dark);
[[nodiscard]] QColor tentativeBorder(const RGB &rgb);

// The width of the stripe at a tile's or chip's left edge: wider in the regular style, and
// one point more when the event has several calendars.
[[nodiscard]] qreal stripeWidth(bool compact, qsizetype calendarCount);

// Fills `rect` with the stripe of the first kMaxStripeCalendars calendars: one calendar fills
// it, more give diagonal bands; no calendar draws nothing.
void drawStripe(QPainter &painter, const QList<CalendarRef> &calendars, const QRectF &rect);

} // namespace TimeGridColors
