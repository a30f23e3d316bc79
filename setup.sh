#!/bin/sh
# Installs what is missing, builds, and starts the demo; "./setup.sh test" runs every test instead.
set -eu
cd "$(dirname "$0")"

mode=${1:-demo}
case "$mode" in
demo | test) ;;
*)
    echo "usage: ./setup.sh [test]" >&2
    exit 2
    ;;
esac

# Debian packages: to build and run, and what the tests add.
packages="cmake g++ make pkg-config libsdl1.2-dev libsdl-mixer1.2-dev"
test_packages="libgtest-dev xvfb xdotool x11-utils"
if [ "$mode" = test ]; then
    packages="$packages $test_packages"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    sudo=""
    if [ "$(id -u)" != 0 ]; then
        sudo=sudo
    fi
    $sudo apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

if [ "$mode" = demo ]; then
    cd data
    exec ../build/demo
fi

ctest --test-dir build --output-on-failure -j "$jobs"
