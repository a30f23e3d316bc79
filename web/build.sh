#!/bin/sh
# Builds the show for web browsers with Emscripten: a folder of static files, index.html at its top.
#
# usage: web/build.sh [OUTDIR]   (default build-web; EMXX: the compiler, default em++)
set -eu
cd "$(dirname "$0")/.."

out=${1:-build-web}
emxx=${EMXX:-em++}
# Debian's node looks for its modules (acorn, for every optimised link) only when told where they are.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

# The version the program prints, from the one place it is set.
version=$(sed -n 's/^project(demo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cflags="-std=c++17 -O2 -Wall -Wextra"
# Objects in a folder of this build's own, so that builds at the same time do not meet.
obj=$(mktemp -d "${TMPDIR:-/tmp}/show-web-obj.XXXXXX")
trap 'rm -rf "$obj"' EXIT
mkdir -p "$out/data"

# The program as it is: its main renamed so that web/show_main.cpp can pass on its status.
$emxx $cflags -include web/sdl12_keystate.h -Dmain=show_main -DSHOW_VERSION="\"$version\"" -c src/main.cpp \
    -o "$obj/main.o"
$emxx $cflags -c src/draw_demo.cpp -o "$obj/draw_demo.o"
$emxx $cflags -include web/sdl12_keystate.h -DSHOW_VERSION="\"$version\"" -c src/driver.cpp -o "$obj/driver.o"
$emxx $cflags -Isrc -c web/show_main.cpp -o "$obj/show_main.o"

# Asyncify lets the frame loop sleep in SDL_Delay; the module is a factory, so that every run of the show
# starts from fresh statics, as a new process does.
$emxx -O2 "$obj/main.o" "$obj/draw_demo.o" "$obj/driver.o" "$obj/show_main.o" \
    --js-library web/sdl_web.js \
    -s ASYNCIFY -s MODULARIZE=1 -s EXPORT_NAME=createShow -s ENVIRONMENT=web \
    -s EXPORTED_FUNCTIONS=_main,_show_line -s EXPORTED_RUNTIME_METHODS=FS,UTF8ToString \
    -o "$out/show.js"

cp web/index.html web/page.js web/page.css LICENSE "$out/"
cp data/* "$out/data/"
# The files the page fetches before the show starts, as the program finds them in its working directory.
(
    cd data
    printf '['
    sep=
    for f in *; do
        printf '%s"%s"' "$sep" "$f"
        sep=', '
    done
    printf ']\n'
) >"$out/data/files.json"
echo "web/build.sh: the page is in $out/index.html"
