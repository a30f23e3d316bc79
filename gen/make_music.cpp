// Writes the show's tune (gen/music.cpp) as a WAV file in the mixer's format.
#include <cstdio>

#include "bytes.h"
#include "music.h"

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> tune = make_tune();
    if (tune.empty()) {
        return 1;
    }
    if (!write_file(argv[1], tune)) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
