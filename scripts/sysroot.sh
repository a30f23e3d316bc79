#!/bin/sh
# Unpacks another CPU's Debian libraries into a sysroot for a cross build and qemu-user, and prints its path:
#     scripts/sysroot.sh ARCH DIR PACKAGE...
# Each PACKAGE (the -dev packages a build needs, and any run-time library to add) is unpacked into DIR/root
# with every library package it depends on and the whole run-time closure of those, as Debian's ARCH
# archive has them; the -dev packages' own -dev dependencies are left out, as only their headers and link
# libraries are needed. DIR/root/DEBIAN/symbols and shlibs gather the packages' dependency information, for
# dpkg-shlibdeps. Nothing is installed: apt reads the archives this system uses with a configuration of its
# own under DIR/apt (its lists, cache and an empty package database), so the system's packages and apt state
# stay as they are. A root made from the same package files is kept; any other is made afresh beside it and
# moved into place only when complete.
set -eu
if [ $# -lt 3 ]; then
    echo "usage: scripts/sysroot.sh ARCH DIR PACKAGE..." >&2
    exit 2
fi
arch=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
shift 2

mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/debs"
: >"$dir/apt/status"
apt_arch()
{
    apt-get -o APT::Architecture="$arch" -o APT::Architectures="$arch" \
        -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache" \
        -o Dir::State::status="$dir/apt/status" -o Debug::NoLocking=1 "$@"
}
apt_cache_arch()
{
    apt-cache -o APT::Architecture="$arch" -o APT::Architectures="$arch" \
        -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache" \
        -o Dir::State::status="$dir/apt/status" "$@"
}
if ! apt_arch update >"$dir/apt/update.log" 2>&1; then
    tail -n 5 "$dir/apt/update.log" >&2
    echo "Couldn't read Debian's $arch package lists; the whole log is in $dir/apt/update.log" >&2
    exit 1
fi

# The library packages among the named packages' dependencies, with the named ones that are no -dev.
libraries=""
for p in "$@"; do
    case $p in
    *-dev) ;;
    *) libraries="$libraries $p" ;;
    esac
done
deps=$(apt_cache_arch depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "$@") || {
    echo "Couldn't find the $arch packages: $*" >&2
    exit 1
}
libraries="$libraries $(echo "$deps" | sed -n 's/^ *|\{0,1\}Depends: \([a-z0-9][a-z0-9.+-]*\)$/\1/p' |
    grep -v -- '-dev$' | sort -u | tr '\n' ' ')"

# Every package file: the run-time closure of the libraries, and the named -dev packages alone.
# shellcheck disable=SC2086 # lists of package names, split into words on purpose
uris=$({
    apt_arch install --print-uris -qq --no-install-recommends $libraries
    for p in "$@"; do
        case $p in
        *-dev) apt_arch download --print-uris -qq "$p" ;;
        esac
    done
} | sort -u) || {
    echo "Couldn't resolve the $arch packages: $*" >&2
    exit 1
}
if [ -f "$dir/root/.made-from" ] && [ "$(cat "$dir/root/.made-from")" = "$uris" ]; then
    echo "$dir/root"
    exit 0
fi

files=$(echo "$uris" | cut -d' ' -f2)
# Package files of other versions go, so that the cache holds one of each.
for f in "$dir/debs"/*.deb; do
    case " $(echo "$files" | tr '\n' ' ') " in
    *" ${f##*/} "*) ;;
    *) rm -f "$f" ;;
    esac
done
names=""
for f in $files; do
    if [ ! -f "$dir/debs/$f" ]; then
        names="$names ${f%%_*}"
    fi
done
if [ -n "$names" ]; then
    # shellcheck disable=SC2086
    if ! (cd "$dir/debs" && apt_arch download $names) >"$dir/apt/download.log" 2>&1; then
        tail -n 5 "$dir/apt/download.log" >&2
        echo "Couldn't download the $arch packages; the whole log is in $dir/apt/download.log" >&2
        exit 1
    fi
fi

rm -rf "$dir/root.new"
mkdir -p "$dir/root.new/DEBIAN"
: >"$dir/root.new/DEBIAN/symbols"
: >"$dir/root.new/DEBIAN/shlibs"
for f in $files; do
    if [ ! -f "$dir/debs/$f" ]; then
        echo "Couldn't download the $arch package $f" >&2
        exit 1
    fi
    dpkg-deb -x "$dir/debs/$f" "$dir/root.new"
    for info in symbols shlibs; do
        if dpkg-deb --info "$dir/debs/$f" "$info" >"$dir/root.new/DEBIAN/$info.part" 2>/dev/null; then
            cat "$dir/root.new/DEBIAN/$info.part" >>"$dir/root.new/DEBIAN/$info"
        fi
    done
done
rm -f "$dir/root.new/DEBIAN/"*.part
# Laid out as a Debian system is, its /bin, /sbin and /lib links into /usr ("merged /usr"): Debian 13's
# packages ship their files under /usr alone, the loader that every program names as /lib/ld-linux-*.so.1
# among them, Debian 12's partly under /lib. qemu-user then finds the loader by that name in either.
for top in bin sbin lib lib64; do
    if [ -d "$dir/root.new/$top" ] && [ ! -L "$dir/root.new/$top" ]; then
        mkdir -p "$dir/root.new/usr/$top"
        cp -a "$dir/root.new/$top/." "$dir/root.new/usr/$top/"
        rm -rf "${dir:?}/root.new/$top"
    fi
    if [ -d "$dir/root.new/usr/$top" ]; then
        ln -s "usr/$top" "$dir/root.new/$top"
    fi
done
echo "$uris" >"$dir/root.new/.made-from"
rm -rf "$dir/root"
mv "$dir/root.new" "$dir/root"
echo "$dir/root"
