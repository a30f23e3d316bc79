// The driver through the real program on SDL's dummy drivers: console text, keys, quits, exit status.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "run_demo.h"

namespace {

// Frames in a whole show, and the wait after each of them in milliseconds.
constexpr int show_frames = 1950;
constexpr int frame_wait = 10;

// The spy's log of frames shown one after another, with the wait that followed each.
std::vector<std::string> frames(const std::vector<int> &waits)
{
    std::vector<std::string> log;
    for (int ms : waits) {
        log.push_back("flip");
        log.push_back("delay " + std::to_string(ms));
    }
    return log;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The spy's log of a whole run around what the frames did: the mixer's device asked for 4096-frame
// buffers first, and SDL shut down last, so that a full-screen desktop gets its own mode back.
std::vector<std::string> run_log(const std::vector<std::string> &frames_log)
{
    return joined(joined({"open_audio 4096"}, frames_log), {"sdl_quit"});
}

// A whole show without keys: every frame followed by the usual wait.
std::vector<std::string> whole_show()
{
    return frames(std::vector<int>(show_frames, frame_wait));
}

DemoOptions quick(const std::map<std::string, std::string> &env)
{
    DemoOptions opt;
    opt.env = env;
    opt.env["SPY_NODELAY"] = "1";
    return opt;
}

TEST(Driver, ShowRunsToItsEndAndStopsWithoutAWait)
{
    const DemoRun run = run_demo(quick({}));
    EXPECT_EQ(run.out, "MoimoiStarting...");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.count("flip"), show_frames);
    // Exactly one wait per shown frame, and the frames end on the last frame's wait.
    EXPECT_EQ(run.log, run_log(whole_show()));
}

TEST(Driver, RefusedVideoModeIsReportedWithStatus2)
{
    const char *driver = "no_such_video_driver";
    // SDL's own words for this failure, asked of SDL the same way the program asks.
    setenv("SDL_VIDEODRIVER", driver, 1);
    SDL_Init(SDL_INIT_VIDEO);
    ASSERT_EQ(SDL_SetVideoMode(640, 480, 16, SDL_FULLSCREEN), nullptr);
    const std::string sdl_error = SDL_GetError();
    SDL_Quit();
    ASSERT_FALSE(sdl_error.empty());

    const DemoRun run = run_demo(quick({
        {"SDL_VIDEODRIVER", driver}
    }));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Couldn't set 300x300 GL video mode: " + sdl_error + "\n");
    EXPECT_EQ(run.out, "Moimoi");
    // No sound and no frame: only SDL shut down before the exit.
    EXPECT_EQ(run.log, std::vector<std::string>{"sdl_quit"});
}

// Keys held and window closes, as the spy hands them to the program.
struct KeyCase {
    const char *name;
    const char *keys;    // SPY_KEYS, or null
    const char *quit_at; // SPY_QUIT_AT, or null
    int status;
    std::vector<std::string> log;
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class DriverKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(DriverKeys, WaitsAndExitStatus)
{
    const KeyCase &c = GetParam();
    std::map<std::string, std::string> env;
    if (c.keys != nullptr) {
        env["SPY_KEYS"] = c.keys;
    }
    if (c.quit_at != nullptr) {
        env["SPY_QUIT_AT"] = c.quit_at;
    }
    const DemoRun run = run_demo(quick(env));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "MoimoiStarting...");
    EXPECT_EQ(run.log, run_log(c.log));
}

INSTANTIATE_TEST_SUITE_P(
    Driver, DriverKeys,
    testing::Values(
        // A quit still lets the frame of its pass be drawn, shown and waited for.
        KeyCase{"EscapeHeldFromTheStart", "escape@0", nullptr, 0, frames({10})},
        KeyCase{"WindowClosedAtTheStart", nullptr, "0", 0, joined({"quit"}, frames({10}))},
        KeyCase{"WindowClosedLater", nullptr, "3", 0,
                joined(joined(frames({10, 10, 10}), {"quit"}), frames({10}))},
        KeyCase{"EscapeLater", "escape@4", nullptr, 0, frames({10, 10, 10, 10, 10})},
        KeyCase{"SpaceSlowsDown", "space@0,escape@2", nullptr, 0, frames({210, 210, 210})},
        KeyCase{"BackspaceSpeedsUp", "backspace@0,escape@2", nullptr, 0, frames({0, 0, 0})},
        KeyCase{"SpaceWinsOverBackspace", "space@0,backspace@0,escape@2", nullptr, 0,
                frames({210, 210, 210})},
        // The keys are read again in every pass.
        KeyCase{"KeysReadEveryPass", "backspace@1,space@3,escape@4", nullptr, 0,
                frames({10, 0, 0, 210, 210})},
        // The end of the show wins over a quit in the same pass, and no wait follows it.
        KeyCase{"QuitInThePassWhereTheShowEnds", nullptr, "1950", 255, joined(whole_show(), {"quit"})}),
    [](const testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

} // namespace
