/* Preloaded into the real demo by the web benchmark, and linked into the native benchmark: when every frame
 * reached the screen, and when the show quit.
 *
 * FRAME_CLOCK_LOG=path   written at SDL_Quit: one line per SDL_Flip ("flip SECONDS"), then "quit SECONDS", on
 *                        CLOCK_MONOTONIC. SDL's own flip when it sets the video mode is the first line.
 * The times are kept in memory until then, so that the show does no file work of the benchmark's while it
 * runs.
 */
#ifndef _GNU_SOURCE /* SDL's flags may define it already */
#define _GNU_SOURCE
#endif
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "frame_clock.h"
#include "interpose.h"

/* Flip times in seconds, and how many there are; the show has 1950 frames, room is left for SDL's own. */
static double flip_times[4096];
static int flip_count;
/* When the latest flip was called, in seconds. */
static double latest_flip_call;

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void *next(const char *name)
{
    return interpose_next("frame_clock", name);
}

int SDL_Flip(SDL_Surface *screen)
{
    static int (*real)(SDL_Surface *);
    if (real == NULL) {
        real = (int (*)(SDL_Surface *))next("SDL_Flip");
    }
    latest_flip_call = now();
    const int result = real(screen);
    if (flip_count < (int)(sizeof(flip_times) / sizeof(flip_times[0]))) {
        flip_times[flip_count++] = now();
    }
    return result;
}

double frame_clock_flip_called(void)
{
    return latest_flip_call;
}

void SDL_Quit(void)
{
    static void (*real)(void);
    if (real == NULL) {
        real = (void (*)(void))next("SDL_Quit");
    }
    const double quit = now();
    const char *path = getenv("FRAME_CLOCK_LOG");
    FILE *f = path != NULL ? fopen(path, "w") : NULL;
    if (f != NULL) {
        for (int i = 0; i < flip_count; i++) {
            fprintf(f, "flip %.6f\n", flip_times[i]);
        }
        fprintf(f, "quit %.6f\n", quit);
        fclose(f);
    }
    real();
}
