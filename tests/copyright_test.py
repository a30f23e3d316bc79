#!/usr/bin/env python3
"""debian/copyright against the files of the source: each file's stanza (the last whose patterns match
it, as the format has it), SDL's licence and copyright for every file that carries SDL's code (a patch
to SDL's sources, a driver built into SDL against its internal headers), a text for every licence
named, and no stanza that matches nothing.

usage: copyright_test.py SOURCE_DIR
"""
import fnmatch
import os
import re
import subprocess
import sys

SDL_LICENCE = "LGPL-2.1+"
SDL_HOLDER = "Sam Lantinga"
# A hunk's file names in a unified diff of SDL's tree, and an include of SDL's internal headers.
SDL_PATCH = re.compile(r"^--- a/(configure\.in|src/\S+)\n\+\+\+ b/", re.M)
SDL_INTERNAL = re.compile(r'^#include "(\.\./)+(SDL_sys\w*|events/SDL_\w*)\.h"', re.M)


def paragraphs(text):
    """The paragraphs of a deb822 file, each a dict of its fields (continuation lines joined by \\n)."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields = {}
        name = None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and name is not None:
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        result.append(fields)
    return result


def source_files(top):
    """The source's files, relative to top: git's list in a checkout, else every file but builds'."""
    if os.path.isdir(os.path.join(top, ".git")):
        out = subprocess.run(["git", "-C", top, "ls-files", "-z"], check=True, capture_output=True).stdout
        return [f for f in out.decode().split("\0") if f and os.path.isfile(os.path.join(top, f))]
    files = []
    for root, dirs, names in os.walk(top):
        dirs[:] = [d for d in dirs if not d.startswith(("build", ".git"))]
        files += [os.path.relpath(os.path.join(root, n), top) for n in names]
    return files


def carries_sdl_code(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (UnicodeDecodeError, OSError):
        return False
    return bool(SDL_PATCH.search(text)) or (path.endswith(".c") and bool(SDL_INTERNAL.search(text)))


def main():
    top = sys.argv[1]
    with open(os.path.join(top, "debian/copyright"), encoding="utf-8") as f:
        paras = paragraphs(f.read())
    failures = []
    stanzas = [p for p in paras if "Files" in p]
    texts = {p["License"].split("\n")[0] for p in paras if "Files" not in p and "\n" in p.get("License", "")}
    for s in stanzas:
        name, _, text = s.get("License", "").partition("\n")
        if not text and name not in texts:
            failures.append(f"the licence {name!r} of 'Files: {s['Files']}' has no text")
    files = source_files(top)
    matched = set()
    sdl_files = 0
    for path in files:
        stanza = None
        for i, s in enumerate(stanzas):
            if any(fnmatch.fnmatchcase(path, pattern) for pattern in s["Files"].split()):
                stanza = s
                matched.add(i)
        if stanza is None:
            failures.append(f"{path}: no Files: stanza covers it")
            continue
        if carries_sdl_code(os.path.join(top, path)):
            sdl_files += 1
            licence = stanza["License"].split("\n")[0]
            if licence != SDL_LICENCE:
                failures.append(f"{path} carries SDL's code, but its stanza says {licence}, not {SDL_LICENCE}")
            if SDL_HOLDER not in stanza.get("Copyright", ""):
                failures.append(f"{path} carries SDL's code, but its stanza's copyright names no {SDL_HOLDER}")
    if sdl_files == 0:
        failures.append("no file carrying SDL's code found: the test looks in the wrong place")
    for i, s in enumerate(stanzas):
        if i not in matched:
            failures.append(f"'Files: {s['Files']}' matches no file")
    for f in failures:
        print("copyright_test: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
