// The driver through the real program on SDL's dummy drivers: console text, keys, quits, exit status.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_demo.h"
#include "show.h"
#include "x_server.h"

// Whether this build, and so the program it tests, runs under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define DRIVER_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRIVER_TEST_ASAN 1
#endif
#endif
#ifndef DRIVER_TEST_ASAN
#define DRIVER_TEST_ASAN 0
#endif

namespace {

// The wait after each frame in milliseconds (the frames of a whole show are show.h's show_frames).
constexpr int frame_wait = show_frame_ms;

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

// The spy's log of a whole run around what the frames did: the mixer's device asked for, and opened in,
// 22050 Hz signed 16-bit little-endian stereo (SDL's format 0x8010) with 4096-frame buffers first, and SDL
// shut down last, so that a full-screen desktop gets its own mode back.
std::vector<std::string> run_log(const std::vector<std::string> &frames_log)
{
    return joined(joined({"open_audio 22050 0x8010 2 4096", "audio_opened 22050 0x8010 2 4096"}, frames_log),
                  {"sdl_quit"});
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

// What the program printed, in the words of the option table below.
enum class Said { nothing, progress, usage, version };

// The spy's line for a 640x480x16 mode asked for with these flags, and the scale method it saw.
std::string mode_line(Uint32 flags, const std::string &scale)
{
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%08x", static_cast<unsigned>(flags));
    return "mode 640 480 16 " + std::string(hex) + " " + scale;
}

// The help text, as --help prints it; the tests below hold every other outcome to it.
std::string help_text()
{
    DemoOptions opt = quick({});
    opt.args = {"--help"};
    return run_demo(opt).out;
}

TEST(DriverHelp, NamesTheCommandAndEveryOption)
{
    const std::string help = help_text();
    EXPECT_EQ(help.rfind("Usage: vorkelz ", 0), 0u) << help;
    for (const char *option : {"--window", "--help", "--version"}) {
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option << " in\n"
                                                                                    << help;
    }
    EXPECT_EQ(help.back(), '\n');
}

// One command line: what it prints where, its status, and whether the show started.
struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    Said out;
    Said err;
    int flips;              // frames shown; Escape is held from the first, so a started show shows one
    const char *flags;      // the mode asked for: "full screen", "window", or null for none
    const char *named = ""; // the line on standard error before the usage, naming what was not understood
};

void PrintTo(const OptionCase &c, std::ostream *os)
{
    *os << c.name;
}

class DriverOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(DriverOptions, StatusOutputAndMode)
{
    const OptionCase &c = GetParam();
    unsetenv("SDL12COMPAT_SCALE_METHOD");
    const std::string help = help_text();
    ASSERT_FALSE(help.empty());
    const std::map<Said, std::string> words = {
        {Said::nothing,  ""                                           },
        {Said::progress, "MoimoiStarting..."                          },
        {Said::usage,    help                                         },
        {Said::version,  std::string("vorkelz ") + DEMO_VERSION + "\n"},
    };
    DemoOptions opt = quick({
        {"SPY_KEYS", "escape@0"}
    });
    opt.args = c.args;
    const DemoRun run = run_demo(opt);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, words.at(c.out));
    EXPECT_EQ(run.err, c.named + words.at(c.err));
    EXPECT_EQ(run.count("flip"), c.flips);
    std::vector<std::string> modes;
    if (c.flags != nullptr) {
        modes.push_back(mode_line(std::string(c.flags) == "window" ? 0 : SDL_FULLSCREEN, "nearest"));
    }
    EXPECT_EQ(run.modes, modes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Driver, DriverOptions,
    testing::Values(
        OptionCase{"None", {}, 0, Said::progress, Said::nothing, 1, "full screen"},
        OptionCase{"Window", {"--window"}, 0, Said::progress, Said::nothing, 1, "window"},
        OptionCase{"WindowTwice", {"--window", "--window"}, 0, Said::progress, Said::nothing, 1, "window"},
        OptionCase{"Help", {"--help"}, 0, Said::usage, Said::nothing, 0, nullptr},
        OptionCase{"Version", {"--version"}, 0, Said::version, Said::nothing, 0, nullptr},
        // Options are read in order: the first that ends the program wins.
        OptionCase{"WindowThenHelp", {"--window", "--help"}, 0, Said::usage, Said::nothing, 0, nullptr},
        OptionCase{"VersionThenHelp", {"--version", "--help"}, 0, Said::version, Said::nothing, 0, nullptr},
        OptionCase{"HelpThenUnknown", {"--help", "--bogus"}, 0, Said::usage, Said::nothing, 0, nullptr},
        // What was not understood is named, then the usage follows.
        OptionCase{"UnknownThenHelp", {"--bogus", "--help"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '--bogus'\n"},
        OptionCase{"WindowThenUnknown", {"--window", "-x"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '-x'\n"},
        OptionCase{"Misspelt", {"--fullscren"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '--fullscren'\n"},
        // Only the first argument not understood is named.
        OptionCase{"TwoUnknown", {"--one", "--two"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '--one'\n"},
        // Near misses are as unknown as anything else.
        OptionCase{"ShortHelp", {"-h"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '-h'\n"},
        OptionCase{"UpperCase", {"--WINDOW"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '--WINDOW'\n"},
        OptionCase{"WithAValue", {"--window=1"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '--window=1'\n"},
        OptionCase{"Prefix", {"--win"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unrecognized option '--win'\n"},
        OptionCase{"Empty", {""}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unexpected argument ''\n"},
        // Nothing typed is taken for a file or a command.
        OptionCase{"AFileName", {"music.wav"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unexpected argument 'music.wav'\n"},
        OptionCase{"ACommand", {"; touch x"}, 4, Said::nothing, Said::usage, 0, nullptr,
                   "vorkelz: unexpected argument '; touch x'\n"}),
    [](const testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });
// clang-format on

// The compatibility layer's scale method as the program leaves it when it sets the mode on the dummy driver,
// which shows nothing: nearest, the cheapest, unless the user chose one; classic SDL reads no such variable,
// so setting it there changes nothing. How it scales on a desktop: tests/desktop_test.cpp.
struct ScaleCase {
    const char *name;
    const char *user; // the user's SDL12COMPAT_SCALE_METHOD, or null for unset
    const char *seen;
};

class DriverScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(DriverScale, NearestUnlessTheUserChose)
{
    const ScaleCase &c = GetParam();
    DemoOptions opt = quick({
        {"SPY_KEYS", "escape@0"}
    });
    if (c.user != nullptr) {
        opt.env["SDL12COMPAT_SCALE_METHOD"] = c.user;
    }
    unsetenv("SDL12COMPAT_SCALE_METHOD");
    const DemoRun run = run_demo(opt);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.modes, std::vector<std::string>({mode_line(SDL_FULLSCREEN, c.seen)}));
}

INSTANTIATE_TEST_SUITE_P(
    Driver, DriverScale,
    testing::Values(ScaleCase{"Unset", nullptr, "nearest"}, ScaleCase{"UserLinear", "linear", "linear"},
                    ScaleCase{"UserNearest", "nearest", "nearest"}, ScaleCase{"UserBest", "best", "best"}),
    [](const testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

// The spy's hold of chosen frames (tests/spy_hold.h), which the desktop, sound and shutdown tests look at
// frames through: each listed frame waits for its own release, and a hold nothing lets go ends the run as
// the test's time-out, not as a frame let go late that the test would take for the held one.
TEST(SpyHold, EachListedFrameWaitsForItsOwnRelease)
{
    const std::string dir = make_temp_dir();
    const std::string release = dir + "/release";
    DemoChild demo = start_demo(quick({
        {"SPY_HOLD_AT", "2,4"     },
        {"SPY_RELEASE", release   },
        {"SPY_KEYS",    "escape@6"}
    }));
    ASSERT_GT(demo.pid, 0);
    const auto shown_when_held = [&](int frame) {
        const std::string hold = "hold " + std::to_string(frame);
        std::vector<std::string> log;
        const bool held = wait_until(
            [&] {
                log = read_lines(demo.logpath);
                return std::find(log.begin(), log.end(), hold) != log.end();
            },
            startup_patience_s);
        return held ? static_cast<int>(std::count(log.begin(), log.end(), "flip")) : -1;
    };
    EXPECT_EQ(shown_when_held(2), 3);
    release_hold(release, 2);
    EXPECT_EQ(shown_when_held(4), 5);
    release_hold(release, 4);
    const DemoRun run = finish_demo(demo);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.count("flip"), 7);
    std::filesystem::remove_all(dir);
}

TEST(SpyHold, AHoldNothingLetsGoEndsTheRunAsATimeOut)
{
    const std::string dir = make_temp_dir();
    const DemoRun run = run_demo(quick({
        {"SPY_HOLD_AT",     "1"             },
        {"SPY_RELEASE",     dir + "/release"},
        {"SPY_HOLD_MAX_MS", "100"           }
    }));
    EXPECT_EQ(run.status, HOLD_RAN_OUT_STATUS);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.err, "Couldn't hold frame 1 any longer: no " + dir +
                           "/release.1 within 100 ms, the test timed out\n");
    // Frame 2 was never shown: what a test looks at while a hold lasts is the held frame or nothing.
    EXPECT_EQ(run.count("flip"), 2);
    std::filesystem::remove_all(dir);
}

// Standard output that cannot be written: a full disk, or a pipe whose reader has gone (`vorkelz | true`).
// The help or the version that cannot be written is the command line's failure, with the reason (into a
// closed pipe they end by SIGPIPE, as any command's text does); the show plays on to its end and shuts SDL
// down, its progress text failing to print instead of ending the process.
enum class Output { full_disk, closed_pipe };

struct OutputCase {
    const char *name;
    std::vector<std::string> args;
    Output output;
    int status;
    std::string err;
    int flips;
};

void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << c.name;
}

class DriverOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(DriverOutput, FailsOnlyWhereThePrintIsTheWork)
{
    const OutputCase &c = GetParam();
    DemoOptions opt = quick({});
    opt.args = c.args;
    opt.out_to = c.output == Output::full_disk ? "/dev/full" : "";
    opt.out_unread = c.output == Output::closed_pipe;
    const DemoRun run = run_demo(opt);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.count("flip"), c.flips);
    if (c.flips > 0) {
        EXPECT_EQ(run.log, run_log(whole_show()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Driver, DriverOutput,
    testing::Values(OutputCase{"HelpOnAFullDisk",
                               {"--help"},
                               Output::full_disk,
                               4,
                               "vorkelz: couldn't write the help: No space left on device\n",
                               0},
                    OutputCase{"VersionOnAFullDisk",
                               {"--version"},
                               Output::full_disk,
                               4,
                               "vorkelz: couldn't write the version: No space left on device\n",
                               0},
                    OutputCase{"ShowIntoAClosedPipe", {}, Output::closed_pipe, 255, "", show_frames},
                    OutputCase{"ShowOnAFullDisk", {}, Output::full_disk, 255, "", show_frames}),
    [](const testing::TestParamInfo<OutputCase> &info) { return std::string(info.param.name); });

// Low memory: under every limit of address space from where the program starts at all to where the whole
// show plays, out of memory is a refusal with its reason and a status of the program's own, never an abort.
// The tune refused for want of memory leaves the show silent; an image refused ends it with status 3.
TEST(DriverLowMemory, RefusesWithItsReasonUnderEveryLimit)
{
#if DRIVER_TEST_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a limit of address space";
#endif
    // The limits tried, in bytes: from below where the libraries load to above where the whole show plays
    // (about 40 to 55 MB on either SDL), every half megabyte.
    constexpr rlim_t least = 30 << 20;
    constexpr rlim_t most = 80 << 20;
    constexpr rlim_t step = 512 << 10;
    const std::string tune_refused = "Unable to load WAV file: music.wav: out of memory\n";
    int started = 0;
    bool silent = false;
    bool played = false;
    for (rlim_t limit = least; limit <= most && !played; limit += step) {
        SCOPED_TRACE("address space " + std::to_string(limit >> 10) + " KiB");
        DemoOptions opt = quick({
            {"SPY_QUIT_AT", "2"}
        });
        opt.args = {"--window"};
        opt.address_space = limit;
        const DemoRun run = run_demo(opt);
        // The dynamic loader's own refusal, before the program runs; or a library's start-up code, run by
        // the loader before the program's first line ("Moimoi"), failing for want of memory (Debian 13's
        // OpenAL, which its SDL2 loads, throws from its constructor): nothing the program can catch.
        if (run.status == 127 && run.err.find("error while loading shared libraries") != std::string::npos) {
            continue;
        }
        if (run.signal == SIGABRT && run.out.empty() && run.log.empty() &&
            run.err.find("std::bad_alloc") != std::string::npos) {
            continue;
        }
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
        started++;
        // The dummy output is in force, and the system refused what SDL asked (a thread, memory): no
        // advice on outputs can help.
        EXPECT_EQ(run.err.find("SDL_AUDIODRIVER="), std::string::npos) << run.err;
        EXPECT_TRUE(run.status >= 0 && run.status <= 3) << run.status << ": " << run.err;
        if (run.status == 3) {
            std::istringstream lines(run.err);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_EQ(line.rfind("Unable to load image ", 0), 0u) << line;
            }
        }
        if (run.status == 0) {
            EXPECT_EQ(run.log.back(), "sdl_quit");
            silent = silent || run.out.find(tune_refused) != std::string::npos;
            played = run.out == "MoimoiStarting...";
        }
    }
    EXPECT_GT(started, 0) << "the program never started under " << (most >> 20) << " MiB";
    EXPECT_TRUE(silent) << "no limit left the tune alone without its memory";
    EXPECT_TRUE(played) << "the show did not play under " << (most >> 20) << " MiB";
}

} // namespace
