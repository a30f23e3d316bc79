// The real demo and real X servers started here: keys typed into it with xdotool, and what it does where no
// display answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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
};

TEST_F(RealKeys, SpaceSlowsBackspaceSpeedsEscapeEnds)
{
    DemoOptions opt;
    opt.env["SDL_VIDEODRIVER"] = "x11";
    opt.env["DISPLAY"] = ":" + std::to_string(display);
    // In a sanitizer build, the libraries' own memory left at exit is not the program's leaks.
    opt.env["LSAN_OPTIONS"] = lsan_options_for_x();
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

// ---------------------------------------------------------------------------------------------------------
// No display: unless the user chose SDL's video driver, the program ends with status 2 and one line on what
// to do, before it prints or opens anything, where SDL would draw the show as text in the terminal or
// nowhere.

// Writes an X authority file that holds one cookie, for display `number` of any host.
void write_authority(const std::string &path, const std::string &number, const std::string &cookie)
{
    std::ofstream out(path, std::ios::binary);
    const auto counted = [&out](const std::string &bytes) {
        out.put(static_cast<char>(bytes.size() >> 8));
        out.put(static_cast<char>(bytes.size() & 0xff));
        out << bytes;
    };
    out.put('\xff'); // family: any
    out.put('\xff');
    counted("");
    counted(number);
    counted("MIT-MAGIC-COOKIE-1");
    counted(cookie);
}

enum class Outcome {
    no_display, // status 2 and the line below with the case's reason, nothing else
    refused,    // status 2 and the line of a refused video mode, after the first progress text
    plays,      // the show, on the display or driver it was given
};

struct NoDisplayCase {
    const char *name;
    // The variables of the case, all others of SDL's video and X's unset; "{display}" is the test's X server
    // (which admits only holders of its cookie), "{dir}" the test's directory.
    std::vector<std::pair<const char *, const char *>> env;
    Outcome outcome;
    const char *reason; // the message's words in brackets, for no_display
    int starts = 1;     // runs of the program, each with the same outcome
};

void PrintTo(const NoDisplayCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {
  protected:
    void SetUp() override
    {
        if (!on_path("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        const std::string cookie = "0123456789abcdef";
        write_authority(dir + "/server", "", cookie);
        display = start_xvfb(&xvfb, "640x480x24", (dir + "/server").c_str());
        ASSERT_GE(display, 0) << "Xvfb did not start";
        write_authority(dir + "/right", std::to_string(display), cookie);
        write_authority(dir + "/wrong", std::to_string(display), "fedcba9876543210");
    }
    void TearDown() override
    {
        stop(xvfb);
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    // A case's value with the test's own display and directory in it.
    std::string filled(std::string value) const
    {
        for (const auto &[key, with] : {
                 std::pair<std::string, std::string>{"{display}", std::to_string(display)},
                  {"{dir}",     dir                    }
        }) {
            for (size_t at; (at = value.find(key)) != std::string::npos;) {
                value.replace(at, key.size(), with);
            }
        }
        return value;
    }

    // Checks one run of the program against the case.
    void expect_outcome(const NoDisplayCase &c, const DemoRun &run) const;

    pid_t xvfb = -1;
    int display = -1;
    std::string dir; // the authority files, the runtime directory without a compositor
};

TEST_P(NoDisplay, SaysWhatToDo)
{
    const NoDisplayCase &c = GetParam();
    DemoOptions opt;
    opt.unset = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    // No cookie unless the case gives one: the user's own must not let the show in.
    opt.env["XAUTHORITY"] = dir + "/none";
    opt.env["LSAN_OPTIONS"] = lsan_options_for_x();
    opt.env["SPY_KEYS"] = "escape@3";
    for (const auto &[name, value] : c.env) {
        opt.env[name] = filled(value);
        opt.unset.erase(std::remove(opt.unset.begin(), opt.unset.end(), name), opt.unset.end());
    }
    for (int start = 1; start <= c.starts && !HasFailure(); start++) {
        SCOPED_TRACE("start " + std::to_string(start));
        expect_outcome(c, run_demo(opt));
    }
}

void NoDisplay::expect_outcome(const NoDisplayCase &c, const DemoRun &run) const
{
    switch (c.outcome) {
    case Outcome::no_display:
        EXPECT_EQ(run.status, 2);
        {
            // The last line of standard error; before it, Xlib may have said why the server refused.
            const std::string line =
                "No display to show it on (" + filled(c.reason) +
                "): start vorkelz in a desktop session, or set SDL_VIDEODRIVER=dummy to run it unseen\n";
            EXPECT_TRUE(run.err.size() >= line.size() &&
                        run.err.compare(run.err.size() - line.size(), line.size(), line) == 0)
                << run.err;
            EXPECT_EQ(run.err.find("No display"), run.err.size() - line.size()) << run.err;
            // Xlib's reason, if any, once: one line besides the program's, never said again.
            std::istringstream lines(run.err);
            int others = 0;
            for (std::string l; std::getline(lines, l);) {
                if (!l.empty() && l + "\n" != line) {
                    others++;
                }
            }
            EXPECT_LE(others, 1) << run.err;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.modes, std::vector<std::string>{});
        break;
    case Outcome::refused:
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("Couldn't set 300x300 GL video mode: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "Moimoi");
        break;
    case Outcome::plays:
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "MoimoiStarting...");
        EXPECT_EQ(run.count("flip"), 4);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealX, NoDisplay,
    testing::Values(
        NoDisplayCase{
            "NothingSet", {},
             Outcome::no_display, "DISPLAY and WAYLAND_DISPLAY are not set"
},
        NoDisplayCase{"SetButEmpty",
                      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                      Outcome::no_display,
                      "DISPLAY and WAYLAND_DISPLAY are not set"},
        // No server listens on TCP: the test's own and every other was started with -nolisten tcp.
        NoDisplayCase{"NoServerThere",
                      {{"DISPLAY", "127.0.0.1:{display}"}},
                      Outcome::no_display,
                      "no display answers at DISPLAY=127.0.0.1:{display}"},
        NoDisplayCase{"ServerRefuses",
                      {{"DISPLAY", ":{display}"}, {"XAUTHORITY", "{dir}/wrong"}},
                      Outcome::no_display,
                      "no display answers at DISPLAY=:{display}"},
        NoDisplayCase{"NoCompositor",
                      {{"WAYLAND_DISPLAY", "vorkelz-test"}, {"XDG_RUNTIME_DIR", "{dir}"}},
                      Outcome::no_display,
                      "no display answers at WAYLAND_DISPLAY=vorkelz-test"},
        NoDisplayCase{
            "NeitherAnswers",
            {{"DISPLAY", ":{display}"}, {"WAYLAND_DISPLAY", "vorkelz-test"}, {"XDG_RUNTIME_DIR", "{dir}"}},
            Outcome::no_display,
            "no display answers at DISPLAY=:{display} nor at WAYLAND_DISPLAY=vorkelz-test"},
        // The show is the server's only client: were it ever left without one between SDL's starts and stops,
        // the server would reset and turn the next one away, about one start in ten.
        NoDisplayCase{"ServerAdmits",
                      {{"DISPLAY", ":{display}"}, {"XAUTHORITY", "{dir}/right"}},
                      Outcome::plays,
                      "",
                      20},
        // A driver the user names is SDL's to try, display or not.
        NoDisplayCase{"UserChoseDummy", {{"SDL_VIDEODRIVER", "dummy"}}, Outcome::plays, ""},
        NoDisplayCase{
            "UserChoseDummyOverARefusingServer",
            {{"SDL_VIDEODRIVER", "dummy"}, {"DISPLAY", ":{display}"}, {"XAUTHORITY", "{dir}/wrong"}},
            Outcome::plays,
            ""},
        NoDisplayCase{"UserChoseX11WithoutADisplay", {{"SDL_VIDEODRIVER", "x11"}}, Outcome::refused, ""},
        NoDisplayCase{
            "UserChoseAnUnknownDriver", {{"SDL_VIDEODRIVER", "no-such-driver"}}, Outcome::refused, ""}),
    [](const testing::TestParamInfo<NoDisplayCase> &info) { return std::string(info.param.name); });

} // namespace
