/*
 * Starts an Xvfb server as a child process, connects to it over xcb, and inspects and drives other
 * programs' windows through that one connection. The constructor sets m_connection only once the
 * connection works, so callers check isRunning() before they ask for titles, places or input.
 * Queries wait for the server's reply, while focus, close and input requests are only queued until
 * the xcb_flush that ends each of those public methods. Keys and clicks both end in fakeInput(),
 * keys after a lookup in keycode().
 */
#include "X11Session.h"

#include <QStandardPaths>

#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace testing_support {

namespace {

// xcb hands out replies allocated with malloc and leaves them to the caller, so they must go to
// free(), not delete.
struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Limits each wait for output, not the start as a whole: a number that arrives in pieces gets the
// full time again for each piece.
constexpr int kStartTimeoutMs = 10000;

// The XTEST extension's FakeInput request, as the X server reads it.
xcb_extension_t xtestExtension{"XTEST", 0};
// The request's number within XTEST. The extension's major opcode is assigned by the server at run
// time, and xcb looks it up by the extension's name.
constexpr uint8_t kFakeInput = 2;
// The bytes go to the server as they lie here, so the order, widths and padding of the fields must
// not change.
struct FakeInputRequest {
    uint8_t majorOpcode; // filled in by xcb
    uint8_t minorOpcode;
    uint16_t length; // filled in by xcb
    uint8_t type;    // an X event type: KeyPress, ButtonPress, MotionNotify...
    uint8_t detail;  // the key code or button
    uint16_t pad0;
    uint32_t time;
    xcb_window_t root;
    uint32_t pad1[2];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceId;
};
// X requests are measured in units of four bytes; this one takes nine.
static_assert(sizeof(FakeInputRequest) == 36);

} // namespace

// Each early return leaves m_connection null and a reason in m_problem, which is how isRunning()
// and problem() come to agree.
X11Session::X11Session()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_problem = QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    // -displayfd picks a free display and writes its number to the given descriptor (1: the
    // server's standard output).
    m_server.start(xvfb,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x900x24")});
    QByteArray number;
    // The newline marks the number as complete: without it, "1" could be the first half of "12".
    // The wait also ends when the server exits, so a failed start does not loop.
    while (!number.contains('\n') && m_server.waitForReadyRead(kStartTimeoutMs))
        number += m_server.readAllStandardOutput();
    if (!number.contains('\n')) {
        m_problem = QStringLiteral("Xvfb did not start: ")
                    + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(m_display.toLatin1().constData(), &screenNumber);
    // xcb_connect returns an object even on failure, so the error has to be asked for, and the
    // failed connection still has to be released.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        m_problem = QStringLiteral("cannot connect to ") + m_display;
        return;
    }
    m_connection = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The roots can only be reached by stepping through them; for screen 0 the loop does nothing.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

X11Session::~X11Session()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// The 0 asks the server to create the atom if the name is still unknown. Each call is a round
// trip, as nothing is cached.
xcb_atom_t X11Session::atom(const char *name) const
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<xcb_window_t> X11Session::windowOf(qint64 pid) const
{
    const QList<xcb_window_t> windows = windowsOf(pid);
    return windows.isEmpty() ? std::nullopt : std::optional(windows.constFirst());
}

// Looks at direct children of the root only. These are the programs' own windows as long as no
// window manager wraps them in frames.
QList<xcb_window_t> X11Session::windowsOf(qint64 pid) const
{
    QList<xcb_window_t> windows;
    if (!m_connection)
        return windows;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // A window may vanish after the tree was read; its reply is then null and it is skipped.
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // A window without the property yields a length of 0, so the length is checked before the
        // four bytes are read.
        if (property && xcb_get_property_value_length(property.get()) == 4
            && *static_cast<const uint32_t *>(xcb_get_property_value(property.get())) == pid)
            windows.append(children[i]);
    }
    return windows;
}

QString X11Session::title(xcb_window_t window) const
{
    // The 1024 counts units of four bytes, so up to 4096 bytes of title are read. A window without
    // a title gives an empty string.
    const Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, atom("_NET_WM_NAME"),
                                                atom("UTF8_STRING"), 0, 1024),
                               nullptr));
    if (!property)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(property.get())),
                             xcb_get_property_value_length(property.get()));
}

QRect X11Session::geometry(xcb_window_t window) const
{
    const Reply<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    // The geometry reply gives a position relative to the parent, so the window's own corner (0,
    // 0) is translated to root coordinates instead.
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!size || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, size->width, size->height);
}

void X11Session::focus(xcb_window_t window) const
{
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

void X11Session::requestClose(xcb_window_t window) const
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask, the server delivers the event to the client that created the
    // window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
}

void X11Session::click(QPoint point) const
{
    // Button events carry no position of their own and land where the pointer is, so the motion
    // comes first. Its detail of 0 makes the coordinates absolute.
    fakeInput(XCB_MOTION_NOTIFY, 0, point);
    fakeInput(XCB_BUTTON_PRESS, XCB_BUTTON_INDEX_1);
    fakeInput(XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1);
    xcb_flush(m_connection);
}

void X11Session::pressKey(const QList<xcb_keysym_t> &modifiers, xcb_keysym_t key) const
{
    for (const xcb_keysym_t modifier : modifiers)
        fakeInput(XCB_KEY_PRESS, keycode(modifier));
    fakeInput(XCB_KEY_PRESS, keycode(key));
    fakeInput(XCB_KEY_RELEASE, keycode(key));
    // Modifiers are released in reverse: Control, Shift, n down, then n, Shift, Control up. One
    // left down would alter every later key press.
    for (auto modifier = modifiers.crbegin(); modifier != modifiers.crend(); ++modifier)
        fakeInput(XCB_KEY_RELEASE, keycode(*modifier));
    xcb_flush(m_connection);
}

// Finds only symbols that a key gives without Shift; for others the caller must pass the base key
// and name Shift as a modifier.
xcb_keycode_t X11Session::keycode(xcb_keysym_t symbol) const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    // Both ends are included: key codes 8 to 255 make 248, which still fits the uint8_t of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        m_connection,
        xcb_get_keyboard_mapping(m_connection, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr));
    if (!mapping)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        // The table is flat, with perCode symbols for each key code, the unshifted one first. With
        // 7 per code, the third key's symbol is at index 14.
        if (symbols[code * perCode] == symbol)
            return static_cast<xcb_keycode_t>(setup->min_keycode + code);
    }
    // Key codes start at 8, so 0 cannot be mistaken for a key.
    return 0;
}

void X11Session::fakeInput(uint8_t type, uint8_t detail, QPoint point) const
{
    // Zeroing also sets the time to 0, which makes the server act without delay.
    FakeInputRequest request{};
    request.type = type;
    request.detail = detail;
    request.root = m_root;
    request.rootX = static_cast<int16_t>(point.x());
    request.rootY = static_cast<int16_t>(point.y());
    // xcb wants two vectors of its own before the request.
    iovec parts[4]{};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    // The 2 counts the request and an empty vector for padding, which 36 bytes do not need; the
    // last 1 says that no reply follows.
    const xcb_protocol_request_t header{2, &xtestExtension, kFakeInput, 1};
    xcb_send_request(m_connection, 0, parts + 2, &header);
}

} // namespace testing_support
