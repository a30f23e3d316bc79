// Preloaded into the installed show: the hash of every frame it shows, in the kept list's "FRAME HASH" lines.
//
//     FLIP_HASHES=path LD_PRELOAD=flip_hashes.so vorkelz
//
// Each of the program's SDL_Flip calls appends the hash of the screen's pixels (support/frame_hash.h, the
// kept list's own hash) to the file FLIP_HASHES names. SDL flips the screen itself while it sets the video
// mode; those flips show no frame of the show and are passed on unhashed. Built with the SDL 1.2 headers but
// linked to no SDL: the launcher's shell loads it too, and the program's own SDL is found at its first flip.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>

#include "frame_hash.h"
#include "interpose.h"

namespace {

// Frames hashed so far: the number of the next one.
int frames;
// Depth of SDL_SetVideoMode calls under way (0 or 1): flips then are SDL's own.
int setting_mode;
// The file the hashes go to, opened at the first frame.
FILE *out;

} // namespace

extern "C" SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    static auto real = reinterpret_cast<SDL_Surface *(*)(int, int, int, Uint32)>(
        interpose_next("flip_hashes", "SDL_SetVideoMode"));
    setting_mode++;
    SDL_Surface *screen = real(width, height, bpp, flags);
    setting_mode--;
    return screen;
}

extern "C" int SDL_Flip(SDL_Surface *screen)
{
    static auto real = reinterpret_cast<int (*)(SDL_Surface *)>(interpose_next("flip_hashes", "SDL_Flip"));
    if (setting_mode == 0 && screen != nullptr) {
        if (out == nullptr) {
            const char *path = getenv("FLIP_HASHES");
            out = fopen(path != nullptr ? path : "/dev/null", "we");
            if (out == nullptr) {
                perror("flip_hashes: Couldn't open FLIP_HASHES");
                abort();
            }
        }
        // A surface that must be locked first is not the dummy driver's plain screen: its pixels are not
        // there to read, and the line says so instead of a hash.
        if (SDL_MUSTLOCK(screen)) {
            fprintf(out, "%d locked\n", frames);
        } else {
            const auto *pixels = static_cast<const unsigned char *>(screen->pixels);
            const std::string hash = hex_hash(hash_rows(pixels, screen->w, screen->h, screen->pitch));
            fprintf(out, "%d %s\n", frames, hash.c_str());
        }
        fflush(out);
        frames++;
    }
    return real(screen);
}
