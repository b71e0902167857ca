/*
 * Shows the top of a day column: the weekday, the day number and a stack of all-day chips.
 * rebuild() turns the day, metrics and all-day events set on the header into texts first and then
 * into geometry, because the layout measures those texts in their fonts. The weekday is painted
 * here, while the number and the chips are child widgets that paint themselves. Clicks on the
 * children and hit() describe their target with the same Hit values, so both ways of opening
 * something agree.
 */
#include "TimeGridHeaderView.h"

#include "Appearance/Appearance.h"
#include "Formatting.h"
#include "Text/DateTexts.h"
#include "TimeGridChipView.h"
#include "TimeGridDebug.h"
#include "TimeGridPaint.h"
#include "UI/AccessibleRoles.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWideColumn = 80;    // narrower columns use the narrow layout
constexpr double kWideWeekday = 220;  // wider columns spell the weekday out
constexpr double kNarrowWeekday = 34; // narrower columns use the one-letter weekday
constexpr qreal kNumberSize = 15;
constexpr int kNumberHeight = 25;
constexpr int kNarrowNumberHeight = 24;
constexpr int kMinCircle = 25;

// The day as a local noon, for texts and keys: the calendar picked the day, the formatter
// only spells it.
[[nodiscard]] QDateTime spelled(QDate date)
{
    // Noon exists even on days when a clock change skips midnight.
    return QDateTime(date, QTime(12, 0));
}

// The secondary label colour, made readable on the window behind the header where the
// palette leaves it too faint.
[[nodiscard]] QColor secondaryText(const SemanticColors &colors)
{
    return TextContrast::readable(colors.secondaryLabel, colors.background);
}

} // namespace

TimeGridDayNumber::TimeGridDayNumber(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The canvas takes pointer input; the button is for screen readers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleRoles::setClipped(*this);
}

void TimeGridDayNumber::paintEvent(QPaintEvent *)
{
    const SemanticColors colors = Appearance::of(*this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (m_today) {
        // Half the height as the radius gives a circle while the number is as wide as it is high,
        // and a pill once it is wider.
        const qreal radius = bounds.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.red);
        painter.drawRoundedRect(bounds, radius, radius);
    }
    // The text is laid out again only when it or the font differs from what was last drawn, so
    // ordinary repaints reuse it.
    if (m_shown.text() != text() || m_shownFont != font()) {
        m_shown = QStaticText(text());
        m_shown.setTextFormat(Qt::PlainText);
        m_shown.prepare(QTransform(), font());
        m_shownFont = font();
    }
    painter.setFont(font());
    // Today comes before the weekend here: its number stands on the red shape and needs white on
    // any day.
    painter.setPen(m_today ? QColor(Qt::white)
                           : (m_weekend ? secondaryText(colors) : colors.label));
    const QSizeF size = m_shown.size();
    painter.drawStaticText(bounds.center() - QPointF(size.width() / 2, size.height() / 2), m_shown);
}

TimeGridHeaderView::TimeGridHeaderView(DayCalendar calendar, QWidget *parent)
    : QWidget(parent)
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("timeGridHeader"));
    // Headers live beside the page shown read as off screen there.
    AccessibleRoles::setClipped(*this);
    if (TimeGridDebug::markers()) {
        m_marker = new QWidget(this);
        m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_number = new TimeGridDayNumber(this);
    connect(m_number, &QAbstractButton::clicked, this, [this] {
        Q_EMIT activated(Hit{Hit::Kind::Day, std::nullopt});
    });
}

// Reads day, isToday, metrics and allDay as they stand, so set these first; a change to them shows
// only after the next call. setTexts() has to run before layoutDateRow(), which sizes the number
// from its new text and font.
void TimeGridHeaderView::rebuild()
{
    ++m_rebuildCount;
    const QDate date = m_calendar.date(day);
    m_weekend = date.isValid() && m_calendar.isWeekend(date);
    setTexts(date, m_weekend);
    layoutDateRow();
    // The marker exists only if debug markers were on when the header was made.
    if (m_marker) {
        m_marker->setGeometry(0, 0, int(metrics.columnWidth), 1);
        const QString name = QStringLiteral("headerTile-") + Fmt::dayKey(spelled(date));
        m_marker->setObjectName(name);
        m_marker->setAccessibleName(name);
    }
    layoutChips();
    update();
}

void TimeGridHeaderView::setTexts(QDate date, bool weekend)
{
    const QDateTime noon = spelled(date);
    const double width = metrics.columnWidth;
    const bool firstOfMonth = date.day() == 1;
    if (width >= kWideColumn) {
        // On the first of a month a wide column can add the month after the weekday, while a
        // narrow one has no room for both and shows the month in the weekday's place.
        m_weekdayText = DateTexts::format(noon, width > kWideWeekday ? u"EEEE" : u"EEE");
        if (firstOfMonth && metrics.monthOnFirstDay)
            m_weekdayText += u' ' + DateTexts::format(noon, u"MMM");
        m_weekdayFont = TimeGridPaint::font(*this, 13, isToday ? QFont::DemiBold : QFont::Normal);
    } else {
        if (firstOfMonth)
            m_weekdayText = DateTexts::format(noon, u"MMM");
        else
            m_weekdayText = DateTexts::format(noon, width < kNarrowWeekday ? u"EEEEE" : u"EEE");
        m_weekdayFont = TimeGridPaint::font(*this, 10.5, isToday ? QFont::DemiBold : QFont::Medium);
    }

    // A column past the calendar's ends has no day: no number, nothing to open.
    m_number->setVisible(date.isValid());
    m_number->setText(date.isValid() ? QString::number(date.day()) : QString());
    m_number->setFont(TimeGridPaint::font(*this, kNumberSize, QFont::DemiBold));
    m_number->setToday(isToday);
    m_number->setWeekend(weekend);
    // The button shows only the number, so its accessible name carries the weekday, the month and
    // today's state.
    QString name = DateTexts::format(noon, u"EEEEMMMMd");
    if (isToday)
        name += tr(", today");
    m_number->setAccessibleName(name);
    m_number->setObjectName(QStringLiteral("header-") + Fmt::dayKey(noon));
}

void TimeGridHeaderView::layoutDateRow()
{
    const double width = metrics.columnWidth;
    const QFontMetricsF numberMetrics(m_number->font());
    // Leaves 5 points on each side of the digits: a number 17.3 wide gets 28, and one of 12 gets
    // the minimum of 25.
    const int circle = int(std::ceil(
        std::max<qreal>(numberMetrics.horizontalAdvance(m_number->text()) + 10, kMinCircle)));
    const QFontMetricsF weekdayMetrics(m_weekdayFont);
    if (width >= kWideColumn) {
        const qreal rowMiddle = metrics.dateRowHeight / 2;
        // The weekday gets at most what the number and 8 points of margin leave; in a very narrow
        // remainder this can fall below zero, which the later max() calls turn into 0.
        const int weekdayWidth = int(std::ceil(
            std::min<qreal>(width - 8 - circle, weekdayMetrics.horizontalAdvance(m_weekdayText))));
        const int weekdayHeight = int(std::ceil(weekdayMetrics.height()));
        // Centres the weekday, a gap of 4 and the number as one group: in a column of 120, with a
        // weekday of 31 and a number of 25, the group starts at 30 and the number at 65.
        const qreal x = std::max<qreal>(2, (width - weekdayWidth - 4 - circle) / 2);
        const int left = int(std::lround(x));
        m_weekdayRect = QRect(left, int(std::lround(rowMiddle - weekdayHeight / 2.0)),
                              std::max(0, weekdayWidth), weekdayHeight);
        m_number->setGeometry(left + std::max(0, weekdayWidth) + 4,
                              int(std::lround(rowMiddle - kNumberHeight / 2.0)), circle,
                              kNumberHeight);
    } else {
        // Stacked layout: the weekday takes 2 to 15 and the number 15 to 39 from the top.
        m_weekdayRect = QRect(1, 2, int(width) - 2, 13);
        m_number->setGeometry(int(std::lround((width - circle) / 2)), 15, circle,
                              kNarrowNumberHeight);
    }
    m_number->update();
    // Elided and laid out here, once the width is known, so that painting only has to draw it.
    m_weekdayShown =
        QStaticText(QFontMetricsF(m_weekdayFont)
                        .elidedText(m_weekdayText, Qt::ElideRight, m_weekdayRect.width()));
    m_weekdayShown.setTextFormat(Qt::PlainText);
    m_weekdayShown.prepare(QTransform(), m_weekdayFont);
}

void TimeGridHeaderView::layoutChips()
{
    const int rows = metrics.allDayRows;
    const qsizetype count = allDay.size();
    // The last row shows "+N" instead of an event when they do not all fit.
    qsizetype eventChips = count;
    int overflow = 0;
    if (rows < count) {
        // The "+N" chip takes a row itself, so it also counts the event it displaces: 5 events in
        // 3 rows show 2 events and "+3". With 1 row and 4 events the only chip reads "+4", and
        // with no rows there is no chip.
        eventChips = rows < 1 ? 0 : rows - 1;
        overflow = rows < 1 ? 0 : int(count - rows + 1);
    }
    const qsizetype items = eventChips + (overflow > 0 ? 1 : 0);
    // Chips are created when more are needed than ever before and are then kept for reuse.
    while (m_chips.size() < items) {
        auto *chip = new TimeGridChipView(this);
        connect(chip, &QAbstractButton::clicked, this, [this, chip] {
            // The chip is asked at the time of the click, because a reused chip may meanwhile show
            // another event or the overflow count.
            if (chip->event())
                Q_EMIT activated(Hit{Hit::Kind::Event, chip->event()});
            else
                Q_EMIT activated(Hit{Hit::Kind::More, std::nullopt});
        });
        m_chips.append(chip);
    }

    const bool compact = metrics.columnWidth < kWideColumn;
    const double inset = compact ? 1 : 2;
    for (qsizetype i = 0; i < items; ++i) {
        TimeGridChipView *chip = m_chips[i];
        const double top = metrics.dateRowHeight + i * (metrics.chipHeight + metrics.chipGap);
        chip->setGeometry(
            QRectF(inset, top, metrics.columnWidth - 2 * inset - 1, metrics.chipHeight).toRect());
        if (i < eventChips)
            chip->configure(allDay[i], 0, compact);
        else
            chip->configure(std::nullopt, overflow, compact);
        chip->show();
    }
    // Spare chips must be hidden, not just left alone: hit() goes by this flag and would otherwise
    // find events that are no longer shown.
    for (qsizetype i = items; i < m_chips.size(); ++i)
        m_chips[i]->hide();
}

std::optional<TimeGridHeaderView::Hit> TimeGridHeaderView::hit(const QPointF &point) const
{
    // Chips are tested before the date row because the first one's widened area reaches one point
    // into it, and there the chip wins.
    for (const TimeGridChipView *chip : m_chips) {
        // isHidden() is true only for a chip that was itself hidden, so the test also works while
        // the header is not on screen.
        if (chip->isHidden())
            continue;
        // One point more above and below makes the narrow gaps between chips respond as well.
        if (!QRectF(chip->geometry()).adjusted(0, -1, 0, 1).contains(point))
            continue;
        if (chip->event())
            return Hit{Hit::Kind::Event, chip->event()};
        return Hit{Hit::Kind::More, std::nullopt};
    }
    if (point.y() < metrics.dateRowHeight)
        return Hit{Hit::Kind::Day, std::nullopt};
    // The free space below the date row and beside the chips belongs to nothing.
    return std::nullopt;
}

void TimeGridHeaderView::paintEvent(QPaintEvent *event)
{
    // Only the weekday is drawn here, so a repaint that touches just the number or the chips ends
    // early.
    if (!event->rect().intersects(m_weekdayRect))
        return;
    const SemanticColors colors = Appearance::of(*this).colors;
    QPainter painter(this);
    painter.setFont(m_weekdayFont);
    // Today's red and the weekend's faded weekday are drawn as they are.
    painter.setPen(isToday ? colors.red
                           : (m_weekend ? colors.tertiaryLabel : secondaryText(colors)));
    const QSizeF size = m_weekdayShown.size();
    painter.drawStaticText(QRectF(m_weekdayRect).center()
                               - QPointF(size.width() / 2, size.height() / 2),
                           m_weekdayShown);
}
