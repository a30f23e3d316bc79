#!/bin/sh
# Builds the show for 64-bit Windows: SDL and SDL_mixer from Debian's sources with mingw-w64 (kept between
# runs, one prefix per pair of versions), then the show through the same CMake description with the
# mingw-w64 toolchain file, and the release zip.
#
# usage: windows/build.sh [OUTDIR]   (default build/windows; the zip is OUTDIR/vorkelz-VERSION-win64.zip)
set -eu
cd "$(dirname "$0")/.."
. tools/debian_source.sh

out=${1:-build/windows}
work=$PWD/build-windows-sdl
host=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)

fail()
{
    echo "windows/build.sh: $*" >&2
    exit 1
}

if ! debian_source "$work/sources" libsdl1.2 sdl sdl-mixer1.2 sdl_mixer; then
    fail "could not fetch Debian's SDL sources; see $work/sources/apt/*.log"
fi
src=$work/sources/src
sdl_version=$(dpkg-parsechangelog -l "$src/sdl/debian/changelog" -S Version)
mixer_version=$(dpkg-parsechangelog -l "$src/sdl_mixer/debian/changelog" -S Version)
prefix=$work/libsdl1.2-$sdl_version+sdl-mixer1.2-$mixer_version

# configure_and_make NAME CONFIGURE-ARGS...: builds $src/NAME in an object folder of its own; the logs stay
# there when a step fails.
configure_and_make()
{
    name=$1
    shift
    obj=$work/obj/$name
    rm -rf "$obj"
    mkdir -p "$obj"
    (cd "$obj" && "$src/$name/configure" --host="$host" --prefix="$prefix" --disable-static "$@" \
        >configure.log 2>&1) || fail "configuring $name failed; see $obj/configure.log"
}

if [ ! -f "$prefix/built" ]; then
    echo "windows/build.sh: building SDL $sdl_version and SDL_mixer $mixer_version for Windows"
    rm -rf "$prefix"
    configure_and_make sdl
    (cd "$work/obj/sdl" && make -j "$jobs" >make.log 2>&1 && make install >install.log 2>&1) ||
        fail "building SDL failed; see $work/obj/sdl/make.log"
    # The show plays only WAV: every other decoder is left out, and so are the sample programs.
    configure_and_make sdl_mixer --with-sdl-prefix="$prefix" --disable-sdltest --disable-smpegtest \
        --disable-music-cmd --disable-music-mod --disable-music-midi --disable-music-ogg \
        --disable-music-flac --disable-music-mp3
    (cd "$work/obj/sdl_mixer" && make -j "$jobs" build/libSDL_mixer.la >make.log 2>&1 &&
        make install-hdrs install-lib >install.log 2>&1) ||
        fail "building SDL_mixer failed; see $work/obj/sdl_mixer/make.log"
    rm -rf "$work/obj"
    touch "$prefix/built"
fi

mkdir -p "$out"
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DDEMO_TESTS=OFF -DWINDOWS_SDL_PREFIX="$prefix" \
    -DWINDOWS_SDL_SOURCE="libsdl1.2 $sdl_version" -DWINDOWS_SDL_LICENCE="$src/sdl/COPYING" \
    -DWINDOWS_MIXER_SOURCE="sdl-mixer1.2 $mixer_version" -DWINDOWS_MIXER_LICENCE="$src/sdl_mixer/COPYING" \
    >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; fail "configuring the Windows build failed"; }
cmake --build "$out" -j "$jobs"
ls "$out"/*-win64.zip
