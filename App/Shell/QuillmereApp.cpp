/*
 * Opens the windows on the shared store, keeps track of which one last had the keyboard and sends
 * day links there. Windows delete themselves on closing, so they are held by QPointer, and each
 * use skips those that have gone.
 */
#include "QuillmereApp.h"

#include "CalendarCommands.h"
#include "CalendarStore.h"
#include "Formatting.h"
#include "MainWindow.h"

#include <QApplication>

QuillmereApp::QuillmereApp(CalendarStore &store, ViewClock clock, QObject *parent,
                           const CorvaneUpdater *updater)
    : QObject(parent)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_updater(updater)
    , m_commands(new CalendarCommands(this))
{
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { remember(now); });
}

QuillmereApp::~QuillmereApp()
{
    // The windows go first, while the commands they share still exist: those are a child of this
    // object, deleted later by QObject's destructor.
    for (const QPointer<MainWindow> &window : std::as_const(m_windows))
        delete window.data();
}

MainWindow *QuillmereApp::openWindow(bool launchTask)
{
    MainWindowOptions options;
    options.root.navigation.clock = m_clock;
    options.root.launchTask = launchTask;
    options.commands = m_commands;
    options.updater = m_updater;
    auto *window = new MainWindow(m_store, std::move(options));
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.append(window);
    m_lastActive = window;
    window->show();
    return window;
}

QList<MainWindow *> QuillmereApp::windows() const
{
    QList<MainWindow *> open;
    for (const QPointer<MainWindow> &window : m_windows) {
        if (window)
            open.append(window.data());
    }
    return open;
}

void QuillmereApp::openLink(const QString &link)
{
    // Parsed before a window is looked for, so that any other link neither opens nor raises one.
    const std::optional<QDateTime> day = DeepLink::parse(link);
    if (!day)
        return;
    MainWindow *window = m_lastActive ? m_lastActive.data() : nullptr;
    if (!window) {
        const QList<MainWindow *> open = windows();
        window = open.isEmpty() ? openWindow() : open.constLast();
    }
    window->openDayLink(link);
    window->show();
    window->raise();
    window->activateWindow();
}

void QuillmereApp::remember(QWidget *now)
{
    // Focus is null while another application is active; the remembered window stays.
    if (!now)
        return;
    for (const QPointer<MainWindow> &window : std::as_const(m_windows)) {
        if (window && window == now->window())
            m_lastActive = window;
    }
}
