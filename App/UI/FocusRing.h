#pragma once

// The mark a control that draws itself flat (a borderless button, a menu button drawn as a row)
// shows while the keyboard is on it, so that Tab always shows where it is; and a borderless
// tool button that shows it.

#include <QPainter>
#include <QPalette>
#include <QToolButton>
#include <QWidget>

namespace FocusRing {

// Draws the ring inside `widget` when it has the focus; call at the end of its paintEvent.
inline void paint(QWidget &widget)
{
    if (!widget.hasFocus())
        return;
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(widget.palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1), 5, 5);
}

} // namespace FocusRing

// A borderless tool button that still shows where the keyboard is.
class FlatToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QToolButton::paintEvent(event);
        FocusRing::paint(*this);
    }
};
