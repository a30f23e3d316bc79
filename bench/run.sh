#!/bin/sh
# Builds the benchmark and runs it on classic SDL 1.2 and on Debian's SDL 1.2 compatibility layer (classic
# SDL 1.2.15 built from Debian 12's source where the release's SDL 1.2 is the layer).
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

# The program's packages and Google Benchmark; what each SDL 1.2 to run on needs beside the system's.
# shellcheck disable=SC2046 # a list of package names
install_missing $(packages_for build bench)
if [ "$which" != classic ]; then
    install_sdl layer
fi
if [ "$which" != compat ]; then
    install_sdl classic
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF >/dev/null
cmake --build "$build" -j "${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target demo demo_bench

if [ "$which" != compat ]; then
    classic_lib=$(classic_sdl build/sdl)
    echo "== classic SDL 1.2"
    LD_LIBRARY_PATH="$classic_lib" "$build/bench/demo_bench" "$@"
fi
if [ "$which" != classic ]; then
    compat_lib=$(compat_layer build/sdl/sdl12-compat)
    echo "== SDL 1.2 compatibility layer"
    LD_LIBRARY_PATH="$compat_lib" "$build/bench/demo_bench" "$@"
fi
