#!/bin/sh
# Builds the Debian package from a clean copy of the source tree and prints the .deb's path:
#     scripts/build_deb.sh OUTDIR [ARCH]
# dpkg-buildpackage writes its results beside the tree it builds, so the copy is made inside OUTDIR. For
# another CPU's ARCH (arm64) it cross-builds with Debian's cross compiler against that CPU's libraries,
# unpacked into the sysroot OUTDIR/sysroot-ARCH from the -dev packages the package build-depends on (and the
# C++ runtime, for the programs run under qemu-user), and keeps the build's frame hasher as
# OUTDIR/hash_frames-ARCH.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
native=$(dpkg --print-architecture)
arch=${2:-$native}
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
log=$out/build.log
# The compilers' flags name the build's folder (dpkg-buildflags' -ffile-prefix-map) and the sysroot, and are
# split at blanks: where OUTDIR's path holds one, both are reached through a folder of the build's own in
# /tmp, and the results are moved into OUTDIR.
work=$out
case $out in
*[[:space:]]*)
    work=$(mktemp -d /tmp/vorkelz-deb-XXXXXX)
    trap 'rm -rf "$work"' EXIT
    ;;
esac
src=$work/vorkelz-$version

cross=""
if [ "$arch" != "$native" ]; then
    # The -dev packages named in Build-Depends; the build's tools (cmake, debhelper, pkg-config) are this
    # machine's.
    libs=$(awk '/^Build-Depends:/ { field = 1; print; next } field && /^[ \t]/ { print; next } { field = 0 }' \
        "$top/debian/control" | grep -o '[a-z0-9.+-]*-dev' | tr '\n' ' ')
    # shellcheck disable=SC2086 # a list of package names, split into words on purpose
    sysroot=$("$top/scripts/sysroot.sh" "$arch" "$out/sysroot-$arch" $libs libstdc++6)
    case $sysroot in
    *[[:space:]]*)
        ln -s "$sysroot" "$work/sysroot-$arch"
        sysroot=$work/sysroot-$arch
        ;;
    esac
    # The build dependencies are in the sysroot, not installed, so dpkg does not look for them; the
    # compilers are Debian's cross compilers for the CPU, and the build's tests (none) are not run.
    cross="-a$arch -d"
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    export CC="$triplet-gcc" CXX="$triplet-g++"
    options="nocheck "
    log=$out/build-$arch.log
fi

rm -rf "$src"
mkdir -p "$src"
(cd "$top" && tar -cf - --exclude='./build*' --exclude=./.git .) | (cd "$src" && tar -xf -)
# The build finds its libraries as a user's system does, not a test's preloads or library path.
# shellcheck disable=SC2086 # the cross-build options, split into words on purpose
if ! (cd "$src" && env -u LD_LIBRARY_PATH -u LD_PRELOAD DEB_BUILD_OPTIONS="${options:-}parallel=${DEB_JOBS:-4}" \
    DEB_SYSROOT="${sysroot:-}" dpkg-buildpackage -b -us -uc $cross >"$log" 2>&1); then
    tail -n 30 "$log" >&2
    echo "Couldn't build the package; the whole log is in $log" >&2
    exit 1
fi
if [ -n "$cross" ]; then
    cp "$src"/obj-*/tools/hash_frames "$out/hash_frames-$arch"
fi
rm -rf "$src"
if [ "$work" != "$out" ]; then
    mv "$work"/vorkelz_"$version"_* "$out"/
fi
echo "$out/vorkelz_${version}_$arch.deb"
