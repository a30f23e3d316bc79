#!/bin/sh
# Installs what is missing, builds, and starts the demo; "./setup.sh test" runs every test instead,
# "./setup.sh package" builds the Debian package ("./setup.sh package arm64" cross-builds the one for 64-bit
# ARM), "./setup.sh video" records the show to build/video/, and
# "./setup.sh web" builds the web page into build-web/page and serves it on http://127.0.0.1:${PORT:-8000}/,
# "./setup.sh windows" builds the Windows zip into build/windows/.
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

# Debian packages: to build and run, and what the tests add.
packages="cmake g++ make pkg-config libsdl1.2-dev libsdl-mixer1.2-dev zlib1g-dev"
test_packages="libgtest-dev xvfb xdotool x11-utils clang libclang-rt-14-dev libsdl2-2.0-0 ffmpeg"
# The players the video tests show the recordings in.
test_packages="$test_packages mpv vlc-bin vlc-plugin-base"
# The fuzzers' AFL++ (dpkg-dev, among the package's tools below, unpacks the libraries' sources for them).
test_packages="$test_packages afl++"
# A desktop and a sound server for the desktop test.
test_packages="$test_packages openbox pulseaudio pulseaudio-utils imagemagick"
# The package's tools, and the checkers of its menu entry, metadata and manual page.
package_packages="build-essential debhelper dpkg-dev lintian"
test_packages="$test_packages $package_packages desktop-file-utils appstream man-db file"
# The web page: Debian's Emscripten with CMake and make, and dpkg-dev, patch and the autotools to unpack and
# patch SDL's sources for it and make its configure afresh; its tests drive Debian's Chromium from Python
# over DevTools.
web_packages="emscripten cmake make pkg-config python3 dpkg-dev patch autoconf automake libtool"
test_packages="$test_packages $web_packages chromium python3-websocket"
# Windows: the cross compiler with win32 threads, and Wine to run its tests (dpkg-dev unpacks SDL's sources
# and reads the release date, zip packs the release).
windows_packages="g++-mingw-w64-x86-64-win32 dpkg-dev zip"
test_packages="$test_packages $windows_packages wine wine64"
# Other CPUs: the arm64 package's cross toolchain, the frame hash checked on a big-endian CPU (s390x) by a
# static program, and qemu-user to run them both.
arm64_packages="crossbuild-essential-arm64"
test_packages="$test_packages $arm64_packages g++-s390x-linux-gnu qemu-user"
# The check that every output is the same when made again at another time.
test_packages="$test_packages faketime"
if [ "$mode" = test ]; then
    packages="$packages $test_packages"
elif [ "$mode" = package ] && [ "$package_arch" = arm64 ]; then
    packages="$packages $package_packages $arm64_packages"
elif [ "$mode" = package ]; then
    packages="$packages $package_packages"
elif [ "$mode" = video ]; then
    packages="$packages ffmpeg"
elif [ "$mode" = web ]; then
    packages="$web_packages"
elif [ "$mode" = windows ]; then
    packages="cmake make pkg-config $windows_packages"
fi

# shellcheck disable=SC2086 # a list of package names, split into words on purpose
install_missing $packages

jobs=$(nproc 2>/dev/null || echo 2)
if [ "$mode" = web ]; then
    web/build.sh build-web
    port=${PORT:-8000}
    echo "Serving the show at http://127.0.0.1:$port/ (Ctrl-C stops)"
    cd build-web/page
    exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$port"
fi
if [ "$mode" = windows ]; then
    exec windows/build.sh build/windows
fi
if [ "$mode" = demo ]; then
    # The demo alone needs none of the test packages.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF
    cmake --build build -j "$jobs" --target demo
    cd data
    exec ../build/demo
fi

if [ "$mode" = video ]; then
    # The MP4, the lossless copy, the subtitles and the preview at the show's size, an MP4 at twice its size,
    # and the master for video sites.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF
    cmake --build build -j "$jobs" --target video
    ls -l build/video/vorkelz*
    exit 0
fi

if [ "$mode" = package ]; then
    deb=$(scripts/build_deb.sh build/package "$package_arch")
    lintian --fail-on error "$deb"
    echo "Built ${deb#"$PWD"/} for $package_arch; install it there with: sudo apt install ./${deb#"$PWD"/}"
    exit 0
fi

# One build of every output: the program, the tests, and the web page and the Windows zip (build/web/page,
# build/windows/), which the suite opens in a browser and runs under Wine.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=ON
cmake --build build -j "$jobs"

# The suite on classic SDL 1.2.15, which the program is built against.
ctest --test-dir build --output-on-failure -j "$jobs"

# The same suite on Debian's compatibility layer over SDL2: unpacked beside the build and found first
# through LD_LIBRARY_PATH.
compat_lib=$(compat_layer build/sdl12-compat)
if ! LD_LIBRARY_PATH="$compat_lib" ldd build/demo | grep -q "$compat_lib/libSDL-1.2.so.0"; then
    echo "setup.sh: the demo does not load the compatibility layer from $compat_lib" >&2
    exit 1
fi
echo "Running the suite again on the SDL 1.2 compatibility layer in $compat_lib"
# The browser and Wine tests run programs on SDLs of their own: they ran in the pass above.
LD_LIBRARY_PATH="$compat_lib" ctest --test-dir build --output-on-failure -j "$jobs" -LE other_sdl

# A second build with AddressSanitizer and UndefinedBehaviorSanitizer, by clang. Leaks that SDL and the
# libraries below it keep until exit are suppressed; none of the program's own.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DDEMO_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"

# The four fuzz targets (images and tune, on classic SDL and on the layer over SDL2) for a minute each, side
# by side, from a fixed seed (docs/fuzzing.md).
fuzz/run.sh build
fuzz_targets="images wav images-compat wav-compat"
fuzz_pids=""
for name in $fuzz_targets; do
    fuzz/run.sh "$name" 60 >"build-afl/fuzz-$name.txt" 2>&1 &
    fuzz_pids="$fuzz_pids $!"
done
fuzz_failed=0
for pid in $fuzz_pids; do
    wait "$pid" || fuzz_failed=1
done
for name in $fuzz_targets; do
    cat "build-afl/fuzz-$name.txt"
done
if [ "$fuzz_failed" != 0 ]; then
    exit 1
fi

echo "Running the suite in the sanitizer build"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
