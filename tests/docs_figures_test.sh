#!/bin/sh
# The figures docs/web.md and docs/video.md give for what the build makes, against what it made: the page's
# files and their gzip copies, the data, and the video files, each within its tolerance.
#
#     docs_figures_test.sh PAGE_DIR DATA_DIR [VIDEO_DIR]
#
# From CMake: SOURCE_DIR. Without VIDEO_DIR (no ffmpeg) the video files' figures are not checked.
set -eu

page=$1
data=$2
video=${3:-}
failed=0
fail()
{
    echo "docs_figures_test: $*" >&2
    failed=1
}

# Percent a measured size may be off the figure a doc gives for it: the drawing, the page's scripts and the
# encoders change a little from build to build, and a doc that is further off says so here.
tolerance=2

# within WHAT FIGURE MEASURED: the measured size within tolerance % of the doc's figure.
within()
{
    if [ -z "$2" ]; then
        fail "$1: no figure found in the doc"
    elif [ $(($3 * 100)) -lt $(($2 * (100 - tolerance))) ] || [ $(($3 * 100)) -gt $(($2 * (100 + tolerance))) ]; then
        fail "$1: the doc says $2 bytes, the build made $3 (more than $tolerance % apart): measure it again and correct the doc"
    fi
}

# The figure after a label in docs/web.md's sentence on the page's weight, its thousands' commas removed.
web_figure()
{
    sed -n "s/.*$1 \([0-9][0-9,]*\).*/\1/p" "$SOURCE_DIR/docs/web.md" | head -n 1 | tr -d ,
}

size()
{
    wc -c <"$1" | tr -d ' '
}

[ -f "$page/show.wasm" ] || fail "no page in $page: it is built with the program (the target page)"
plain=0
packed=0
for f in "$page"/*; do
    case $f in
    *.gz | */LICENSE*) continue ;;
    esac
    n=$(size "$f")
    plain=$((plain + n))
    if [ -f "$f.gz" ]; then
        n=$(size "$f.gz")
    fi
    packed=$((packed + n))
done
# shellcheck disable=SC2016 # backquotes of the Markdown, not the shell
{
    within "the page's files" "$(web_figure 'gzip copies) is')" "$plain"
    within "show.wasm" "$(web_figure '`show.wasm`')" "$(size "$page/show.wasm")"
    within "the page's files with the gzip copies" "$(web_figure 'sends the gzip copies,')" "$packed"
    within "show.wasm.gz" "$(web_figure '`show.wasm.gz`')" "$(size "$page/show.wasm.gz")"
    within "data/" "$(web_figure '`data\/` itself is')" "$(cat "$data"/* | wc -c | tr -d ' ')"
    within "music.wav" "$(web_figure '`music.wav`')" "$(size "$data/music.wav")"
}

# docs/video.md's table of files: "| `NAME` | ...; N MB |", or for the master "; N to M MB,", in MB of 10^6
# bytes; a single figure holds to the tolerance plus its rounding, a range must hold the file.
if [ -n "$video" ]; then
    for name in vorkelz.mp4 vorkelz-2x.mp4 vorkelz.mkv vorkelz-4k.mp4; do
        [ -f "$video/$name" ] || {
            fail "no $video/$name: CTest's video_record steps make it"
            continue
        }
        row=$(grep "^| \`$name\` |" "$SOURCE_DIR/docs/video.md" || true)
        made=$(size "$video/$name")
        range=$(printf '%s\n' "$row" | sed -n 's/.*; \([0-9.]*\) to \([0-9.]*\) MB.*/\1 \2/p')
        one=$(printf '%s\n' "$row" | sed -n 's/.*; \([0-9.]*\) MB |$/\1/p')
        if [ -n "$range" ]; then
            if ! awk -v r="$range" -v m="$made" 'BEGIN { split(r, b, " "); exit !(m >= b[1] * 1e6 && m <= b[2] * 1e6) }'; then
                fail "$name: docs/video.md says $range MB, the build made $made bytes"
            fi
        elif [ -n "$one" ]; then
            if ! awk -v f="$one" -v m="$made" -v t="$tolerance" 'BEGIN { exit !(m >= f * 1e6 * (1 - t / 100) - 5e4 && m <= f * 1e6 * (1 + t / 100) + 5e4) }'; then
                fail "$name: docs/video.md says $one MB, the build made $made bytes (more than $tolerance % apart)"
            fi
        else
            fail "$name: docs/video.md gives no size for it"
        fi
    done
fi

exit "$failed"
