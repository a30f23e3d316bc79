#!/bin/sh
# The shared build of Debian's libraries (scripts/build_sdl.sh, scripts/debian_source.sh) on small fake source
# trees and fake tools: a failing step stops it with the step's name, an unfinished prefix or unpack is
# never used, and the cache follows what a build was made from. From CMake: SOURCE_DIR.
set -eu

failed=0
fail()
{
    echo "build_steps_test: $*" >&2
    failed=1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A source tree DIR in CACHE as debian_source leaves it: a changelog of VERSION and a configure that
# writes a Makefile; CONFIGURE_STATUS and MAKE_STATUS are what configure and every make target return.
# Each make writes a line to CACHE/makes, so that a test can count the builds.
fake_tree()
{
    cache=$1 dir=$2 version=$3 configure_status=$4 make_status=$5
    tree=$cache/sources/src/$dir
    mkdir -p "$tree/debian"
    touch "$tree/.unpacked"
    printf 'fake-%s (%s) unstable; urgency=medium\n\n  * Fake.\n\n -- A <a@b.c>  %s\n' \
        "$(echo "$dir" | tr _ -)" "$version" "Thu, 01 Jan 2026 00:00:00 +0000" >"$tree/debian/changelog"
    echo "licence of $dir" >"$tree/COPYING"
    echo "record of $dir" >"$tree/debian/copyright"
    cat >"$tree/configure" <<EOF
#!/bin/sh
if [ $configure_status != 0 ]; then echo "configure: no compiler"; exit $configure_status; fi
printf 'all install install-hdrs install-lib build/libSDL_mixer.la:\n\techo made >>$cache/makes; exit $make_status\n' >Makefile
EOF
    chmod +x "$tree/configure"
}

# run NAME TARGET CACHE: the build, its status in NAME.status, its output in NAME.out and NAME.err.
run()
{
    status=0
    "$SOURCE_DIR/scripts/build_sdl.sh" "$2" "$3" >"$tmp/$1.out" 2>"$tmp/$1.err" || status=$?
    echo "$status" >"$tmp/$1.status"
}

# expect_failure NAME STEP: the build failed, naming STEP, and left no finished prefix.
expect_failure()
{
    if [ "$(cat "$tmp/$1.status")" = 0 ]; then
        fail "$1: the build succeeded"
    fi
    if ! grep -q "$2 failed" "$tmp/$1.err"; then
        fail "$1: the message does not name \"$2\": $(cat "$tmp/$1.err")"
    fi
    if [ -n "$(find "$3" -maxdepth 2 -name .built)" ]; then
        fail "$1: a failed build left a finished prefix"
    fi
}

# Each failing step, one row each: "CASE SDL-CONFIGURE SDL-MAKE MIXER-CONFIGURE STEP".
while read -r name sdl_conf sdl_make mixer_conf step; do
    cache=$tmp/$name
    fake_tree "$cache" sdl 1.0-1 "$sdl_conf" "$sdl_make"
    fake_tree "$cache" sdl_mixer 2.0-1 "$mixer_conf" 0
    run "$name" windows "$cache"
    expect_failure "$name" "$step" "$cache"
done <<EOF
sdl_configure 1 0 0 configuring sdl
sdl_make 0 2 0 building sdl
mixer_configure 0 0 1 configuring sdl_mixer
EOF

# The page's drivers on a tree whose sources the patch does not fit.
cache=$tmp/web
fake_tree "$cache" sdl 1.0-1 0 0
fake_tree "$cache" sdl_mixer 2.0-1 0 0
run web web "$cache"
expect_failure web "applying web/sdl/hook-drivers.patch" "$cache"
if [ -e "$cache/makes" ]; then
    fail "web: the build went on past the patch"
fi

# A build that succeeds: its prefix holds the sources' names and licences; run again, it is used as it
# is; a prefix left unfinished is built again; another source version builds into another prefix.
cache=$tmp/good
fake_tree "$cache" sdl 1.0-1 0 0
fake_tree "$cache" sdl_mixer 2.0-1 0 0
run good windows "$cache"
prefix=$(cat "$tmp/good.out")
if [ "$(cat "$tmp/good.status")" != 0 ] || [ ! -f "$prefix/.built" ]; then
    fail "good: the build failed: $(cat "$tmp/good.err")"
fi
if [ "$(cat "$prefix/sources.txt" 2>/dev/null)" != "fake-sdl 1.0-1 sdl
fake-sdl-mixer 2.0-1 sdl_mixer" ]; then
    fail "good: sources.txt is wrong: $(cat "$prefix/sources.txt" 2>/dev/null)"
fi
if [ "$(cat "$prefix/share/licences/sdl_mixer" 2>/dev/null)" != "licence of sdl_mixer" ]; then
    fail "good: SDL_mixer's licence is not in the prefix"
fi
if [ "$(cat "$prefix/share/licences/sdl.copyright" 2>/dev/null)" != "record of sdl" ]; then
    fail "good: Debian's record of SDL's licences is not in the prefix"
fi
makes=$(wc -l <"$cache/makes")
run again windows "$cache"
if [ "$(cat "$tmp/again.out")" != "$prefix" ] || [ "$(wc -l <"$cache/makes")" != "$makes" ]; then
    fail "again: a finished prefix was not used as it is"
fi
rm "$prefix/.built"
run unfinished windows "$cache"
if [ "$(cat "$tmp/unfinished.out")" != "$prefix" ] || [ "$(wc -l <"$cache/makes")" = "$makes" ] ||
    [ ! -f "$prefix/.built" ]; then
    fail "unfinished: an unfinished prefix was used or not built again"
fi
fake_tree "$cache" sdl 1.0-2 0 0
run newer windows "$cache"
if [ "$(cat "$tmp/newer.status")" != 0 ] || [ "$(cat "$tmp/newer.out")" = "$prefix" ]; then
    fail "newer: another version of SDL's source did not build into another prefix"
fi

# debian_source with fake apt-get and dpkg-source: an unpack that fails half way leaves no tree, and the
# next one that succeeds leaves a whole, marked one.
bin=$tmp/bin
mkdir -p "$bin"
cat >"$bin/apt-get" <<'EOF'
#!/bin/sh
# Fake apt-get: "source --download-only" writes a .dsc where it runs.
case " $* " in
*" source "*) touch fake.dsc ;;
esac
EOF
cat >"$bin/dpkg-source" <<EOF
#!/bin/sh
# Fake dpkg-source -x DSC DIR: writes a first file, then fails while $tmp/unpack-fails exists.
mkdir -p "\$3" && echo part >"\$3/first"
if [ -e "$tmp/unpack-fails" ]; then exit 2; fi
echo rest >"\$3/second"
EOF
chmod +x "$bin/apt-get" "$bin/dpkg-source"
touch "$tmp/unpack-fails"
work=$tmp/unpack
if PATH="$bin:$PATH" sh -c ". '$SOURCE_DIR/scripts/debian_source.sh' && debian_source '$work' pkg dir"; then
    fail "unpack: a failed unpack was taken for a success"
fi
if [ -e "$work/src/dir" ]; then
    fail "unpack: a failed unpack left $work/src/dir"
fi
rm "$tmp/unpack-fails"
if ! PATH="$bin:$PATH" sh -c ". '$SOURCE_DIR/scripts/debian_source.sh' && debian_source '$work' pkg dir" ||
    [ ! -f "$work/src/dir/second" ] || [ ! -f "$work/src/dir/.unpacked" ]; then
    fail "unpack: the second unpack did not leave a whole tree"
fi

exit "$failed"
