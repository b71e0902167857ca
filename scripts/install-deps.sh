#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quillmere needs.
# Idempotent: packages already present are not touched, and apt is only asked when
# something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    # A linker several times faster than the default on the many sanitized test programs.
    mold
    qt6-base-dev qt6-base-dev-tools libgl-dev
    # The X11 platform plugin the window runs on; a virtual X server and the X client library
    # for the end-to-end test.
    qt6-qpa-plugins xvfb libxcb1-dev
    # Symbol images: the fallback icon theme, and Qt's SVG plugins that draw its icons.
    adwaita-icon-theme libqt6svg6
    libical-dev libicu-dev zlib1g-dev
    # The event finder reads the text of pictures with Tesseract, English by default.
    libtesseract-dev tesseract-ocr-eng
    # Scanning paper for the event finder: SANE and its backends (the tests use its "test" one).
    libsane-dev
    libsecret-1-dev gnome-keyring dbus dbus-bin
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # A peer that reads the same calendar folders: the tests check that it reads our writes.
    khal
    clang-format
    # The update plug-in: Ed25519 signatures, and certificates for the tests' HTTPS server.
    libsodium-dev openssl
    fonts-dejavu-core
    # Colour emoji, so that emoji in event titles and notes draw instead of showing as boxes.
    fonts-noto-color-emoji
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
