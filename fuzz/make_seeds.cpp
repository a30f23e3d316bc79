// Writes the image fuzzer's seed corpus: each image of the set at other depths, sizes and row orders.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "fuzz_input.h"

namespace {

// One seed: the file it replaces (index in the show's load order), the drawn frame's index, the image.
struct Seed {
    const char *name;
    int file;
    int start;
    int w, h, bpp; // pixels; a negative height is a top-down file
};
const Seed seeds[] = {
    {"wave1-1bpp",        9,  0, 64,  16,  1 },
    {"wave1-4bpp",        9,  0, 64,  16,  4 },
    {"wave1-8bpp",        9,  1, 64,  16,  8 },
    {"wave1-24bpp-tall",  9,  0, 40,  33,  24},
    {"wave1-32bpp",       9,  2, 64,  16,  32},
    {"boat-8bpp-topdown", 1,  1, 48,  -24, 8 },
    {"boat-24bpp",        1,  0, 48,  24,  24},
    {"car-4bpp",          3,  1, 40,  16,  4 },
    {"car-16bpp-wide",    3,  2, 700, 4,   16},
    {"map-8bpp",          7,  1, 64,  48,  8 },
    {"map-32bpp-topdown", 7,  2, 64,  -48, 32},
    {"beer-24bpp",        8,  2, 32,  56,  24},
    {"beer-1bpp",         8,  3, 32,  56,  1 },
    {"wave2-8bpp",        10, 0, 64,  16,  8 },
    {"zeppelin-16bpp",    5,  4, 48,  20,  16},
    {"bg-24bpp",          0,  0, 32,  24,  24},
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    for (const Seed &s : seeds) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(s.file), static_cast<uint8_t>(s.start)};
        const std::vector<uint8_t> image = bmp_image(s.w, s.h, s.bpp);
        bytes.insert(bytes.end(), image.begin(), image.end());
        if (!write_file(std::string(argv[1]) + "/" + s.name, bytes)) {
            perror(s.name);
            return 1;
        }
    }
    return 0;
}
