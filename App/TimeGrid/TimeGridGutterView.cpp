/*
 * Lays out and paints the hour labels and the current time's label beside the grid. A new
 * configuration or size runs place(), which computes the rectangles, the hidden flags and the
 * current time's text; painting only reads these. The hour texts are shaped once in the
 * constructor, with the same font that painting sets. The static width measurement uses these
 * fonts too, so the gutter can be sized before one exists.
 */
#include "TimeGridGutterView.h"

#include "Appearance/Appearance.h"
#include "TimeGridGeometry.h"
#include "TimeGridPaint.h"
#include "TimeGridText.h"
#include "UI/DayCalendar.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Hours 0 to 24: the end of the day has a label of its own.
constexpr int kHours = 25;
constexpr qreal kLabelHeight = 13;
constexpr qreal kLabelGap = 5;   // between a label's end and the grid
constexpr qreal kNowGap = 3;     // the same for the current time
constexpr qreal kLabelSize = 10; // pixels
constexpr qreal kNowMinScale = 0.8;

// The gutter's fonts depend on no widget: sized for the application's screen.
[[nodiscard]] QFont gutterFont(QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(kLabelSize));
    font.setWeight(weight);
    return font;
}

[[nodiscard]] const QFont &labelFont()
{
    // Built at the first call, which needs the application object to exist, and kept from then on:
    // a later change of the application font does not reach it.
    static const QFont font = gutterFont(QFont::Medium);
    return font;
}

[[nodiscard]] const QFont &nowFont()
{
    static const QFont font = gutterFont(QFont::DemiBold);
    return font;
}

// Rounds to whole device pixels: at scale 2, 93.8 becomes 94 and 93.7 becomes 93.5.
[[nodiscard]] qreal snap(qreal value, qreal scale)
{
    return std::round(value * scale) / scale;
}

} // namespace

TimeGridGutterView::TimeGridGutterView(QWidget *parent)
    : QWidget(parent)
    , m_texts(TimeGridText::hourTexts(QLocale()))
{
    setObjectName(QStringLiteral("timeGridGutter"));
    setAutoFillBackground(false);
    // place() writes these lists by index, so they get their full length before a resize can call
    // it.
    m_rects.resize(kHours);
    m_hidden.resize(kHours);
    for (const QString &text : m_texts) {
        QStaticText label(text);
        label.setTextFormat(Qt::PlainText);
        label.prepare(QTransform(), labelFont());
        m_labels.append(label);
    }
}

double TimeGridGutterView::preferredWidth()
{
    const QFontMetricsF labels(labelFont());
    qreal widest = 0;
    for (const QString &text : TimeGridText::hourTexts(QLocale()))
        widest = std::max(widest, labels.horizontalAdvance(text));
    const DayCalendar calendar = DayCalendar::current();
    const QDateTime now = QDateTime::currentDateTime();
    // Measuring a fixed time with a two-digit hour, instead of the present one, keeps the width
    // from changing as the day goes on. The present time stands in where the calendar gives no
    // valid 12:58.
    QDateTime sample = calendar.at(calendar.date(now), QTime(12, 58));
    if (!sample.isValid())
        sample = now;
    const qreal nowWidth =
        QFontMetricsF(nowFont()).horizontalAdvance(TimeGridText::compactTime(sample));
    return TimeGridGeometry::preferredGutterWidth(widest, nowWidth);
}

void TimeGridGutterView::configure(const TimeGridMetrics &metrics, std::optional<double> nowMinute)
{
    // Without m_placed, a first call with values equal to the defaults would return here and place
    // nothing.
    if (m_placed && metrics == m_metrics && nowMinute == m_nowMinute)
        return;
    m_placed = true;
    m_metrics = metrics;
    m_nowMinute = nowMinute;
    place();
    update();
}

void TimeGridGutterView::resizeEvent(QResizeEvent *)
{
    place();
}

void TimeGridGutterView::place()
{
    const qreal width = this->width();
    const qreal scale = std::max<qreal>(1, devicePixelRatioF());
    const TimeGridMetrics &m = m_metrics;
    std::optional<qreal> nowY;
    if (m_nowMinute)
        nowY = m.y(*m_nowMinute);
    for (int hour = 0; hour < kHours; ++hour) {
        const qreal y = m.y(hour * 60);
        m_rects[hour] =
            QRectF(0, snap(y - kLabelHeight / 2, scale), width - kLabelGap, kLabelHeight);
        // Two labels 13 points high overlap when their centres are less than 13 apart: at a
        // distance of 12 the hour label gives way, at exactly 13 the two just touch and both stay.
        m_hidden[hour] = nowY && std::abs(y - *nowY) < kLabelHeight;
    }
    if (!nowY) {
        // The empty text tells paintEvent() to leave the label out.
        m_nowText = QString();
        m_nowRect = QRectF();
        return;
    }
    const QDateTime midnight = QDateTime(QDate::currentDate(), QTime(0, 0));
    m_nowText = TimeGridText::compactTime(midnight.addSecs(qint64(*m_nowMinute * 60)));
    m_nowRect = QRectF(0, snap(*nowY - kLabelHeight / 2, scale), width - kNowGap, kLabelHeight);
}

void TimeGridGutterView::paintEvent(QPaintEvent *event)
{
    const SemanticColors colors = Appearance::of(*this).colors;
    QPainter painter(this);
    const QRectF clip(event->rect());
    painter.fillRect(clip, colors.background);
    painter.setFont(labelFont());
    painter.setPen(colors.secondaryLabel);
    const int align = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    for (int hour = 0; hour < kHours && hour < m_labels.size(); ++hour) {
        const QRectF &rect = m_rects[hour];
        if (m_hidden[hour] || !rect.intersects(clip))
            continue;
        const QSizeF size = m_labels[hour].size();
        // Static text is placed by its top left corner and takes no alignment, so the right edge
        // and the vertical centre are worked out from its size.
        painter.drawStaticText(
            QPointF(rect.right() - size.width(), rect.center().y() - size.height() / 2),
            m_labels[hour]);
    }
    if (m_nowText.isEmpty() || !m_nowRect.intersects(clip))
        return;
    // The current time shrinks to fit, down to 0.8 of its size.
    QFont font = nowFont();
    const qreal natural = QFontMetricsF(font).horizontalAdvance(m_nowText);
    if (natural > m_nowRect.width() && natural > 0) {
        // A text 50 wide in a rectangle of 44 gets a factor of 0.88; 8.8 pixels are rounded down
        // to 8, since rounding up could make it too wide again.
        const qreal factor = std::max(kNowMinScale, m_nowRect.width() / natural);
        font.setPixelSize(std::max(1, int(std::floor(kLabelSize * factor))));
    }
    painter.fillRect(m_nowRect, colors.background);
    painter.setFont(font);
    painter.setPen(colors.red);
    painter.drawText(m_nowRect, align, m_nowText);
}
