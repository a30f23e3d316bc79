// Benchmark of the show on SDL's dummy drivers: the floor (one full-screen fill), every frame by stage,
// start-up, and the whole show as a process against its design length.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_startup.h"
#include "draw_demo.h"
#include "driver.h"
#include "frame_clock.h"
#include "offscreen.h"
#include "show.h"

namespace {

// The show: first frames of stage 1 and of stage 2, and its design length in seconds.
constexpr int stage1_first = 601;
constexpr int stage2_first = 902;
constexpr double design_seconds = show_frames * show_frame_ms / 1000.0;

// Whole shows drawn, each in a fresh process; a frame's cost is its fastest run, the one least disturbed by
// whatever else the machine was doing, and so is the floor's.
constexpr int show_runs = 9;
// Fills timed for the floor in each of those processes.
constexpr int floor_fills = 201;
// Fresh processes timed for each start-up figure, and whole shows run as the real program.
constexpr int startup_runs = 20;
constexpr int process_runs = 3;

constexpr double ns_per_us = 1e3;
constexpr double ns_per_ms = 1e6;
constexpr double ns_per_s = 1e9;

// The data directory measured: data/, or BENCH_DATA_DIR, to measure pictures of other sizes before making
// them.
const char *data_dir()
{
    const char *dir = getenv("BENCH_DATA_DIR");
    return dir != nullptr ? dir : DATA_DIR;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The screen as the driver opens it for full screen, on the dummy video driver; null after a failure.
SDL_Surface *full_screen()
{
    return offscreen_screen(SDL_FULLSCREEN);
}

void fill_white(SDL_Surface *screen)
{
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
}

// What one process sends back: a start-up time, or the floor and every frame's drawing and flip.
struct ShowTimes {
    int ok;
    double startup_ns;
    double floor_ns;
    double wait_ns;              // all the waits of a paced show
    double draw_ns[show_frames]; // from the call of draw_demo to its flip
    double flip_ns[show_frames]; // the flip, to draw_demo's return
};

// Runs body in a child process, from data/, and reads back what it filled in; false when the child failed.
bool in_child(void (*body)(ShowTimes &), ShowTimes &out)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The driver's console text is not part of the figures.
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        static ShowTimes t;
        t.ok = chdir(data_dir()) == 0;
        if (t.ok) {
            body(t);
        }
        const char *p = reinterpret_cast<const char *>(&t);
        for (size_t left = sizeof(t); left > 0;) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) {
                _exit(1);
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    char *p = reinterpret_cast<char *>(&out);
    size_t got = 0;
    while (got < sizeof(out)) {
        const ssize_t n = read(fds[0], p + got, sizeof(out) - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof(out) && WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.ok;
}

// One whole show: the floor first, on the same screen, then every frame timed up to and from its flip; paced,
// each frame is followed by the driver's wait, as in the real show, and the waits are timed too.
void run_show(ShowTimes &t, bool paced)
{
    SDL_Surface *screen = full_screen();
    t.ok = screen != nullptr && init_demo(screen) == 0;
    if (!t.ok) {
        return;
    }
    std::vector<double> fills;
    for (int i = 0; i < floor_fills; i++) {
        const double t0 = now_ns();
        fill_white(screen);
        fills.push_back(now_ns() - t0);
    }
    t.floor_ns = median(fills);
    t.wait_ns = 0;
    for (int frame = 0; frame < show_frames && t.ok; frame++) {
        const double t0 = now_ns();
        t.ok = draw_demo(screen) == show_frame_ms;
        const double t1 = now_ns();
        // draw_demo's flip goes through the flip clock linked in.
        const double flip_began = frame_clock_flip_called() * ns_per_s;
        t.draw_ns[frame] = flip_began - t0;
        t.flip_ns[frame] = t1 - flip_began;
        if (paced) {
            SDL_Delay(show_frame_ms);
            t.wait_ns += now_ns() - t1;
        }
    }
}

void draw_show(ShowTimes &t)
{
    run_show(t, false);
}

void draw_paced_show(ShowTimes &t)
{
    run_show(t, true);
}

// Loading the tune as the driver does, with the audio device already open, and the image set.
void load_data(ShowTimes &t)
{
    t.ok = full_screen() != nullptr && open_mixer();
    if (!t.ok) {
        return;
    }
    const double t0 = now_ns();
    Mix_Chunk *music = load_music();
    const int loaded = init_demo(SDL_GetVideoSurface());
    t.startup_ns = now_ns() - t0;
    t.ok = music != nullptr && loaded == 0;
}

// The driver's own start-up, from SDL's initialisation to the first frame drawn and shown.
void start_to_first_frame(ShowTimes &t)
{
    t.startup_ns = bench_start_to_first_frame();
    t.ok = t.startup_ns >= 0;
}

// Per-frame costs over show_runs whole shows, and the floor measured beside them.
struct StageFigures {
    bool ok = false;
    double floor_ns = 0;
    double flip_ns = 0;
    std::vector<double> frame_ns;     // per frame, the fastest of the runs
    std::vector<double> raw_worst_ns; // per frame, the slowest single run
};

const StageFigures &show_figures()
{
    static StageFigures f;
    static bool measured = false;
    if (measured) {
        return f;
    }
    measured = true;
    static ShowTimes runs[show_runs];
    std::vector<double> floors;
    std::vector<double> flips;
    for (ShowTimes &run : runs) {
        if (!in_child(draw_show, run)) {
            return f;
        }
        floors.push_back(run.floor_ns);
        flips.insert(flips.end(), run.flip_ns, run.flip_ns + show_frames);
    }
    for (int frame = 0; frame < show_frames; frame++) {
        std::vector<double> samples;
        for (const ShowTimes &run : runs) {
            samples.push_back(run.draw_ns[frame]);
        }
        f.frame_ns.push_back(*std::min_element(samples.begin(), samples.end()));
        f.raw_worst_ns.push_back(*std::max_element(samples.begin(), samples.end()));
    }
    f.floor_ns = *std::min_element(floors.begin(), floors.end());
    f.flip_ns = median(flips);
    f.ok = true;
    return f;
}

void BM_Floor(benchmark::State &state)
{
    SDL_Surface *screen = full_screen();
    if (screen == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        fill_white(screen);
        benchmark::ClobberMemory();
    }
    SDL_Quit();
}

// Frames first to last of one stage, each timed as the fastest of its runs, flip excluded.
void BM_Frames(benchmark::State &state, int first, int last)
{
    const StageFigures &f = show_figures();
    if (!f.ok) {
        state.SkipWithError("a show did not run to its end");
        return;
    }
    std::vector<double> stage(f.frame_ns.begin() + first, f.frame_ns.begin() + last + 1);
    int frame = first;
    for (auto _ : state) {
        state.SetIterationTime(f.frame_ns[frame] / ns_per_s);
        frame = frame < last ? frame + 1 : first;
    }
    const double worst = *std::max_element(stage.begin(), stage.end());
    const double raw_worst =
        *std::max_element(f.raw_worst_ns.begin() + first, f.raw_worst_ns.begin() + last + 1);
    state.counters["floor_us"] = f.floor_ns / ns_per_us;
    state.counters["median_us"] = median(stage) / ns_per_us;
    state.counters["worst_us"] = worst / ns_per_us;
    state.counters["median_x"] = median(stage) / f.floor_ns;
    state.counters["worst_x"] = worst / f.floor_ns;
    state.counters["raw_worst_x"] = raw_worst / f.floor_ns;
    state.counters["flip_us"] = f.flip_ns / ns_per_us;
}

// One show drawn at the real show's pace, 10 ms waits between frames: what every frame costs the whole show.
void BM_PacedFrames(benchmark::State &state)
{
    static ShowTimes t;
    if (!in_child(draw_paced_show, t)) {
        state.SkipWithError("the paced show did not run to its end");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        state.SetIterationTime(t.draw_ns[frame] / ns_per_s);
        frame = (frame + 1) % show_frames;
    }
    double draw = 0;
    double flip = 0;
    for (int i = 0; i < show_frames; i++) {
        draw += t.draw_ns[i];
        flip += t.flip_ns[i];
    }
    const std::vector<double> frames(t.draw_ns, t.draw_ns + show_frames);
    state.counters["floor_us"] = t.floor_ns / ns_per_us;
    state.counters["median_x"] = median(frames) / t.floor_ns;
    state.counters["mean_us"] = draw / show_frames / ns_per_us;
    state.counters["flip_mean_us"] = flip / show_frames / ns_per_us;
    state.counters["wait_mean_ms"] = t.wait_ns / show_frames / ns_per_ms;
    // The frame loop alone, without start-up and quit, against the design length.
    state.counters["loop_over_design_pct"] =
        ((draw + flip + t.wait_ns) / ns_per_s / design_seconds - 1.0) * 100.0;
}

// Fresh processes, each timing one start-up step once.
void BM_Startup(benchmark::State &state, void (*step)(ShowTimes &))
{
    static ShowTimes t;
    std::vector<double> all;
    for (auto _ : state) {
        if (!in_child(step, t)) {
            state.SkipWithError("start-up failed");
            return;
        }
        state.SetIterationTime(t.startup_ns / ns_per_s);
        all.push_back(t.startup_ns);
    }
    state.counters["median_ms"] = median(all) / ns_per_ms;
    state.counters["worst_ms"] = *std::max_element(all.begin(), all.end()) / ns_per_ms;
}

// The real program from data/ on the dummy drivers, start to exit, with its real waits.
void BM_WholeShow(benchmark::State &state)
{
    std::vector<double> all;
    for (auto _ : state) {
        fflush(stdout);
        const double t0 = now_ns();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDOUT_FILENO);
            if (chdir(data_dir()) == 0) {
                execl(DEMO_EXE, DEMO_EXE, static_cast<char *>(nullptr));
            }
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double elapsed = now_ns() - t0;
        // 255: the show ran to its end.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 255) {
            state.SkipWithError("the demo did not run to its end");
            return;
        }
        state.SetIterationTime(elapsed / ns_per_s);
        all.push_back(elapsed);
    }
    const double s = median(all) / ns_per_s;
    state.counters["median_s"] = s;
    state.counters["worst_s"] = *std::max_element(all.begin(), all.end()) / ns_per_s;
    state.counters["over_design_pct"] = (s / design_seconds - 1.0) * 100.0;
}

std::string linked_sdl()
{
    const SDL_version *v = SDL_Linked_Version();
    return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::AddCustomContext("sdl_linked", linked_sdl());
    benchmark::AddCustomContext("data", data_dir());
    benchmark::AddCustomContext("frames", "each the fastest of " + std::to_string(show_runs) +
                                              " whole shows; flip excluded, flip_us apart");

    benchmark::RegisterBenchmark("floor/fill_640x480x16", BM_Floor)->Unit(benchmark::kMicrosecond);
    struct Stage {
        const char *name;
        int first;
        int last;
    };
    const Stage stages[] = {
        {"frames/stage0_0-600",     0,            stage1_first - 1},
        {"frames/stage1_601-901",   stage1_first, stage2_first - 1},
        {"frames/stage2+_902-1949", stage2_first, show_frames - 1 },
    };
    for (const Stage &s : stages) {
        benchmark::RegisterBenchmark(s.name, BM_Frames, s.first, s.last)
            ->UseManualTime()
            ->Iterations(s.last - s.first + 1)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("frames/paced_0-1949", BM_PacedFrames)
        ->UseManualTime()
        ->Iterations(show_frames)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("startup/init_demo+music.wav", BM_Startup, load_data)
        ->UseManualTime()
        ->Iterations(startup_runs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("startup/to_first_frame", BM_Startup, start_to_first_frame)
        ->UseManualTime()
        ->Iterations(startup_runs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("show/whole_process", BM_WholeShow)
        ->UseManualTime()
        ->Iterations(process_runs)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
