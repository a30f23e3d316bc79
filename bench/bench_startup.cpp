// The driver's start-up, reached by the benchmark through the driver's own pieces.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <SDL.h>
#include <SDL_mixer.h>

#include "bench_startup.h"
#include "draw_demo.h"
#include "driver.h"
#include "offscreen.h"
#include "show.h"

// Times the driver's start-up with two monotonic clock readings, one before the screen is opened
// and one after the first frame, with sound and image loading between them.
double now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double bench_start_to_first_frame()
{
    const double start = now_ns();
    SDL_Surface *screen = offscreen_screen(SDL_FULLSCREEN);
    if (screen == nullptr) {
        // Cannot be mistaken for a time, as the monotonic clock never runs backwards.
        return -1.0;
    }
    SDL_WM_SetCaption("demo", SHOW_TITLE);
    PlaySound();
    if (init_demo(screen) != 0) {
        SDL_Quit();
        return -1.0;
    }
    int result = 0;
    run_frame(screen, &result);
    // Read before SDL_Quit, so that shutting down is not counted.
    const double first_frame_done = now_ns();
    SDL_Quit();
    return first_frame_done - start;
}
