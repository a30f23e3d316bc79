// The show started off screen in-process: the one start-up for tests, tools, benchmark, recorder and fuzzer.
//
// usage: with support/ on the include path, linked with the show's library (`show`):
//
//   #include "offscreen.h"
//   SDL_Surface *screen = start_offscreen(DATA_DIR); // the screen, the images loaded from DATA_DIR
//   if (screen == nullptr) { ... }                   // why is on standard error already
//   while (draw_demo(screen) != show_over) { ... }   // every frame, as the program draws it
//   SDL_Quit();
//
// offscreen_screen(flags) gives the screen alone, for a caller that loads images of its own (a fixture
// directory, a fuzzed set) or starts the sound first, as the program does. Both set SDL's dummy video driver,
// which draws on a plain surface and shows nothing; the audio driver is the caller's choice.
#ifndef OFFSCREEN_H
#define OFFSCREEN_H

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "draw_demo.h"
#include "driver.h"
#include "show.h"

// The screen's pixel masks: 5 bits of red, 6 of green, 5 of blue, red highest.
inline constexpr Uint32 offscreen_red_mask = 0xF800;
inline constexpr Uint32 offscreen_green_mask = 0x07E0;
inline constexpr Uint32 offscreen_blue_mask = 0x001F;

// SDL on its dummy video driver with the show's 640x480 16-bit 5-6-5 screen, opened by the program's own
// open_screen with `flags` (which itself exits with the program's message when the mode cannot be set): the
// screen, or null after saying why, with SDL shut down.
inline SDL_Surface *offscreen_screen(Uint32 flags = 0)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "Couldn't start SDL's dummy video driver: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_Surface *screen = open_screen(flags);
    const SDL_PixelFormat *f = screen->format;
    if (f->BitsPerPixel != show_screen_bpp || f->Rmask != offscreen_red_mask ||
        f->Gmask != offscreen_green_mask || f->Bmask != offscreen_blue_mask) {
        fprintf(stderr,
                "Couldn't set a %dx%d %d-bit 5-6-5 video mode: SDL gave %d bits per pixel, masks %04x %04x "
                "%04x\n",
                show_screen_w, show_screen_h, show_screen_bpp, f->BitsPerPixel,
                static_cast<unsigned>(f->Rmask), static_cast<unsigned>(f->Gmask),
                static_cast<unsigned>(f->Bmask));
        SDL_Quit();
        return nullptr;
    }
    return screen;
}

// offscreen_screen(0), then the show's images loaded by init_demo from `dir`, which becomes the working
// directory as the program's data directory is its own (null: the working directory as it is): the screen,
// or null after saying why (init_demo names each image it cannot use), with SDL shut down.
inline SDL_Surface *start_offscreen(const char *dir = nullptr)
{
    if (dir != nullptr && chdir(dir) != 0) {
        fprintf(stderr, "Couldn't go to the data directory %s: %s\n", dir, strerror(errno));
        return nullptr;
    }
    SDL_Surface *screen = offscreen_screen(0);
    if (screen != nullptr && init_demo(screen) != 0) {
        fprintf(stderr, "Couldn't start the show: an image it needs is unusable (named above)\n");
        SDL_Quit();
        return nullptr;
    }
    return screen;
}

#endif
