/* Stands in for SDL.dll in a test's copy of the Windows program: every call goes on to the real SDL, renamed
 * SDL_real.dll (the .def file made by hold_def.cmake forwards them), and the waits after chosen frames last
 * until the test lets them go, so that it can look at those frames on screen.
 *
 * SPY_HOLD_AT=N,M,... with SPY_RELEASE=path: the wait after frame N (counted from 0) logs "hold N" and lasts
 *                      until the file path.N exists, as the spy's do (tests/spy_hold.h)
 * SPY_LOG=path         where "hold N" lines go
 *
 * SDL's calls inside SDL_real.dll never pass through here, so every flip and wait seen is the program's.
 */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "spy_hold.h"

/* Frames shown so far. */
static int flips;

/* The real SDL's definition of a call, as a generic function pointer that the caller casts to its type. */
typedef void (*Call)(void);
static Call real(const char *name)
{
    FARPROC fn = GetProcAddress(LoadLibraryA("SDL_real.dll"), name);
    if (fn == NULL) {
        fprintf(stderr, "sdl_hold: no %s in SDL_real.dll\n", name);
        abort();
    }
    return (Call)fn;
}

/* The hold's ways to log, to look for its release file and to pause. */
static void log_hold(int frame)
{
    const char *log = getenv("SPY_LOG");
    FILE *f = log != NULL ? fopen(log, "ab") : NULL; /* "hold N" and a bare line feed, as on Linux */
    if (f != NULL) {
        fprintf(f, "hold %d\n", frame);
        fclose(f);
    }
}

static int file_exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* Waiting for messages, without taking any, is when Wine hands a window's drawing to the X server: a plain
 * Sleep would leave the frame just drawn unshown, as it is until the program's next event poll. */
static void pause_ms(int ms)
{
    MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)ms, QS_ALLINPUT);
}

int SDL_Flip(SDL_Surface *screen)
{
    static int(SDLCALL * next)(SDL_Surface *);
    if (next == NULL) {
        next = (int(SDLCALL *)(SDL_Surface *))real("SDL_Flip");
    }
    flips++;
    return next(screen);
}

void SDL_Delay(Uint32 ms)
{
    static void(SDLCALL * next)(Uint32);
    if (next == NULL) {
        next = (void(SDLCALL *)(Uint32))real("SDL_Delay");
    }
    hold_frame(flips - 1, log_hold, file_exists, pause_ms);
    next(ms);
}
