// Draws the whole show on SDL's dummy screen and prints the hash of every frame, in the kept list's format
// (tests/frame_hashes.txt): built for another CPU and run there or under qemu-user, its output is that list.
//
// usage: hash_frames (run from data/)
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "draw_demo.h"
#include "driver.h"
#include "frame_hash.h"
#include "show.h"

int main()
{
    // Off screen: the dummy driver gives a plain 16-bit surface and shows nothing.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "Unable to initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    // The show's mode; the driver exits with the program's message if it cannot be set.
    SDL_Surface *screen = open_screen(0);
    if (init_demo(screen) != 0) {
        fprintf(stderr, "Unable to start the show: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    Golden list;
    list.images = hash_files(show_image_files, show_images);
    while (draw_demo(screen) != show_over) {
        list.frames.push_back(hash_rows(static_cast<const unsigned char *>(screen->pixels), screen->w,
                                        screen->h, screen->pitch));
    }
    SDL_Quit();
    write_golden(std::cout, list);
    std::cout.flush();
    return std::cout ? 0 : 1;
}
