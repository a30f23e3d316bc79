// Fuzzes the show's tune: the input is music.wav, which the driver's own load_music loads and play_music
// starts, on a mixer that the driver's open_mixer opened on SDL's disk audio driver writing to /dev/null as
// fast as it can; a mixer buffer is mixed with it playing.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "bmp_writer.h"
#include "driver.h"
#include "fuzz_target.h"
#include "show.h"

namespace {

// Mixer buffers to mix with the tune playing: one whole buffer, mixed after the tune started, in which a
// tune shorter than a buffer also loops.
constexpr int fuzz_buffers = 1;
// How long to sleep between looks at the buffer count, in milliseconds: none, only a yield to the audio
// thread, which mixes a buffer in far less than the shortest sleep.
constexpr Uint32 fuzz_poll_ms = 0;

// Buffers mixed since the tune was started; counted in the audio thread.
std::atomic<int> buffers_mixed{0};

// The current input's tune, freed after it.
Mix_Chunk *music;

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

int fuzz_states()
{
    return 1;
}

void fuzz_advance(int state)
{
    (void)state;
}

// The mixer stays open from one input to the next: SDL2 waits two buffers' time whenever audio closes.
void fuzz_open()
{
    if (!open_mixer()) {
        fprintf(stderr, "fuzz_wav: no audio: %s\n", SDL_GetError());
        abort();
    }
}

int fuzz_state_of(const uint8_t *data, size_t size)
{
    (void)data;
    (void)size;
    return 0;
}

int fuzz_run(const uint8_t *data, size_t size, std::string *result)
{
    write_file(show_music_file, std::vector<uint8_t>(data, data + size));
    music = load_music();
    play_music(music);
    Mix_SetPostMix(count_buffer, nullptr);
    while (buffers_mixed < fuzz_buffers) {
        SDL_Delay(fuzz_poll_ms);
    }
    if (result == nullptr) {
        return 1;
    }
    // What the loaders made of the file, in the mixer's format (its length and an FNV-1a hash of it), and
    // the channel it plays on: the first, every other one free.
    if (music == nullptr) {
        *result = "no tune";
    } else {
        int channel = 0;
        while (channel < Mix_AllocateChannels(-1) && Mix_GetChunk(channel) != music) {
            channel++;
        }
        uint32_t h = 2166136261u;
        for (Uint32 i = 0; i < music->alen; i++) {
            h = (h ^ music->abuf[i]) * 16777619u;
        }
        char text[64];
        snprintf(text, sizeof(text), "tune of %u bytes, %08x, on channel %d", music->alen, h, channel);
        *result = text;
    }
    return 1;
}

void fuzz_clean()
{
    Mix_SetPostMix(nullptr, nullptr);
    Mix_FreeChunk(music);
    music = nullptr;
}

std::string fuzz_describe(const uint8_t *data, size_t size)
{
    (void)data;
    return "music.wav of " + std::to_string(size) + " bytes";
}
