# Cross-compiles for 64-bit Windows with Debian's mingw-w64, against the SDL libraries built into
# WINDOWS_SDL_PREFIX (windows/build.sh builds them and passes the prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The win32 thread model: its C++ runtime needs no threads DLL of its own.
set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-win32)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-win32)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_STRIP ${mingw_triple}-strip)
set(CMAKE_OBJDUMP ${mingw_triple}-objdump)

# The C and C++ runtimes go into the program, so that it needs no DLL beyond SDL's and Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")

# Only the cross-built SDL is found, never the build machine's.
set(WINDOWS_SDL_PREFIX "" CACHE PATH "Prefix of SDL and SDL_mixer built for Windows")
set(CMAKE_FIND_ROOT_PATH ${WINDOWS_SDL_PREFIX} /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The compiler checks read this file again without the cache, in this same process: they leave pkg-config be.
if(WINDOWS_SDL_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${WINDOWS_SDL_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
