#pragma once

// A private X server (Xvfb) for a test, and what the test needs of the windows on it: find a
// program's top-level window, read its title, ask it to close as a window manager would.

#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

namespace testing_support {

class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    // Whether the server runs; when not, `problem()` says why.
    [[nodiscard]] bool isRunning() const { return m_connection != nullptr; }
    [[nodiscard]] const QString &problem() const { return m_problem; }
    // ":N", for DISPLAY.
    [[nodiscard]] QString display() const { return m_display; }

    // The mapped top-level window of the process, if it has one.
    [[nodiscard]] std::optional<xcb_window_t> windowOf(qint64 pid) const;
    [[nodiscard]] QString title(xcb_window_t window) const;
    // Sends WM_DELETE_WINDOW, the request a window manager sends when the user closes it.
    void requestClose(xcb_window_t window) const;

private:
    [[nodiscard]] xcb_atom_t atom(const char *name) const;

    QProcess m_server;
    QString m_display;
    QString m_problem;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace testing_support
