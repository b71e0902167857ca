#pragma once

// One timed event in a day column: a tile tinted in its first calendar's colour, with the
// multi-calendar stripe at its left edge, a hatch and border when the reply is tentative,
// dimmed when declined, a ring that sets it off from the tile beneath when nested, square
// corners where the event continues into the previous or next day, and its title and time
// flowed into the parts that tiles above it leave free.
//
// The tile paints into a cached picture that is drawn again only when its content, size,
// palette or font change, so scrolling and repainting the grid never lays text out again.
// Pictures are also kept in a bounded cache that all tiles share, keyed by all they depend on:
// a tile that shows an event again (a page visited before, a column from the pool) finds it.
// While the grid stretches its hours (a pinch, a move to other hours) the tile shows its
// picture scaled to its changing size; the canvas has it drawn anew (sharpen()) once the
// stretch ends, a few tiles at a time.
// It is a button for screen readers: its accessible name reads "title, time, location,
// canceled, tentative, declined" and pressing it reports the event. Main thread.

#include "TimeGridLayout.h"
#include "TimeGridSegment.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPixmap>

#include <optional>

struct SemanticColors;

class TimeGridEventView : public QAbstractButton {
    Q_OBJECT

public:
    explicit TimeGridEventView(QWidget *parent = nullptr);

    // Shows a segment. `covered`: the parts of the tile (in its own coordinates, y from its
    // top) that tiles above it hide. Repaints only when something drawn changed.
    void configure(const TimeGridSegment &segment, bool compact, bool outlined,
                   const QList<TimeGridRange> &covered);
    // Called right after the column gave the tile a new geometry; `oldSize` is the size before.
    void resized(const QSize &oldSize);
    // While `on`, a new size, covering or style from the layout keeps the picture, which is drawn
    // scaled until sharpen(); what changes once it is off draws the picture again as usual.
    void setStretching(bool on) { m_stretching = on; }
    [[nodiscard]] bool isStretching() const { return m_stretching; }
    // Whether the tile shows its picture stretched, waiting for sharpen().
    [[nodiscard]] bool isStale() const { return m_stale; }
    // Draws a stretched picture anew at the tile's size, at once.
    void sharpen();
    // Draws the picture of a tile in use that has none, before it comes into view; whether it
    // had to (a stretched tile waits for sharpen()).
    bool drawAhead();

    [[nodiscard]] const std::optional<CalEvent> &event() const { return m_event; }
    [[nodiscard]] bool continuesBefore() const { return m_continuesBefore; }
    [[nodiscard]] bool continuesAfter() const { return m_continuesAfter; }
    [[nodiscard]] bool isCompact() const { return m_compact; }
    [[nodiscard]] bool isOutlined() const { return m_outlined; }
    [[nodiscard]] const QList<TimeGridRange> &covered() const { return m_covered; }
    // The system zone as its canvas last read it and the locale its column read: a new one
    // formats the times again at the next configure(). A tile alone keeps its times until its
    // event changes, and without a locale handed down reads the current one.
    void setTextContext(const QByteArray &zone, const QString &locale)
    {
        m_zoneId = zone;
        m_localeName = locale;
    }
    // The system zone and the locale the tile's times were formatted in.
    [[nodiscard]] const QByteArray &textZone() const { return m_textZone; }
    [[nodiscard]] const QString &textLocale() const { return m_textLocale; }
    // How often the tile's picture was drawn: what a reconfiguration cost.
    [[nodiscard]] int renderCount() const { return m_renderCount; }
    // The keyboard focus ring, drawn over the picture in the palette's highlight colour.
    void setFocusRing(bool shown);
    [[nodiscard]] bool hasFocusRing() const { return m_focusRing; }

    // Empties the pictures all tiles share, so that the next ones are drawn afresh (for
    // benchmarks).
    static void dropCachedPictures();

    // Draws the tile at its current size, as it appears on screen, for tests and previews.
    void render(QPainter &painter) const;

Q_SIGNALS:
    // The tile was pressed or activated by a screen reader.
    void activated(const CalEvent &event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A hidden tile (its column parked in the pool, or no block for it) lets its picture go;
    // the shared cache may still hold it.
    void hideEvent(QHideEvent *event) override;

private:
    void invalidate();
    // Formats the times anew for a new event or a changed zone or locale; whether an unchanged
    // event's texts changed.
    bool updateTexts(bool eventChanged);
    // Takes the picture from the shared cache, or draws it there, unless it is up to date.
    void updatePicture();
    void stretchOrInvalidate();
    void drawTile(QPainter &painter, const SemanticColors &colors) const;
    void drawBlock(QPainter &painter, const QRectF &rect, qreal radius,
                   const std::optional<QColor> &ring, const SemanticColors &colors) const;
    void drawBorder(QPainter &painter, const QRectF &rect, const QColor &color) const;
    void drawText(QPainter &painter, const QRectF &rect, qreal stripeWidth,
                  const QColor &color) const;
    void drawWords(QPainter &painter, const QRectF &area, const QList<TimeGridRange> &stretches,
                   const QColor &color) const;
    void drawOneLine(QPainter &painter, const QRectF &area, qreal top, qreal titleSize,
                     qreal timeSize, const QColor &color) const;
    void drawLines(QPainter &painter, const QRectF &area, const QList<TimeGridRange> &stretches,
                   qreal titleSize, qreal timeSize, const QColor &color) const;
    [[nodiscard]] QString accessibleText() const;

    std::optional<CalEvent> m_event;
    bool m_continuesBefore = false;
    bool m_continuesAfter = false;
    bool m_compact = false;
    bool m_outlined = false;
    QList<TimeGridRange> m_covered;
    QString m_title;     // laid out on one line: every white space a space
    QString m_place;     // the location, likewise
    QString m_timeRange; // "9:00 – 10:00 AM"
    QString m_startTime; // "9:00"
    QByteArray m_zoneId;
    QString m_localeName; // empty: none handed down
    QByteArray m_textZone;
    QString m_textLocale;
    QPixmap m_picture; // the tile as last drawn; null when it must be drawn again
    bool m_stretching = false;
    bool m_focusRing = false;
    bool m_stale = false;          // the picture is shown stretched and must be drawn again
    mutable int m_renderCount = 0; // counts drawing, which does not change the tile
};
