#!/usr/bin/env bash
# Installs what is missing, builds Quillmere, creates the demo calendar database when there
# is none, and starts on it. Arguments are passed on (e.g. -anchor 2026-03-03).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Let ccache share results between clones in different folders.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true

build_dir=${QUILLMERE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCHMARKS=OFF
cmake --build "$build_dir" -j "$(nproc)"

demo=${QUILLMERE_DEMO_DB:-${XDG_DATA_HOME:-$HOME/.local/share}/quillmere/demo-calendars}
tool="$build_dir/tools/quillmere-db/quillmere-db"
if [[ ! -d "$demo" ]]; then
    "$tool" generate "$demo"
fi
# A sample weather place and forecast around today, so the date badges show weather. The
# place lives in the keychain; without a Secret Service the demo runs without weather.
"$tool" demo-weather || echo "Continuing without the sample weather."

# Day links (quillmere://day/YYYY-MM-DD) open in this build.
bash scripts/register-desktop-entry.sh "$build_dir/App/quillmere"

"$tool" stats --db "$demo"
exec "$build_dir/App/quillmere" -calendarDatabase "$demo" "$@"
