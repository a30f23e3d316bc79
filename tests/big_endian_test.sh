#!/bin/sh
# The frame hash on a big-endian CPU: frames shot here, hashed by frame_hash_check built for s390x and run
# under qemu-user, give the kept hashes, and its table of small rows and byte strings hashes as it does here.
# From CMake: SHOOT_FRAMES, CHECK, CHECK_BIG, QEMU, KEPT, DATA_DIR, and the images after the arguments.
set -eu

failed=0
fail()
{
    echo "big_endian_test: $*" >&2
    failed=1
}

# A frame of each stage, the first and the last.
frames="0 300 750 1500 1949"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$DATA_DIR"
# shellcheck disable=SC2086 # the frame numbers, one argument each
"$SHOOT_FRAMES" "$work" $frames

# shellcheck disable=SC2086
"$CHECK" "$KEPT" "$work" $frames -- "$@" >"$work/here.txt" || fail "the frames do not hash to the kept list here"
# shellcheck disable=SC2086
"$QEMU" "$CHECK_BIG" "$KEPT" "$work" $frames -- "$@" >"$work/big.txt" ||
    fail "the frames do not hash to the kept list on the big-endian CPU:
$(grep DIFFERS "$work/big.txt")"
[ "$(head -n 1 "$work/here.txt")" = "byte order: little" ] || fail "this CPU is not little-endian"
[ "$(head -n 1 "$work/big.txt")" = "byte order: big" ] || fail "the check did not run on a big-endian CPU"
tail -n +2 "$work/here.txt" >"$work/here-hashes.txt"
tail -n +2 "$work/big.txt" >"$work/big-hashes.txt"
diff -u "$work/here-hashes.txt" "$work/big-hashes.txt" >&2 || fail "the hashes differ between the two CPUs"
[ "$(grep -c kept "$work/big.txt")" = "$(($(echo "$frames" | wc -w) + 1))" ] ||
    fail "not every frame and the images were checked"
exit "$failed"
