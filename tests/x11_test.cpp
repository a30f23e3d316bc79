// Real key presses on a real X server: an Xvfb started here, keys typed into the real demo with xdotool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_demo.h"
#include "x_server.h"

namespace {

// Frames in a whole show.
constexpr int show_frames = 1950;

std::vector<int> waits_in(const std::vector<std::string> &log)
{
    std::vector<int> waits;
    for (const std::string &line : log) {
        if (line.rfind("delay ", 0) == 0) {
            waits.push_back(atoi(line.c_str() + 6));
        }
    }
    return waits;
}

int count_of(const std::vector<int> &v, int value)
{
    return static_cast<int>(std::count(v.begin(), v.end(), value));
}

// An X server of the test's own, and the demo on it; both are gone after every test, however it ended.
class RealKeys : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "xdotool", "xdpyinfo"}) {
            if (!on_path(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        display = start_xvfb(&xvfb);
        ASSERT_GE(display, 0) << "Xvfb did not start";
        ASSERT_EQ(x("xdpyinfo >/dev/null"), 0) << "no X server on :" << display;
    }
    void TearDown() override
    {
        if (demo.pid > 0) {
            kill(demo.pid, SIGKILL);
            finish_demo(demo);
        }
        stop(xvfb);
        if (!suppressions.empty()) {
            std::filesystem::remove_all(suppressions);
        }
    }

    // Runs an X client on the test's display, bounded in time; its exit status.
    int x(const std::string &command) const
    {
        const std::string line = "DISPLAY=:" + std::to_string(display) + " timeout " +
                                 std::to_string(static_cast<int>(patience_s)) + " " + command;
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<int> waits_so_far() const
    {
        return waits_in(read_lines(demo.logpath));
    }

    // Waits until the frames after `from` end in `n` waits of `ms` in a row.
    bool waits_settle(size_t from, int ms, int n) const
    {
        return wait_until(
            [&] {
                const std::vector<int> w = waits_so_far();
                if (w.size() < from + n) {
                    return false;
                }
                return std::all_of(w.end() - n, w.end(), [ms](int v) { return v == ms; });
            },
            patience_s);
    }

    pid_t xvfb = -1;
    int display = -1;
    DemoChild demo;
    std::string suppressions; // the directory of LeakSanitizer's list for the demo
};

TEST_F(RealKeys, SpaceSlowsBackspaceSpeedsEscapeEnds)
{
    DemoOptions opt;
    opt.env["SDL_VIDEODRIVER"] = "x11";
    opt.env["DISPLAY"] = ":" + std::to_string(display);
    // In a sanitizer build, Xlib's own strings left at exit are not the program's leaks.
    suppressions = make_temp_dir();
    opt.env["LSAN_OPTIONS"] = lsan_options_for_x(suppressions);
    opt.timeout_s = 90;
    demo = start_demo(opt);
    ASSERT_GT(demo.pid, 0);

    ASSERT_EQ(x("xdotool search --sync --name '^demo$' >/dev/null"), 0) << "no window named demo";
    ASSERT_TRUE(waits_settle(0, 10, 3)) << "the show did not start";

    ASSERT_EQ(x("xdotool keydown space"), 0);
    const bool slowed = waits_settle(waits_so_far().size(), 210, 3);
    ASSERT_EQ(x("xdotool keyup space"), 0);
    EXPECT_TRUE(slowed) << "no 210 ms waits while Space was held";
    EXPECT_TRUE(waits_settle(waits_so_far().size(), 10, 3)) << "Space seemed held after its release";

    ASSERT_EQ(x("xdotool keydown BackSpace"), 0);
    const bool hurried = waits_settle(waits_so_far().size(), 0, 3);
    ASSERT_EQ(x("xdotool keyup BackSpace"), 0);
    EXPECT_TRUE(hurried) << "no 0 ms waits while Backspace was held";
    EXPECT_TRUE(waits_settle(waits_so_far().size(), 10, 3)) << "Backspace seemed held after its release";

    // The program reads the keys' state once a frame, so a tap shorter than a frame may pass unseen: hold it.
    ASSERT_EQ(x("xdotool keydown Escape"), 0);
    const DemoRun run = finish_demo(demo);
    x("xdotool keyup Escape");
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "MoimoiStarting...");
    const std::vector<int> waits = waits_in(run.log);
    EXPECT_GE(count_of(waits, 210), 3);
    EXPECT_GE(count_of(waits, 0), 3);
    // Stopped early, and the frame of the pass that saw Escape was still shown and waited for.
    EXPECT_LT(run.count("flip"), show_frames);
    EXPECT_EQ(run.count("flip"), static_cast<int>(waits.size()));
    // After that wait, SDL shut down (leaving the desktop's own mode behind) and nothing more.
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[run.log.size() - 2].rfind("delay ", 0), 0u) << run.log[run.log.size() - 2];
    EXPECT_EQ(run.log.back(), "sdl_quit");
}

} // namespace
