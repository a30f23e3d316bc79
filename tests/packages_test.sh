#!/bin/sh
# scripts/packages.sh's install_missing against a dpkg database of the test's own (DPKG_ADMINDIR): which of the
# named packages it has apt install, with apt-get and sudo stand-ins that log what they are asked; its reading
# of a package table by purpose and release, and of which SDL 1.2 a system has; and the real table, every
# name of which this release's apt must know. From CMake: SOURCE_DIR.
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

export packages_dir="$SOURCE_DIR/scripts"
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

# A table with a name that differs between releases, a package of two purposes, comments and blank lines.
cat >"$work/table" <<'TABLE'
# comment
tool        build,test
old-name    test       bookworm
new-name    test       trixie,forky

  # indented comment
lib-dev     test,web
TABLE
# table RELEASE PURPOSES EXPECTED: the names the table gives on RELEASE for PURPOSES, on one line.
table()
{
    printf 'VERSION_CODENAME=%s\n' "$1" >"$work/os-release"
    # shellcheck disable=SC2086 # a list of purposes
    got=$(OS_RELEASE="$work/os-release" PACKAGE_TABLE="$work/table" packages_for $2 | tr '\n' ' ')
    if [ "$got" != "$3" ]; then
        echo "packages_test: the table on $1 for $2 gave '$got', not '$3'" >&2
        failed=1
    fi
}
table bookworm test "tool old-name lib-dev "
table trixie test "tool new-name lib-dev "
table forky "build web" "tool lib-dev "
table sid test "tool lib-dev "
table trixie package ""

# Which SDL 1.2 a system has, by the source package of its libsdl1.2debian.
for row in "libsdl1.2 classic" "sdl12-compat layer"; do
    # shellcheck disable=SC2086 # the row split into its two fields
    set -- $row
    mkdir -p "$work/sdl-admin/info" "$work/sdl-admin/updates"
    printf 'Package: libsdl1.2debian\nStatus: install ok installed\nArchitecture: %s\nSource: %s\nVersion: 1\n' \
        "$arch" "$1" >"$work/sdl-admin/status"
    printf 'Maintainer: nobody\nDescription: fixture\n\n' >>"$work/sdl-admin/status"
    got=$(DPKG_ADMINDIR="$work/sdl-admin" system_sdl)
    if [ "$got" != "$2" ]; then
        echo "packages_test: libsdl1.2debian from $1 is taken for '$got', not '$2'" >&2
        failed=1
    fi
done

# Every name the real table gives this release, for every purpose, is one that this release's apt knows.
all=$(sed -n 's/^[^#[:space:]][^[:space:]]*[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p' "$SOURCE_DIR/scripts/packages.txt" |
    tr ',' '\n' | sort -u | tr '\n' ' ')
# shellcheck disable=SC2086 # a list of purposes
names=$(packages_for $all | sort -u)
# shellcheck disable=SC2086 # a list of package names
apt-cache show --no-all-versions $names 2>/dev/null | sed -n 's/^Package: //p' | sort -u >"$work/known"
for p in $(echo "$names" | comm -23 - "$work/known"); do
    echo "packages_test: scripts/packages.txt names $p, which apt on $(release_codename) does not know" >&2
    failed=1
done
exit "$failed"
