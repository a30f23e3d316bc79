# Shell functions for setup.sh and the fuzz and bench scripts: Debian packages, the SDL 1.2 compatibility layer.
# shellcheck shell=sh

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

# Unpacks Debian's SDL 1.2 compatibility layer over SDL2 into DIR, not installed, so that classic SDL stays
# the system's; prints the directory that holds its libSDL-1.2.so.0, for LD_LIBRARY_PATH.
compat_layer()
{
    dir=$1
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
