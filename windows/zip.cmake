# Stages the Windows release in STAGE and packs it into ZIP: the program and the DLLs stripped, the data
# files, and the README and the licences with Windows line ends.
foreach(var STAGE ZIP ZIP_EXE EXE DLLS DATA STRIP README LICENSE SDL_SOURCE MIXER_SOURCE SDL_LICENCE
            MIXER_LICENCE SDL_RECORD MIXER_RECORD RUNTIME_SOURCES RUNTIME_RECORDS RELEASE_EPOCH)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "zip.cmake: ${var} is not set")
  endif()
endforeach()

# One time for the binaries' headers and the files' dates in the archive, so that the same inputs give the
# same zip whenever it is built: RELEASE_EPOCH, in seconds since 1970.
set(release_epoch ${RELEASE_EPOCH})
set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})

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

include(${CMAKE_CURRENT_LIST_DIR}/../dist/licences.cmake)
library_licence_text(text SDL.dll mingw-w64 "${SDL_SOURCE}" "" ${SDL_LICENCE} ${SDL_RECORD})
write_crlf(${STAGE}/LICENSE-SDL.txt "${text}")
library_licence_text(text SDL_mixer.dll mingw-w64 "${MIXER_SOURCE}" "" ${MIXER_LICENCE} ${MIXER_RECORD})
write_crlf(${STAGE}/LICENSE-SDL_mixer.txt "${text}")

# The runtimes in the binaries, each "PACKAGE VERSION" with Debian's record of its licences.
list(GET RUNTIME_SOURCES 0 mingw_source)
list(GET RUNTIME_SOURCES 1 gcc_source)
list(GET RUNTIME_RECORDS 0 mingw_record)
list(GET RUNTIME_RECORDS 1 gcc_record)
file(READ ${mingw_record} mingw_licences)
file(READ ${gcc_record} gcc_licences)
get_filename_component(exe_name ${EXE} NAME)
write_crlf(${STAGE}/LICENSE-mingw-w64.txt
"${exe_name}, SDL.dll and SDL_mixer.dll each hold the start-up code and C runtime helpers of mingw-w64,
from Debian's package ${mingw_source}, passed on under the licences of its files (most of
them the Zope Public License 2.1), in Debian's record of them below.

${exe_name} also holds GCC's runtime libraries (libgcc and libstdc++), from Debian's package
${gcc_source}: they are under the GNU GPL 3 or later with the GCC Runtime Library
Exception, which lets a program built with them be passed on under its own terms. Their texts are in
Debian's record of that package, after mingw-w64's.

${licence_rule}

${mingw_licences}
${licence_rule}

${gcc_licences}")

# The entries' modes as a release's, whatever the umask, their dates the release's, and in the order of their
# names, not of the folder on disk. Info-ZIP's zip without extra fields (-X) stores no access or change
# times, which no file can be given; it writes local times, so the time zone is fixed too.
file(GLOB staged RELATIVE ${STAGE} ${STAGE}/*)
list(SORT staged)
foreach(name ${staged})
  if(name MATCHES "[.](exe|dll)$")
    file(CHMOD ${STAGE}/${name} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                  WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${STAGE}/${name} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD ${STAGE} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                               WORLD_EXECUTE)
get_filename_component(parent ${STAGE} DIRECTORY)
get_filename_component(folder ${STAGE} NAME)
list(TRANSFORM staged PREPEND ${folder}/)
execute_process(COMMAND touch -d @${release_epoch} ${STAGE} ${staged} WORKING_DIRECTORY ${parent}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip.cmake: could not date the files in ${STAGE}")
endif()
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_EXE} -q -X ${ZIP} ${folder}/ ${staged}
                WORKING_DIRECTORY ${parent} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip.cmake: could not write ${ZIP}")
endif()
