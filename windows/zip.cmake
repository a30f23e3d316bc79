# Stages the Windows release in STAGE and packs it into ZIP: the program and the DLLs stripped, the data
# files, and the README and the licences with Windows line ends.
foreach(var STAGE ZIP EXE DLLS DATA STRIP README LICENSE SDL_SOURCE MIXER_SOURCE SDL_LICENCE MIXER_LICENCE)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "zip.cmake: ${var} is not set")
  endif()
endforeach()

# One fixed time for the binaries' headers and the files' dates in the archive, so that the same inputs give
# the same unpacked files: 2026-01-01 00:00:00 UTC, in seconds since 1970 and as the archiver reads it.
set(release_epoch 1767225600)
set(release_time "2026-01-01 00:00:00 UTC")

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
foreach(binary ${EXE} ${DLLS})
  get_filename_component(name ${binary} NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_epoch} ${STRIP} -o ${STAGE}/${name}
                          ${binary} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zip.cmake: could not strip ${binary}")
  endif()
endforeach()
file(COPY ${DATA} DESTINATION ${STAGE})

# Notepad and every other Windows reader want CR LF.
function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

file(READ ${README} text)
write_crlf(${STAGE}/README.txt "${text}")
file(READ ${LICENSE} text)
write_crlf(${STAGE}/LICENSE.txt "${text}")

# A library's licence, after a note of what the DLL is and where its exact source is: "PACKAGE VERSION".
function(write_library_licence dll source licence_file)
  string(REPLACE " " ";" source "${source}")
  list(GET source 0 package)
  list(GET source 1 version)
  file(READ ${licence_file} licence)
  write_crlf(${STAGE}/LICENSE-${dll}.txt
"${dll}.dll is built with mingw-w64 from Debian's source package ${package}, version ${version},
with Debian's patches, and is passed on under the licence below. Its exact source:

  apt-get source ${package}=${version}     (on Debian)
  https://snapshot.debian.org/package/${package}/${version}/

------------------------------------------------------------------------------------------------

${licence}")
endfunction()
write_library_licence(SDL "${SDL_SOURCE}" ${SDL_LICENCE})
write_library_licence(SDL_mixer "${MIXER_SOURCE}" ${MIXER_LICENCE})

get_filename_component(parent ${STAGE} DIRECTORY)
get_filename_component(folder ${STAGE} NAME)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip "--mtime=${release_time}" ${folder}
                WORKING_DIRECTORY ${parent} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip.cmake: could not write ${ZIP}")
endif()
