#!/bin/sh
# Every output made a second time, from a copy of the sources at another path, under umask 077, in another
# time zone and with the clock 400 days on (faketime), against the bytes of the first: the Windows zip and
# the web page's folder (names, modes and bytes) of this build, and the Debian package and the video files,
# made here both times. The SDL builds of the page and of Windows are shared: their cache (build/sdl) is linked into
# the copy. From CMake: SOURCE_DIR, BUILD_DIR, RECORDER_EXE, WINDOWS_ZIP, PAGE_DIR, WORK_DIR.
set -eu

for tool in faketime emcmake x86_64-w64-mingw32-gcc dpkg-buildpackage ffmpeg; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "rebuild_test: $tool is not installed: nothing is built a second time"
        exit 77
    fi
done

failed=0
fail()
{
    echo "rebuild_test: $*" >&2
    failed=1
}

# same WHAT FIRST SECOND [FORMAT]: the two files, or the two folders (every name, type, mode and byte, or
# what FORMAT, find's, lists of each), are the same.
same()
{
    if [ -d "$2" ]; then
        (cd "$2" && find . -printf "${4:-%p %y %m\n}" | LC_ALL=C sort) >"$WORK_DIR/first.list"
        (cd "$3" && find . -printf "${4:-%p %y %m\n}" | LC_ALL=C sort) >"$WORK_DIR/second.list"
        if ! cmp -s "$WORK_DIR/first.list" "$WORK_DIR/second.list"; then
            fail "$1: the files or their modes differ:" \
                "$(diff "$WORK_DIR/first.list" "$WORK_DIR/second.list" | tr '\n' ' ')"
        fi
        if ! diff -r "$2" "$3" >"$WORK_DIR/diff.txt" 2>&1; then
            fail "$1: the bytes differ: $(tr '\n' ' ' <"$WORK_DIR/diff.txt")"
        fi
    elif ! cmp "$2" "$3" >&2; then
        fail "$1: $2 and $3 differ"
    fi
}

rm -rf "$WORK_DIR"
mkdir -p "$WORK_DIR/first" "$WORK_DIR/second"
# The copy, as a source package holds the tree: no builds, no history.
copy=$WORK_DIR/elsewhere/vorkelz-copy
mkdir -p "$copy"
(cd "$SOURCE_DIR" && tar -cf - --exclude='./build*' --exclude=./.git .) | (cd "$copy" && tar -xf -)
mkdir -p "$SOURCE_DIR/build/sdl" "$copy/build"
ln -s "$SOURCE_DIR/build/sdl" "$copy/build/sdl"

# The first package and videos as they are made here, under the test's own umask, clock and zone.
if ! "$SOURCE_DIR/scripts/build_deb.sh" "$WORK_DIR/first/deb" >"$WORK_DIR/first/deb.txt"; then
    fail "the first package failed"
fi
# record DATA DIR [WRAPPER...]: the video files in DIR, as the target "video" records them, from the data
# folder DATA, the recorder run by WRAPPER.
record()
{
    data=$1
    dir=$2
    shift 2
    mkdir -p "$dir"
    (cd "$data" && "$@" "$RECORDER_EXE" "$dir/vorkelz" &&
        "$@" "$RECORDER_EXE" --mp4-only --scale 2 "$dir/vorkelz-2x" &&
        "$@" "$RECORDER_EXE" --mp4-only --4k "$dir/vorkelz-4k")
}
record "$SOURCE_DIR/data" "$WORK_DIR/first/video" || fail "the first recording failed"

# The second of each, varied. The builds' logs go to WORK_DIR/second.log.
log=$WORK_DIR/second.log
(
    umask 077
    export TZ=Pacific/Kiritimati FAKETIME=+400d
    unset SOURCE_DATE_EPOCH
    cd "$copy"
    faketime -f "$FAKETIME" windows/build.sh "$WORK_DIR/second/windows" >>"$log" 2>&1 ||
        fail "the second Windows build failed; see $log"
    faketime -f "$FAKETIME" web/build.sh "$WORK_DIR/second/web" >>"$log" 2>&1 ||
        fail "the second web build failed; see $log"
    faketime -f "$FAKETIME" scripts/build_deb.sh "$WORK_DIR/second/deb" >"$WORK_DIR/second/deb.txt" 2>>"$log" ||
        fail "the second package failed; see $log"
    record "$copy/data" "$WORK_DIR/second/video" faketime -f "$FAKETIME" >>"$log" 2>&1 ||
        fail "the second recording failed; see $log"
    exit "$failed"
) || failed=1

same "the Windows zip" "$WINDOWS_ZIP" "$WORK_DIR/second/windows/$(basename "$WINDOWS_ZIP")"
same "the web page" "$PAGE_DIR" "$WORK_DIR/second/web/page"
same "the Debian package" "$(cat "$WORK_DIR/first/deb.txt")" "$(cat "$WORK_DIR/second/deb.txt")"
# The video files' names and bytes; their modes are the umask's, as any file a user writes.
same "the video files" "$WORK_DIR/first/video" "$WORK_DIR/second/video" '%p %y\n'
if [ "$failed" = 0 ]; then
    rm -rf "$WORK_DIR"
fi
exit "$failed"
