// The driver: opens the screen, starts the music, and runs the frame loop until the show ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <SDL_mixer.h>

#include "draw_demo.h"
#include "wav_check.h"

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
