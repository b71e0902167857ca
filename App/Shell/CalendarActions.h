#pragma once

// What a window lets the menu bar do to it. Each window publishes a fresh record whenever its
// state changes; the menu commands act on the record of the active window and are disabled
// while the active window publishes none. An action the window cannot take now (a new event
// while its calendars cannot be read) is left empty, and its command is disabled.

#include "ViewMode.h"

#include <QObject>

#include <functional>
#include <optional>

class QWidget;

struct CalendarActions {
    // The window's mode when the record was made.
    ViewMode mode = ViewMode::ThreeDay;
    // Switches the window to a mode by the mode-choice rule.
    std::function<void(ViewMode)> setMode;
    std::function<void()> today;
    // Pages forward by n pages of the window's mode, backwards for negative n.
    std::function<void(int)> page;
    // Opens the editor on a new event at the default start.
    std::function<void()> newEvent;
    std::function<void()> eventsFromImage;
    std::function<void()> settings;
};

// Where a window publishes its record: a child object of the window. Main thread only.
class CalendarActionsPublisher : public QObject {
    Q_OBJECT

public:
    // Made as a child of `window`, which owns it.
    explicit CalendarActionsPublisher(QWidget *window);

    // The publisher of the top-level window that holds `widget`; nullptr when it has none.
    [[nodiscard]] static CalendarActionsPublisher *of(const QWidget *widget);

    // Replaces the record; `changed` follows every call, since a record's actions cannot be
    // compared.
    void publish(CalendarActions actions);
    // Publishes nothing any more.
    void withdraw();
    [[nodiscard]] const std::optional<CalendarActions> &actions() const { return m_actions; }

Q_SIGNALS:
    void changed();

private:
    std::optional<CalendarActions> m_actions;
};
