// The program: opens the screen, starts the music, loads the images and runs the frame loop until the
// show ends.
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#include "draw_demo.h"
#include "driver.h"
#include "show.h"
#ifdef _WIN32
#include "console.h"
#endif

int main(int argc, char *argv[])
{
#ifdef _WIN32
    // A Windows program of the GUI subsystem has no console of its own: the text goes to the one it was
    // started from.
    windows_console_start();
#endif
    Uint32 mode_flags = 0;
    const int status = read_options(argc, argv, &mode_flags);
#ifdef _WIN32
    if (status > 0) {
        windows_console_show_failure();
    }
#endif
    if (status >= 0) {
        return status;
    }
    catch_quit_signals();
#if SHOW_X11_OR_WAYLAND
    require_display();
#endif
    prefer_show_defaults();

    // Initialise
    printf("Moimoi");
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Surface *screen = open_screen(mode_flags);
#ifdef _WIN32
    // Windows hands every program its full path as argv[0]; the title is the name the Linux launcher gives.
    SDL_WM_SetCaption(SHOW_TITLE, SHOW_TITLE);
#else
    SDL_WM_SetCaption(argv[0], SHOW_TITLE);
#endif
    printf("Starting...");
    PlaySound();
    int done = init_demo(screen);
    if (done != 0) {
        shut_down_sdl(status_images);
#ifdef _WIN32
        windows_console_show_failure();
#endif
        exit(status_images);
    }

    // Main loop
    int result = status_quit;
    while (done == 0) {
        done = run_frame(screen, &result);
    }

    shut_down_sdl(result);
    // -1 is 255 where the system keeps 8 bits of a status, but Windows keeps all 32: 255 on every platform.
    return result == show_over ? status_show_over : result;
}
