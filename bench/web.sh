#!/bin/sh
# Benchmark of the web page: the show in headless Chromium in real time against the native headless show,
# in the same run: the whole length, and every frame; then how soon the page is ready and its first frame
# follows the click, on the desktop and on the audit profile of a phone.
#
# usage: bench/web.sh [RUNS]   (BUILD_DIR: the native build tree, default build; the page goes in it as web/)
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

build=${BUILD_DIR:-build}
# shellcheck disable=SC2046 # a list of package names
install_missing $(packages_for build bench web browser)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF >/dev/null
cmake --build "$build" -j "${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target demo frame_clock
web/build.sh "$build/web"
status=0
/usr/bin/python3 bench/web_bench.py "$build/demo" "$build/bench/libframe_clock.so" data "$build/web/page" "$@" ||
    status=1
/usr/bin/python3 bench/web_load.py "$build/web/page" "$@" || status=1
exit "$status"
