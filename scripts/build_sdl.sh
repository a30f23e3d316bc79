#!/bin/sh
# Builds SDL 1.2 and SDL_mixer 1.2 (or SDL2) from Debian's sources for one target, with that target's
# toolchain and flags, into a prefix named by all the build is made from; prints the prefix.
#
# usage: scripts/build_sdl.sh TARGET CACHE_DIR
#   web        Emscripten, static libraries, with the page's drivers (web/sdl/)
#   windows    mingw-w64, DLLs
#   fuzz       afl-clang-fast with AddressSanitizer, shared objects (the fuzzers' SDL and SDL_mixer)
#   fuzz-sdl2  SDL2 the same way, for Debian's layer over it
#   classic    SDL 1.2 alone for this machine, shared objects configured as Debian 12 configures its
#              libsdl1.2debian: the classic SDL 1.2.15 for the suite's pass where the release's own SDL 1.2
#              is the layer (Debian 13 and later); the system's SDL_mixer loads it through LD_LIBRARY_PATH
#
# SDL 1.2 is always Debian 12's source package (libsdl1.2, 1.2.15), the last release that has it; the other
# libraries are this release's.
#
# The prefix is CACHE_DIR/TARGET-KEY, KEY a hash of the sources' versions, this script, the target's own
# files and the toolchain's version: a change of any builds afresh beside the old prefix. A prefix is used
# only once its build has finished; one left half-built is built again. Every step that fails stops the
# build with the step's name and its log. Debian's sources stay in CACHE_DIR/sources/src; the prefix's
# sources.txt names the source package and version of each library ("PACKAGE VERSION DIR"),
# share/licences/DIR the licence text of each, and share/licences/DIR.copyright Debian's record of the
# origin and licence of each of its files.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/debian_source.sh"

usage()
{
    echo "usage: scripts/build_sdl.sh web|windows|fuzz|fuzz-sdl2|classic CACHE_DIR" >&2
    exit 2
}
target=${1:-}
case "$target" in
web | windows | fuzz | fuzz-sdl2 | classic) ;;
*) usage ;;
esac
if [ $# -ne 2 ]; then
    usage
fi
mkdir -p "$2"
# The physical path: a cache reached through a link is the same cache.
cache=$(cd "$2" && pwd -P)
# Autoconf's and libtool's builds cannot work in a folder whose path holds a blank, even through a link (make
# and libtool ask the system where they are): for such a tree the cache is a folder of its own in /var/tmp,
# named after the tree's.
case $cache in
*[[:space:]]*)
    cache=/var/tmp/vorkelz-sdl-$(printf '%s' "$cache" | sha256sum | cut -c1-16)
    mkdir -p "$cache"
    ;;
esac
jobs=${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}

fail()
{
    echo "scripts/build_sdl.sh: $target: $*" >&2
    exit 1
}

# step NAME LOG COMMAND...: one step of the build, its output appended to LOG. The command is a single
# program, never a function of several steps, so that nothing in it runs on past a failure.
step()
{
    step_name=$1
    step_log=$2
    shift 2
    if ! "$@" >>"$step_log" 2>&1; then
        tail -n 20 "$step_log" >&2
        fail "$step_name failed; its log is $step_log"
    fi
}

# in_dir DIR COMMAND...: COMMAND run in DIR.
in_dir()
{
    (cd "$1" && shift && "$@")
}

# What each target builds ("PACKAGE DIR" pairs for debian_source), with which wrappers of configure and
# make, which compiler flags, and the toolchain whose version joins the key.
configure_with=
make_with=
host_flags=
case "$target" in
web)
    libraries="libsdl1.2/bookworm sdl sdl-mixer1.2 sdl_mixer"
    configure_with=emconfigure
    make_with=emmake
    export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
    # A Linux host as far as configure can tell.
    host_flags="--host=i686-pc-linux-gnu --disable-shared --enable-static"
    # No threads, no shared objects, no device but the page's drivers (and the dummy ones); the unix
    # timer for SDL_GetTicks.
    sdl_flags="--disable-threads --disable-pthreads --disable-joystick --disable-cdrom --disable-loadso
        --disable-cpuinfo --disable-assembly --disable-oss --disable-alsa --disable-esd --disable-pulseaudio
        --disable-arts --disable-nas --disable-diskaudio --disable-video-x11 --disable-video-fbcon
        --disable-video-directfb --disable-video-caca --disable-video-aalib --disable-video-ggi
        --disable-video-svga --disable-video-vgl --disable-video-wscons --disable-video-nanox
        --disable-video-ps3 --disable-video-opengl --disable-video-dga --disable-input-events
        --disable-input-tslib --disable-stdio-redirect --disable-rpath --disable-nasm --disable-altivec
        --disable-ipod --disable-screensaver"
    mixer_flags="--disable-music-mod-modplug --disable-music-mp3-mad-gpl"
    toolchain="emcc --version; autoconf --version; automake --version; libtoolize --version"
    own_files="web/sdl/SDL_webvideo.c web/sdl/SDL_webaudio.c web/sdl/hook-drivers.patch"
    ;;
windows)
    libraries="libsdl1.2/bookworm sdl sdl-mixer1.2 sdl_mixer"
    host_flags="--host=x86_64-w64-mingw32 --disable-static"
    # No link time in the DLLs' headers, and no build folder's path in their code.
    export CFLAGS="-O2 -ffile-prefix-map=$cache=/build"
    export LDFLAGS="-Wl,--no-insert-timestamp"
    # SDLmain leaves standard output and error where Windows put them (the program gives them to the
    # console it was started from), instead of into files beside the program.
    sdl_flags="--disable-stdio-redirect"
    mixer_flags="--disable-smpegtest"
    toolchain="x86_64-w64-mingw32-gcc --version; x86_64-w64-mingw32-ld --version"
    own_files=
    ;;
fuzz | fuzz-sdl2)
    libraries="libsdl1.2/bookworm sdl sdl-mixer1.2 sdl_mixer"
    if [ "$target" = fuzz-sdl2 ]; then
        libraries="libsdl2 sdl2"
    fi
    export CC=afl-clang-fast AFL_QUIET=1
    export CFLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=address"
    export LDFLAGS="-fsanitize=address"
    host_flags="--disable-static"
    # SDL keeps the drivers the fuzzers use (dummy video, dummy and disk audio) and all its loaders and
    # blitters; SDL_mixer every loader Mix_LoadWAV_RW can reach in Debian's build: WAV, AIFF, VOC, Ogg
    # Vorbis and FLAC (those two decoders themselves stay the system's, uninstrumented).
    sdl_flags="--disable-video-x11 --disable-video-fbcon --disable-video-directfb --disable-video-caca
        --disable-alsa --disable-pulseaudio --disable-oss --disable-esd --disable-arts --disable-nas
        --disable-joystick --disable-cdrom --disable-input-tslib"
    mixer_flags="--disable-music-ogg-shared --disable-music-flac-shared"
    # SDL2 for the layer: the dummy video and the disk and dummy audio drivers, its BMP and WAV loaders,
    # surfaces, blitters, renderer and audio converters; no window system, sound server or input device.
    sdl2_flags="--disable-video-x11 --disable-video-wayland --disable-video-kmsdrm --disable-video-rpi
        --disable-video-vivante --disable-video-opengl --disable-video-opengles --disable-video-vulkan
        --disable-oss --disable-alsa --disable-jack --disable-esd --disable-pipewire --disable-pulseaudio
        --disable-arts --disable-nas --disable-sndio --disable-libsamplerate --disable-joystick
        --disable-haptic --disable-hidapi --disable-sensor --disable-libudev --disable-dbus --disable-ime
        --disable-ibus --disable-fcitx"
    toolchain="afl-clang-fast --version; dpkg-query -W afl++"
    own_files=
    ;;
classic)
    libraries="libsdl1.2/bookworm sdl"
    # Debian 12's flags for its build (debian/rules of libsdl1.2). A newer compiler's errors for code older
    # than it (implicit declarations, pointer and integer conversions) stay warnings, as they were then.
    export CFLAGS="-O2 -g -Wno-error=implicit-function-declaration -Wno-error=incompatible-pointer-types
        -Wno-error=int-conversion"
    host_flags="--disable-static"
    sdl_flags="--disable-rpath --enable-sdl-dlopen --disable-video-ggi --disable-video-svga
        --disable-video-aalib --disable-nas --disable-esd --disable-arts --disable-alsa-shared
        --disable-pulseaudio-shared --disable-x11-shared --enable-video-caca"
    mixer_flags=
    toolchain="gcc --version"
    own_files=
    ;;
esac
# The show plays only WAV: every other decoder of the mixer is left out, and so are the sample programs.
mixer_flags="--disable-sdltest --disable-music-cmd --disable-music-mod --disable-music-midi
    --disable-music-mp3 $mixer_flags"
if [ "$target" != fuzz ]; then
    mixer_flags="$mixer_flags --disable-music-ogg --disable-music-flac"
fi

# One build at a time in a cache: another run for the same target waits, then finds the prefix finished.
exec 9>"$cache/.lock"
flock 9

sources=$cache/sources
# shellcheck disable=SC2086 # "PACKAGE DIR" pairs, split into words on purpose
if ! debian_source "$sources" $libraries; then
    fail "fetching Debian's sources ($libraries) failed; see $sources/apt/*.log"
fi

# What the build is made from: the sources' versions, this script and the one it uses, the target's own
# files, its flags and its toolchain.
made_from()
{
    echo "$target"
    # shellcheck disable=SC2086 # "PACKAGE DIR" pairs
    set -- $libraries
    while [ $# -ge 2 ]; do
        dpkg-parsechangelog -l "$sources/src/$2/debian/changelog" -S Source
        dpkg-parsechangelog -l "$sources/src/$2/debian/changelog" -S Version
        shift 2
    done
    cat "$0" "$top/scripts/debian_source.sh"
    # shellcheck disable=SC2086 # a list of paths below the top, none with blanks
    (cd "$top" && cat $own_files /dev/null)
    echo "${CFLAGS:-} ${LDFLAGS:-} ${CC:-}"
    sh -c "$toolchain" 2>&1
}
key=$(made_from | sha256sum | cut -c1-16)
prefix=$cache/$target-$key
if [ -f "$prefix/.built" ]; then
    echo "$prefix"
    exit 0
fi

work=$prefix.work
rm -rf "$prefix" "$work"
mkdir -p "$work" "$prefix"
if [ "$target" = fuzz ] || [ "$target" = fuzz-sdl2 ]; then
    # The constants the instrumented code compares input with, for AFL's dictionary (fuzz/run.sh).
    export AFL_LLVM_DICT2FILE="$prefix/dictionary.txt"
fi
echo "scripts/build_sdl.sh: building $libraries for $target into $prefix" >&2

# build_library DIR SOURCE_TREE MAKE_TARGETS INSTALL_TARGETS CONFIGURE_FLAGS...: one library, configured
# and built in an object folder of its own.
build_library()
{
    dir=$1
    tree=$2
    make_targets=$3
    install_targets=$4
    shift 4
    obj=$work/obj/$dir
    mkdir -p "$obj/build"
    # shellcheck disable=SC2086 # the host's flags and the wrapper, split into words on purpose
    step "configuring $dir" "$obj/configure.log" in_dir "$obj" $configure_with "$tree/configure" \
        --prefix="$prefix" $host_flags "$@"
    # shellcheck disable=SC2086
    step "building $dir" "$obj/make.log" $make_with make -C "$obj" -j "$jobs" $make_targets
    # shellcheck disable=SC2086
    step "installing $dir" "$obj/install.log" $make_with make -C "$obj" $install_targets
}

sdl_tree=$sources/src/sdl
if [ "$target" = web ]; then
    # The page's drivers join a copy of SDL's sources, and configure is made afresh from the patched
    # configure.in, as Debian's own build makes it.
    sdl_tree=$work/sdl-src
    log=$work/drivers.log
    step "copying SDL's sources" "$log" cp -a "$sources/src/sdl" "$sdl_tree"
    step "adding the page's drivers" "$log" mkdir -p "$sdl_tree/src/video/web" "$sdl_tree/src/audio/web"
    step "adding the page's video driver" "$log" cp "$top/web/sdl/SDL_webvideo.c" "$sdl_tree/src/video/web/"
    step "adding the page's audio driver" "$log" cp "$top/web/sdl/SDL_webaudio.c" "$sdl_tree/src/audio/web/"
    step "applying web/sdl/hook-drivers.patch" "$log" \
        patch -d "$sdl_tree" -p1 -i "$top/web/sdl/hook-drivers.patch"
    step "regenerating SDL's configure" "$log" in_dir "$sdl_tree" env AUTOHEADER=true \
        ACLOCAL="aclocal --force --install -I /usr/share/aclocal/ -I acinclude" LIBTOOLIZE="libtoolize -fi" \
        autoreconf -f -i
fi

if [ "$target" = fuzz-sdl2 ]; then
    # shellcheck disable=SC2086
    build_library sdl2 "$sources/src/sdl2" "" install $sdl2_flags
else
    # shellcheck disable=SC2086
    build_library sdl "$sdl_tree" "" install $sdl_flags
fi
if [ "$target" != fuzz-sdl2 ] && [ "$target" != classic ]; then
    # shellcheck disable=SC2086
    build_library sdl_mixer "$sources/src/sdl_mixer" build/libSDL_mixer.la "install-hdrs install-lib" \
        --with-sdl-prefix="$prefix" $mixer_flags
fi

# Each library's source package and version, its licence, and Debian's record of its files' licences.
# shellcheck disable=SC2086 # "PACKAGE DIR" pairs
set -- $libraries
: >"$prefix/sources.txt"
mkdir -p "$prefix/share/licences"
while [ $# -ge 2 ]; do
    changelog=$sources/src/$2/debian/changelog
    package=$(dpkg-parsechangelog -l "$changelog" -S Source)
    version=$(dpkg-parsechangelog -l "$changelog" -S Version)
    echo "$package $version $2" >>"$prefix/sources.txt"
    for licence in COPYING LICENSE.txt; do
        if [ -f "$sources/src/$2/$licence" ]; then
            cp "$sources/src/$2/$licence" "$prefix/share/licences/$2"
        fi
    done
    cp "$sources/src/$2/debian/copyright" "$prefix/share/licences/$2.copyright" ||
        fail "$2's source has no debian/copyright: remove $sources/src/$2 to fetch it again"
    shift 2
done
rm -rf "$work"
touch "$prefix/.built"
echo "$prefix"
