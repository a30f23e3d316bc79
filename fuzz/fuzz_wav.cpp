// Fuzzes the show's tune: the input is music.wav, which the driver's own load_music loads and play_music
// starts, on a mixer that the driver's open_mixer opened on SDL's dummy audio driver; then the mixer's own
// callback mixes one buffer with it playing, in SDL's audio thread at the point of the input that asks for
// it.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "bmp_writer.h"
#include "driver.h"
#include "fuzz_target.h"
#include "interpose.h"
#include "show.h"

namespace {

// The audio device the mixer opened, and SDL's audio thread held in it. Left to itself, SDL's thread calls
// the device's callback whenever the scheduler lets it, so its mixing would land anywhere in an input, or
// between two, at a pace the machine's load sets. Instead the thread stays in its first call of the callback,
// with every lock that SDL (and the layer over SDL2) holds around it, and there runs the mixer's own callback
// once each time an input asks, while the input's thread waits for it. SDL 1.2 names no type for the
// callback.
using Callback = void(SDLCALL *)(void *userdata, Uint8 *stream, int len);
struct Device {
    Callback mix;                    // the mixer's callback, as it asked SDL_OpenAudio for it
    void *mix_data;                  // and its argument
    SDL_AudioSpec format;            // what SDL_OpenAudio gave the mixer
    std::vector<Uint8> buffer;       // the last buffer mixed, format.size bytes
    std::mutex lock;                 // guards the flags, between the two threads
    std::condition_variable changed; // a flag changed
    bool parked;                     // SDL's audio thread waits in park, holding SDL's audio lock
    bool asked;                      // a buffer is to be mixed; cleared by the audio thread once it is
    bool released;                   // the audio thread may go on
};

// Made by the set-up, so that this pointer is the same in the show's kept memory that every input starts
// from, while the device itself, on the heap, stays as fuzz_open left it.
Device *device;

// The current input's tune, freed after it.
Mix_Chunk *music;

// SDL's own calls that this target's come before, found by the set-up so that they are in the kept memory.
using Open = int (*)(SDL_AudioSpec *, SDL_AudioSpec *);
using Lock = void (*)();
Open real_open;
Lock real_lock;
Lock real_unlock;

// The callback SDL's audio thread is given in the mixer's place: its first call mixes what it is asked to
// until release_thread; later calls, as SDL closes the device, give silence.
void SDLCALL park(void *udata, Uint8 *stream, int len)
{
    (void)udata;
    memset(stream, device->format.silence, static_cast<size_t>(len));
    std::unique_lock<std::mutex> hold(device->lock);
    if (device->released) {
        return;
    }
    device->parked = true;
    device->changed.notify_all();
    for (;;) {
        device->changed.wait(hold, [] { return device->asked || device->released; });
        if (device->released) {
            return;
        }
        std::fill(device->buffer.begin(), device->buffer.end(), device->format.silence);
        device->mix(device->mix_data, device->buffer.data(), static_cast<int>(device->format.size));
        device->asked = false;
        device->changed.notify_all();
    }
}

// One buffer mixed by the mixer's callback in SDL's audio thread, as SDL would have it mixed: on silence, the
// buffer's whole size.
void mix_buffer()
{
    std::unique_lock<std::mutex> hold(device->lock);
    device->asked = true;
    device->changed.notify_all();
    device->changed.wait(hold, [] { return !device->asked; });
}

// Lets SDL's audio thread go on, so that SDL can close the device.
void release_thread()
{
    {
        const std::lock_guard<std::mutex> hold(device->lock);
        device->released = true;
        device->parked = false;
    }
    device->changed.notify_all();
}

} // namespace

// The mixer's calls to SDL come here first (the target's shared object is found before SDL). The device is
// opened for real, on the callback that parks SDL's thread.
extern "C" int SDL_OpenAudio(SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    if (obtained == nullptr) {
        SDL_SetError("fuzz_wav: the mixer asked for no format back");
        return -1;
    }
    device->mix = desired->callback;
    device->mix_data = desired->userdata;
    desired->callback = park;
    desired->userdata = nullptr;
    const int status = real_open(desired, obtained);
    desired->callback = device->mix;
    desired->userdata = device->mix_data;
    obtained->callback = device->mix;
    obtained->userdata = device->mix_data;
    device->format = *obtained;
    // Sized once: a first input that allocated it would run other code than the inputs after it.
    device->buffer.resize(status == 0 ? obtained->size : 0);
    return status;
}

// While SDL's thread is parked it holds SDL's audio lock, and mixes only while this thread waits for it: the
// mixer's own locking would wait for ever, and has nothing to keep apart.
extern "C" void SDL_LockAudio()
{
    if (!device->parked) {
        real_lock();
    }
}

extern "C" void SDL_UnlockAudio()
{
    if (!device->parked) {
        real_unlock();
    }
}

void fuzz_setup()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // A device that plays nothing, which every SDL has: the mixer only needs SDL's thread to reach its
    // callback once, where it stays (the disk driver would need a file, which SDL2 2.32 checks and SDL3 names
    // otherwise).
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    device = new Device();
    real_open = reinterpret_cast<Open>(interpose_next("fuzz_wav", "SDL_OpenAudio"));
    real_lock = reinterpret_cast<Lock>(interpose_next("fuzz_wav", "SDL_LockAudio"));
    real_unlock = reinterpret_cast<Lock>(interpose_next("fuzz_wav", "SDL_UnlockAudio"));
}

int fuzz_states()
{
    return 1;
}

void fuzz_advance(int state)
{
    (void)state;
}

// The mixer stays open from one input to the next: SDL2 waits two buffers' time whenever audio closes. The
// mixer unpauses the device as it opens it; its thread then comes to park with its next buffer.
void fuzz_open()
{
    if (!open_mixer()) {
        fprintf(stderr, "fuzz_wav: no audio: %s\n", SDL_GetError());
        abort();
    }
    // The mixer's Ogg and FLAC loaders set their decoders up on first use, once a process: done here, a first
    // input would run more than the same input later.
    Mix_Init(MIX_INIT_OGG | MIX_INIT_FLAC);
    std::unique_lock<std::mutex> hold(device->lock);
    device->changed.wait(hold, [] { return device->parked; });
}

void fuzz_close()
{
    release_thread();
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
    // One whole buffer, in which a tune shorter than a buffer also loops.
    mix_buffer();
    if (result == nullptr) {
        return 1;
    }
    // What the loaders made of the file, in the mixer's format (its length and an FNV-1a hash of it), the
    // channel it plays on (the first, every other one free), and the buffer mixed from it (its hash).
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
        uint32_t mixed = 2166136261u;
        for (const Uint8 byte : device->buffer) {
            mixed = (mixed ^ byte) * 16777619u;
        }
        char text[96];
        snprintf(text, sizeof(text), "tune of %u bytes, %08x, on channel %d, mixed %08x", music->alen, h,
                 channel, mixed);
        *result = text;
    }
    return 1;
}

void fuzz_clean()
{
    Mix_FreeChunk(music);
    music = nullptr;
}

std::string fuzz_describe(const uint8_t *data, size_t size)
{
    (void)data;
    return "music.wav of " + std::to_string(size) + " bytes";
}
