#pragma once

// What the window's content is in each calendar mode (the agenda, the four weeks, the time
// grid), as the root view sees it: a widget around an anchor day that reports where the user
// took it and what the user picked.
//
// The window owns the anchor and moves the view with setAnchor() (Today, Previous, Next, a
// day link); the view follows. Where the user scrolls or pages it, the view reports the
// anchor it came to with anchorChanged() (the agenda reports a move handed in as well; the
// window takes the anchor it holds already as no move). eventSelected() reports an event the user
// picked (a click, or a screen reader's activation), daySelected() a day whose date the user
// picked; a mode without such days never sends it. Main thread only.

#include "CalEvent.h"

#include <QDateTime>
#include <QWidget>

class ModeView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QDateTime anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)

public:
    explicit ModeView(QWidget *parent = nullptr);
    ~ModeView() override;

    [[nodiscard]] virtual QDateTime anchor() const = 0;
    // A move from outside: the view goes there; an invalid anchor is ignored.
    virtual void setAnchor(const QDateTime &anchor) = 0;
    // Gives the view the keyboard, on the day or event its keyboard path starts from (as when
    // tabbing in), so that the arrows act at once: the window calls it after a switch to the
    // view's mode.
    void takeFocus();

Q_SIGNALS:
    void anchorChanged(const QDateTime &anchor);
    void eventSelected(const CalEvent &event);
    void daySelected(const QDateTime &day);
};
