# Writes DEF, the exports of the test's stand-in SDL.dll: every export of the real SDL.dll (read with
# OBJDUMP) forwarded to SDL_real.dll, except the calls the stand-in defines itself (OWN).
# The IN_LIST test below.
cmake_policy(SET CMP0057 NEW)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hold_def.cmake: cannot read the exports of ${DLL}")
endif()
# The name table's lines, after its heading: "	[  12] SDL_Flip" (binutils 2.40), "	[  12] +base[  13]  000c
# SDL_Flip" (binutils 2.44).
string(FIND "${report}" "[Ordinal/Name Pointer] Table" names_at)
if(names_at LESS 0)
  message(FATAL_ERROR "hold_def.cmake: no table of export names in ${DLL}")
endif()
string(SUBSTRING "${report}" ${names_at} -1 report)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\]( \\+base\\[ *[0-9]+\\] +[0-9a-f]+)? [A-Za-z_][A-Za-z0-9_]*" lines "${report}")
set(def "LIBRARY SDL.dll\nEXPORTS\n")
set(count 0)
foreach(line ${lines})
  string(REGEX REPLACE ".* " "" name "${line}")
  if(NOT name IN_LIST OWN)
    string(APPEND def "  ${name} = SDL_real.${name}\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
foreach(name ${OWN})
  string(APPEND def "  ${name}\n")
endforeach()
if(count LESS 100)
  message(FATAL_ERROR "hold_def.cmake: only ${count} exports found in ${DLL}")
endif()
file(WRITE ${DEF} "${def}")
