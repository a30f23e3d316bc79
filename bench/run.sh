#!/bin/sh
# Builds the benchmark and runs it on classic SDL 1.2 and on Debian's SDL 1.2 compatibility layer over SDL2.
#
# usage: bench/run.sh [classic|compat|both] [benchmark options...]   (BUILD_DIR: the build tree, default build)
set -eu
cd "$(dirname "$0")/.."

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
compat_dir="$build/sdl12-compat"
compat_lib="$compat_dir/usr/lib/x86_64-linux-gnu/sdl12-compat"

# Google Benchmark to build with; SDL2 for the compatibility layer to run on.
packages="libbenchmark-dev"
if [ "$which" != classic ]; then
    packages="$packages libsdl2-2.0-0"
fi
missing=""
for p in $packages; do
    if ! dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    sudo=""
    if [ "$(id -u)" != 0 ]; then
        sudo=sudo
    fi
    $sudo apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target demo demo_bench

# The compatibility layer is unpacked beside the build, not installed: classic SDL stays the system's.
if [ "$which" != classic ] && [ ! -e "$compat_lib/libSDL-1.2.so.0" ]; then
    mkdir -p "$compat_dir"
    (cd "$compat_dir" && apt-get download libsdl1.2-compat && dpkg -x libsdl1.2-compat_*.deb .)
fi

if [ "$which" != compat ]; then
    echo "== classic SDL 1.2"
    "$build/bench/demo_bench" "$@"
fi
if [ "$which" != classic ]; then
    echo "== SDL 1.2 compatibility layer over SDL2"
    LD_LIBRARY_PATH="$(pwd)/$compat_lib" "$build/bench/demo_bench" "$@"
fi
