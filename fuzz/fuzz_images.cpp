// Fuzzes the show's image loading and drawing: one image file of a small set is replaced by the input,
// init_demo loads the set from the input's directory, and draw_demo draws a few frames of the scene.
#include "draw_demo.cpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "fuzz_input.h"
#include "fuzz_target.h"

namespace {

// The show's screen mode.
constexpr int fuzz_screen_w = 640;
constexpr int fuzz_screen_h = 480;
constexpr int fuzz_screen_bpp = 16;

// The image set the input is put into: each file small and 16-bit 565, as the show's own are.
struct BaseImage {
    const char *name;
    int w, h; // pixels
};
const BaseImage base_images[] = {
    {"bg.bmp",           32, 24},
    {"boat.bsh",         48, 24},
    {"boattxt.bsh",      40, 8 },
    {"car.bsh",          40, 16},
    {"cartxt.bsh",       40, 8 },
    {"zeppelini.bsh",    48, 20},
    {"zeppelinitxt.bsh", 40, 8 },
    {"map.bmp",          64, 48},
    {"beer.bmp",         32, 56},
    {"wave1.bsh",        64, 16},
    {"wave2.bsh",        64, 16},
};
constexpr int image_count = sizeof(base_images) / sizeof(base_images[0]);
static_assert(image_count == sizeof(imagefiles) / sizeof(imagefiles[0]), "one base image per file");

// The show's screen, set up once; every input draws on its own process's copy of it.
SDL_Surface *fuzz_screen;

} // namespace

void fuzz_setup()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "fuzz_images: SDL_Init: %s\n", SDL_GetError());
        abort();
    }
    fuzz_screen = SDL_SetVideoMode(fuzz_screen_w, fuzz_screen_h, fuzz_screen_bpp, 0);
    if (fuzz_screen == nullptr) {
        fprintf(stderr, "fuzz_images: SDL_SetVideoMode: %s\n", SDL_GetError());
        abort();
    }
}

int fuzz_run(const uint8_t *data, size_t size)
{
    if (size < fuzz_header_bytes) {
        return 0;
    }
    const int file = data[0] % image_count;
    const int start = fuzz_start_frames[data[1] % fuzz_start_count];
    for (int i = 0; i < image_count; i++) {
        if (i == file) {
            write_file(base_images[i].name, std::vector<uint8_t>(data + fuzz_header_bytes, data + size));
        } else {
            write_file(base_images[i].name, bmp_image(base_images[i].w, base_images[i].h, 16));
        }
    }
    // Nothing is loaded yet, so these calls draw nothing and only move the scene's counters on.
    for (int i = 0; i < start; i++) {
        shipshit(fuzz_screen);
    }
    if (init_demo(fuzz_screen) == 0) {
        for (int i = 0; i < fuzz_frames_drawn; i++) {
            draw_demo(fuzz_screen);
        }
    }
    return image_count;
}

std::string fuzz_describe(const uint8_t *data, size_t size)
{
    if (size < fuzz_header_bytes) {
        return "too short to pick an image";
    }
    return std::string(base_images[data[0] % image_count].name) + " replaced, drawing from frame " +
           std::to_string(fuzz_start_frames[data[1] % fuzz_start_count]);
}
