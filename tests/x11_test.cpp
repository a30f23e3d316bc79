// Real key presses on a real X server: an Xvfb started here, keys typed into the real demo with xdotool.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "run_demo.h"

namespace {

// Longest wait for the X server, the window or a change in the spy's log, in seconds.
constexpr double patience_s = 20;
// Pause between two looks at the log, in microseconds.
constexpr useconds_t poll_us = 20000;
// Frames in a whole show.
constexpr int show_frames = 1950;

bool on_path(const std::string &tool)
{
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string file = dirs.substr(start, end - start) + "/" + tool;
        if (access(file.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool wait_until(const std::function<bool()> &done, double seconds)
{
    const double deadline = seconds_now() + seconds;
    while (!done()) {
        if (seconds_now() > deadline) {
            return false;
        }
        usleep(poll_us);
    }
    return true;
}

// Starts Xvfb on a free display of its own choosing; its display number, or -1.
int start_xvfb(pid_t *pid)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    *pid = fork();
    if (*pid == 0) {
        // The server goes when the test goes, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    const double deadline = seconds_now() + patience_s;
    while (number.find('\n') == std::string::npos && seconds_now() < deadline) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof(buf));
            if (n <= 0) {
                break;
            }
            number.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        return -1;
    }
    return atoi(number.c_str());
}

void stop(pid_t pid)
{
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status = 0;
    if (!wait_until([pid, &status] { return waitpid(pid, &status, WNOHANG) == pid; }, 5)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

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
            std::filesystem::remove_all(std::filesystem::path(suppressions).parent_path());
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
    std::string suppressions; // LeakSanitizer's list for the demo, in a directory of its own
};

TEST_F(RealKeys, SpaceSlowsBackspaceSpeedsEscapeEnds)
{
    DemoOptions opt;
    opt.env["SDL_VIDEODRIVER"] = "x11";
    opt.env["DISPLAY"] = ":" + std::to_string(display);
    // In a sanitizer build, Xlib's own strings left at exit are not the program's leaks.
    suppressions = make_temp_dir() + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libX11.so\n";
    const char *lsan = getenv("LSAN_OPTIONS");
    opt.env["LSAN_OPTIONS"] =
        (lsan != nullptr ? std::string(lsan) + ":" : "") + "suppressions=" + suppressions;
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
