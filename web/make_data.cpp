// The show's data files as the page's workers make them with the generators of data/: the pictures one by
// one, the tune mixed in parts and then written whole. The page calls these by their C names.
#include <emscripten.h>

#include <cstdint>
#include <new>
#include <vector>

#include "images.h"
#include "music.h"
#include "music_tempo.h"
#include "show.h"

namespace {

// The last file made, in its bytes, until the next is made.
std::vector<uint8_t> made;

// An allocation the browser cannot give: a JavaScript error the worker reports as such, not an abort.
void out_of_memory()
{
    EM_ASM(throw new RangeError('out of memory'));
}

} // namespace

// The name of data file n: 0 the tune, then the images in load order; "" past the last.
extern "C" EMSCRIPTEN_KEEPALIVE const char *data_file(int n)
{
    if (n == 0) {
        return show_music_file;
    }
    return n <= show_images ? show_image_files[n - 1] : "";
}

// Sample frames in the tune's loop.
extern "C" EMSCRIPTEN_KEEPALIVE int data_tune_frames()
{
    return music_frames;
}

// Mixes frames first to last - 1 of the tune into left and right (doubles); 1 when done, 0 on a bar that
// is not written right.
extern "C" EMSCRIPTEN_KEEPALIVE int data_mix(int first, int last, double *left, double *right)
{
    std::set_new_handler(out_of_memory);
    return mix_tune(first, last, left, right) ? 1 : 0;
}

// Makes the tune's file from the whole mix; its size in bytes, at data_made().
extern "C" EMSCRIPTEN_KEEPALIVE int data_tune(const double *left, const double *right)
{
    std::set_new_handler(out_of_memory);
    made = tune_file(left, right);
    return static_cast<int>(made.size());
}

// Makes the file of image index (0 to show_images - 1); its size in bytes, at data_made().
extern "C" EMSCRIPTEN_KEEPALIVE int data_image(int index)
{
    std::set_new_handler(out_of_memory);
    made = image_file(index);
    return static_cast<int>(made.size());
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t *data_made()
{
    return made.data();
}
