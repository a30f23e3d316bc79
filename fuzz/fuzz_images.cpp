// Fuzzes the show's image loading and drawing: one image file of a set is replaced by the input,
// init_demo loads the set from the input's directory, and draw_demo draws one frame, the first of a stage
// of the scene.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "bmp_writer.h"
#include "draw_demo.h"
#include "driver.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "interpose.h"
#include "offscreen.h"
#include "show.h"

namespace {

// The image set the input is put into, in the show's load order: 16-bit 565, as the show's own are, each
// small but the sea tile, which has the show's own size: every row of the scene's grid is then one cell,
// and the map and the beer, blitted once per cell, are drawn as often as in the show.
struct BaseSize {
    int w, h; // pixels
};
const BaseSize base_sizes[] = {
    {32,   24}, // bg.bmp
    {48,   24}, // boat.bsh
    {40,   8 }, // boattxt.bsh
    {40,   16}, // car.bsh
    {40,   8 }, // cartxt.bsh
    {48,   20}, // zeppelini.bsh
    {40,   8 }, // zeppelinitxt.bsh
    {64,   48}, // map.bmp
    {32,   56}, // beer.bmp
    {1280, 48}, // wave1.bsh
    {64,   16}, // wave2.bsh
};
static_assert(sizeof(base_sizes) / sizeof(base_sizes[0]) == show_images, "one base image per file");

// The show's screen, set up once; every input draws on it, and the first thing every frame draws is a fill
// of all of it.
SDL_Surface *fuzz_screen;

// The base set's files, made once.
std::vector<uint8_t> base_files[show_images];

// Frames the show has drawn while moving on to the states inputs start from.
int frames_advanced;

// The file the current input replaced, or -1.
int replaced;

// The images the show loaded for the current input, which it keeps until exit, and how many: freed after
// the input.
SDL_Surface *loaded[show_images];
int loaded_count;

// Writes the base set into the working directory unless it is there: a directory the driver keeps holds it
// from the first input on.
void write_base_set()
{
    if (access(show_image_files[0], F_OK) == 0) {
        return;
    }
    for (int i = 0; i < show_images; i++) {
        write_file(show_image_files[i], base_files[i]);
    }
}

// FNV-1a over the screen's visible pixels.
uint32_t screen_hash(SDL_Surface *screen)
{
    const bool locked = SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) == 0;
    uint32_t h = 2166136261u;
    const int row_bytes = screen->w * screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; y++) {
        const uint8_t *row = static_cast<const uint8_t *>(screen->pixels) + y * screen->pitch;
        for (int x = 0; x < row_bytes; x++) {
            h = (h ^ row[x]) * 16777619u;
        }
    }
    if (locked) {
        SDL_UnlockSurface(screen);
    }
    return h;
}

} // namespace

// The show's calls to SDL's loader and to SDL_FreeSurface come here first (the target's shared object binds
// its own calls to its own definitions): the show's images are counted, so that they can be freed.
extern "C" SDL_Surface *SDL_LoadBMP_RW(SDL_RWops *src, int freesrc)
{
    using Load = SDL_Surface *(*)(SDL_RWops *, int);
    static const Load real = reinterpret_cast<Load>(interpose_next("fuzz_images", "SDL_LoadBMP_RW"));
    SDL_Surface *image = real(src, freesrc);
    if (image != nullptr && loaded_count < show_images) {
        loaded[loaded_count++] = image;
    }
    return image;
}

extern "C" void SDL_FreeSurface(SDL_Surface *surface)
{
    using Free = void (*)(SDL_Surface *);
    static const Free real = reinterpret_cast<Free>(interpose_next("fuzz_images", "SDL_FreeSurface"));
    for (int i = 0; i < loaded_count; i++) {
        if (loaded[i] == surface) {
            loaded[i] = loaded[--loaded_count];
            break;
        }
    }
    real(surface);
}

void fuzz_setup()
{
    fuzz_screen = offscreen_screen();
    if (fuzz_screen == nullptr) {
        abort();
    }
    for (int i = 0; i < show_images; i++) {
        base_files[i] = bmp_image(base_sizes[i].w, base_sizes[i].h, show_screen_bpp);
    }
}

int fuzz_states()
{
    return fuzz_start_count;
}

// The show itself draws its way there with the base set, so that its scene and its text stand at the
// frame as in the real show.
void fuzz_advance(int state)
{
    if (state == 0) {
        write_base_set();
        if (init_demo(fuzz_screen) != 0) {
            fprintf(stderr, "fuzz_images: the base set does not load: %s\n", SDL_GetError());
            abort();
        }
    }
    for (; frames_advanced < fuzz_start_frames[state]; frames_advanced++) {
        draw_demo(fuzz_screen);
    }
}

// Nothing: drawing starts no thread.
void fuzz_open()
{
}

void fuzz_close()
{
}

int fuzz_state_of(const uint8_t *data, size_t size)
{
    return size < fuzz_header_bytes ? 0 : data[1] % fuzz_start_count;
}

int fuzz_run(const uint8_t *data, size_t size, std::string *result)
{
    loaded_count = 0;
    replaced = -1;
    write_base_set();
    if (size < fuzz_header_bytes) {
        if (result != nullptr) {
            *result = "too short";
        }
        return show_images;
    }
    replaced = data[0] % show_images;
    write_file(show_image_files[replaced], std::vector<uint8_t>(data + fuzz_header_bytes, data + size));
    if (init_demo(fuzz_screen) != 0) {
        if (result != nullptr) {
            *result = "refused";
        }
        return show_images;
    }
    const int delay = draw_demo(fuzz_screen);
    if (result != nullptr) {
        char text[64];
        snprintf(text, sizeof(text), "drawn, wait %d, screen %08x", delay, screen_hash(fuzz_screen));
        *result = text;
    }
    return show_images;
}

void fuzz_clean()
{
    while (loaded_count > 0) {
        SDL_FreeSurface(loaded[loaded_count - 1]);
    }
    if (replaced >= 0) {
        write_file(show_image_files[replaced], base_files[replaced]);
    }
}

std::string fuzz_describe(const uint8_t *data, size_t size)
{
    if (size < fuzz_header_bytes) {
        return "too short to pick an image";
    }
    return std::string(show_image_files[data[0] % show_images]) + " replaced, drawing from frame " +
           std::to_string(fuzz_start_frames[data[1] % fuzz_start_count]);
}
