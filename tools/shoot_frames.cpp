// Saves exact frames of the show as BMP files, for the README's pictures: run it from data/.
//
// usage: shoot_frames OUTDIR FRAME... (frames counted from 0, as the scene counts them)
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "draw_demo.h"
#include "offscreen.h"

int main(int argc, char *argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: shoot_frames OUTDIR FRAME...\n");
        return 2;
    }
    std::set<int> wanted;
    for (int i = 2; i < argc; i++) {
        wanted.insert(atoi(argv[i]));
    }
    SDL_Surface *screen = start_offscreen();
    if (screen == nullptr) {
        return 1;
    }
    int status = 0;
    for (int frame = 0; !wanted.empty() && frame <= *wanted.rbegin(); frame++) {
        if (draw_demo(screen) < 0) {
            break;
        }
        if (wanted.count(frame) > 0) {
            char name[32];
            snprintf(name, sizeof(name), "/frame-%04d.bmp", frame);
            if (SDL_SaveBMP(screen, (std::string(argv[1]) + name).c_str()) != 0) {
                fprintf(stderr, "Unable to save frame %d: %s\n", frame, SDL_GetError());
                status = 1;
            }
        }
    }
    SDL_Quit();
    return status;
}
