#!/bin/sh
# The frame hash and the show on a big-endian CPU, s390x, under qemu-user:
#     big_endian_test.sh hash IMAGE...
# Frames shot here, hashed by frame_hash_check built statically for s390x, give the kept hashes, and its
# table of small rows and byte strings hashes as it does here.
#     big_endian_test.sh show
# The show cross-built for s390x (scripts/build_deb.sh, its sysroot kept in this build tree between runs)
# draws every frame of the kept list there.
# From CMake: SOURCE_DIR, BUILD_DIR, SHOOT_FRAMES, CHECK, CHECK_BIG, QEMU, KEPT, DATA_DIR.
set -eu

failed=0
fail()
{
    echo "big_endian_test: $*" >&2
    failed=1
}

mode=${1:-}
[ $# -eq 0 ] || shift
if [ "$mode" = show ]; then
    out=$BUILD_DIR/package-s390x
    "$SOURCE_DIR/scripts/build_deb.sh" "$out" s390x >/dev/null
    (cd "$DATA_DIR" && QEMU_LD_PREFIX="$out/sysroot-s390x/root" timeout 120 "$QEMU" "$out/hash_frames-s390x") \
        >"$out/hashes.txt" || fail "hash_frames failed on s390x"
    if ! cmp -s "$out/hashes.txt" "$KEPT"; then
        fail "frames drawn on s390x unlike the kept list: $(diff "$KEPT" "$out/hashes.txt" | grep -c '^>') lines differ"
    fi
    exit "$failed"
elif [ "$mode" != hash ]; then
    echo "usage: big_endian_test.sh hash IMAGE... | show" >&2
    exit 2
fi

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
