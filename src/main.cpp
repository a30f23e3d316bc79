// The driver: opens the screen, starts the music, and runs the frame loop until the show ends.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <SDL_mixer.h>

#include "draw_demo.h"

namespace {

// Screen mode.
constexpr int screen_w = 640;
constexpr int screen_h = 480;
constexpr int screen_bpp = 16;

// Mixer: rate in Hz, sample frames per buffer.
constexpr int mix_rate = 22050;
constexpr int mix_channels = 2;
constexpr int mix_buffer = 4096;

// Pacing keys, in milliseconds added to or taken from a frame's wait.
constexpr int slow_extra = 200;
constexpr int fast_cut = 100;

// Exit statuses of the failures; the end of the show and a quit come from the loop.
constexpr int status_audio = 1;
constexpr int status_video = 2;
constexpr int status_images = 3;
constexpr int status_usage = 4;

// Command line: what --help prints, and what --version prints after the name.
const char usage[] = "Usage: vorkelz [--window | --help | --version]\n"
                     "Plays the show Ve Are Da Vorkelz, full screen at 640x480, until it ends by itself.\n"
                     "Escape ends it early, Space held slows it down, Backspace held speeds it up.\n"
                     "\n"
                     "  --window   play it in a 640x480 window instead of full screen\n"
                     "  --help     print this help and exit\n"
                     "  --version  print the name and version and exit\n";
const char version[] = "vorkelz " DEMO_VERSION "\n";

// The soundtrack, found in the working directory.
const char *const music_file = "music.wav";

// WAV file layout: the chunk tags SDL reads as little-endian words, and the smallest fmt chunk, in bytes.
constexpr Uint32 tag_riff = 0x46464952; // "RIFF"
constexpr Uint32 tag_wave = 0x45564157; // "WAVE"
constexpr Uint32 tag_fmt = 0x20746D66;  // "fmt "
constexpr Uint32 tag_fact = 0x74636166; // "fact"
constexpr Uint32 tag_list = 0x5453494C; // "LIST"
constexpr Uint32 wav_fmt_bytes = 16;

// Reads one little-endian 32-bit word; false at the end of the file.
bool read_word(FILE *f, Uint32 *word)
{
    unsigned char b[4];
    if (fread(b, sizeof(b), 1, f) != 1) {
        return false;
    }
    *word = b[0] | b[1] << 8 | b[2] << 16 | static_cast<Uint32>(b[3]) << 24;
    return true;
}

// Whether the mixer may be handed the file. SDL 1.2.15 reads a WAV file's format fields from its fmt chunk
// however short that chunk is, past the end of the chunk's memory; so a WAV file is walked as SDL walks it
// (RIFF header, fact and LIST chunks stepped over) and a short fmt chunk refused. All else, a file that
// cannot be read too, is for the mixer's own loaders to judge.
bool wav_usable(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return true;
    }
    Uint32 riff = 0;
    Uint32 word = 0;
    bool usable = true;
    // The mixer hands SDL the files that start with "RIFF" or "WAVE"; SDL also takes a header of only a
    // tag and "WAVE".
    if (read_word(f, &riff) && (riff == tag_riff || riff == tag_wave) && read_word(f, &word) &&
        (word == tag_wave || (riff == tag_riff && read_word(f, &word) && word == tag_wave))) {
        Uint32 tag = 0;
        Uint32 length = 0;
        while (read_word(f, &tag) && read_word(f, &length)) {
            if (tag != tag_fact && tag != tag_list) {
                if (tag == tag_fmt && length < wav_fmt_bytes) {
                    SDL_SetError("WAV format chunk too short: %u of %u bytes", length, wav_fmt_bytes);
                    usable = false;
                }
                break;
            }
            // A length past what a seek takes is left for SDL to fail on.
            if (length > INT_MAX || fseek(f, static_cast<long>(length), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    fclose(f);
    return usable;
}

// Starts the soundtrack, looping for as long as the program runs.
void PlaySound()
{
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
        printf("Unable to initialize SDL: %s\n", SDL_GetError());
        return;
    }
    if (Mix_OpenAudio(mix_rate, AUDIO_S16, mix_channels, mix_buffer) != 0) {
        printf("Unable to initialize audio: %s\n", SDL_GetError());
        // The screen is already full screen; leave the desktop's own mode behind.
        SDL_Quit();
        exit(status_audio);
    }
    Mix_Chunk *music = nullptr;
    if (wav_usable(music_file)) {
        music = Mix_LoadWAV_RW(SDL_RWFromFile(music_file, "rb"), 1);
    }
    if (music == nullptr) {
        printf("Unable to load WAV file: %s\n", SDL_GetError());
    }
    if (Mix_PlayChannelTimed(-1, music, -1, -1) == -1) {
        printf("Unable to play WAV file: %s\n", SDL_GetError());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Options: each one only picks a branch here, none is kept or passed on.
    Uint32 mode_flags = SDL_FULLSCREEN;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(usage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            fputs(version, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--window") != 0) {
            fputs(usage, stderr);
            return status_usage;
        }
        mode_flags = 0; // a plain window
    }

    // On the SDL2 compatibility layer, scale the picture up with hard pixel edges unless the user chose
    // otherwise; classic SDL reads no such variable.
    setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);

    // Initialise
    printf("Moimoi");
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Surface *screen = SDL_SetVideoMode(screen_w, screen_h, screen_bpp, mode_flags);
    if (screen == nullptr) {
        fprintf(stderr, "Couldn't set 300x300 GL video mode: %s\n", SDL_GetError());
        SDL_Quit();
        exit(status_video);
    }
    SDL_WM_SetCaption(argv[0], "Ve Are Da Vorkelz");
    printf("Starting...");
    PlaySound();
    int done = init_demo(screen);
    if (done != 0) {
        SDL_Quit();
        exit(status_images);
    }

    // Main loop
    int result = 0;
    SDL_Event event;
    while (done == 0) {
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                done = 1;
            }
        }
        Uint8 *keys = SDL_GetKeyState(nullptr);
        if (keys[SDLK_ESCAPE]) {
            done = 1;
        }

        int delay = draw_demo(screen);
        if (delay < 0) {
            done = 1;
            result = delay;
            continue;
        }
        if (keys[SDLK_SPACE]) {
            delay += slow_extra;
        } else if (keys[SDLK_BACKSPACE]) {
            delay = delay >= fast_cut ? delay - fast_cut : 0;
        }
        SDL_Delay(delay);
    }

    SDL_Quit();
    return result;
}
