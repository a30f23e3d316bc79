#!/bin/sh
# Counts the edges that a set of inputs covers in a fuzz target built by fuzz/run.sh, split by the object
# they are in: the driver, the show (the program's code with the target's own), SDL 1.2, SDL2 and
# SDL_mixer. "fuzz/coverage.sh images|wav|images-compat|wav-compat DIR...", every file of every DIR run
# once through afl-showmap, on the stack the name says.
#
# Each instrumented object numbers its edges in a range of its own as it is loaded; the target lists the
# ranges (--edges), and each edge of the map is counted in the object whose range holds it. Debian's layer
# over SDL2 is not instrumented, so on that stack SDL 1.2 counts no edges.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

name=${1:-}
case "$name" in
images | wav) target=$name ;;
images-compat | wav-compat) target=${name%-compat} ;;
*)
    echo "usage: fuzz/coverage.sh images|wav|images-compat|wav-compat DIR..." >&2
    exit 2
    ;;
esac
shift
work=$PWD/build/afl
exe=$work/cmake/fuzz/fuzz_$target
if [ ! -x "$exe" ] || [ "$#" = 0 ]; then
    echo "fuzz/coverage.sh: build with fuzz/run.sh build first, and name the input directories" >&2
    exit 2
fi
if [ "$name" != "$target" ]; then
    # The instrumented SDL2 of fuzz/run.sh's build (scripts/build_sdl.sh names its prefix, built once).
    sdl2_libs=$(scripts/build_sdl.sh fuzz-sdl2 build/sdl)
    LD_LIBRARY_PATH="$(compat_layer build/sdl/sdl12-compat):$sdl2_libs/lib"
    export LD_LIBRARY_PATH
fi

all=$work/coverage-inputs
rm -rf "$all"
mkdir -p "$all"
n=0
for dir in "$@"; do
    for f in "$dir"/*; do
        if [ -f "$f" ]; then
            n=$((n + 1))
            cp "$f" "$all/$n"
        fi
    done
done
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:symbolize=0:malloc_context_size=0:allocator_may_return_null=1:max_allocation_size_mb=64
"$exe" --edges >"$work/coverage.ranges"
afl-showmap -q -C -e -t 5000 -m none -i "$all" -o "$work/coverage.map" -- "$exe" --afl >/dev/null 2>&1 || true
awk -v inputs="$n" '
    FNR == NR {
        object[NR] = $1
        first[NR] = $2
        last[NR] = $3
        objects = NR
        next
    }
    {
        split($0, field, ":")
        for (i = 1; i <= objects; i++) {
            if (field[1] + 0 >= first[i] && field[1] + 0 <= last[i]) {
                hit[i]++
            }
        }
        all++
    }
    function shown(o) {
        if (o == "program") return "driver"
        if (o ~ /^libfuzz_/) return "show"
        if (o ~ /^libSDL-1\.2/) return "SDL 1.2"
        if (o ~ /^libSDL2/) return "SDL2"
        if (o ~ /^libSDL_mixer/) return "SDL_mixer"
        return o
    }
    END {
        printf "%d inputs: %d edges in all", inputs, all
        for (i = 1; i <= objects; i++) {
            printf "; %s %d of %d", shown(object[i]), hit[i], last[i] - first[i] + 1
        }
        printf "\n"
    }' "$work/coverage.ranges" "$work/coverage.map"
