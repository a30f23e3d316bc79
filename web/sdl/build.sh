#!/bin/sh
# Builds SDL 1.2 and SDL_mixer from Debian's sources with Emscripten, with the page's drivers, into a cache
# folder (scripts/build_sdl.sh web); prints the prefix (its lib/pkgconfig has sdl.pc and SDL_mixer.pc).
#
# usage: web/sdl/build.sh [CACHE_DIR]   (default build/sdl; one prefix in it per set of inputs)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
exec "$top/scripts/build_sdl.sh" web "${1:-$top/build/sdl}"
