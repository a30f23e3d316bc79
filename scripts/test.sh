#!/bin/sh
# The test pipeline that "./setup.sh test" runs once the packages are in: every output built (the CMake
# preset "test", in build/), the suite on the release's own SDL 1.2, the suite again on the other SDL 1.2,
# the sanitizer build (preset "sanitize", in build/sanitize/) and its suite, and the four fuzzers for a
# minute each. Each pass is named by the SDL its programs load. A failing pass does not stop the others;
# the script ends with the names of those that failed.
#
# usage: scripts/test.sh   (DEMO_JOBS: how many jobs each step runs at once, default every core)
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

jobs=${DEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}
failed=""

# pass NAME COMMAND...: one pass, its failure noted under NAME.
pass()
{
    pass_name=$1
    shift
    if ! "$@"; then
        failed="$failed
  $pass_name"
    fi
}

# sdl_of LIBRARY_DIR: prints the SDL 1.2 that the build's programs load with LIBRARY_DIR first on the library
# path ("" for the system's alone), after checking that the demo loads the very same file.
sdl_of()
{
    loaded=$(LD_LIBRARY_PATH=$1 build/tests/sdl_version) || return 1
    file=$(echo "$loaded" | sed -n 's/^SDL [0-9.]* from \([^,]*\).*/\1/p')
    demo_file=$(LD_LIBRARY_PATH=$1 ldd build/demo | sed -n 's/^[[:space:]]*libSDL-1\.2\.so\.0 => \(.*\) (0x.*/\1/p')
    if [ "$(readlink -f "$file")" != "$(readlink -f "$demo_file")" ]; then
        echo "scripts/test.sh: Couldn't name the SDL of the pass: the demo loads $demo_file, not $file" >&2
        return 1
    fi
    echo "$loaded"
}

cmake --preset test
cmake --build --preset test -j "$jobs"

# The release's own SDL 1.2, and the other one beside the build: classic SDL 1.2.15 built from Debian 12's
# source where the release's is the layer (Debian 13 and later), Debian's layer unpacked where it is classic.
own=$(sdl_of "")
if [ "$(system_sdl)" = layer ]; then
    other_lib=$(classic_sdl build/sdl)
else
    other_lib=$(compat_layer build/sdl/sdl12-compat)
fi
other=$(sdl_of "$other_lib")
if [ "${own%% from *}" = "${other%% from *}" ]; then
    echo "scripts/test.sh: Couldn't find a second SDL 1.2: $other_lib holds the same $other" >&2
    exit 1
fi

echo "== The suite on $own"
pass "the suite on ${own%% from *}" ctest --preset test -j "$jobs"

echo "== The suite on $other"
# The browser and Wine tests run programs on SDLs of their own: they ran in the pass above.
pass "the suite on ${other%% from *}" env LD_LIBRARY_PATH="$other_lib" ctest --preset test -j "$jobs" -LE other_sdl

# A second build with AddressSanitizer and UndefinedBehaviorSanitizer, by clang. Leaks that SDL and the
# libraries below it keep until exit are suppressed; none of the program's own.
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"

# The four fuzz targets (images and tune, on classic SDL and on the layer over SDL2) for a minute each, side
# by side, from a fixed seed (docs/fuzzing.md).
fuzz/run.sh build
fuzz_targets="images wav images-compat wav-compat"
fuzz_pids=""
for name in $fuzz_targets; do
    fuzz/run.sh "$name" 60 >"build/afl/fuzz-$name.txt" 2>&1 &
    fuzz_pids="$fuzz_pids $!"
done
fuzz_status=0
for pid in $fuzz_pids; do
    wait "$pid" || fuzz_status=1
done
for name in $fuzz_targets; do
    cat "build/afl/fuzz-$name.txt"
done
if [ "$fuzz_status" != 0 ]; then
    failed="$failed
  the fuzzers"
fi

echo "== The suite in the sanitizer build on $own"
# The sanitizers split their options at blanks: where the tree's path holds one, the list of leaks to pass
# over is named by a copy in /tmp.
supp=$PWD/tests/lsan.supp
case $supp in
*[[:space:]]*)
    supp=$(mktemp /tmp/lsan-XXXXXX.supp)
    cp tests/lsan.supp "$supp"
    # Read also by the programs the tests run as another user.
    chmod 644 "$supp"
    ;;
esac
# The counts of suppressed leaks would join the programs' own standard error, which the tests read.
pass "the suite in the sanitizer build" env LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" \
    ctest --preset sanitize -j "$jobs"
if [ "$supp" != "$PWD/tests/lsan.supp" ]; then
    rm -f "$supp"
fi

if [ -n "$failed" ]; then
    echo "scripts/test.sh: these failed:$failed" >&2
    exit 1
fi
echo "scripts/test.sh: every pass passed"
