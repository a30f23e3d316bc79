# Writes the licence texts of what the page's program holds into PAGE_DIR, beside the show's own LICENSE:
# LICENSE-SDL.txt and LICENSE-SDL_mixer.txt (dist/licences.cmake, as the Windows zip has them) and
# LICENSE-Emscripten.txt for Emscripten's runtime in show.js and show.wasm.
# Run as: cmake -DPAGE_DIR=... -DSDL_SOURCE="PACKAGE VERSION" -DMIXER_SOURCE=... -DSDL_LICENCE=...
#               -DMIXER_LICENCE=... -DRUNTIME_SOURCE="PACKAGE VERSION" -DRUNTIME_RECORD=... -P licences.cmake
# Each licence file X has Debian's record of its source's files beside it, in X.copyright.
foreach(var PAGE_DIR SDL_SOURCE MIXER_SOURCE SDL_LICENCE MIXER_LICENCE RUNTIME_SOURCE RUNTIME_RECORD)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "licences.cmake: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../dist/licences.cmake)

# The page's drivers are built into SDL as parts of it: their licence is SDL's (debian/copyright), and the
# LGPL asks that the program can be linked again with a changed SDL, which the show's source does.
set(drivers "
Built into it as parts of SDL, under SDL's licence, are the page's own video and audio drivers and the
patch that hooks them in: web/sdl/ of the show's source. With that source (the show's own is under the
MIT licence, in LICENSE), web/build.sh builds the page again on a changed SDL.
")
library_licence_text(text "SDL, in show.wasm," Emscripten "${SDL_SOURCE}" "${drivers}" ${SDL_LICENCE}
                     ${SDL_LICENCE}.copyright)
file(WRITE ${PAGE_DIR}/LICENSE-SDL.txt "${text}")
library_licence_text(text "SDL_mixer, in show.wasm," Emscripten "${MIXER_SOURCE}" "" ${MIXER_LICENCE}
                     ${MIXER_LICENCE}.copyright)
file(WRITE ${PAGE_DIR}/LICENSE-SDL_mixer.txt "${text}")

string(REPLACE " " ";" runtime "${RUNTIME_SOURCE}")
list(GET runtime 0 package)
list(GET runtime 1 version)
file(READ ${RUNTIME_RECORD} record)
file(WRITE ${PAGE_DIR}/LICENSE-Emscripten.txt
"show.js and show.wasm hold Emscripten's runtime: show.js is its JavaScript that loads and runs the program,
and show.wasm holds its system libraries (its C library, from musl, and LLVM's libc++, libc++abi and
compiler-rt). They come from Debian's package ${package}, version ${version}, and are passed on under
the licences of their files (Emscripten's own under the MIT licence or the University of Illinois/NCSA
Open Source License), in Debian's record of them below.

${licence_rule}

${record}")
