// Fuzzes the show's tune: the input is music.wav, which the program's own PlaySound loads and starts on
// SDL's disk audio driver writing to /dev/null as fast as it can; a few mixer buffers are mixed, then SDL
// shuts down as at the end of the show.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "bmp_writer.h"
#include "driver.h"
#include "fuzz_target.h"

namespace {

// Mixer buffers to mix with the tune playing; past the first, its loop and the mixing of a whole buffer
// have been run.
constexpr int fuzz_buffers = 3;
// How long to sleep between looks at the buffer count, in milliseconds.
constexpr Uint32 fuzz_poll_ms = 1;

// Buffers mixed since the tune was started; counted in the audio thread.
std::atomic<int> buffers_mixed{0};

void count_buffer(void *udata, Uint8 *stream, int len)
{
    (void)udata;
    (void)stream;
    (void)len;
    buffers_mixed++;
}

} // namespace

void fuzz_setup()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
}

int fuzz_run(const uint8_t *data, size_t size)
{
    write_file("music.wav", std::vector<uint8_t>(data, data + size));
    PlaySound();
    Mix_SetPostMix(count_buffer, nullptr);
    while (buffers_mixed < fuzz_buffers) {
        SDL_Delay(fuzz_poll_ms);
    }
    SDL_Quit();
    return 1;
}

std::string fuzz_describe(const uint8_t *data, size_t size)
{
    (void)data;
    return "music.wav of " + std::to_string(size) + " bytes";
}
