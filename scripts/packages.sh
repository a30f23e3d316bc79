# Shell functions for setup.sh and the fuzz and bench scripts: Debian packages, the two SDL 1.2s.
# shellcheck shell=sh

# The folder of this file and of the package table (scripts/packages.txt; PACKAGE_TABLE names another): the
# callers source this file from the top of the tree, or set packages_dir first.
packages_dir=${packages_dir:-$PWD/scripts}

# Prints this system's release codename (VERSION_CODENAME of os-release; OS_RELEASE names another file).
release_codename()
{
    (
        VERSION_CODENAME=
        # shellcheck disable=SC1090,SC1091 # the system's own file
        . "${OS_RELEASE:-/etc/os-release}"
        echo "$VERSION_CODENAME"
    )
}

# packages_for PURPOSE...: prints the names the package table gives for any of the purposes on this release,
# each once, in the table's order.
packages_for()
{
    awk -v release="$(release_codename)" -v purposes="$*" '
        BEGIN { n = split(purposes, want, " ") }
        /^[ \t]*(#|$)/ { next }
        {
            if (NF > 2) {
                found = 0
                m = split($3, releases, ",")
                for (i = 1; i <= m; i++) if (releases[i] == release) found = 1
                if (!found) next
            }
            m = split($2, have, ",")
            for (i = 1; i <= m; i++) for (j = 1; j <= n; j++)
                if (have[i] == want[j] && !seen[$1]++) print $1
        }' "${PACKAGE_TABLE:-$packages_dir/packages.txt}"
}

# Prints which SDL 1.2 this release's libsdl1.2debian is, as its source package says: "classic" (libsdl1.2,
# SDL 1.2.15) or "layer" (sdl12-compat, the compatibility layer over SDL2). Asks dpkg for the installed one,
# apt for the one it would install.
system_sdl()
{
    sdl_source=$(dpkg-query -W -f '${db:Status-Status} ${source:Package}\n' \
        "libsdl1.2debian:$(dpkg --print-architecture)" 2>/dev/null | sed -n 's/^installed //p')
    if [ -z "$sdl_source" ]; then
        sdl_source=$(apt-cache show --no-all-versions libsdl1.2debian 2>/dev/null |
            sed -n 's/^Source: \([^ ]*\).*/\1/p' | head -n 1)
    fi
    # A system whose apt knows no libsdl1.2debian has no layer either.
    case "$sdl_source" in
    libsdl1.2 | "") echo classic ;;
    *) echo layer ;;
    esac
}

# Runs a command as root: directly when root, through sudo otherwise.
as_root()
{
    if [ "$(id -u)" = 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs those of the named Debian packages that are missing; nothing when all are there. A package counts
# as there when installed for this machine's architecture, or for all: a copy for another architecture alone
# (multiarch) leaves the build without it, and apt then installs this machine's.
install_missing()
{
    installed_arch=$(dpkg --print-architecture)
    missing=""
    for p in "$@"; do
        if ! dpkg-query -W -f '${Status} ${Architecture}\n' "$p" 2>/dev/null |
            grep -qx "[a-z]* ok installed \($installed_arch\|all\)"; then
            missing="$missing $p"
        fi
    done
    if [ -n "$missing" ]; then
        as_root apt-get update
        # shellcheck disable=SC2086
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
    fi
}

# install_sdl classic|layer: installs what running on that SDL 1.2 beside the system's needs (the table's
# purpose of that name), where the system's SDL 1.2 is the other one; nothing where it is this one. Call it
# once libsdl1.2debian is installed (the purpose build brings it).
install_sdl()
{
    if [ "$(system_sdl)" != "$1" ]; then
        # shellcheck disable=SC2046 # a list of package names
        install_missing $(packages_for "$1")
    fi
}

# system_sdl_dir DIR: prints DIR, made to hold a link to the system's libSDL-1.2.so.0 for this machine's
# architecture and nothing else, so that the library path that finds it puts no other system library first.
system_sdl_dir()
{
    mkdir -p "$1"
    ln -sf "$(dpkg -L "libsdl1.2debian:$(dpkg --print-architecture)" | grep '/libSDL-1\.2\.so\.0$' | head -n 1)" \
        "$1/libSDL-1.2.so.0"
    (cd "$1" && pwd)
}

# compat_layer DIR: prints the directory that holds the compatibility layer's libSDL-1.2.so.0, for
# LD_LIBRARY_PATH: a link to the system's where the release's SDL 1.2 is the layer (DIR/system); elsewhere
# Debian's package unpacked into DIR, not installed, so that classic SDL stays the system's.
compat_layer()
{
    dir=$1
    if [ "$(system_sdl)" = layer ]; then
        system_sdl_dir "$dir/system"
        return
    fi
    if [ -z "$(find "$dir/root" -name libSDL-1.2.so.0 2>/dev/null)" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        # A package list older than the archive names a file that is gone: read it afresh once.
        if ! (cd "$dir" && apt-get download libsdl1.2-compat >&2); then
            as_root apt-get update >&2
            (cd "$dir" && apt-get download libsdl1.2-compat >&2)
        fi
        dpkg -x "$dir"/libsdl1.2-compat_*.deb "$dir/root"
    fi
    dirname "$(find "$(cd "$dir/root" && pwd)" -name libSDL-1.2.so.0 | head -n 1)"
}

# classic_sdl CACHE_DIR: prints the directory that holds classic SDL 1.2.15's libSDL-1.2.so.0, for
# LD_LIBRARY_PATH: a link to the system's where the release's SDL 1.2 is classic (CACHE_DIR/classic-system);
# elsewhere built from Debian 12's source package into the cache (scripts/build_sdl.sh classic).
classic_sdl()
{
    if [ "$(system_sdl)" = classic ]; then
        system_sdl_dir "$1/classic-system"
        return
    fi
    prefix=$("$packages_dir/build_sdl.sh" classic "$1") || return 1
    echo "$prefix/lib"
}
