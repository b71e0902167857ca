#pragma once

// The user's D-Bus session bus, as this process finds it. When the environment names none,
// libdbus (Qt's D-Bus, which the accessibility bridge and the global menu use) and GDBus
// (libsecret) fall back to "autolaunch": they fork and run dbus-launch, which starts a bus
// tied to the X display that outlives the application, and meanwhile block the caller with no
// deadline; from a process that already runs threads, the forked child may even deadlock
// before it runs anything, and then the caller waits for good. Quillmere never launches a
// bus: without one it works on, without what the bus would bring (keychain, screen reader).

#include <QString>

#include <optional>

namespace desktop {

// The session bus address as the D-Bus libraries read it, short of autolaunching:
// DBUS_SESSION_BUS_ADDRESS when set, else the user bus socket `$XDG_RUNTIME_DIR/bus` when
// one is there. None when the session has no bus to offer.
[[nodiscard]] std::optional<QString> sessionBusAddress();

// Names the session bus in this process's environment when the environment names none: the
// user bus socket, where systemd puts it, whether or not it exists (connecting to a missing
// socket fails at once), so that no D-Bus library of this process, nor a program it starts,
// autolaunches one. A bus the environment names is kept as it is. Call first thing in main,
// before any thread starts, as it changes the environment.
void pinSessionBus();

} // namespace desktop
