#pragma once

// Clicks the way a user makes them: at a point of the window the widget lies in, so that Qt
// finds what is under the pointer (a label laid over a button takes the click, as it would
// from a real mouse). QTest::mouseClick on a widget hands the event to that widget itself and
// so never sees such a fault. Widget test programs only (a QApplication).

#include <gtest/gtest.h>

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace testing_support {

// What a click at `pos` (in `widget`'s coordinates) would reach.
inline QWidget *widgetAt(const QWidget &widget, QPoint pos)
{
    const QWidget *top = widget.window();
    return top->childAt(widget.mapTo(top, pos));
}

// The centre of `widget` by default. The widget's window must be on screen.
inline void clickAt(const QWidget &widget, std::optional<QPoint> pos = std::nullopt,
                    Qt::MouseButton button = Qt::LeftButton)
{
    const QWidget *top = widget.window();
    QWindow *handle = top->windowHandle();
    if (!handle || !top->isVisible()) {
        ADD_FAILURE() << "a click needs the widget's window on screen";
        return;
    }
    QTest::mouseClick(handle, button, {}, widget.mapTo(top, pos.value_or(widget.rect().center())));
}

} // namespace testing_support
