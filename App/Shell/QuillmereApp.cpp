#include "QuillmereApp.h"

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Formatting.h"
#include "MainWindow.h"

#include <QApplication>

namespace {

// The launch switch "anchor": a day key the window opens on; today otherwise.
QDateTime initialAnchor(const QDateTime &now)
{
    if (const std::optional<QString> key =
            UserDefaults::standard().string(QStringLiteral("anchor"))) {
        if (const std::optional<QDateTime> day = Fmt::parseDayKey(*key))
            return *day;
    }
    return now.date().startOfDay();
}

} // namespace

QuillmereApp::QuillmereApp(CalendarStore &store, ViewClock clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(std::move(clock))
{
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { remember(now); });
}

QuillmereApp::~QuillmereApp()
{
    for (const QPointer<MainWindow> &window : std::as_const(m_windows))
        delete window.data();
}

MainWindow *QuillmereApp::openWindow()
{
    auto *window = new MainWindow(m_store, initialAnchor(m_clock()), m_clock);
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
    const std::optional<QDateTime> day = DeepLink::parse(link);
    if (!day)
        return;
    MainWindow *window = m_lastActive ? m_lastActive.data() : nullptr;
    if (!window) {
        const QList<MainWindow *> open = windows();
        window = open.isEmpty() ? openWindow() : open.constLast();
    }
    window->showDay(*day);
    window->show();
    window->raise();
    window->activateWindow();
}

void QuillmereApp::remember(QWidget *now)
{
    if (!now)
        return;
    for (const QPointer<MainWindow> &window : std::as_const(m_windows)) {
        if (window && window == now->window())
            m_lastActive = window;
    }
}
