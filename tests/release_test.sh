#!/bin/sh
# The package on one Debian release as Debian itself checks one, in clean systems made from the archive:
#
#     release_test.sh bookworm|trixie|forky
#
# 1. A base system of the release (mmdebstrap --variant=buildd: the essential packages, build-essential and
#    apt) is made once a day and kept as a tarball in BUILD_DIR/releases/, with the package files apt fetches
#    (the archive's own, never anything built here).
# 2. In a fresh copy of it, the source package is made from the tree (dpkg-source -b), only its Build-Depends
#    are installed (apt-get build-dep), and it is built by an unprivileged user (dpkg-buildpackage); the
#    release's lintian then finds no error and no warning in the source and binary packages.
# 3. There too, the tree's recorder is built against the release's libraries and records the show with the
#    release's FFmpeg, whose probe of the files must find every frame, the sound and the captions.
# 4. In another fresh copy, the package is installed with apt and its tests (debian/tests/control, run as
#    autopkgtest runs them, by the steps below) pass; purged again with what it brought in, it leaves the
#    system's files as they were before it came.
#
# From CMake: SOURCE_DIR, BUILD_DIR. It runs as root (mmdebstrap, chroot, mounts); status 77 is a skip, with
# its reason on the last line. testing's archive may serve a Release file past its Valid-Until date, which
# apt there accepts (and says so below).
set -eu

suite=${1:-}
case "$suite" in
bookworm | trixie | forky) ;;
*)
    echo "usage: release_test.sh bookworm|trixie|forky" >&2
    exit 2
    ;;
esac
skip=77
for tool in mmdebstrap chroot mount umount flock dpkg-parsechangelog; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "release_test.sh: Couldn't find $tool: ./setup.sh test installs it" >&2
        exit 1
    fi
done
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: not root: the release checks make systems with mmdebstrap and enter them with chroot"
    exit $skip
fi

version=$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
jobs=$(nproc)
cache=$BUILD_DIR/releases
mkdir -p "$cache/archives-$suite/partial"
logs=$cache/logs-$suite
# One run of a release at a time in this build tree: a second waits for the first.
exec 8>"$cache/$suite.run.lock"
flock 8

# end_processes DIR: every process whose root directory is below DIR, by its id.
end_processes()
{
    for proc in /proc/[0-9]*; do
        case "$(readlink "$proc/root" 2>/dev/null)" in
        "$1"/*) kill -KILL "${proc#/proc/}" 2>/dev/null || true ;;
        esac
    done
}

# A run that was killed outright (a test's time-out) may have left its systems mounted: they go first.
for stale in "$cache/run-$suite-"*; do
    [ -d "$stale" ] || continue
    end_processes "$stale"
    # /proc/mounts writes a blank in a path as \040.
    awk '{ print $2 }' /proc/mounts | while IFS= read -r point; do
        point=$(printf '%b' "$point")
        case "$point" in
        "$stale"/*) echo "$point" ;;
        esac
    done | sort -r | while IFS= read -r point; do
        umount -l "$point"
    done
    rm -rf --one-file-system "$stale"
done

work=$(mktemp -d "$cache/run-$suite-XXXXXX")
# The mount points made below, one a line, in the order they were made.
mounts=$work/mounts
: >"$mounts"
started=$(date +%s)

# The apt configuration of every system of this release.
apt_conf=""
if [ "$suite" = forky ]; then
    apt_conf='Acquire::Check-Valid-Until "false";'
    echo "$suite: apt accepts the archive's Release file past its Valid-Until date (Acquire::Check-Valid-Until=false)"
fi

say()
{
    echo "$suite, $(($(date +%s) - started)) s: $*"
}

# Every process still running in a system of this run is ended, by its id; then each mount is undone, the
# last first, and the run's directory removed, unless something stays mounted there.
cleanup()
{
    status=$?
    end_processes "$work"
    kept=""
    tac "$mounts" | while IFS= read -r point; do
        umount "$point" 2>/dev/null || umount -l "$point" || echo "Couldn't unmount $point" >&2
    done
    while IFS= read -r point; do
        if mountpoint -q "$point" 2>/dev/null; then
            kept=1
        fi
    done <"$mounts"
    # The run's logs, the last run's of each release, kept for a look after a failure.
    rm -rf "$logs"
    mkdir -p "$logs"
    find "$work" -maxdepth 1 -type f -exec cp {} "$logs/" \;
    if [ -n "$kept" ]; then
        echo "Couldn't unmount everything under $work: it is left there; unmount it and remove it by hand" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail()
{
    echo "FAIL ($suite): $*" >&2
    exit 1
}

# run_logged LOG WHAT COMMAND...: the command's output to LOG; its last lines and the log's name if it fails.
run_logged()
{
    log=$1
    what=$2
    shift 2
    # Without the descriptors the test was handed or holds its locks on: apt, inside mmdebstrap, hands its
    # hooks the lowest free one by number to a /bin/sh that takes only one digit.
    if ! "$@" >"$log" 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; then
        tail -n 40 "$log" >&2
        fail "Couldn't $what; the whole log is in $logs/${log##*/}"
    fi
}

# The base tarball of today, made once under a lock (a second run waits for the first); older ones go.
base=$cache/base-$suite-$(date -u +%Y%m%d).tar
(
    flock 9
    if [ ! -s "$base" ]; then
        say "making the base system with mmdebstrap"
        rm -f "$base.part"
        set -- --variant=buildd --skip=cleanup/apt/lists --format=tar
        if [ -n "$apt_conf" ]; then
            set -- "$@" --aptopt="$apt_conf"
        fi
        run_logged "$work/mmdebstrap.log" "make a $suite base system with mmdebstrap" \
            mmdebstrap "$@" "$suite" "$base.part" http://deb.debian.org/debian
        mv "$base.part" "$base"
        for old in "$cache/base-$suite-"*.tar; do
            [ "$old" = "$base" ] || rm -f "$old"
        done
    fi
) 9>"$cache/$suite.lock"

# make_root DIR USER: a fresh copy of the base system in DIR, with /proc, /sys, /dev and the kept package
# files mounted, the host's name service, its lists brought up to date, and USER (uid 1000) to build or test
# as, with a home of its own.
make_root()
{
    mkdir "$1"
    tar -C "$1" -xf "$base"
    for point in proc sys dev dev/pts var/cache/apt/archives; do
        echo "$1/$point" >>"$mounts"
        case "$point" in
        proc) mount -t proc proc "$1/proc" ;;
        sys) mount -t sysfs sysfs "$1/sys" ;;
        var/cache/apt/archives) mount --bind "$cache/archives-$suite" "$1/$point" ;;
        *) mount --bind "/$point" "$1/$point" ;;
        esac
    done
    cp /etc/resolv.conf "$1/etc/resolv.conf"
    echo "$2:x:1000:1000::/home/$2:/bin/sh" >>"$1/etc/passwd"
    echo "$2:x:1000:" >>"$1/etc/group"
    mkdir -p "$1/home/$2"
    chown 1000:1000 "$1/home/$2"
    run_logged "$work/update.log" "update apt's lists in the $suite system" in_root "$1" apt-get -q update
}

# drop_root DIR: the system in DIR unmounted, the last mount first, and removed.
drop_root()
{
    end_processes "$1"
    awk -v root="$1/" 'index($0, root) == 1' "$mounts" | tac | while IFS= read -r point; do
        umount "$point"
    done
    awk -v root="$1/" 'index($0, root) != 1' "$mounts" >"$mounts.left"
    mv "$mounts.left" "$mounts"
    rm -rf --one-file-system "$1"
}

# in_root DIR COMMAND...: as root in the system in DIR, with a clean environment.
in_root()
{
    root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# as_user DIR USER DIRECTORY COMMAND...: as USER, from DIRECTORY, in the system in DIR.
as_user()
{
    root=$1
    user=$2
    cwd=$3
    shift 3
    # shellcheck disable=SC2016 # expanded by the shell inside
    chroot --userspec="$user:$user" "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/games \
        HOME="/home/$user" LC_ALL=C.UTF-8 sh -c 'cd "$1" && shift && exec "$@"' sh "$cwd" "$@"
}

apt_install()
{
    root=$1
    shift
    in_root "$root" apt-get -q -y --no-install-recommends install "$@"
}

# --- The build, lintian and the recording, in one system ---
say "the source package and its build"
build=$work/build-root
make_root "$build" builder
mkdir -p "$build/build/pkg"
(cd "$SOURCE_DIR" && tar -cf - --exclude='./build*' --exclude=./.git .) |
    (mkdir "$build/build/vorkelz-$version" && cd "$build/build/vorkelz-$version" && tar -xf -)
chown -R 1000:1000 "$build/build"
run_logged "$work/source.log" "make the source package" as_user "$build" builder /build dpkg-source -b "vorkelz-$version"
run_logged "$work/build-dep.log" "install the Build-Depends" \
    in_root "$build" apt-get -q -y --no-install-recommends build-dep "/build/vorkelz_$version.dsc"
run_logged "$work/unpack.log" "unpack the source package" \
    as_user "$build" builder /build/pkg dpkg-source -x "../vorkelz_$version.dsc" "vorkelz-$version"
run_logged "$work/build.log" "build the package" as_user "$build" builder "/build/pkg/vorkelz-$version" \
    env DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc
deb=vorkelz_${version}_$arch.deb
[ -s "$build/build/pkg/$deb" ] || fail "the build made no $deb: $(ls "$build/build/pkg")"

say "lintian"
run_logged "$work/lintian-install.log" "install lintian" apt_install "$build" lintian appstream
status=0
as_user "$build" builder /build/pkg lintian --pedantic -I --fail-on error,warning \
    "vorkelz_${version}_$arch.changes" >"$work/lintian.txt" 2>&1 || status=$?
echo "$suite: $(as_user "$build" builder / lintian --version), tags on the source and binary packages:"
sed 's/^/    /' "$work/lintian.txt"
[ "$status" = 0 ] || fail "lintian found errors or warnings (status $status)"

say "the recording"
run_logged "$work/ffmpeg-install.log" "install ffmpeg" apt_install "$build" ffmpeg
echo "$suite: $(in_root "$build" ffmpeg -hide_banner -version | head -n 1)"
run_logged "$work/recorder.log" "build the recorder" as_user "$build" builder "/build/pkg/vorkelz-$version" \
    sh -c "cmake -S . -B /build/recorder -DDEMO_TESTS=OFF -DDEMO_OUTPUTS=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON && cmake --build /build/recorder -j $jobs --target record_video"
mkdir "$build/build/video"
chown 1000:1000 "$build/build/video"
run_logged "$work/record.log" "record the show" as_user "$build" builder "/build/pkg/vorkelz-$version/data" \
    timeout 600 /build/recorder/video/record_video /build/video/vorkelz
video=$build/build/video
expect_probe()
{
    got=$(in_root "$build" ffprobe -v error -select_streams "$2" -count_packets -show_entries "$3" \
        -of default=noprint_wrappers=1 "/build/video/$1" | tr '\n' ' ')
    [ "$got" = "$4" ] || fail "$1, stream $2: got '$got', expected '$4'"
}
# Every frame at the show's 100 frames a second in the lossless copy, every second one at 50 in the MP4,
# each with the sound and the story's 39 lines as captions.
expect_probe vorkelz.mkv v:0 stream=codec_name,r_frame_rate,nb_read_packets \
    "codec_name=ffv1 r_frame_rate=100/1 nb_read_packets=1950 "
expect_probe vorkelz.mkv a:0 stream=codec_name,sample_rate,channels "codec_name=flac sample_rate=22050 channels=2 "
expect_probe vorkelz.mkv s:0 stream=codec_name,nb_read_packets "codec_name=ass nb_read_packets=39 "
expect_probe vorkelz.mp4 v:0 stream=codec_name,width,height,r_frame_rate,nb_read_packets \
    "codec_name=h264 width=640 height=480 r_frame_rate=50/1 nb_read_packets=975 "
expect_probe vorkelz.mp4 a:0 stream=codec_name,sample_rate,channels "codec_name=aac sample_rate=22050 channels=2 "
expect_probe vorkelz.mp4 s:0 stream=codec_name,nb_read_packets "codec_name=mov_text nb_read_packets=39 "
expect_probe vorkelz-preview.gif v:0 stream=codec_name,width,height "codec_name=gif width=640 height=480 "
[ "$(grep -c -e '-->' "$video/captions-vorkelz.vtt")" = 39 ] || fail "captions-vorkelz.vtt lacks the 39 cues"

# What the installed tests need, out of this system, which then goes.
mkdir "$work/results"
cp "$build/build/pkg/$deb" "$build/build/pkg/vorkelz_$version.dsc" "$build/build/pkg/vorkelz_$version.tar."* \
    "$work/results/"
drop_root "$build"

# --- The package installed, its tests run and purged, in a fresh system ---
say "install, the package's tests, purge"
tests=$work/test-root
make_root "$tests" tester
mkdir "$tests/tests"
cp "$work/results/"* "$tests/tests/"
run_logged "$work/test-unpack.log" "unpack the source package for its tests" \
    in_root "$tests" sh -c "cd /tests && dpkg-source -x vorkelz_$version.dsc src"
control=$tests/tests/src/debian/tests/control

# The stanzas of debian/tests/control, one a line: "TESTS|DEPENDS|RESTRICTIONS", continuation lines joined.
stanzas()
{
    awk '
        function flush() { if (tests != "") print tests "|" depends "|" restrictions; tests = ""; depends = "@"; restrictions = "" }
        BEGIN { depends = "@" }
        /^[ \t]*$/ { flush(); field = ""; next }
        /^#/ { next }
        /^[ \t]/ { sub(/^[ \t]+/, " "); value[field] = value[field] $0; set(field); next }
        {
            field = tolower(substr($0, 1, index($0, ":") - 1))
            value[field] = substr($0, index($0, ":") + 1)
            set(field)
        }
        function set(f,  v) {
            v = value[f]; gsub(/^[ \t]+|[ \t]+$/, "", v)
            if (f == "tests") tests = v
            else if (f == "depends") depends = v
            else if (f == "restrictions") restrictions = v
            else if (f != "features") { print "unknown field " f > "/dev/stderr"; exit 1 }
        }
        END { flush() }' "$control"
}
stanzas >"$work/stanzas" || fail "Couldn't read $control"
[ -s "$work/stanzas" ] || fail "no tests in $control"
# The tests' own dependencies first; "@" is the package built above, installed once the system's files are
# noted.
deps=$(cut -d'|' -f2 "$work/stanzas" | tr ',' '\n' | sed 's/^ *//;s/ *$//' | grep -v '^@$' | sort -u | tr '\n' ' ')
case "$deps" in
*"|"* | *"("* | *"["*) fail "a test dependency with alternatives or versions, which this check cannot install: $deps" ;;
esac
if [ -n "$deps" ]; then
    # shellcheck disable=SC2086 # a list of package names, split into words on purpose
    run_logged "$work/test-deps.log" "install the tests' dependencies" apt_install "$tests" $deps
fi

# The system's files and directories, without the kernel's, the run's temporary ones, apt's lists and the
# package files, logs, and the copies dpkg and debconf keep of their own databases.
system_files()
{
    (cd "$tests" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
        -o -path ./var/cache/apt -o -path ./var/lib/apt/lists -o -path ./var/log -o -path ./tests \) -prune \
        -o \( -name '*-old' -path './var/*' \) -prune -o -printf '%y %m %p\n' | LC_ALL=C sort)
}
# The packages installed, one a line.
installed_packages()
{
    # shellcheck disable=SC2016 # dpkg-query's own fields
    in_root "$tests" dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package}\n' | sed -n 's/^ii *//p' | LC_ALL=C sort
}
system_files >"$work/files-before"
installed_packages >"$work/packages-before"
run_logged "$work/install.log" "install $deb with apt" apt_install "$tests" "/tests/$deb"
installed_packages | LC_ALL=C comm -13 "$work/packages-before" - >"$work/packages-brought"

while IFS='|' read -r names _ restrictions; do
    root_needed=""
    stderr_allowed=""
    for restriction in $(echo "$restrictions" | tr ',' ' '); do
        case "$restriction" in
        needs-root) root_needed=1 ;;
        allow-stderr) stderr_allowed=1 ;;
        *) fail "restriction $restriction, which this check does not follow" ;;
        esac
    done
    for name in $names; do
        tmp=$(in_root "$tests" mktemp -d)
        user=tester
        if [ -n "$root_needed" ]; then
            user=root
        else
            chown 1000:1000 "$tests$tmp"
        fi
        status=0
        # shellcheck disable=SC2016 # expanded by the shell inside
        chroot --userspec="$user:$user" "$tests" /usr/bin/env -i \
            PATH=/usr/local/bin:/usr/bin:/bin:/usr/games HOME="$(if [ "$user" = root ]; then echo /root; else echo "/home/$user"; fi)" \
            LC_ALL=C.UTF-8 AUTOPKGTEST_TMP="$tmp" sh -c 'cd /tests/src && exec "debian/tests/$1"' sh "$name" \
            >"$work/test-$name.out" 2>"$work/test-$name.err" || status=$?
        echo "$suite: debian/tests/$name as $user: status $status"
        sed 's/^/    /' "$work/test-$name.out" "$work/test-$name.err"
        [ "$status" = 0 ] || fail "debian/tests/$name failed (status $status)"
        if [ -z "$stderr_allowed" ] && [ -s "$work/test-$name.err" ]; then
            fail "debian/tests/$name wrote to standard error without allow-stderr"
        fi
    done
done <"$work/stanzas"

# The package and exactly what its install brought in: what apt's autoremove would keep for another
# package's recommendation is the archive's business, not the package's.
# shellcheck disable=SC2046 # package names, one a line
run_logged "$work/purge.log" "purge the package" in_root "$tests" apt-get -q -y purge $(cat "$work/packages-brought")
system_files >"$work/files-after"
if ! cmp -s "$work/files-before" "$work/files-after"; then
    diff "$work/files-before" "$work/files-after" >"$work/files.diff" || true
    fail "the purge left the system otherwise than before the install ($(grep -c '^[<>]' "$work/files.diff") \
paths; all in $logs/files.diff): $(grep '^[<>]' "$work/files.diff" | head -n 10 | tr '\n' ' ')"
fi
say "all checks passed"
