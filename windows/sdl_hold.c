/* Stands in for SDL.dll in a test's copy of the Windows program: every call goes on to the real SDL, renamed
 * SDL_real.dll (the .def file made by hold_def.cmake forwards them), and the waits after chosen frames last
 * until the test lets them go, so that it can look at those frames on screen.
 *
 * SPY_HOLD_AT=N,M,...  the wait after frame N (counted from 0) logs "hold N" and lasts until the file
 *                      SPY_RELEASE.N exists (at most a minute)
 * SPY_RELEASE=path     the base name of those files
 * SPY_LOG=path         where "hold N" lines go
 *
 * SDL's calls inside SDL_real.dll never pass through here, so every flip and wait seen is the program's.
 */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Frames shown so far. */
static int flips;
/* Longest hold, and the pause between two looks for the release file, in milliseconds. */
#define HOLD_MAX_MS 60000
#define HOLD_POLL_MS 10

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

/* Whether the frame just shown is one of SPY_HOLD_AT's. */
static int held_here(int frame)
{
    const char *list = getenv("SPY_HOLD_AT");
    while (list != NULL && *list != '\0') {
        if (atoi(list) == frame) {
            return 1;
        }
        list = strchr(list, ',');
        if (list != NULL) {
            list++;
        }
    }
    return 0;
}

static void hold(int frame)
{
    const char *release = getenv("SPY_RELEASE");
    const char *log = getenv("SPY_LOG");
    if (release == NULL || log == NULL || !held_here(frame)) {
        return;
    }
    FILE *f = fopen(log, "ab"); /* "hold N" and a bare line feed, as on Linux */
    if (f != NULL) {
        fprintf(f, "hold %d\n", frame);
        fclose(f);
    }
    char path[MAX_PATH];
    snprintf(path, sizeof(path), "%s.%d", release, frame);
    /* Waiting for messages, without taking any, is when Wine hands a window's drawing to the X server: a
     * plain Sleep would leave the frame just drawn unshown, as it is until the program's next event poll. */
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < HOLD_MAX_MS) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, HOLD_POLL_MS, QS_ALLINPUT);
    }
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
    hold(flips - 1);
    next(ms);
}
