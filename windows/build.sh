#!/bin/sh
# Builds the show for 64-bit Windows: SDL and SDL_mixer from Debian's sources with mingw-w64
# (scripts/build_sdl.sh windows, kept in build/sdl between runs), then the show through the same
# CMake description with the mingw-w64 toolchain file, and the release zip.
#
# usage: windows/build.sh [OUTDIR]   (default build/windows; the zip is OUTDIR/vorkelz-VERSION-win64.zip)
set -eu
cd "$(dirname "$0")/.."

out=${1:-build/windows}
jobs=${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}

fail()
{
    echo "windows/build.sh: $*" >&2
    exit 1
}

prefix=$(scripts/build_sdl.sh windows build/sdl)
# "PACKAGE VERSION DIR" of SDL and of SDL_mixer, and their licences.
sdl_source=$(sed -n 's/ sdl$//p' "$prefix/sources.txt")
mixer_source=$(sed -n 's/ sdl_mixer$//p' "$prefix/sources.txt")

# Libraries built afresh elsewhere: CMake looks them up again (it keeps what pkg-config found).
mkdir -p "$out"
if [ "$(cat "$out/sdl-prefix" 2>/dev/null)" != "$prefix" ]; then
    rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
    echo "$prefix" >"$out/sdl-prefix"
fi
# The preset "windows" (CMakePresets.json) in OUTDIR, with the SDL just built.
cmake --preset windows -B "$out" -DWINDOWS_SDL_PREFIX="$prefix" \
    -DWINDOWS_SDL_SOURCE="$sdl_source" -DWINDOWS_SDL_LICENCE="$prefix/share/licences/sdl" \
    -DWINDOWS_MIXER_SOURCE="$mixer_source" -DWINDOWS_MIXER_LICENCE="$prefix/share/licences/sdl_mixer" \
    >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; fail "configuring the Windows build failed"; }
cmake --build "$out" -j "$jobs"
ls "$out"/*-win64.zip
