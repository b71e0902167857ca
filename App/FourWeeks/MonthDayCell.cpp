/*
 * Draws one day, its header and event chips, into a cached pixmap that paintEvent() copies to the
 * screen. New content or a change of palette, font or style drops the picture; another size or
 * pixel ratio, or the end of an event shown, makes preparePicture() draw it again. That method may
 * also be called ahead of the first paint, so the paint finds the picture ready. The focus ring is
 * drawn over the copy and never enters the picture.
 */
#include "MonthDayCell.h"

#include "FourWeeksModel.h"
#include "MonthEventChip.h"

#include "Appearance/Appearance.h"
#include "Text/DateTexts.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr qreal kHeaderSpacing = 2; // between the month name and the number
constexpr qreal kNumberSide = 20;   // the number's frame, and today's circle
constexpr qreal kMonthMinimumScale = 0.7;
constexpr qreal kOverflowLeading = 3;
constexpr qreal kFocusRingWidth = 2;

} // namespace

MonthDayCell::MonthDayCell(ViewClock clock, QWidget *parent)
    : QAbstractButton(parent)
    , m_clock(std::move(clock))
{
    setFocusPolicy(Qt::NoFocus);
    // The picture covers the whole cell.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT daySelected(m_content.day); });
}

void MonthDayCell::setContent(Content content, const QString &identifier, const QString &label)
{
    // A store revision refills every cell on a page; days that did not change return here and keep
    // their picture.
    if (content == m_content && objectName() == identifier)
        return;
    m_content = std::move(content);
    setObjectName(identifier);
    setAccessibleName(label);
    // A null pixmap matches no real size, so the next preparePicture() draws afresh.
    m_picture = QPixmap();
    update();
}

void MonthDayCell::setFocusRing(bool shown)
{
    if (shown == m_focusRing)
        return;
    m_focusRing = shown;
    update();
}

void MonthDayCell::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange) {
        m_picture = QPixmap();
    }
}

void MonthDayCell::mousePressEvent(QMouseEvent *event)
{
    // The button would otherwise accept the press and keep it. Ignored, it travels up to the
    // parents, where a swipe can begin on top of a cell.
    event->ignore();
}

void MonthDayCell::preparePicture()
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const qreal ratio = devicePixelRatioF();
    // The picture is measured in device pixels: a width of 100 at a ratio of 1.5 needs 150.
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    // Strictly later, to match the test below, which still counts an event ending exactly now as
    // running. Without a valid limit the picture does not age.
    const bool stale = m_pictureUntil.isValid() && now > m_pictureUntil;
    if (pixels.isEmpty()
        || (m_picture.size() == pixels && m_picture.devicePixelRatio() == ratio && !stale)) {
        return;
    }
    m_picture = QPixmap(pixels);
    m_picture.setDevicePixelRatio(ratio);
    // Opaque, so moving the picture is a copy rather than a blend.
    m_picture.fill(Appearance::of(*this).colors.background);
    QPainter painter(&m_picture);
    paintCell(painter, now);
    // The picture holds until the next of its timed events ends and its chip fades.
    m_pictureUntil = QDateTime();
    for (const CalEvent &event : std::as_const(m_content.events)) {
        // The earliest end still ahead wins: at 10:00, with events ending at 9:30, 11:00 and
        // 12:00, the picture holds until 11:00. All-day and declined events set no limit.
        if (!event.isAllDay && !event.isDeclined && event.end >= now
            && (!m_pictureUntil.isValid() || event.end < m_pictureUntil)) {
            m_pictureUntil = event.end;
        }
    }
}

void MonthDayCell::paintEvent(QPaintEvent *)
{
    preparePicture();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, m_picture);
    if (!m_focusRing)
        return;
    // Over the picture, so moving the focus paints no cell afresh.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half its width, 1, keeps the whole ring of 2
    // inside the cell.
    const qreal inset = kFocusRingWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
}

void MonthDayCell::paintCell(QPainter &painter, const QDateTime &now) const
{
    const Appearance look = Appearance::of(*this);
    const QRectF bounds(rect());
    if (m_content.isPast) {
        QColor background = look.colors.secondaryBackground;
        background.setAlphaF(background.alphaF() * float(FourWeeks::kPastBackgroundAlpha));
        painter.fillRect(bounds, background);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Set after the background is filled, so the opacity of past days fades the header and chips
    // but not the fill, which has its own alpha.
    painter.setOpacity(m_content.isPast ? FourWeeks::kPastOpacity : 1.0);
    const QRectF header(bounds.left(), bounds.top(), bounds.width(), FourWeeks::kCellHeaderHeight);
    paintHeader(painter, look, header);
    paintChips(painter, look, bounds.adjusted(0, FourWeeks::kCellHeaderHeight, 0, 0), now);
}

void MonthDayCell::paintHeader(QPainter &painter, const Appearance &look, const QRectF &row) const
{
    const MonthEventChip::Fonts fonts = MonthEventChip::Fonts::from(look.type);
    // Noon keeps the formatted date clear of clock changes around midnight.
    const QDateTime noon(m_content.day.date(), QTime(12, 0));
    const QString number = DateTexts::format(noon, u"d");
    const bool bold = m_content.showMonth || m_content.isToday;

    QString month;
    QFont monthFont = fonts.month;
    qreal monthWidth = 0;
    if (m_content.showMonth) {
        month = DateTexts::format(noon, u"MMM");
        // Shrinks to fit, down to 70 % of its size; beyond that the name is cut.
        const qreal room = std::max<qreal>(0, row.width() - kNumberSide - kHeaderSpacing);
        const qreal natural = QFontMetricsF(monthFont).horizontalAdvance(month);
        if (natural > room && natural > 0) {
            // In a cell 80 wide the room is 80 - 20 - 2 = 58. A name 70 wide is scaled by about
            // 0.83 and fits; one 100 wide would need 0.58, stops at 0.7 and is then cut to 58.
            const qreal scale = std::max(kMonthMinimumScale, room / natural);
            monthFont.setPointSizeF(monthFont.pointSizeF() * scale);
        }
        const QFontMetricsF metrics(monthFont);
        month = metrics.elidedText(month, Qt::ElideRight, room);
        monthWidth = metrics.horizontalAdvance(month);
    }
    // Month and number are centred as one group. A month 30 wide in a cell of 80 makes 30 + 2 + 20
    // = 52, so the group starts at 40 - 26 = 14 and the number's frame at 46.
    const qreal total = monthWidth + (month.isEmpty() ? 0 : kHeaderSpacing) + kNumberSide;
    qreal x = row.center().x() - total / 2;
    if (!month.isEmpty()) {
        painter.setFont(monthFont);
        painter.setPen(m_content.isPast ? look.colors.secondaryLabel : look.colors.accent);
        painter.drawText(QRectF(x, row.top(), monthWidth, row.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, month);
        x += monthWidth + kHeaderSpacing;
    }
    const QRectF circle(x, row.center().y() - kNumberSide / 2, kNumberSide, kNumberSide);
    // The disc goes down before the number, which is painted over it.
    if (m_content.isToday) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.colors.red);
        painter.drawEllipse(circle);
    }
    painter.setFont(bold ? fonts.boldNumber : fonts.dayNumber);
    painter.setPen(m_content.isToday  ? QColor(Qt::white)
                   : m_content.isPast ? look.colors.secondaryLabel
                                      : look.colors.label);
    painter.drawText(circle, Qt::AlignCenter, number);
}

void MonthDayCell::paintChips(QPainter &painter, const Appearance &look, const QRectF &area,
                              const QDateTime &now) const
{
    // The whole cell's height is passed, header included, although the chips are laid out in the
    // area below the header.
    const FourWeeks::CellLines lines = FourWeeks::cellLines(height(), m_content.events.size());
    if (lines.chips == 0 && lines.overflow == 0)
        return;
    const MonthEventChip::Fonts fonts = MonthEventChip::Fonts::from(look.type);
    qreal top = area.top();
    for (int i = 0; i < lines.chips; ++i) {
        const QRectF line(area.left(), top, area.width(), FourWeeks::kLineHeight);
        MonthEventChip::paint(painter, line, m_content.events[i], now, fonts, look.colors);
        top += FourWeeks::kLineHeight;
    }
    if (lines.overflow == 0)
        return;
    painter.setFont(fonts.overflow);
    painter.setPen(look.colors.secondaryLabel);
    // The count takes the line after the last chip: with three chips drawn and two events left
    // over, "+2" stands on the fourth line.
    const QRectF line(area.left() + kOverflowLeading, top, area.width() - kOverflowLeading,
                      FourWeeks::kLineHeight);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, tr("+%1").arg(lines.overflow));
}
