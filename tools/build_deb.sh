#!/bin/sh
# Builds the Debian package from a clean copy of the source tree and prints the .deb's path:
#     tools/build_deb.sh OUTDIR
# dpkg-buildpackage writes its results beside the tree it builds, so the copy is made inside OUTDIR.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src=$out/vorkelz-$version
log=$out/build.log

rm -rf "$src"
mkdir -p "$src"
(cd "$top" && tar -cf - --exclude='./build*' --exclude=./.git .) | (cd "$src" && tar -xf -)
# The build finds its libraries as a user's system does, not a test's preloads or library path.
if ! (cd "$src" && env -u LD_LIBRARY_PATH -u LD_PRELOAD DEB_BUILD_OPTIONS="parallel=${DEB_JOBS:-4}" \
    dpkg-buildpackage -b -us -uc >"$log" 2>&1); then
    tail -n 30 "$log" >&2
    echo "Couldn't build the package; the whole log is in $log" >&2
    exit 1
fi
rm -rf "$src"
echo "$out/vorkelz_${version}_$(dpkg --print-architecture).deb"
