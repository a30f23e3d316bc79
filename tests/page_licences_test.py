#!/usr/bin/env python3
"""The web page's folder against what its program holds: each library found in show.wasm or show.js (by a
string of its own) has a licence text beside it with the licence's words and Debian's record of its files,
naming the exact source it is built from (the SDL build's sources.txt, dpkg's version of emscripten); every
library that SDL build holds has one; and the page links to each.

usage: page_licences_test.py PAGE_DIR SDL_PREFIX_FILE   (SDL_PREFIX_FILE: web/build.sh's note of the prefix)
"""
import html.parser
import os
import subprocess
import sys

EMSCRIPTEN_RECORD = "/usr/share/doc/emscripten/copyright"

# Each library in the page's program: the file it is in, a string of the library's own code there, the
# licence text beside it, where its exact source is named (a folder of the SDL build's sources.txt, or a
# Debian package installed), and words that text must hold.
LIBRARIES = [
    ("SDL", "show.wasm", b"Unknown SDL error", "LICENSE-SDL.txt", ("sources", "sdl"),
     ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1", "License: LGPL-2.1+"]),
    ("the page's SDL drivers", "show.wasm", b"SDL video on a web page's canvas", "LICENSE-SDL.txt",
     ("sources", "sdl"), ["web/sdl/", "GNU LESSER GENERAL PUBLIC LICENSE"]),
    ("SDL_mixer", "show.wasm", b"Tried to play a NULL chunk", "LICENSE-SDL_mixer.txt",
     ("sources", "sdl_mixer"), ["This software is provided 'as-is'", "License: zlib/libpng"]),
    ("Emscripten's C library (musl)", "show.wasm", b"Illegal byte sequence", "LICENSE-Emscripten.txt",
     ("package", "emscripten"), ["system/lib/libc/musl/*"]),
    ("libc++abi", "show.wasm", b"St9exception", "LICENSE-Emscripten.txt", ("package", "emscripten"),
     ["system/lib/libcxxabi/*"]),
    ("Emscripten's JavaScript runtime", "show.js", b"ENVIRONMENT_IS_WORKER", "LICENSE-Emscripten.txt",
     ("package", "emscripten"), ["License: Expat or NCSA", "Permission is hereby granted"]),
]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Links(html.parser.HTMLParser):
    """The targets of a page's links."""

    def __init__(self):
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.hrefs += [value for name, value in attrs if name == "href"]


def main():
    page, prefix_file = sys.argv[1], sys.argv[2]
    failures = []
    for name in ("show.wasm", "show.js", "index.html"):
        if not os.path.isfile(os.path.join(page, name)):
            print(f"Couldn't check the page's licences: no {name} in {page}: build the page (the target "
                  "page)", file=sys.stderr)
            return 1
    try:
        prefix = read(prefix_file).decode().strip()
        lines = read(os.path.join(prefix, "sources.txt")).decode().splitlines()
    except OSError as e:
        print(f"Couldn't read the page's SDL build's sources: {e}: build the page (the target page)",
              file=sys.stderr)
        return 1
    # "PACKAGE VERSION DIR" of each library that build holds.
    sources = {}
    for line in lines:
        package, version, folder = line.split()
        sources[folder] = (package, version, os.path.join(prefix, "share/licences", folder + ".copyright"))
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "emscripten"], capture_output=True,
                             text=True).stdout
    if not version:
        print("Couldn't read the version of Debian's emscripten: install it (./setup.sh web)",
              file=sys.stderr)
        return 1
    packages = {"emscripten": ("emscripten", version, EMSCRIPTEN_RECORD)}

    covered = set()
    for library, binary, marker, licence, (kind, key), words in LIBRARIES:
        if marker not in read(os.path.join(page, binary)):
            failures.append(f"{binary} does not hold {library} (no {marker.decode()!r}): the table is stale")
        covered.add((kind, key))
        try:
            text = read(os.path.join(page, licence)).decode()
        except OSError:
            failures.append(f"{library} is in {binary}, but the page has no {licence}")
            continue
        table = sources if kind == "sources" else packages
        if key not in table:
            failures.append(f"{library}: no {key} in the SDL build's sources.txt")
            continue
        package, version, record = table[key]
        if kind == "sources":
            named = f"apt-get source {package}={version}"
        else:
            named = f"{package}, version {version}"
        for word in words + [named]:
            if word not in text:
                failures.append(f"{licence} lacks {word!r}")
        if read(record).decode() not in text:
            failures.append(f"{licence} lacks Debian's record of {package}'s files ({record})")
    for folder, (package, version, _) in sorted(sources.items()):
        if ("sources", folder) not in covered:
            failures.append(f"the page's SDL build holds {package} {version}, which no licence text of this "
                            "test covers")

    # The page says where its licences are: a link to each text beside it, and to nothing not there.
    links = Links()
    links.feed(read(os.path.join(page, "index.html")).decode())
    texts = sorted(n for n in os.listdir(page) if n.startswith("LICENSE") and not n.endswith(".gz"))
    for name in texts:
        if name not in links.hrefs:
            failures.append(f"index.html does not link to {name}")
    for href in links.hrefs:
        if href.startswith("LICENSE") and not os.path.isfile(os.path.join(page, href)):
            failures.append(f"index.html links to {href}, which the page does not hold")
    if len(texts) < 2:
        failures.append(f"the page holds only {texts}")

    # Each fault once, though several libraries share a text.
    for f in dict.fromkeys(failures):
        print("page_licences_test: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
