#!/bin/sh
# The options and keys as the program prints them, against the README's tables and the manual page's KEYS
# section, which are written by hand.
# From CMake: SOURCE_DIR, BUILD_DIR, DEMO_EXE.
set -eu

failed=0
fail()
{
    echo "docs_test: $*" >&2
    failed=1
}

# The program's own usage: "  --name  text" lines, one per option.
help=$("$DEMO_EXE" --help | sed -n 's/^  \(--[a-z-]*\) *\(.*\)$/\1|\2/p')
[ -n "$help" ] || fail "--help lists no options"

# The README's Options table: "| `--name` | text |" rows.
# shellcheck disable=SC2016 # backquotes of the Markdown, not the shell
readme=$(sed -n 's/^| `\(--[a-z-]*\)` | \(.*\) |$/\1|\2/p' "$SOURCE_DIR/README.md")
[ "$readme" = "$help" ] || fail "the README's options table differs from --help:
$readme
--- against ---
$help"

# The manual's OPTIONS section and the usage are both made from the one list in src/show_facts.cmake, so
# they are not compared here; the README's table is written by hand.

# The keys as the usage describes them ("  Name, held  text" lines), against the README's Keys table and the
# manual's KEYS section (".TP / .B Name / Text." or ".BR Name \", held\"").
keys=$("$DEMO_EXE" --help | sed -n 's/^  \([A-Z][A-Za-z]*\(, held\)\{0,1\}\)  *\(.*\)$/\1|\3/p')
[ "$(printf '%s\n' "$keys" | wc -l)" = 3 ] || fail "--help does not describe Escape, Space and Backspace: $keys"
# shellcheck disable=SC2016 # backquotes of the Markdown, not the shell
readme_keys=$(sed -n '/^## Keys/,/^## /s/^| \([A-Z][^|]*\) | \(.*\) |$/\1|\2/p' "$SOURCE_DIR/README.md")
[ "$readme_keys" = "$keys" ] || fail "the README's keys table differs from --help:
$readme_keys
--- against ---
$keys"
man_keys=$(sed -n '/^\.SH KEYS/,/^\.SH [^K]/p' "$BUILD_DIR/dist/vorkelz.6" |
    sed -n '/^\.TP/{n;s/^\.BR* //;s/ "\(.*\)"$/\1/;h;n;s/\\ / /g;s/\.$//;H;x;s/\n/|/;p}')
want_keys=$(printf '%s\n' "$keys" | awk -F'|' '{ print $1 "|" toupper(substr($2, 1, 1)) substr($2, 2) }')
[ "$man_keys" = "$want_keys" ] || fail "the manual's keys differ from --help:
$man_keys
--- against ---
$want_keys"

# The synopsis names every option the usage lists.
synopsis=$("$DEMO_EXE" --help | head -n 1)
for name in $(printf '%s\n' "$help" | cut -d'|' -f1); do
    case "$synopsis" in
    *"$name"*) ;;
    *) fail "the usage's first line lacks $name: $synopsis" ;;
    esac
done

# The version the README and the package's changelog name is the program's.
version=$("$DEMO_EXE" --version)
changelog=$(sed -n '1s/^vorkelz (\([^)]*\)).*/\1/p' "$SOURCE_DIR/debian/changelog")
[ "$version" = "vorkelz ${changelog%-*}" ] || fail "--version says '$version', debian/changelog '$changelog'"

exit "$failed"
