#pragma once

// One event of a four-week day cell, on one line: the stripe of its calendars, then its title.
// All-day chips sit on a tint of their first calendar's colour; declined and ended chips
// fade. Chips are painted by their cell, never made as widgets, so a crowded month costs
// no more widgets than a quiet one.

#include "CalEvent.h"

#include <QDateTime>
#include <QFont>
#include <QRectF>

class QPainter;
struct SemanticColors;
struct TypeScale;

namespace MonthEventChip {

// The fonts of the grid's texts, from the desktop's type scale.
struct Fonts {
    QFont weekday;    // the header's weekday initials
    QFont month;      // the abbreviated month in a cell
    QFont dayNumber;  // the day's number
    QFont boldNumber; // the number of today, of the page's first day and of a 1st
    QFont title;      // a timed event's chip
    QFont allDayTitle;
    QFont overflow; // "+N"

    [[nodiscard]] static Fonts from(const TypeScale &type);
};

inline constexpr qreal kStripeWidth = 3;
inline constexpr qreal kSpacing = 2;         // between the stripe and the title
inline constexpr qreal kInnerVertical = 1.5; // inside the tint, above and below
inline constexpr qreal kInnerTrailing = 1;
inline constexpr qreal kOuterSide = 1.5; // around the tint, left and right
inline constexpr qreal kOuterVertical = 0.5;
inline constexpr qreal kTintRadius = 3;

// Paints the chip of `event` into `rect` (one line high), its opacity from `now`.
void paint(QPainter &painter, const QRectF &rect, const CalEvent &event, const QDateTime &now,
           const Fonts &fonts, const SemanticColors &colors);

} // namespace MonthEventChip
