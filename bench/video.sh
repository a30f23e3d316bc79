#!/bin/sh
# Times the recorder on SDL's dummy drivers: the MP4 alone, and all four files, each the best and the median of
# RUNS runs, split into drawing the frames and waiting for the ffmpeg encoders to take them; on classic SDL 1.2,
# on Debian's compatibility layer over SDL2, or both.
#
# usage: bench/video.sh [RUNS [classic|compat|both]]   (BUILD_DIR: the build tree, default build; RUNS: 5)
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

runs=${1:-5}
which=${2:-classic}
case "$which" in
classic | compat | both) ;;
*)
    echo "usage: bench/video.sh [RUNS [classic|compat|both]]" >&2
    exit 2
    ;;
esac
build=${BUILD_DIR:-build}
# A quarter of the show's 19.5 s.
target=4.9

# shellcheck disable=SC2046 # a list of package names
install_missing $(packages_for build video)
if [ "$which" != classic ]; then
    install_sdl layer
fi
if [ "$which" != compat ]; then
    install_sdl classic
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF >/dev/null
cmake --build "$build" -j "${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target record_video >/dev/null
recorder=$(cd "$build/video" && pwd)/record_video

classic_lib=""
if [ "$which" != compat ]; then
    classic_lib=$(classic_sdl build/sdl)
fi
compat_lib=""
if [ "$which" != classic ]; then
    compat_lib=$(compat_layer build/sdl/sdl12-compat)
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM
for sdl in classic compat; do
    if [ "$which" != both ] && [ "$which" != "$sdl" ]; then
        continue
    fi
    libs=$classic_lib
    if [ "$sdl" = compat ]; then
        libs=$compat_lib
    fi
    for what in mp4 all; do
        opts=""
        if [ "$what" = mp4 ]; then
            opts="--mp4-only"
        fi
        rm -f "$out/times"
        i=0
        while [ "$i" -lt "$runs" ]; do
            # shellcheck disable=SC2086
            (cd data && LD_LIBRARY_PATH=$libs "$recorder" --times $opts "$out/show") 2>>"$out/times"
            i=$((i + 1))
        done
        # "1950 frames in T s: start-up S s, drawing D s, ...", fastest first.
        sort -n -k4 "$out/times" >"$out/sorted"
        echo "== $sdl SDL, $what ($runs runs; target for the MP4: $target s)"
        echo "best:   $(head -n 1 "$out/sorted")"
        echo "median: $(sed -n "$(((runs + 1) / 2))p" "$out/sorted")"
    done
done
