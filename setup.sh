#!/bin/sh
# Installs what is missing, builds, and starts the demo; "./setup.sh test" runs every test instead,
# "./setup.sh package" builds the Debian package ("./setup.sh package arm64" cross-builds the one for 64-bit
# ARM), "./setup.sh video" records the show to build/video/, and
# "./setup.sh web" builds the web page into build/web/page and serves it on http://127.0.0.1:${PORT:-8000}/,
# "./setup.sh windows" builds the Windows zip into build/windows/. The builds are described once, as CMake
# presets (CMakePresets.json), and the tests by scripts/test.sh; DEMO_JOBS caps how many jobs run at once.
set -eu
cd "$(dirname "$0")"
. scripts/packages.sh

mode=${1:-demo}
# The CPU a package is built for: this machine's, or arm64 by Debian's cross compiler.
package_arch=$(dpkg --print-architecture)
case "$mode ${2:-}" in
"demo " | "test " | "package " | "video " | "web " | "windows ") ;;
"package arm64")
    package_arch=arm64
    ;;
*)
    echo "usage: ./setup.sh [test | package [arm64] | video | web | windows]" >&2
    exit 2
    ;;
esac
if [ $# -gt 2 ]; then
    echo "usage: ./setup.sh [test | package [arm64] | video | web | windows]" >&2
    exit 2
fi

# Debian packages, from the package table (scripts/packages.txt) by what this mode makes.
case "$mode" in
demo) purposes=build ;;
test) purposes="build test web windows package arm64 video" ;;
package) purposes="build package" ;;
video) purposes="build video" ;;
web) purposes=web ;;
windows) purposes=windows ;;
esac
if [ "$mode" = package ] && [ "$package_arch" = arm64 ]; then
    purposes="$purposes arm64"
fi
# shellcheck disable=SC2086 # a list of purposes, split into words on purpose
packages=$(packages_for $purposes)
# shellcheck disable=SC2086 # a list of package names, split into words on purpose
install_missing $packages
if [ "$mode" = test ]; then
    # The suite's second SDL 1.2, by which one the release has: classic SDL 1.2.15 built from Debian 12's
    # source beside the layer, or the layer beside classic.
    install_sdl classic
    install_sdl layer
fi

jobs=${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "$mode" = web ]; then
    port=${PORT:-8000}
    # A port that cannot be served is said before the build, in one line.
    /usr/bin/python3 scripts/serve.py --check "$port"
    web/build.sh build/web
    exec /usr/bin/python3 scripts/serve.py "$port" build/web/page
fi
if [ "$mode" = windows ]; then
    exec windows/build.sh build/windows
fi
if [ "$mode" = demo ]; then
    # The demo alone needs none of the test packages.
    cmake --preset demo
    cmake --build --preset demo -j "$jobs"
    cd data
    exec ../build/demo
fi

if [ "$mode" = video ]; then
    # The MP4, the lossless copy, the subtitles and the preview at the show's size, an MP4 at twice its size,
    # and the master for video sites.
    cmake --preset demo
    cmake --build --preset video -j "$jobs"
    ls -l build/video/vorkelz*
    exit 0
fi

if [ "$mode" = package ]; then
    deb=$(scripts/build_deb.sh build/package "$package_arch")
    lintian --fail-on error "$deb"
    echo "Built ${deb#"$PWD"/} for $package_arch; install it there with: sudo apt install ./${deb#"$PWD"/}"
    exit 0
fi

# Every output, and every test on both SDL 1.2s, in the sanitizer build and in the fuzzers.
exec scripts/test.sh
