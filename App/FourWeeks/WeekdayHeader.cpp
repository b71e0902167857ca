/*
 * Draws one initial per weekday column, asking the calendar function again at each query, so a
 * repaint follows a changed first weekday. Column positions come from the same geometry as the day
 * cells, and the height from the font the painting uses.
 */
#include "WeekdayHeader.h"

#include "FourWeeksModel.h"
#include "MonthEventChip.h"

#include "Appearance/Appearance.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <cmath>

// `calendar` must hold a callable, since painting calls it without a check. The fixed vertical
// policy keeps the row at its hinted height.
WeekdayHeader::WeekdayHeader(std::function<DayCalendar()> calendar, QWidget *parent)
    : QWidget(parent)
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("weekdayHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

Qt::DayOfWeek WeekdayHeader::weekday(int column) const
{
    return m_calendar().weekdayOfColumn(column);
}

bool WeekdayHeader::isDimmed(int column) const
{
    return m_calendar().isWeekend(weekday(column));
}

QString WeekdayHeader::symbol(int column) const
{
    return QLocale().standaloneDayName(weekday(column), QLocale::NarrowFormat);
}

QSize WeekdayHeader::sizeHint() const
{
    // Rounded up so that a fractional line height is not cut off; the width allows 20 per column,
    // 140 in all.
    const MonthEventChip::Fonts fonts = MonthEventChip::Fonts::from(Appearance::of(*this).type);
    const int text = int(std::ceil(QFontMetricsF(fonts.weekday).height()));
    return {7 * 20, kPadding + text + kPadding};
}

void WeekdayHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Appearance look = Appearance::of(*this);
    painter.fillRect(rect(), look.colors.background);
    painter.setFont(MonthEventChip::Fonts::from(look.type).weekday);
    const QSizeF row(width(), height());
    for (int column = 0; column < FourWeeks::kDaysPerWeek; ++column) {
        // The same columns as the page's, so each initial sits over its days.
        const QRectF cell = FourWeeks::cellRect(QSizeF(row.width(), 4 * row.height()), 0, column);
        painter.setPen(isDimmed(column) ? look.colors.tertiaryLabel : look.colors.secondaryLabel);
        painter.drawText(QRectF(cell.left(), 0, cell.width(), row.height()), Qt::AlignCenter,
                         symbol(column));
    }
}
