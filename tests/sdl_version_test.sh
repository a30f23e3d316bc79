#!/bin/sh
# tests/sdl_version, which names each pass of the suite: the SDL 1.2 a process loads, by the version that very
# library reports and its file. With a stand-in library first on the path it names the stand-in (1.2.99);
# without, the file the demo loads, of the version its Debian package has. From CMake: SDL_VERSION_EXE,
# FAKE_SDL_DIR, DEMO_EXE.
set -eu

failed=0
fail()
{
    echo "sdl_version_test: $*" >&2
    failed=1
}

got=$(LD_LIBRARY_PATH=$FAKE_SDL_DIR "$SDL_VERSION_EXE")
if [ "$got" != "SDL 1.2.99 from $FAKE_SDL_DIR/libSDL-1.2.so.0" ]; then
    fail "with the stand-in first it printed '$got'"
fi

got=$("$SDL_VERSION_EXE")
version=$(echo "$got" | sed -n 's/^SDL \([0-9.]*\) from .*/\1/p')
file=$(echo "$got" | sed -n 's/^SDL [0-9.]* from \([^,]*\).*/\1/p')
demo_file=$(ldd "$DEMO_EXE" | sed -n 's/^[[:space:]]*libSDL-1\.2\.so\.0 => \(.*\) (0x.*/\1/p')
if [ -z "$version" ] || [ "$(readlink -f "$file")" != "$(readlink -f "$demo_file")" ]; then
    fail "it printed '$got'; the demo loads $demo_file"
fi
# The system's library: its package's version starts with the one it reports (a pass on a library path of
# the suite's own has none).
package=$(dpkg -S "$(readlink -f "$file")" 2>/dev/null | sed -n 's/: .*//p' | head -n 1)
if [ -n "$package" ]; then
    package_version=$(dpkg-query -W -f '${Version}' "$package")
    case "${package_version#*:}" in
    "$version"[+~-]*) ;;
    *) fail "it printed $version for $file, of $package $package_version" ;;
    esac
fi
exit "$failed"
