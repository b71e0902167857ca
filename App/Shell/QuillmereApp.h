#pragma once

// The application: the one calendar store of the process, the windows that show it and the
// menu commands they share. Links that reach the process (the command line, or a later launch
// through the single-instance channel) go to the window the user used last.

#include "UI/ViewClock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CalendarCommands;
class CalendarStore;
class CorvaneUpdater;
class MainWindow;

class QuillmereApp : public QObject {
    Q_OBJECT
public:
    // `store` (and `updater`, when given) must outlive the application object. `updater`:
    // where "Check for Updates…" comes from; nullptr: CorvaneUpdater::shared().
    explicit QuillmereApp(CalendarStore &store, ViewClock clock = systemClock(),
                          QObject *parent = nullptr, const CorvaneUpdater *updater = nullptr);
    ~QuillmereApp() override;

    // A new window on today (or the launch switch "anchor"), shown. `launchTask`: whether its
    // first showing asks for calendar access (tests of the access screen leave it out).
    MainWindow *openWindow(bool launchTask = true);
    [[nodiscard]] QList<MainWindow *> windows() const;

    // The commands of every window's menu bar.
    [[nodiscard]] CalendarCommands &commands() const { return *m_commands; }

    // Opens a day link in the window used last, raising it. Any other link changes nothing.
    void openLink(const QString &link);

private:
    void remember(QWidget *now);

    CalendarStore &m_store;
    ViewClock m_clock;
    const CorvaneUpdater *m_updater;
    CalendarCommands *m_commands;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<MainWindow> m_lastActive;
};
