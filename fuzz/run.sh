#!/bin/sh
# Fuzzes the show's images or its tune with AFL++ for a while from a fixed seed, on classic SDL 1.2 or on
# Debian's SDL 1.2 layer over SDL2: "fuzz/run.sh images|wav|images-compat|wav-compat [SECONDS]" (three
# minutes by default); "fuzz/run.sh build" only builds everything, so that several runs can then go side
# by side.
#
# The target, SDL 1.2, SDL2 and SDL_mixer are all compiled by afl-clang-fast with AddressSanitizer, so that
# the coverage of the program's code and of the libraries' loaders, converters, mixer and blitters guides
# the mutations. The libraries are built from Debian's own source packages, fetched with a private apt
# configuration under build/sdl/ (the system's apt sources are left as they are); the layer over SDL2 is
# Debian's own binary package, whose source the archive here does not hold. Inputs run one after another
# in one process (AFL's persistent mode), the show's memory put back as the set-up left it before each.
# A crash, a sanitizer report, a hang (by processor time, not the clock) or a file written fails the input;
# failing inputs are left in build/afl/out-TARGET/default/crashes (or hangs) and the script fails. Before
# and after fuzzing, the kept inputs, the seeds and the inputs the run kept are replayed, each in a fresh
# process and all in one, and must give the same results both ways.
set -eu
cd "$(dirname "$0")/.."
top=$PWD
. scripts/packages.sh

name=${1:-}
seconds=${2:-180}
case "$name" in
images | wav | build) target=$name ;;
images-compat | wav-compat) target=${name%-compat} ;;
*)
    echo "usage: fuzz/run.sh images|wav|images-compat|wav-compat [SECONDS], or fuzz/run.sh build" >&2
    exit 2
    ;;
esac

# Seed of AFL's random choices: the same seed retraces the same mutations (the pace still varies).
afl_seed=1
# An input running longer than this, in milliseconds, is a hang: room for the slowest real input on a
# machine of two cores with four fuzzers on it.
hang_ms=5000
# Larger allocations fail at once: a header claiming a picture of millions of pixels a row would otherwise
# cost each such run a second or more in the sanitizer's allocator, and the loaders take a refused
# allocation like a failed read. The show's own largest is a few MiB.
max_alloc_mb=64
# The least share of an input's edges, in per cent, that AFL must see alike every time it runs the input: a
# target whose runs differ (a thread left to the scheduler, a first input setting up what later ones find)
# misleads AFL's choices. Debian 12's AFL++ (4.04c) sees 100 % on every target; Debian 13's (4.21c), which
# also counts the branches a compiler turns into selects, sees 93 to 98 % on the classic stack, where its
# inputs run alike when run again one after the other: a rare input finds SDL 1.2.15's own state as an
# earlier input left it.
min_stability=90
work=$top/build/afl
mkdir -p "$work"
jobs=6

export AFL_QUIET=1
# The constants that the instrumented code compares input with (chunk tags, header sizes, format codes),
# gathered by the compiler as it builds, are AFL's dictionary: mutations that write them get past the
# loaders' checks.
dict=$work/dictionary-$name.txt

# SDL 1.2 and SDL_mixer, and SDL2 for Debian's layer over it, as shared objects built by afl-clang-fast
# with AddressSanitizer (scripts/build_sdl.sh fuzz and fuzz-sdl2 say what each keeps), cached in build/sdl/.
libs=$(scripts/build_sdl.sh fuzz "$top/build/sdl")
sdl2_libs=$(scripts/build_sdl.sh fuzz-sdl2 "$top/build/sdl")
# The targets' constants, gathered as they are built; the libraries' were gathered as they were built.
target_dict=$work/dictionary-targets.txt
export AFL_LLVM_DICT2FILE="$target_dict"

# Debian's layer, unpacked beside the libraries; it loads the SDL2 that LD_LIBRARY_PATH finds first.
compat_lib=$(compat_layer "$top/build/sdl/sdl12-compat")

# The fuzz targets, linked against those libraries (found first by pkg-config, kept by the build's rpath);
# configured afresh when the libraries were built into another prefix.
if [ "$(cat "$work/cmake/sdl-prefix" 2>/dev/null)" != "$libs" ]; then
    rm -rf "$work/cmake"
fi
if [ ! -e "$work/cmake/CMakeCache.txt" ]; then
    PKG_CONFIG_PATH="$libs/lib/pkgconfig" cmake --preset fuzz -B "$work/cmake" >"$work/cmake.log"
    echo "$libs" >"$work/cmake/sdl-prefix"
fi
if [ "$target" = build ]; then
    cmake --build "$work/cmake" -j "$jobs" --target fuzz_images fuzz_wav >"$work/build.log"
    exit 0
fi
cmake --build "$work/cmake" -j "$jobs" --target "fuzz_$target" >"$work/build-$name.log"
exe=$work/cmake/fuzz/fuzz_$target

# The stack: on the layer, SDL 1.2 calls go to Debian's layer and on to the instrumented SDL2. The target
# lists the instrumented objects it has loaded.
if [ "$name" = "$target" ]; then
    instrumented=libSDL-1.2.so.0
else
    export LD_LIBRARY_PATH="$compat_lib:$sdl2_libs/lib"
    instrumented=libSDL2-2.0.so.0
fi
if ! "$exe" --edges | grep -q "^$instrumented "; then
    echo "fuzz/run.sh: $exe does not use the instrumented $instrumented" >&2
    exit 1
fi

# The sanitizer's settings, for the replays and for AFL alike. An impossible allocation fails as libc's
# malloc fails it.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:symbolize=0:malloc_context_size=0:allocator_may_return_null=1:max_allocation_size_mb=$max_alloc_mb
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
# The inputs' directories, of which a run that AFL stops leaves its own behind: in memory where the
# machine has a tmpfs, since every input writes its files there. Named for the checkout too: a run emptying
# the directory as it starts would otherwise pull the files from under a run of the same target in another
# checkout, whose inputs then fail as crashes.
shm=/dev/shm
if [ ! -d "$shm" ] || [ ! -w "$shm" ]; then
    shm=$work
fi
checkout=$(printf '%s' "$top" | cksum | cut -d ' ' -f 1)
TMPDIR="$shm/vorkelz-fuzz-$(id -u)-$checkout-$name"
export TMPDIR
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

# Replays inputs both ways; fails with the replay's report.
replay()
{
    if ! "$exe" "$@" >"$work/replay-$name.log" 2>&1; then
        cat "$work/replay-$name.log" >&2
        return 1
    fi
}

out=$work/out-$name
rm -rf "$out"
# Every input that once failed, and the seeds, first, with the libraries instrumented too (AFL would only
# skip one that fails again); then they are the seeds.
inputs=fuzz/corpus/$target
if [ -d "fuzz/crashes/$target" ]; then
    inputs="$inputs fuzz/crashes/$target"
fi
# shellcheck disable=SC2086
if ! replay $inputs; then
    echo "fuzz/run.sh: a kept input or a seed fails again" >&2
    exit 1
fi
seeds=$work/seeds-$name
rm -rf "$seeds"
mkdir -p "$seeds"
cp "fuzz/corpus/$target"/* "$seeds/"
if [ -d "fuzz/crashes/$target" ]; then
    for f in "fuzz/crashes/$target"/*; do
        cp "$f" "$seeds/crash-$(basename "$f")"
    done
fi
# AFL's checks of the machine that do not matter here (CPU frequency, where core dumps go, a free core
# of its own when several fuzzers share the machine).
export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1
echo "fuzz/run.sh: fuzzing $name for ${seconds}s from seed $afl_seed"
# The dictionary of this run, its own file, since the runs start side by side.
touch "$target_dict"
cat "$libs/dictionary.txt" "$sdl2_libs/dictionary.txt" "$target_dict" >"$dict"
afl-fuzz -s "$afl_seed" -V "$seconds" -t "$hang_ms" -m none -x "$dict" -i "$seeds" -o "$out" \
    -- "$exe" --afl >"$out.log" 2>&1 || {
    tail -n 30 "$out.log" >&2
    echo "fuzz/run.sh: afl-fuzz failed; its output is in $out.log" >&2
    exit 1
}

stats=$out/default/fuzzer_stats
for field in execs_done execs_per_sec stability corpus_count edges_found total_edges bitmap_cvg saved_crashes saved_hangs; do
    printf '  %-14s %s\n' "$field" "$(sed -n "s/^$field *: *//p" "$stats")"
done
# AFL times its inputs by the clock, so on a busy machine a slow input passes for a hang: the hangs it saved
# are run again, where only processor time counts, and only those that hang there too fail the run.
hangs=$(find "$out/default/hangs" -type f ! -name README.txt)
# shellcheck disable=SC2086 # AFL's file names, which hold no blanks
if [ -n "$hangs" ] && replay $hangs; then
    echo "  hangs         $(echo "$hangs" | wc -l) by AFL's clock, none by processor time: the machine was busy"
    rm -f $hangs
fi
failed=$(find "$out/default/crashes" "$out/default/hangs" -type f ! -name README.txt | head -n 1)
if [ -n "$failed" ]; then
    echo "fuzz/run.sh: an input failed: $failed; run it with: $exe $failed" >&2
    echo "mend the fault and keep the input in fuzz/crashes/$target/" >&2
    exit 1
fi
stability=$(sed -n 's/^stability *: *\([0-9]*\).*/\1/p' "$stats")
if [ "${stability:-0}" -lt "$min_stability" ]; then
    echo "fuzz/run.sh: $name ran its inputs alike on only ${stability:-0}% of their edges, not $min_stability%" >&2
    exit 1
fi
# What the run kept, each input in a fresh process and all in one, as AFL ran them.
if ! replay "$out/default/queue"; then
    echo "fuzz/run.sh: an input of the run gives another result in a fresh process" >&2
    exit 1
fi
echo "  replayed      $(tail -n 1 "$work/replay-$name.log")"
