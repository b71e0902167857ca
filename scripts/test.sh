#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Let ccache share results between clones in different folders.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true

build_dir=${QUILLMERE_TEST_BUILD_DIR:-build-tests}
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMERE_SANITIZE=ON \
    -DQUILLMERE_TESTS=ON \
    -DQUILLMERE_BENCHMARKS=OFF # benchmarks belong in a release build (README)
cmake --build "$build_dir" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

cd "$build_dir"
ctest --output-on-failure --timeout 300 -j "$jobs"
