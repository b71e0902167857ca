#pragma once

// Clicks as a user makes them: a press at a control's centre in its window's coordinates,
// handed to the window, so that the widget on top at that point takes it. A control that a
// label or a frame lies over answers no such click, however well it answers click().

#include <QAbstractButton>
#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace testing_support {

// The centre of `control` in the coordinates of its window.
inline QPoint windowPoint(const QWidget &control)
{
    return control.mapTo(control.window(), control.rect().center());
}

// Whether a press at the centre of `control` reaches it or a child of it.
inline bool takesPressAtCentre(const QWidget &control)
{
    const QWidget *hit = control.window()->childAt(windowPoint(control));
    return hit && (hit == &control || control.isAncestorOf(hit));
}

// Presses and releases the left button at `pos` in `control` (its centre by default),
// through its window, which must be on screen.
inline void clickAt(const QWidget &control, std::optional<QPoint> pos = std::nullopt)
{
    const QWidget *window = control.window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      pos ? control.mapTo(window, *pos) : windowPoint(control));
}

// The controls of `window` that a press at their centre misses, by object name and class:
// each shown, enabled button or control that takes the focus by a click, whose centre its
// parents do not cut off (a row scrolled out of view) and that does not let presses through
// on purpose.
inline QStringList coveredControls(const QWidget &window)
{
    const auto reachable = [&window](const QWidget &control) {
        const QPoint centre = control.rect().center();
        for (const QWidget *widget = &control; widget != &window; widget = widget->parentWidget()) {
            if (widget->testAttribute(Qt::WA_TransparentForMouseEvents)
                || !widget->rect().contains(control.mapTo(widget, centre)))
                return false;
        }
        return true;
    };
    QStringList covered;
    for (const QWidget *control : window.findChildren<QWidget *>()) {
        const bool isControl = qobject_cast<const QAbstractButton *>(control)
                               || (control->focusPolicy() & Qt::ClickFocus);
        if (!isControl || control->window() != &window || !control->isVisible()
            || !control->isEnabled() || !reachable(*control))
            continue;
        if (!takesPressAtCentre(*control))
            covered.append(control->objectName() + u'/' + control->metaObject()->className());
    }
    return covered;
}

} // namespace testing_support
