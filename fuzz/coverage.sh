#!/bin/sh
# Counts the edges that a set of inputs covers in a fuzz target built by fuzz/run.sh, split into the
# target's own code (the program's files and the fuzzer's), SDL and SDL_mixer:
# "fuzz/coverage.sh images|wav DIR...", every file of every DIR run once through afl-showmap.
#
# AFL numbers the edges module by module as they start: SDL first, then SDL_mixer, which needs it, then the
# target; each library's count of edges is the size of its guard section (4 bytes an edge).
set -eu
cd "$(dirname "$0")/.."

target=${1:-}
case "$target" in
images | wav) ;;
*)
    echo "usage: fuzz/coverage.sh images|wav DIR..." >&2
    exit 2
    ;;
esac
shift
work=$PWD/build-afl
exe=$work/cmake/fuzz/fuzz_$target
if [ ! -x "$exe" ] || [ "$#" = 0 ]; then
    echo "fuzz/coverage.sh: build with fuzz/run.sh build first, and name the input directories" >&2
    exit 2
fi

# Edges of a library: the size of its __sancov_guards section, in hexadecimal, over 4.
edges_of()
{
    size=$(readelf -SW "$1" | sed -n 's/.*__sancov_guards *PROGBITS *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\).*/\1/p')
    echo $((0x$size / 4))
}
sdl_edges=$(edges_of "$work/libs/lib/libSDL-1.2.so.0")
mixer_edges=$(edges_of "$work/libs/lib/libSDL_mixer-1.2.so.0")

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
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:symbolize=0:malloc_context_size=0:allocator_may_return_null=1:max_allocation_size_mb=256
afl-showmap -q -C -e -t 5000 -m none -i "$all" -o "$work/coverage.map" -- "$exe" @@ >/dev/null 2>&1 || true
awk -F: -v sdl="$sdl_edges" -v mixer="$mixer_edges" -v inputs="$n" '
    $1 <= sdl { s++; next }
    $1 <= sdl + mixer { m++; next }
    { t++ }
    END {
        printf "%d inputs: %d edges in all; target %d, SDL %d of %d, SDL_mixer %d of %d\n",
            inputs, s + m + t, t, s, sdl, m, mixer
    }' "$work/coverage.map"
