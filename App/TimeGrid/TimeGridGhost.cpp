/*
 * Draws the block of an event being dragged out and keeps it aligned with the day column beneath
 * it. The block is stored in the column's coordinates and translated by the column's position
 * whenever it is placed or painted; an event filter on the column triggers the placing. One
 * animation group, a pause followed by an opacity change, runs the fade, and showing the block
 * again stops it first.
 */
#include "TimeGridGhost.h"

#include "Appearance/Appearance.h"
#include "TimeGridPaint.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <algorithm>

namespace {

constexpr qreal kCornerRadius = 4;
constexpr qreal kTintAlpha = 0.18;
constexpr qreal kTextSize = 11.5;
constexpr qreal kTextInsetX = 4;
constexpr qreal kTextInsetY = 2;
constexpr int kMaxLines = 2;

} // namespace

TimeGridGhost::TimeGridGhost(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("timeGridGhost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child widget would otherwise appear together with its parent, before any drag.
    hide();

    m_fade = new QSequentialAnimationGroup(this);
    m_fade->addPause(kFadeDelayMs);
    // The animation writes the opacity property by name, so each step goes through setOpacity()
    // and repaints.
    auto *fade = new QPropertyAnimation(this, "opacity", m_fade);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(kFadeMs);
    m_fade->addAnimation(fade);
    connect(m_fade, &QAbstractAnimation::finished, this, [this] {
        // A drag that began meanwhile brought the ghost back: it stays.
        if (m_opacity <= 0)
            hide();
    });
}

void TimeGridGhost::showOver(QWidget *column, const QRectF &block, const QString &text)
{
    // The fade must stop before the opacity is set to 1, or its next step would overwrite it.
    m_fade->stop();
    follow(column);
    m_block = block;
    m_text = text;
    setAccessibleName(QString(text).replace(u'\n', u' '));
    m_opacity = 1;
    place();
    show();
    raise();
    update();
}

void TimeGridGhost::fadeOut()
{
    if (isHidden())
        return;
    m_fade->stop();
    m_fade->start();
}

void TimeGridGhost::finishFade()
{
    // Jumping to the end (500 ms of pause plus 250 ms of fade) sets the opacity to 0 and lets the
    // finished handler hide the ghost.
    if (m_fade->state() == QAbstractAnimation::Running)
        m_fade->setCurrentTime(m_fade->totalDuration());
}

bool TimeGridGhost::isFading() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

void TimeGridGhost::setOpacity(qreal opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

QRectF TimeGridGhost::block() const
{
    return m_column ? m_block.translated(m_column->pos()) : QRectF();
}

void TimeGridGhost::follow(QWidget *column)
{
    if (m_column == column)
        return;
    // The filter leaves the old column first, so that its moves no longer reach the ghost.
    if (m_column)
        m_column->removeEventFilter(this);
    m_column = column;
    if (m_column)
        m_column->installEventFilter(this);
}

bool TimeGridGhost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_column) {
        if (event->type() == QEvent::Move)
            place();
        else if (event->type() == QEvent::Hide)
            hide(); // the column went back to the pool and may show another day next
    }
    // The event is only observed: the column still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// A widget's frame is whole pixels; the block inside it keeps its fractions.
void TimeGridGhost::place()
{
    // Rounds outwards so that no part of the block is cut off: a block from 10.4 to 60.2 gets a
    // frame from 10 to 61, and painting starts it at 0.4.
    setGeometry(block().toAlignedRect());
}

void TimeGridGhost::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    const QColor accent = Appearance::of(*this).colors.accent;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QRectF box = block().translated(-pos());
    QColor fill = accent;
    fill.setAlphaF(kTintAlpha * accent.alphaF());
    painter.setPen(QPen(accent, 1));
    painter.setBrush(fill);
    // Half a point inwards keeps the outline, one point wide and centred on its path, inside the
    // block.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);

    const QRectF area = box.adjusted(kTextInsetX, kTextInsetY, -kTextInsetX, -kTextInsetY);
    if (area.width() <= 0)
        return;
    // A block too short for its text cuts the lines off at its edge.
    painter.setClipRect(box);
    const QFont font = TimeGridPaint::font(*this, kTextSize, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(accent);
    qreal top = area.top();
    const QStringList lines = m_text.split(u'\n');
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), kMaxLines); ++i) {
        const QString line = metrics.elidedText(lines[i], Qt::ElideRight, area.width());
        // Text is drawn from its baseline, which lies one ascent below the top of the line.
        painter.drawText(QPointF(area.left(), top + metrics.ascent()), line);
        top += metrics.height();
    }
}
