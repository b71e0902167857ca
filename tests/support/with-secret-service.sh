#!/bin/sh
# Runs a command against a private, unlocked Secret Service: a session bus of its own
# (dbus-run-session) with gnome-keyring-daemon on it, whose keyring files live in a fresh
# temporary home removed afterwards. The user's own bus and keyring are never touched.
#   with-secret-service.sh COMMAND [ARGUMENTS...]
# The command finds the daemon's process id in QUILLMERE_TEST_SECRET_SERVICE_PID.
# Exits with the command's status (non-zero when the service could not be started).
set -eu

home=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
# No prompt can show, so one the daemon asks for (to unlock, or to create a default
# collection) is dismissed at once rather than left open until a call gives up.
unset DISPLAY WAYLAND_DISPLAY

# The daemon runs in the foreground as our child, so that it is stopped by its own id before
# its home is removed (left alone, it outlives the bus). It creates the login keyring with the
# password read on stdin, unlocks it and makes it the default collection.
dbus-run-session -- sh -c '
    printf %s quillmere-test \
        | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    daemon=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
            | grep -q "boolean true"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ] || ! kill -0 "$daemon" 2>/dev/null; then
            echo "with-secret-service: gnome-keyring-daemon did not start" >&2
            exit 125
        fi
        sleep 0.05
    done
    # Tests that play a hung service stop the daemon and continue it themselves; should one
    # crash first, the CONT after the TERM lets the stopped daemon receive it and end.
    status=0
    QUILLMERE_TEST_SECRET_SERVICE_PID=$daemon "$@" || status=$?
    kill "$daemon" 2>/dev/null || true
    kill -CONT "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit "$status"' with-secret-service "$@"
