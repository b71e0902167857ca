#pragma once

// The calendar's menu commands: Settings…, New Event, Events from Image…, one toggle per view
// mode, Today, Previous and Next, with their shortcuts (Ctrl+, Ctrl+N Ctrl+Shift+N Ctrl+1…6
// Ctrl+T Ctrl+Left Ctrl+Right). They act on the record of actions that the active window
// publishes (CalendarActionsPublisher); each is disabled while that record does not hold its
// action, and all are while the active window publishes none. A mode toggle is on when the
// active window shows its mode; choosing the mode that is on chooses it again rather than
// turning it off. "Quit" (the desktop's quit shortcut, Ctrl+Q) ends the application from any
// of its windows, dialogs included, or none; each window is asked to close first, and one that
// refuses (an editor whose changes the user keeps) ends the quitting.
//
// One object serves every window: each window calls install() on its menu bar, which adds
// menus holding the same actions, so the shortcuts work in whichever window is active.
// Main thread only.

#include "CalendarActions.h"
#include "ViewMode.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class CalendarCommands : public QObject {
    Q_OBJECT

public:
    // Follows the application's active window from now on.
    explicit CalendarCommands(QObject *parent = nullptr);
    ~CalendarCommands() override;

    struct Menus {
        QMenu *file = nullptr; // New Event, Events from Image…, Settings…, Quit
        QMenu *view = nullptr; // the mode toggles, Today, Previous, Next
    };
    // Adds a "File" and a "View" menu with the commands to `bar` (which owns them) and returns
    // them, so the window can add its own items.
    Menus install(QMenuBar *bar);

    [[nodiscard]] QAction *settings() const { return m_settings; }
    [[nodiscard]] QAction *newEvent() const { return m_newEvent; }
    [[nodiscard]] QAction *eventsFromImage() const { return m_eventsFromImage; }
    [[nodiscard]] QAction *modeToggle(ViewMode mode) const;
    [[nodiscard]] QAction *today() const { return m_today; }
    [[nodiscard]] QAction *previous() const { return m_previous; }
    [[nodiscard]] QAction *next() const { return m_next; }
    // Closes every window and ends the application; always enabled.
    [[nodiscard]] QAction *quit() const { return m_quit; }
    // Every command that acts on a window's record, in menu order.
    [[nodiscard]] QList<QAction *> all() const;

    // Acts on `window`'s record (nullptr: none). Called for every change of the active window.
    void follow(QWidget *window);

private:
    [[nodiscard]] QAction *makeAction(const QString &name, const QString &text,
                                      const QKeySequence &shortcut);
    // Runs `call` on the followed window's record, when there is one.
    template <typename Call> void withActions(Call call);
    void refresh();
    // A dialog blocks the menu bar of the window under it, and the bar's shortcuts with it: the
    // quit shortcut is given to each dialog that becomes active.
    void offerQuit(QWidget *window);

    QAction *m_settings = nullptr;
    QAction *m_newEvent = nullptr;
    QAction *m_eventsFromImage = nullptr;
    QList<QAction *> m_modeToggles;
    QAction *m_today = nullptr;
    QAction *m_previous = nullptr;
    QAction *m_next = nullptr;
    QAction *m_quit = nullptr;
    QPointer<CalendarActionsPublisher> m_publisher;
    QMetaObject::Connection m_publisherChanged;
    QMetaObject::Connection m_publisherGone;
};
