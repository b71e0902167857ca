#!/usr/bin/env bash
# Registers Quillmere with the desktop for this user: an application entry that runs the given
# executable and handles quillmere:// day links, so a link clicked anywhere opens its day.
#
#   scripts/register-desktop-entry.sh /absolute/path/to/quillmere
set -euo pipefail

executable=$(realpath "$1")
applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$applications"
entry="$applications/quillmere.desktop"

# The path is quoted for the Exec key, in case it holds spaces; the few characters that would
# need escaping inside the quotes are refused rather than escaped.
if [[ $executable == *[\"\`\$\\%]* ]]; then
    echo "Not registering day links: the path $executable holds \", \`, \$, \\ or %." >&2
    exit 0
fi
cat >"$entry.tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Quillmere
Comment=Calendar that merges the copies of mirrored calendars
Exec="$executable" %u
Icon=x-office-calendar
Terminal=false
Categories=Office;Calendar;
MimeType=x-scheme-handler/quillmere;
StartupWMClass=quillmere
DESKTOP
mv "$entry.tmp" "$entry"

if command -v xdg-mime >/dev/null; then
    xdg-mime default quillmere.desktop x-scheme-handler/quillmere || true
fi
if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$applications" || true
fi
