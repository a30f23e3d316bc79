// Draws the whole show on SDL's dummy screen and prints the hash of every frame, in the kept list's format
// (tests/frame_hashes.txt): built for another CPU and run there or under qemu-user, its output is that list.
//
// usage: hash_frames (run from data/)
#include <iostream>

#include "draw_demo.h"
#include "offscreen.h"
#include "frame_hash.h"
#include "show.h"

int main()
{
    SDL_Surface *screen = start_offscreen();
    if (screen == nullptr) {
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
