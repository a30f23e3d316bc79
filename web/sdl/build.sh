#!/bin/sh
# Builds SDL 1.2 and SDL_mixer from Debian's sources with Emscripten, with the page's drivers, into a cache
# folder; prints the folder (its lib/pkgconfig has sdl.pc and SDL_mixer.pc).
#
# usage: web/sdl/build.sh [CACHE_DIR]   (default build-web-sdl; one folder in it per set of sources)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$top/tools/debian_source.sh"

cache=${1:-$top/build-web-sdl}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

# The versions apt would fetch, and this folder's drivers, patch and script, name the build: any change of
# either builds afresh beside the old one.
candidate()
{
    apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p'
}
sources="libsdl1.2 $(candidate libsdl1.2-dev) libsdl-mixer1.2 $(candidate libsdl-mixer1.2-dev) emscripten $(candidate emscripten)"
key=$( (echo "$sources" && cat "$here"/*.c "$here"/*.patch "$here"/build.sh) | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -e "$prefix/lib/pkgconfig/SDL_mixer.pc" ]; then
    echo "$prefix"
    exit 0
fi

work=$cache/work
rm -rf "$work/src" "$prefix"
log=$cache/build.log
echo "web/sdl/build.sh: building SDL and SDL_mixer for the page into $prefix (log: $log)" >&2
if ! debian_source "$work" libsdl1.2 sdl libsdl-mixer1.2 mixer; then
    echo "web/sdl/build.sh: could not fetch Debian's sources of SDL and SDL_mixer; see $work/apt/*.log" >&2
    exit 1
fi

build()
{
    mkdir -p "$work/src/sdl/src/video/web" "$work/src/sdl/src/audio/web"
    cp "$here/SDL_webvideo.c" "$work/src/sdl/src/video/web/"
    cp "$here/SDL_webaudio.c" "$work/src/sdl/src/audio/web/"
    patch -d "$work/src/sdl" -p1 <"$here/hook-drivers.patch"
    # A Linux host as far as configure can tell; no threads, no shared objects, no device but the page's
    # drivers (and the dummy ones); the unix timer for SDL_GetTicks.
    (cd "$work/src/sdl" && emconfigure ./configure --host=i686-pc-linux-gnu --prefix="$prefix" \
        --disable-shared --enable-static --disable-threads --disable-pthreads --disable-joystick \
        --disable-cdrom --disable-loadso --disable-cpuinfo --disable-assembly --disable-oss --disable-alsa \
        --disable-esd --disable-pulseaudio --disable-arts --disable-nas --disable-diskaudio \
        --disable-video-x11 --disable-video-fbcon --disable-video-directfb --disable-video-caca \
        --disable-video-aalib --disable-video-ggi --disable-video-svga --disable-video-vgl \
        --disable-video-wscons --disable-video-nanox --disable-video-ps3 --disable-video-opengl \
        --disable-video-dga --disable-input-events --disable-input-tslib --disable-stdio-redirect \
        --disable-rpath --disable-nasm --disable-altivec --disable-ipod --disable-screensaver &&
        emmake make -j "$jobs" && emmake make install)
    # The mixer plays WAV files only.
    (cd "$work/src/mixer" && emconfigure ./configure --host=i686-pc-linux-gnu --prefix="$prefix" \
        --with-sdl-prefix="$prefix" --disable-shared --enable-static --disable-sdltest --disable-music-cmd \
        --disable-music-mod --disable-music-mod-modplug --disable-music-midi --disable-music-ogg \
        --disable-music-flac --disable-music-mp3 --disable-music-mp3-mad-gpl &&
        mkdir -p build && emmake make -j "$jobs" build/libSDL_mixer.la && emmake make install-hdrs install-lib)
}
if ! build >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "web/sdl/build.sh: the build failed; its log is $log" >&2
    exit 1
fi
rm -rf "$work/src"
echo "$prefix"
