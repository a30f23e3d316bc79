#!/bin/sh
# Builds the benchmark and runs it on classic SDL 1.2 and on Debian's SDL 1.2 compatibility layer over SDL2.
#
# usage: bench/run.sh [classic|compat|both] [benchmark options...]   (BUILD_DIR: the build tree, default build)
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

which=${1:-both}
case "$which" in
classic | compat | both) ;;
*)
    echo "usage: bench/run.sh [classic|compat|both] [benchmark options...]" >&2
    exit 2
    ;;
esac
if [ $# -gt 0 ]; then
    shift
fi

build=${BUILD_DIR:-build}

# Google Benchmark to build with; SDL2 for the compatibility layer to run on.
packages="libbenchmark-dev"
if [ "$which" != classic ]; then
    packages="$packages libsdl2-2.0-0"
fi
# shellcheck disable=SC2086 # a list of package names, split into words on purpose
install_missing $packages

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF >/dev/null
cmake --build "$build" -j "${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target demo demo_bench

if [ "$which" != classic ]; then
    compat_lib=$(compat_layer "$build/sdl12-compat")
fi

if [ "$which" != compat ]; then
    echo "== classic SDL 1.2"
    "$build/bench/demo_bench" "$@"
fi
if [ "$which" != classic ]; then
    echo "== SDL 1.2 compatibility layer over SDL2"
    LD_LIBRARY_PATH="$compat_lib" "$build/bench/demo_bench" "$@"
fi
