// The show started off screen, as the tools that draw its frames without showing them start it.
#ifndef OFFSCREEN_H
#define OFFSCREEN_H

#include <cstdio>
#include <cstdlib>

#include "draw_demo.h"
#include "driver.h"

// SDL on its dummy video driver, which gives a plain 16-bit surface and shows nothing, in the show's mode
// with its images loaded from the working directory: the screen, or null after saying why (open_screen
// itself exits with the program's message if the mode cannot be set).
inline SDL_Surface *start_offscreen()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "Unable to initialize SDL: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_Surface *screen = open_screen(0);
    if (init_demo(screen) != 0) {
        fprintf(stderr, "Unable to start the show: %s\n", SDL_GetError());
        SDL_Quit();
        return nullptr;
    }
    return screen;
}

#endif
