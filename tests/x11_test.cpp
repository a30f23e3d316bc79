// The real demo and real X servers started here: keys typed into it with xdotool, and what it does where no
// display answers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_demo.h"
#include "show.h"
#include "x_server.h"

namespace {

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
        desk.managed = false;
        desk.screenshots = false;
        const std::string missing = desktop_missing(desk, {"xdotool", "xdpyinfo"});
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(open_desktop(desk, dir), "");
        ASSERT_EQ(x("xdpyinfo >/dev/null"), 0) << "no X server on " << desk_display(desk);
    }
    void TearDown() override
    {
        close_desktop(desk);
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    // Runs an X client on the test's display, bounded in time; its exit status.
    int x(const std::string &command) const
    {
        return desk_client(desk, command);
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

    XDesktop desk;
    const int &display = desk.display;
    DemoChild &demo = desk.demo;
    std::string dir; // the hold's release files
};

TEST_F(RealKeys, SpaceSlowsBackspaceSpeedsEscapeEnds)
{
    DemoOptions opt;
    opt.env["SDL_VIDEODRIVER"] = "x11";
    opt.env["DISPLAY"] = ":" + std::to_string(display);
    // In a sanitizer build, the libraries' own memory left at exit is not the program's leaks.
    opt.env["LSAN_OPTIONS"] = lsan_options_for_x();
    opt.timeout_s = 90;
    // Held after its first frame until the test has its window, and three frames before its last until
    // Escape is down, so that however slowly the test goes, the show's own end cannot come first.
    const std::string release = dir + "/release";
    const int last_hold = show_frames - 3;
    opt.env["SPY_HOLD_AT"] = "0," + std::to_string(last_hold);
    opt.env["SPY_RELEASE"] = release;
    demo = start_demo(opt);
    ASSERT_GT(demo.pid, 0);

    ASSERT_EQ(x("xdotool search --sync --name '^demo$' >/dev/null"), 0) << "no window named demo";
    release_hold(release, 0);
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
    release_hold(release, last_hold);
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

// The X server killed under the show: the display's status and a line that says so, not Xlib's exit with
// the sound device's status 1; what the show had printed is kept.
TEST_F(RealKeys, ServerKilledMidShow)
{
    DemoOptions opt;
    opt.env["SDL_VIDEODRIVER"] = "x11";
    opt.env["DISPLAY"] = ":" + std::to_string(display);
    opt.env["LSAN_OPTIONS"] = lsan_options_for_x();
    opt.args = {"--window"};
    demo = start_demo(opt);
    ASSERT_GT(demo.pid, 0);
    ASSERT_TRUE(waits_settle(0, 10, 3)) << "the show did not start";
    ASSERT_EQ(kill(desk.xvfb, SIGKILL), 0);
    waitpid(desk.xvfb, nullptr, 0);
    desk.xvfb = -1;
    const DemoRun run = finish_demo(demo);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Couldn't go on showing it: the X server at DISPLAY=:" + std::to_string(display) +
                           " went away\n");
    EXPECT_EQ(run.out, "MoimoiStarting...");
    EXPECT_LT(run.count("flip"), show_frames);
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
    not_shown,  // the same line after the first progress text and the video mode asked for
    refused,    // status 2 and the line of a refused video mode, after the first progress text
    few_files,  // status 2 and the line on the limit of open files that kept the display out of reach
    plays,      // the show, on the display or driver it was given
};

// A display that accepts the program and then never answers, set up before the program starts.
enum class Stall {
    none,
    server_stopped, // the test's X server stopped (SIGSTOP)
    never_maps,     // a window manager on it that never maps a window it is asked to
    silent_wayland, // a Wayland socket in {dir} that takes connections and never answers
};

struct NoDisplayCase {
    const char *name;
    // The variables of the case, all others of SDL's video and X's unset; "{display}" is the test's X server
    // (which admits only holders of its cookie), "{dir}" the test's directory.
    std::vector<std::pair<const char *, const char *>> env;
    Outcome outcome;
    const char *reason; // the message's words in brackets, for no_display and not_shown
    int starts = 1;     // runs of the program, each with the same outcome
    Stall stall = Stall::none;
    const char *classic_reason = nullptr; // the reason on classic SDL, where it differs
    rlim_t open_files = 0;                // the program's limit of open files, 0 for the test's own
};

void PrintTo(const NoDisplayCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {
  protected:
    void SetUp() override
    {
        desk.managed = false;
        desk.screenshots = false;
        const std::string missing = desktop_missing(desk);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        const std::string cookie = "0123456789abcdef";
        desk.auth = dir + "/server";
        write_authority(desk.auth, "", cookie);
        ASSERT_EQ(open_desktop(desk, dir), "");
        write_authority(dir + "/right", std::to_string(display), cookie);
        write_authority(dir + "/wrong", std::to_string(display), "fedcba9876543210");
    }
    void TearDown() override
    {
        if (desk.xvfb > 0) {
            kill(desk.xvfb, SIGCONT);
        }
        if (window_manager != nullptr) {
            xlib_call<int (*)(void *)>("XCloseDisplay")(window_manager);
        }
        if (wayland_socket >= 0) {
            close(wayland_socket);
        }
        close_desktop(desk);
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    // An Xlib function by name, from the libX11 loaded into the test.
    template <typename F> F xlib_call(const char *name)
    {
        static void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void *f = xlib != nullptr ? dlsym(xlib, name) : nullptr;
        if (f == nullptr) {
            abort();
        }
        return reinterpret_cast<F>(f);
    }

    // Puts the case's stall in place; false if it could not be.
    bool set_stall(Stall stall)
    {
        switch (stall) {
        case Stall::none:
            return true;
        case Stall::server_stopped:
            return kill(desk.xvfb, SIGSTOP) == 0;
        case Stall::never_maps: {
            // Redirects every map request of the root's children to this connection, which never reads it:
            // the window manager that takes the window and never shows it.
            constexpr long substructure_redirect_mask = 1L << 20;
            setenv("XAUTHORITY", (dir + "/right").c_str(), 1);
            window_manager =
                xlib_call<void *(*)(const char *)>("XOpenDisplay")((":" + std::to_string(display)).c_str());
            unsetenv("XAUTHORITY");
            if (window_manager == nullptr) {
                return false;
            }
            const unsigned long root =
                xlib_call<unsigned long (*)(void *)>("XDefaultRootWindow")(window_manager);
            xlib_call<int (*)(void *, unsigned long, long)>("XSelectInput")(window_manager, root,
                                                                            substructure_redirect_mask);
            xlib_call<int (*)(void *, int)>("XSync")(window_manager, 0);
            return true;
        }
        case Stall::silent_wayland: {
            // Listening, the kernel takes the connection; nobody ever reads or writes on it.
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            snprintf(address.sun_path, sizeof(address.sun_path), "%s/vorkelz-stall", dir.c_str());
            wayland_socket = socket(AF_UNIX, SOCK_STREAM, 0);
            return wayland_socket >= 0 &&
                   bind(wayland_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                   listen(wayland_socket, 8) == 0;
        }
        }
        return false;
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

    XDesktop desk;
    const int &display = desk.display;
    std::string dir;                // the authority files, the runtime directory without a compositor
    void *window_manager = nullptr; // the never-mapping window manager's connection
    int wayland_socket = -1;        // the silent Wayland socket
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
    ASSERT_TRUE(set_stall(c.stall)) << "the stall could not be set up";
    opt.open_files = c.open_files;
    for (int start = 1; start <= c.starts && !HasFailure(); start++) {
        SCOPED_TRACE("start " + std::to_string(start));
        expect_outcome(c, run_demo(opt));
    }
}

void NoDisplay::expect_outcome(const NoDisplayCase &c, const DemoRun &run) const
{
    EXPECT_FALSE(run.timed_out);
    switch (c.outcome) {
    case Outcome::no_display:
    case Outcome::not_shown:
        EXPECT_EQ(run.status, 2);
        {
            // The last line of standard error; before it, Xlib may have said why the server refused.
            const char *reason = c.classic_reason != nullptr && !on_compat() ? c.classic_reason : c.reason;
            const std::string line =
                "No display to show it on (" + filled(reason) +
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
        EXPECT_EQ(run.out, c.outcome == Outcome::no_display ? "" : "Moimoi");
        EXPECT_EQ(run.modes.size(), c.outcome == Outcome::no_display ? 0u : 1u);
        break;
    case Outcome::refused:
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("Couldn't set 300x300 GL video mode: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "Moimoi");
        break;
    case Outcome::few_files:
        EXPECT_EQ(run.status, 2);
        {
            // The last line; Xlib, unable to read the authority file, may first say the server refused it.
            const std::string line = "Couldn't connect to a display: Too many open files (at most " +
                                     std::to_string(c.open_files) +
                                     " at once): raise the limit with ulimit -n\n";
            EXPECT_TRUE(run.err.size() >= line.size() &&
                        run.err.compare(run.err.size() - line.size(), line.size(), line) == 0)
                << run.err;
            EXPECT_EQ(run.err.find("No display"), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out, "");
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
        // A display that takes the connection and then never answers: the start-up gives up on it.
        NoDisplayCase{"ServerStopped",
                      {{"DISPLAY", ":{display}"}, {"XAUTHORITY", "{dir}/right"}},
                      Outcome::no_display,
                      "DISPLAY=:{display} gave no answer within 10 s",
                      1,
                      Stall::server_stopped},
        NoDisplayCase{"WindowNeverMapped",
                      {{"DISPLAY", ":{display}"}, {"XAUTHORITY", "{dir}/right"}},
                      Outcome::not_shown,
                      "DISPLAY=:{display} did not show the window within 10 s",
                      1,
                      Stall::never_maps},
        // Classic SDL has no Wayland driver, and says so at once.
        NoDisplayCase{"WaylandNeverAnswers",
                      {{"WAYLAND_DISPLAY", "vorkelz-stall"}, {"XDG_RUNTIME_DIR", "{dir}"}},
                      Outcome::no_display,
                      "WAYLAND_DISPLAY=vorkelz-stall gave no answer within 10 s",
                      1,
                      Stall::silent_wayland,
                      "no display answers at WAYLAND_DISPLAY=vorkelz-stall"},
        // The server admits the program, which has too few descriptors left to reach it: the standard three
        // and one or two more.
        NoDisplayCase{"FourFilesAtMost",
                      {{"DISPLAY", ":{display}"}, {"XAUTHORITY", "{dir}/right"}},
                      Outcome::few_files,
                      "",
                      1,
                      Stall::none,
                      nullptr,
                      4},
        NoDisplayCase{"FiveFilesAtMost",
                      {{"DISPLAY", ":{display}"}, {"XAUTHORITY", "{dir}/right"}},
                      Outcome::few_files,
                      "",
                      1,
                      Stall::none,
                      nullptr,
                      5},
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
