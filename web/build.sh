#!/bin/sh
# Builds the show for web browsers: SDL and SDL_mixer with the page's drivers (web/sdl/build.sh, cached),
# then the program and the page through the project's CMake description with Emscripten. The page, a
# folder of static files with index.html at its top, is OUTDIR/page.
#
# usage: web/build.sh [OUTDIR]   (default build/web)
set -eu
cd "$(dirname "$0")/.."

out=${1:-build/web}
if ! command -v emcmake >/dev/null; then
    echo "web/build.sh: emcmake not found: install Debian's emscripten (./setup.sh web installs it)" >&2
    exit 1
fi
# Debian's node looks for its modules (acorn, for every optimised link) only when told where they are.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

libs=$(web/sdl/build.sh)
# Only the libraries built for the page: none of the system's, which are native code.
export PKG_CONFIG_LIBDIR="$libs/lib/pkgconfig"
export PKG_CONFIG_PATH="$libs/lib/pkgconfig"
# Libraries built afresh elsewhere: CMake looks them up again (it keeps what pkg-config found).
mkdir -p "$out"
if [ "$(cat "$out/sdl-prefix" 2>/dev/null)" != "$libs" ]; then
    rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
    echo "$libs" >"$out/sdl-prefix"
fi
# Emscripten's toolchain finds libraries under its own root only; the libraries' prefix is one more root.
# The preset "web" (CMakePresets.json) in OUTDIR, with the SDL just built.
emcmake cmake --preset web -B "$out" -DCMAKE_FIND_ROOT_PATH="$libs" >"$out/configure.log" 2>&1 || {
    cat "$out/configure.log" >&2
    exit 1
}
cmake --build "$out" -j "${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
echo "web/build.sh: the page is in $out/page/index.html"
