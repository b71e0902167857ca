#pragma once

// One window of the application: the toolbar, the root view of the calendar below it, and the
// menu bar with the calendar's commands and "Check for Updates…". Every window shows the one
// calendar store; each keeps its own mode's place in time, sheets and zoom, and publishes its
// actions for the menu commands while it is the active window.
//
// Its place and size (and whether it is maximised) outlast the run: kept in the user defaults
// under "windowGeometry" as the window closes, and taken up again by the next window, moved and
// shrunk onto a screen there is.

#include "RootView.h"

#include <QDateTime>
#include <QMainWindow>

class CalendarCommands;
class CalendarStore;
class CorvaneUpdater;
class UserDefaults;
class WindowToolbar;

struct MainWindowOptions {
    RootViewOptions root;
    // The application's commands, shared by every window; nullptr: the window's own.
    CalendarCommands *commands = nullptr;
    // Where "Check for Updates…" comes from; nullptr: CorvaneUpdater::shared().
    const CorvaneUpdater *updater = nullptr;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `store` and the options' commands and updater must outlive the window.
    explicit MainWindow(CalendarStore &store, MainWindowOptions options = {},
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] RootView &rootView() const { return *m_root; }
    [[nodiscard]] Navigation &navigation() const { return m_root->navigation(); }
    [[nodiscard]] WindowToolbar &toolbar() const { return *m_toolbar; }
    // The menu holding New Event, Settings… and, with an update plug-in, Check for Updates….
    [[nodiscard]] QMenu *fileMenu() const { return m_fileMenu; }

    // The day the window's views are anchored to.
    [[nodiscard]] QDateTime anchor() const { return navigation().anchor(); }
    // A day link: closes the detail sheet and shows the day. Other links change nothing.
    bool openDayLink(const QString &link);

    // The user-defaults key of the window's place and size.
    static constexpr char kGeometryKey[] = "windowGeometry";

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void publishActions();
    // Takes up the place and size the last window closed with, on a screen there is.
    void restoreSavedGeometry();
    [[nodiscard]] UserDefaults &defaults() const;

    UserDefaults *m_defaults = nullptr; // nullptr: UserDefaults::standard()
    RootView *m_root = nullptr;
    WindowToolbar *m_toolbar = nullptr;
    QMenu *m_fileMenu = nullptr;
    CalendarCommands *m_ownCommands = nullptr;
};
