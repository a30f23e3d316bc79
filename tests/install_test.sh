#!/bin/sh
# The show as users get it: installed by cmake --install (into a prefix, and under a DESTDIR) and uninstalled
# again, built into a .deb and unpacked, its icons made again, its desktop entry, metadata and manual checked.
#
#     install_test.sh install|package|arm64|icons|metadata
#
# From CMake: CMAKE, SOURCE_DIR, BUILD_DIR, VERSION, APP_ID, DEMO_EXE, SPY_LIB, MAKE_IMAGES, and the show's
# facts (src/show_facts.cmake) SHOW_TITLE and DATA_FILES (the data files' names, space-separated). Status 77
# is a skip, with its reason on the last line.
set -eu

show_name=$SHOW_TITLE
# Every frame of the show, as the kept list of their hashes counts them.
show_frames=$(grep -c '^[0-9]' "$SOURCE_DIR/tests/frame_hashes.txt")
icon_sizes="32 48 64 128 256"
skip=77

work=$(mktemp -d "${TMPDIR:-/tmp}/install-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
# ld.so splits LD_PRELOAD at spaces and colons, which the tree's path may hold: the spy is then preloaded
# through a link from a directory of its own beside this test's.
spy_lib=${SPY_LIB:-}
case $spy_lib in
*" "* | *:*)
    spy_dir=$(mktemp -d "${TMPDIR:-/tmp}/install-test-spy-XXXXXX")
    trap 'rm -rf "$work" "$spy_dir"' EXIT
    ln -s "$spy_lib" "$spy_dir/${spy_lib##*/}"
    spy_lib=$spy_dir/${spy_lib##*/}
    ;;
esac
failures=0

fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect ACTUAL EXPECTED WHAT
expect()
{
    if [ "$1" != "$2" ]; then
        fail "$3: got '$1', expected '$2'"
    fi
}

need()
{
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed (./setup.sh test installs it)"
            exit $skip
        fi
    done
}

# What an install puts under its prefix, one line per file, sorted.
installed_files()
{
    {
        printf '%s\n' games/vorkelz lib/games/vorkelz/vorkelz share/applications/vorkelz.desktop \
            share/man/man6/vorkelz.6 "share/metainfo/$APP_ID.metainfo.xml"
        for f in $DATA_FILES; do
            echo "share/games/vorkelz/$f"
        done
        for n in $icon_sizes; do
            echo "share/icons/hicolor/${n}x$n/apps/vorkelz.png"
        done
    } | LC_ALL=C sort
}

# The files and links below DIR, relative to it, sorted.
files_under()
{
    (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# run_spied LOG DIR COMMAND ARGS...: headless from DIR, the spy logging the command line, title and frames.
run_spied()
{
    log=$1
    dir=$2
    shift 2
    (cd "$dir" && exec env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SPY_NODELAY=1 SPY_ARGS=1 \
        SPY_LOG="$log" LD_PRELOAD="$spy_lib${LD_PRELOAD:+:$LD_PRELOAD}" timeout 120 "$@")
}

# run_tricky LOG DIR COMMAND: COMMAND given arguments that a shell would split, expand or run, were they
# ever read again as shell text.
run_tricky()
{
    # shellcheck disable=SC2016 # kept as typed: no shell should ever expand them
    run_spied "$1" "$2" "$3" "two words" "*" '$HOME' '$(touch pwned)' "--no-such-option;true" ""
}

# check_launcher LAUNCHER: started from an empty directory elsewhere, it plays the whole show under the
# show's name, writes nothing there, and hands its arguments on as they were given.
check_launcher()
{
    launcher=$1
    cwd=$(mktemp -d "$work/cwd-XXXXXX")
    status=0
    run_spied "$cwd.log" "$cwd" "$launcher" >"$cwd.out" 2>"$cwd.err" || status=$?
    expect "$status" 255 "$launcher: status of a whole show"
    expect "$(cat "$cwd.out")" "MoimoiStarting..." "$launcher: standard output"
    expect "$(grep '^arg ' "$cwd.log")" "arg 0 $show_name" "$launcher: the program's command line"
    expect "$(grep '^caption ' "$cwd.log")" "caption $show_name" "$launcher: window title"
    expect "$(grep -c '^flip$' "$cwd.log")" "$show_frames" "$launcher: frames shown"
    expect "$(ls -A "$cwd")" "" "$launcher: files left in the directory it was started from"

    # The same arguments to the launcher and to the program itself: the same command line, the same status.
    # shellcheck disable=SC2016 # the arguments as typed
    printf 'arg %s\n' "0 $show_name" "1 two words" "2 *" '3 $HOME' '4 $(touch pwned)' \
        "5 --no-such-option;true" "6 " >"$cwd.want"
    : >"$cwd.log"
    status=0
    run_tricky "$cwd.log" "$cwd" "$launcher" >/dev/null 2>&1 || status=$?
    grep '^arg ' "$cwd.log" >"$cwd.got" || true
    if ! cmp -s "$cwd.got" "$cwd.want"; then
        fail "$launcher: arguments handed on: $(tr "\n" "|" <"$cwd.got")"
    fi
    direct_status=0
    run_tricky "$cwd.direct.log" "$SOURCE_DIR/data" "$DEMO_EXE" >/dev/null 2>&1 || direct_status=$?
    expect "$status" "$direct_status" "$launcher: status with arguments, against the program started directly"
    expect "$(ls -A "$cwd")" "" "$launcher: files left after a run with arguments"
}

# exec_lines ENTRY: "GROUP<TAB>EXEC" for the entry itself and for each action it lists, in that order; an action
# without an Exec line of its own gives an empty EXEC.
exec_lines()
{
    actions=$(sed -n 's/^Actions=//p' "$1" | tr ';' ' ')
    for group in "Desktop Entry" $(for a in $actions; do echo "Desktop Action $a"; done | tr ' ' '\001'); do
        group=$(echo "$group" | tr '\001' ' ')
        printf '%s\t%s\n' "$group" "$(awk -v g="[$group]" '
            /^\[/ { inside = ($0 == g) }
            inside && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$1")"
    done
}

# entry_value ENTRY GROUP KEY: the value of KEY in GROUP of a desktop entry, empty when it has none.
entry_value()
{
    awk -v g="[$2]" -v k="$3=" '
        /^\[/ { inside = ($0 == g) }
        inside && index($0, k) == 1 { print substr($0, length(k) + 1); exit }' "$1"
}

# The command line a menu runs for an Exec value, one argument a line: field codes for files, URLs, the icon,
# the name and the entry's path dropped (the menu is given none), "%%" made "%". Quoted arguments are not
# read here: an Exec line with quotes fails, so that this reading is made to follow before it is needed.
exec_argv()
{
    case "$1" in
    *\"* | *\\* | *"'"*) fail "an Exec line with quotes, which this test does not read: $1" ;;
    esac
    set -f
    # shellcheck disable=SC2086 # split as the desktop entry's own rules split an unquoted line
    set -- $1
    set +f
    for arg in "$@"; do
        case "$arg" in
        %[fFuUickdDnNvm]) ;;
        *) printf '%s\n' "$arg" | sed 's/%%/%/g' ;;
        esac
    done
}

# check_menu_entry PREFIX: the installed menu entry's Exec lines, the show's and each action's, run as a menu
# runs them, with the prefix's games directory on the PATH: each plays the whole show, the entry itself full
# screen and its "window" action in a window. Then the entry started from the menu on a machine without a
# sound device: nothing on a terminal, the console's line and what to do in the session's log, where the
# desktop puts the output of what it starts, and status 1. A menu opens no terminal for it: the show has a
# window of its own.
check_menu_entry()
{
    entry=$1/share/applications/vorkelz.desktop
    expect "$(entry_value "$entry" "Desktop Entry" Type)" Application "the entry's Type"
    expect "$(entry_value "$entry" "Desktop Entry" Terminal)" false "the entry's Terminal, whether a menu opens a terminal for it"
    exec_lines "$entry" >"$work/execs"
    expect "$(cut -f 1 "$work/execs" | tr '\n' '|')" "Desktop Entry|Desktop Action window|" "the entry's groups"
    while IFS="$(printf '\t')" read -r group line; do
        case "$group" in
        "Desktop Entry") flags=0x80000000 ;;
        *) flags=0x00000000 ;;
        esac
        exec_argv "$line" >"$work/argv"
        menu=$(mktemp -d "$work/menu-XXXXXX")
        status=0
        # shellcheck disable=SC2046 # one argument a line, none with blanks
        PATH="$1/games:$PATH" run_spied "$menu.log" "$menu" $(cat "$work/argv") >"$menu.out" 2>"$menu.err" \
            </dev/null || status=$?
        expect "$status" 255 "$group: status of the Exec line \"$line\" ($(cat "$menu.err"))"
        expect "$(cat "$menu.out")" "MoimoiStarting..." "$group: standard output"
        expect "$(grep -c '^flip$' "$menu.log")" "$show_frames" "$group: frames shown"
        expect "$(sed -n 's/^mode 640 480 16 \(0x[0-9a-f]*\) .*/\1/p' "$menu.log")" "$flags" "$group: video mode's flags"
    done <"$work/execs"

    nosound=$(mktemp -d "$work/nosound-XXXXXX")
    echo "autospawn = no" >"$nosound/client.conf"
    status=0
    # shellcheck disable=SC2046 # one argument a line, none with blanks
    (cd "$nosound" && exec env -u SDL_AUDIODRIVER SDL_VIDEODRIVER=dummy PATH="$1/games:$PATH" \
        PULSE_SERVER="unix:$nosound/none" PULSE_CLIENTCONFIG="$nosound/client.conf" XDG_RUNTIME_DIR="$nosound" \
        AUDIODEV="$nosound/none" timeout 120 $(exec_argv "$(sed -n 1p "$work/execs" | cut -f 2)")) \
        </dev/null >>"$nosound/session.log" 2>&1 || status=$?
    expect "$status" 1 "started from the menu without a sound device: status ($(cat "$nosound/session.log"))"
    # The program's output is unbuffered, so the sound libraries' own words may come between its lines.
    grep -q '^MoimoiStarting\.\.\.' "$nosound/session.log" ||
        fail "no progress text in the session's log: $(cat "$nosound/session.log")"
    grep -q 'Unable to initialize audio: .' "$nosound/session.log" ||
        fail "no console line for the device in the session's log: $(cat "$nosound/session.log")"
    grep -qx 'No sound device to play it on: set SDL_AUDIODRIVER=dummy to watch it silent, or SDL_AUDIODRIVER=pulse or alsa to pick another output' \
        "$nosound/session.log" || fail "no advice in the session's log: $(cat "$nosound/session.log")"
}

# A fresh configure and build of the program alone: an install writes its manifest into the build tree,
# which must not be the developer's own.
build_for_install()
{
    "$CMAKE" -S "$SOURCE_DIR" -B "$work/build" -DDEMO_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        >"$work/configure.log" 2>&1 || {
        cat "$work/configure.log" >&2
        exit 1
    }
    "$CMAKE" --build "$work/build" --target demo -j 4 >"$work/build.log" 2>&1 || {
        cat "$work/build.log" >&2
        exit 1
    }
}

uninstall()
{
    "$CMAKE" --build "$work/build" --target uninstall >"$work/uninstall.log" 2>&1 || {
        cat "$work/uninstall.log" >&2
        fail "uninstall failed"
    }
}

case_install()
{
    build_for_install
    installed_files >"$work/want"

    # Into a prefix of its own, which uninstall then removes whole, having created it.
    prefix=$work/prefix
    "$CMAKE" --install "$work/build" --prefix "$prefix" >"$work/install.log"
    files_under "$prefix" >"$work/got"
    cmp -s "$work/got" "$work/want" || fail "files in the prefix: $(diff "$work/want" "$work/got" | tr '\n' ' ')"
    for exe in games/vorkelz lib/games/vorkelz/vorkelz; do
        [ -x "$prefix/$exe" ] || fail "$exe is not executable"
    done
    check_launcher "$prefix/games/vorkelz"
    # Through a link elsewhere on the PATH, as a user might make one.
    mkdir "$work/bin"
    ln -s "$prefix/games/vorkelz" "$work/bin/vorkelz"
    check_launcher "$work/bin/vorkelz"
    check_menu_entry "$prefix"
    uninstall
    [ ! -e "$prefix" ] || fail "uninstall left behind: $(find "$prefix" | tr '\n' ' ')"

    # Under a DESTDIR, as a package build does, beside a file of another program that must stay.
    dest=$work/dest
    mkdir -p "$dest/usr/share/applications"
    echo "[Desktop Entry]" >"$dest/usr/share/applications/other.desktop"
    DESTDIR=$dest "$CMAKE" --install "$work/build" --prefix /usr >"$work/install.log"
    (cat "$work/want" && echo share/applications/other.desktop) | LC_ALL=C sort >"$work/want.dest"
    files_under "$dest/usr" >"$work/got"
    cmp -s "$work/got" "$work/want.dest" ||
        fail "files under DESTDIR: $(diff "$work/want.dest" "$work/got" | tr '\n' ' ')"
    check_launcher "$dest/usr/games/vorkelz"
    uninstall
    expect "$(cd "$dest" && find . | LC_ALL=C sort | tr '\n' ' ')" \
        ". ./usr ./usr/share ./usr/share/applications ./usr/share/applications/other.desktop " \
        "what is left under DESTDIR after uninstall"
}

case_package()
{
    need dpkg-buildpackage dh dpkg-deb
    deb=$("$SOURCE_DIR/scripts/build_deb.sh" "$work/deb")
    expect "$(basename "$deb")" "vorkelz_${VERSION}_$(dpkg --print-architecture).deb" \
        "package file, whose version is the changelog's"

    if command -v lintian >/dev/null 2>&1; then
        lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
    else
        echo "lintian is not installed: the package is not checked by it"
    fi

    # The libraries' own packages, found from what the program links.
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libsdl1.2debian libsdl-mixer1.2; do
        case ", $depends" in
        *", $lib "* | *", $lib,"*) ;;
        *) fail "Depends lacks $lib: $depends" ;;
        esac
    done
    # The dependencies docs/packaging.md gives for a Debian release are the package's own there.
    # shellcheck disable=SC2016 # backquotes of the Markdown, not the shell
    documented=$(sed -n 's/^Its dependencies on Debian \([0-9]*\), from shlibdeps: `\(.*\)`\.$/\1|\2/p' \
        "$SOURCE_DIR/docs/packaging.md")
    [ -n "$documented" ] || fail "docs/packaging.md names no dependencies"
    if [ "${documented%%|*}" = "$(cut -d. -f1 /etc/debian_version)" ]; then
        expect "$depends" "${documented#*|}" "the package's dependencies, against docs/packaging.md's"
    else
        echo "docs/packaging.md names the dependencies on Debian ${documented%%|*}: not compared here"
    fi
    # Installable as this system is (classic SDL), and with the SDL2 compatibility layer's shim in its place;
    # simulated as a reinstall, so that the package being installed here already changes nothing.
    apt-get -s install --reinstall "$deb" >"$work/apt.log" 2>&1 || true
    grep -q '^Inst vorkelz ' "$work/apt.log" || fail "not installable with classic SDL: $(cat "$work/apt.log")"
    if apt-cache show libsdl1.2-compat-shim >/dev/null 2>&1; then
        apt-get -s install --reinstall "$deb" libsdl1.2-compat-shim >"$work/apt.log" 2>&1 || true
        grep -q '^Inst vorkelz ' "$work/apt.log" ||
            fail "not installable with the SDL2 compatibility layer: $(cat "$work/apt.log")"
    else
        echo "apt knows no libsdl1.2-compat-shim: its install is not tried"
    fi

    root=$work/root
    dpkg -x "$deb" "$root"
    # The metadata as installed: its menu entry and icons where it says.
    if command -v appstreamcli >/dev/null 2>&1; then
        appstreamcli validate-tree --no-net "$root" >"$work/tree.log" 2>&1 ||
            fail "appstreamcli validate-tree: $(cat "$work/tree.log")"
    fi
    check_launcher "$root/usr/games/vorkelz"
    # Without its data the launcher says so in one line and exits as for a missing picture.
    rm -r "$root/usr/share/games/vorkelz"
    status=0
    run_spied "$work/nodata.log" "$work" "$root/usr/games/vorkelz" >"$work/nodata.out" 2>"$work/nodata.err" ||
        status=$?
    expect "$status" 3 "status without the data directory"
    expect "$(cat "$work/nodata.err")" "Couldn't enter the show's data directory: $root/usr/share/games/vorkelz" \
        "message without the data directory"
}

# The package cross-built for arm64 (scripts/build_deb.sh, against a sysroot of Debian's arm64 libraries kept
# in this build tree between runs), and run under qemu-user with that sysroot as its library prefix: it holds
# the files of an install, for arm64, lintian finds nothing in it, its dependencies are the arm64 libraries'
# own packages, the show as built for arm64 draws every frame of the kept list, and the installed program
# plays the whole show from its installed data.
case_arm64()
{
    need dpkg-buildpackage dh dpkg-deb aarch64-linux-gnu-g++ qemu-aarch64 readelf lintian
    out=$BUILD_DIR/package-arm64
    deb=$("$SOURCE_DIR/scripts/build_deb.sh" "$out" arm64)
    sysroot=$out/sysroot-arm64/root
    expect "$(basename "$deb")" "vorkelz_${VERSION}_arm64.deb" "package file"
    expect "$(dpkg-deb -f "$deb" Architecture)" arm64 "package architecture"
    lintian --pedantic -I "$deb" >"$work/lintian.log" 2>/dev/null || fail "lintian failed: $(cat "$work/lintian.log")"
    expect "$(cat "$work/lintian.log")" "" "lintian's tags"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libsdl1.2debian libsdl-mixer1.2; do
        case ", $depends," in
        *", $lib (>= "[0-9]*")",*) ;;
        *) fail "Depends lacks a versioned $lib: $depends" ;;
        esac
    done

    root=$work/root
    dpkg -x "$deb" "$root"
    expect "$(files_under "$root/usr" | grep -v '^share/doc/')" \
        "$(installed_files | sed 's|^share/man/man6/vorkelz\.6$|&.gz|')" "files of the package"
    program=$root/usr/lib/games/vorkelz/vorkelz
    expect "$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')" AArch64 "the program's CPU"
    for f in "$root"/usr/share/games/vorkelz/*; do
        cmp -s "$f" "$SOURCE_DIR/data/${f##*/}" || fail "the package's ${f##*/} differs from data/'s"
    done

    (cd "$SOURCE_DIR/data" && QEMU_LD_PREFIX="$sysroot" timeout 120 qemu-aarch64 "$out/hash_frames-arm64") \
        >"$work/hashes.txt" 2>"$work/hashes.err" || fail "hash_frames under qemu: $(cat "$work/hashes.err")"
    if ! cmp -s "$work/hashes.txt" "$SOURCE_DIR/tests/frame_hashes.txt"; then
        fail "frames drawn on arm64 unlike the kept list: $(diff "$SOURCE_DIR/tests/frame_hashes.txt" \
            "$work/hashes.txt" | grep -c '^>') lines differ"
    fi
    status=0
    (cd "$root/usr/share/games/vorkelz" && QEMU_LD_PREFIX="$sysroot" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 120 qemu-aarch64 "$program") >"$work/run.out" 2>"$work/run.err" || status=$?
    expect "$status" 255 "status of the installed arm64 program after the whole show"
    expect "$(cat "$work/run.err")" "" "the arm64 program's messages"
}

case_icons()
{
    need file
    "$MAKE_IMAGES" --icons "$work"
    for n in $icon_sizes; do
        cmp "$work/vorkelz-$n.png" "$SOURCE_DIR/dist/icons/vorkelz-$n.png" ||
            fail "vorkelz-$n.png differs from the generator's; run make_images --icons dist/icons"
        expect "$(file -b "$work/vorkelz-$n.png")" "PNG image data, $n x $n, 8-bit/color RGBA, non-interlaced" \
            "vorkelz-$n.png"
    done
    # The Windows program's icon: the same images, each PNG file whole, the largest first.
    cmp "$work/vorkelz.ico" "$SOURCE_DIR/dist/icons/vorkelz.ico" ||
        fail "vorkelz.ico differs from the generator's; run make_images --icons dist/icons"
    expect "$(file -b "$work/vorkelz.ico" | cut -d, -f1-2)" \
        "MS Windows icon resource - 5 icons, 256x256 with PNG image data" \
        "vorkelz.ico"
    ico_hex=$(od -An -tx1 -v "$work/vorkelz.ico" | tr -d ' \n')
    for n in $icon_sizes; do
        case "$ico_hex" in
        *"$(od -An -tx1 -v "$work/vorkelz-$n.png" | tr -d ' \n')"*) ;;
        *) fail "vorkelz.ico does not hold vorkelz-$n.png" ;;
        esac
    done
    expect "$(find "$work" -mindepth 1 | wc -l)" 6 "files written"
    status=0
    "$MAKE_IMAGES" --icons "$work/missing" 2>"$work/err" || status=$?
    expect "$status" 1 "status when the icons cannot be written"
    expect "$(head -n 1 "$work/err")" "Unable to write $work/missing/vorkelz-256.png" "message"
}

case_metadata()
{
    need desktop-file-validate appstreamcli man
    desktop-file-validate "$SOURCE_DIR/dist/vorkelz.desktop" >"$work/desktop.log" 2>&1 ||
        fail "desktop-file-validate: $(cat "$work/desktop.log")"
    metainfo=$BUILD_DIR/dist/$APP_ID.metainfo.xml
    # One address, the configured home page: nothing else a software centre would offer to open.
    grep -n '://' "$metainfo" >"$work/hosts.log" || true
    expect "$(sed 's/^[0-9]*: *//' "$work/hosts.log")" "<url type=\"homepage\">$HOMEPAGE</url>" \
        "the metadata's addresses"
    # Valid offline, pedantic hints shown but not failing, as lintian checks it with this system's AppStream
    # (whose 1.0 and later warn of a missing home page).
    appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate --no-net: $(cat "$work/appstream.log")"
    # With the network checks on, the only issue is a home page in the reserved .example domain, which never
    # resolves; any other home page must be reachable (where there is no network, it fails at once).
    status=0
    appstreamcli validate "$metainfo" >"$work/appstream.log" 2>&1 || status=$?
    issues=$(grep -E '^[EW]: ' "$work/appstream.log" | sed 's/^\([EW]\): [^ ]*: */\1 /' | tr '\n' '|')
    case "$HOMEPAGE" in
    *://*.example/* | *://*.example) expect "$issues" "W url-not-reachable|" "validation with the network" ;;
    *) expect "$status $issues" "0 " "validation with the network ($(cat "$work/appstream.log"))" ;;
    esac
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$BUILD_DIR/dist/vorkelz.6" >"$work/man.txt" 2>"$work/man.err" ||
        fail "man could not format the manual"
    expect "$(cat "$work/man.err")" "" "warnings formatting the manual"
    # Every exit status the program and its launcher can give has its entry.
    for status in 0 255 1 2 3 4; do
        grep -q "^       $status  " "$work/man.txt" || fail "the manual has no entry for status $status"
    done
}

case "${1:-}" in
install | package | arm64 | icons | metadata) "case_$1" ;;
*)
    echo "usage: install_test.sh install|package|arm64|icons|metadata" >&2
    exit 2
    ;;
esac
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
