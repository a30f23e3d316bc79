# Shell function shared by every build of a library from Debian's sources (the fuzzers', the web page's,
# shellcheck shell=sh
# Windows'): fetches and unpacks source packages with a private apt configuration.

# apt-get with the sources, lists and cache under $source_work/apt.
private_apt()
{
    apt-get -o Dir::Etc::SourceList="$source_work/apt/sources.list" \
        -o Dir::Etc::SourceParts="$source_work/apt/parts" -o Dir::State::Lists="$source_work/apt/lists" \
        -o Dir::Cache="$source_work/apt/cache" "$@"
}

# debian_source WORKDIR PACKAGE DIR [PACKAGE DIR]...: Debian's source of each PACKAGE (a source or binary
# package name, PACKAGE/RELEASE for another release's), its patches applied, unpacked into WORKDIR/src/DIR. A tree is unpacked beside and moved in
# only once complete, so that a DIR there is always whole and is kept; a failed fetch or unpack leaves none.
# apt reads the archives this system already uses, with "deb" turned into "deb-src", from its own
# configuration under WORKDIR/apt, so that the system's package lists and cache stay as they are.
debian_source()
{
    source_work=$1
    shift
    mkdir -p "$source_work/apt/lists/partial" "$source_work/apt/cache/archives/partial" \
        "$source_work/apt/parts" "$source_work/src"
    rm -f "$source_work/apt/parts/"*.sources
    for f in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$f" ]; then
            sed 's/^Types:.*/Types: deb-src/' "$f" >"$source_work/apt/parts/${f##*/}"
        fi
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$source_work/apt/sources.list"
    else
        : >"$source_work/apt/sources.list"
    fi
    # Classic SDL 1.2 is Debian 12's alone: its sources come from bookworm on every release, from the
    # archive that this system uses for its own release.
    if ! grep -Eqs '^(Suites:.*[[:space:]]|deb-src[[:space:]]+[^[:space:]]+[[:space:]]+)bookworm([[:space:]]|$)' \
        "$source_work/apt/sources.list" "$source_work/apt/parts/"*.sources; then
        archive=$(cat "$source_work/apt/sources.list" "$source_work/apt/parts/"*.sources 2>/dev/null |
            sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p; s/^deb-src[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]*\)\{0,1\}\([^[:space:]]*\).*/\2/p' |
            grep -v security | head -n 1)
        {
            echo "Types: deb-src"
            echo "URIs: ${archive:-http://deb.debian.org/debian}"
            echo "Suites: bookworm"
            echo "Components: main"
            if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
                echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
            fi
        } >"$source_work/apt/parts/classic-sdl.sources"
    fi
    updated=
    while [ $# -ge 2 ]; do
        tree=$source_work/src/$2
        # A tree without the mark is a partial one left by an older unpack in place.
        if [ ! -f "$tree/.unpacked" ]; then
            rm -rf "$tree"
            if [ -z "$updated" ]; then
                private_apt update >"$source_work/apt/update.log" 2>&1 || return 1
                updated=yes
            fi
            get=$source_work/src/.get-$2
            rm -rf "$get"
            mkdir -p "$get"
            (cd "$get" && private_apt source --download-only "$1") >>"$source_work/apt/source.log" 2>&1 ||
                return 1
            dpkg-source -x "$get"/*.dsc "$get/tree" >>"$source_work/apt/source.log" 2>&1 || return 1
            touch "$get/tree/.unpacked" && mv "$get/tree" "$tree" || return 1
            rm -rf "$get"
        fi
        shift 2
    done
}
