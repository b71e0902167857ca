#pragma once

// An event title broken into lines at a width, for a tile that places its lines one by one
// into the parts of the tile that other tiles leave free. Lines break between words, and
// inside a word only when the word alone is wider than the line.

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

class TimeGridTitleLines {
public:
    struct Line {
        int start = 0;  // the line's first character in the title
        int length = 0; // its number of characters
        qreal top = 0;  // the top of the line in the layout
    };

    // `lineHeight`: the distance from one line's top to the next one's.
    TimeGridTitleLines(const QString &title, const QFont &font, qreal width, qreal lineHeight);

    [[nodiscard]] const QList<Line> &lines() const { return m_lines; }
    [[nodiscard]] qreal lineHeight() const { return m_lineHeight; }

    // Draws line `index` with its top at `top`, its left at `left`.
    void drawLine(QPainter &painter, qsizetype index, qreal left, qreal top) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QList<Line> m_lines;
    qreal m_lineHeight = 0;
};
