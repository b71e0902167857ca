#pragma once

// The application: the one calendar store of the process and the windows that show it. Links
// that reach the process (the command line, or a later launch through the single-instance
// channel) go to the window the user used last.

#include "UI/ViewClock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CalendarStore;
class MainWindow;

class QuillmereApp : public QObject {
    Q_OBJECT
public:
    // `store` must outlive the application object.
    explicit QuillmereApp(CalendarStore &store, ViewClock clock = systemClock(),
                          QObject *parent = nullptr);
    ~QuillmereApp() override;

    // A new window on today (or the launch switch "anchor"), shown.
    MainWindow *openWindow();
    [[nodiscard]] QList<MainWindow *> windows() const;

    // Opens a day link in the window used last, raising it. Any other link changes nothing.
    void openLink(const QString &link);

private:
    void remember(QWidget *now);

    CalendarStore &m_store;
    ViewClock m_clock;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<MainWindow> m_lastActive;
};
