#pragma once

// A private X server (Xvfb) for a test, and what the test needs of the windows on it: find a
// program's top-level windows, read their titles and places, give one the keyboard or ask it
// to close as a window manager would, and press keys and click the pointer as a user does
// (through the server's XTEST extension, so the program sees real input events).

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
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
    // All mapped top-level windows of the process, bottom first.
    [[nodiscard]] QList<xcb_window_t> windowsOf(qint64 pid) const;
    [[nodiscard]] QString title(xcb_window_t window) const;
    // Where the window lies on the screen.
    [[nodiscard]] QRect geometry(xcb_window_t window) const;
    // Gives the window the keyboard, as a window manager does when the user picks it.
    void focus(xcb_window_t window) const;
    // Sends WM_DELETE_WINDOW, the request a window manager sends when the user closes it.
    void requestClose(xcb_window_t window) const;

    // Moves the pointer to `point` on the screen and clicks the first button there.
    void click(QPoint point) const;
    // Holds the keys of `modifiers` (key symbols, e.g. 0xffe3 for Control_L) down while the key
    // of `key` is pressed and released.
    void pressKey(const QList<xcb_keysym_t> &modifiers, xcb_keysym_t key) const;

private:
    [[nodiscard]] xcb_atom_t atom(const char *name) const;
    [[nodiscard]] xcb_keycode_t keycode(xcb_keysym_t symbol) const;
    void fakeInput(uint8_t type, uint8_t detail, QPoint point = {}) const;

    QProcess m_server;
    QString m_display;
    QString m_problem;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace testing_support
