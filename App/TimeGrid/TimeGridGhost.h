#pragma once

// The block shown while the user drags out a new event: a tinted, outlined rectangle over the
// day column with "New Event" and the range's start and end times. It lives in the body
// beside the columns and follows the column it was shown on as the body scrolls; a column
// put back in the pool takes the ghost with it. Hiding fades it out after a short pause; a
// new drag during the fade shows it again at full strength. It takes no pointer input.
// Main thread.

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPropertyAnimation;
class QSequentialAnimationGroup;

class TimeGridGhost : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    static constexpr int kFadeDelayMs = 500;
    static constexpr int kFadeMs = 250;

    explicit TimeGridGhost(QWidget *parent);

    // Shows `block` (in `column`'s coordinates, which must be a sibling of the ghost) with
    // `text` ("New Event" and the times, one per line), at once and fully opaque.
    void showOver(QWidget *column, const QRectF &block, const QString &text);
    // Fades the ghost out after a pause, then hides it.
    void fadeOut();
    // Ends a running fade at once, as if its time had passed.
    void finishFade();

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    [[nodiscard]] bool isFading() const;
    // The block in the coordinates of the ghost's parent.
    [[nodiscard]] QRectF block() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *column);
    void place();

    QPointer<QWidget> m_column; // what the ghost follows
    QRectF m_block;             // in m_column's coordinates
    QString m_text;
    qreal m_opacity = 1;
    QSequentialAnimationGroup *m_fade = nullptr;
};
