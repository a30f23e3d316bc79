#!/bin/sh
# scripts/packages.sh's install_missing against a dpkg database of the test's own (DPKG_ADMINDIR): which of the
# named packages it has apt install, with apt-get and sudo stand-ins that log what they are asked.
# From CMake: SOURCE_DIR.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arch=$(dpkg --print-architecture)
# Another architecture than this machine's, whichever this one is.
other=s390x
if [ "$arch" = s390x ]; then
    other=arm64
fi

# Each package in the state its name says; the libraries may be there for two architectures at once.
mkdir -p "$work/admin/info" "$work/admin/updates" "$work/bin"
stanza()
{
    printf 'Package: %s\nStatus: %s\nArchitecture: %s\nVersion: 1.0\n' "$1" "$2" "$3"
    case $1 in
    *-lib) printf 'Multi-Arch: same\n' ;;
    esac
    printf 'Maintainer: nobody\n'
    printf 'Description: fixture\n\n'
}
{
    stanza native-dev 'install ok installed' "$arch"
    stanza all-data 'install ok installed' all
    stanza held-dev 'hold ok installed' "$arch"
    stanza foreign-dev 'install ok installed' "$other"
    stanza removed-dev 'deinstall ok config-files' "$arch"
    stanza half-dev 'install ok unpacked' "$arch"
    stanza both-lib 'install ok installed' "$other"
    stanza both-lib 'install ok installed' "$arch"
    stanza foreign-lib 'install ok installed' "$other"
} >"$work/admin/status"

cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$APT_LOG"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$work/bin/apt-get" "$work/bin/sudo"

# shellcheck source=scripts/packages.sh
. "$SOURCE_DIR/scripts/packages.sh"
missing()
{
    : >"$work/apt.log"
    (
        export PATH="$work/bin:$PATH" DPKG_ADMINDIR="$work/admin" APT_LOG="$work/apt.log"
        install_missing "$@"
    )
    sed -n 's/^.*--no-install-recommends //p' "$work/apt.log"
}

failed=0
check()
{
    # shellcheck disable=SC2086 # a list of package names, split into words on purpose
    got=$(missing $2)
    if [ "$got" != "$3" ]; then
        echo "packages_test: $1: apt was asked for '$got', not '$3'" >&2
        failed=1
    fi
}
check "installed here or for all" "native-dev all-data held-dev both-lib" ""
check "only another CPU's copy" "native-dev foreign-dev foreign-lib" "foreign-dev foreign-lib"
check "removed, half installed, unknown" "removed-dev half-dev no-such-dev all-data" "removed-dev half-dev no-such-dev"
exit "$failed"
