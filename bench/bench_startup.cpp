// The driver built once more for the benchmark, its main renamed and its frame composer stopped after one
// frame.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <SDL.h>
#include <SDL_mixer.h>

#include "bench_startup.h"
#include "draw_demo.h"

double now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

namespace {

// When the first frame returned, in now_ns() time; negative until then.
double first_frame_done = -1.0;

// Stands in for draw_demo in the driver's loop: draws and shows the first frame, then ends the show.
int first_frame(SDL_Surface *screen)
{
    draw_demo(screen);
    first_frame_done = now_ns();
    return -1;
}

} // namespace

#define main demo_main
#define draw_demo first_frame
#include "main.cpp"
#undef draw_demo
#undef main

int bench_open_audio()
{
    return Mix_OpenAudio(mix_rate, AUDIO_S16, mix_channels, mix_buffer) == 0 ? 0 : -1;
}

double bench_start_to_first_frame()
{
    char name[] = "demo";
    char *argv[] = {name, nullptr};
    const double start = now_ns();
    demo_main(1, argv);
    return first_frame_done < 0 ? -1.0 : first_frame_done - start;
}
