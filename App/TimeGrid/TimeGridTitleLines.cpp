/*
 * Breaks a title into lines once, at construction, and later draws single lines from the kept
 * layout wherever the caller wants them.
 */
#include "TimeGridTitleLines.h"

#include <QPainter>
#include <QTextOption>

TimeGridTitleLines::TimeGridTitleLines(const QString &title, const QFont &font, qreal width,
                                       qreal lineHeight)
    : m_layout(std::make_unique<QTextLayout>(title, font))
    , m_lineHeight(lineHeight)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    qreal top = 0;
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, top));
        m_lines.append({line.textStart(), line.textLength(), top});
        top += lineHeight;
    }
    m_layout->endLayout();
}

void TimeGridTitleLines::drawLine(QPainter &painter, qsizetype index, qreal left, qreal top) const
{
    if (index < 0 || index >= m_lines.size())
        return;
    const QTextLine line = m_layout->lineAt(int(index));
    // QTextLine::draw adds the line's own position to the given point, so its top is subtracted
    // first: at a line height of 16, index 2 lies at 32 and is drawn from top - 32.
    line.draw(&painter, QPointF(left, top - m_lines[index].top));
}
