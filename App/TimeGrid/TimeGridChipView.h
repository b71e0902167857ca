#pragma once

// An all-day event in a day header: a rounded chip tinted in its first calendar's colour,
// with the multi-calendar stripe and the title on one line; dimmed when declined. Without an
// event it is the overflow chip, "+N", standing for the N all-day events that found no row.
// A button for screen readers ("Title, all day" or "N more all-day events"). It paints into
// a cached picture, drawn again only when its content, size or palette change. Main thread.

#include "CalEvent.h"

#include <QAbstractButton>
#include <QPixmap>

#include <optional>

class TimeGridChipView : public QAbstractButton {
    Q_OBJECT

public:
    explicit TimeGridChipView(QWidget *parent = nullptr);

    // `event` none: the overflow chip for `overflow` events.
    void configure(const std::optional<CalEvent> &event, int overflow, bool compact);

    [[nodiscard]] const std::optional<CalEvent> &event() const { return m_event; }
    [[nodiscard]] int overflow() const { return m_overflow; }
    [[nodiscard]] bool isCompact() const { return m_compact; }
    // 0.45 for a declined event, else 1.
    [[nodiscard]] qreal opacity() const;
    // The text the chip shows: the title, or "+N".
    [[nodiscard]] QString shownText() const;
    // The keyboard focus ring, drawn over the picture in the palette's highlight colour.
    void setFocusRing(bool shown);
    [[nodiscard]] bool hasFocusRing() const { return m_focusRing; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void invalidate();
    void render(QPainter &painter) const;
    void paintChip(QPainter &painter) const;
    void paintOverflow(QPainter &painter) const;

    std::optional<CalEvent> m_event;
    int m_overflow = 0;
    bool m_compact = false;
    bool m_focusRing = false;
    QPixmap m_picture; // the chip as last drawn; null when it must be drawn again
};
