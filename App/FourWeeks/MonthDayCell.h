#pragma once

// One day of a four-week page: its number (with the abbreviated month on the page's first day
// and on a 1st), as many event chips as fit its height and "+N" for the rest. Days before
// today are dimmed. A button, so screen readers reach every day by its label and press it;
// clicks reach it through the pager, which tells a click from a swipe.

#include "CalEvent.h"
#include "UI/ViewClock.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QList>
#include <QPixmap>

struct Appearance;

class MonthDayCell : public QAbstractButton {
    Q_OBJECT

public:
    struct Content {
        QDateTime day;          // the start of the day
        bool showMonth = false; // the page's first day, or a 1st
        bool isPast = false;
        bool isToday = false;
        QList<CalEvent> events; // in display order

        friend bool operator==(const Content &, const Content &) = default;
    };

    explicit MonthDayCell(ViewClock clock, QWidget *parent = nullptr);

    // Shows `content`, named `identifier` and read as `label`.
    void setContent(Content content, const QString &identifier, const QString &label);
    [[nodiscard]] const Content &content() const { return m_content; }
    // Paints the cell's picture ahead of its first showing, when it is missing or stale.
    void preparePicture();
    // Draws the keyboard focus ring around the cell (the grid holds the focus, not the cell).
    void setFocusRing(bool shown);
    [[nodiscard]] bool hasFocusRing() const { return m_focusRing; }

Q_SIGNALS:
    // The cell was clicked or pressed by a screen reader.
    void daySelected(const QDateTime &day);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Presses go to the pager, which may turn them into a swipe.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paintCell(QPainter &painter, const QDateTime &now) const;
    void paintHeader(QPainter &painter, const Appearance &look, const QRectF &row) const;
    void paintChips(QPainter &painter, const Appearance &look, const QRectF &area,
                    const QDateTime &now) const;

    ViewClock m_clock;
    Content m_content;
    // The cell as last painted, so a page sliding by moves pictures instead of shaping every
    // title again. Painted afresh when the content, size, palette or font changed, and once
    // `m_pictureUntil` has passed (a chip fades as its event ends; invalid: never).
    QPixmap m_picture;
    QDateTime m_pictureUntil;
    bool m_focusRing = false;
};
