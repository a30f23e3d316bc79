// The real program's end under faults: a sound server that freezes or dies under it, SIGINT, SIGTERM and
// SIGHUP at start-up, in play and in shutdown, and a sound server that is not there.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_demo.h"
#include "show.h"
#include "x_server.h"

namespace {

// The statuses (a quit, the end of the show, no audio device) and the frames of a whole show are show.h's.
// The frame after which the show is held until the test lets it go on.
constexpr int held_frame = 100;
// Long enough for any case that ends; the faults these cases catch hang for ever.
constexpr int case_timeout_s = 60;

// What happens to the sound server, and when.
enum class Server {
    FrozenBeforeStart, // SIGSTOP before the program starts: its audio never opens
    FrozenInPlay,      // SIGSTOP while the show is held: SDL's audio thread waits on it for ever
    KilledInPlay,      // SIGKILL while the show is held
};

// When the signal comes.
enum class Moment {
    Never,
    StartUp,  // once the video mode is set, while the audio is being opened
    Play,     // while the show is held, before it goes on
    Shutdown, // once SDL_Quit has been called
};

struct EndCase {
    const char *name;
    Server server;
    int signal;
    Moment at;
    int status;
    int flips; // frames shown, or -1 where a quit in play leaves it to the moment the loop sees it
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const EndCase end_cases[] = {
    {"FrozenServerShowEndsWithItsStatus", Server::FrozenInPlay,      0,       Moment::Never,    status_show_over, show_frames},
    {"KilledServerShowEndsWithItsStatus", Server::KilledInPlay,      0,       Moment::Never,    status_show_over, show_frames},
    {"SigtermInStartUp",                  Server::FrozenBeforeStart, SIGTERM, Moment::StartUp,  status_quit,      0},
    {"SigintInStartUp",                   Server::FrozenBeforeStart, SIGINT,  Moment::StartUp,  status_quit,      0},
    {"SigtermInPlay",                     Server::FrozenInPlay,      SIGTERM, Moment::Play,     status_quit,      -1},
    {"SigintInPlay",                      Server::FrozenInPlay,      SIGINT,  Moment::Play,     status_quit,      -1},
    {"SigtermInShutdown",                 Server::FrozenInPlay,      SIGTERM, Moment::Shutdown, status_show_over, show_frames},
    {"SigintInShutdown",                  Server::FrozenInPlay,      SIGINT,  Moment::Shutdown, status_show_over, show_frames},
    // The terminal closed: a quit as above, SDL shut down.
    {"SighupInStartUp",                   Server::FrozenBeforeStart, SIGHUP,  Moment::StartUp,  status_quit,      0},
    {"SighupInPlay",                      Server::FrozenInPlay,      SIGHUP,  Moment::Play,     status_quit,      -1},
    {"SighupInShutdown",                  Server::FrozenInPlay,      SIGHUP,  Moment::Shutdown, status_show_over, show_frames},
};
// clang-format on

// Whether the spy's log holds a line starting with `head`.
bool logged(const DemoChild &demo, const std::string &head)
{
    const std::vector<std::string> lines = read_lines(demo.logpath);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return line.rfind(head, 0) == 0; });
}

// A sound server of the test's own, and the program, on a fixture of the given GoogleTest base.
template <typename Base> class OnSoundServer : public Base {
  protected:
    void SetUp() override
    {
        if (!on_path("pulseaudio")) {
            GTEST_SKIP() << "pulseaudio is not installed";
        }
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        std::string why;
        server = start_pulse(dir, "vorkelz_test", &why);
        ASSERT_GT(server, 0) << why;
    }
    void TearDown() override
    {
        if (demo.pid > 0) {
            kill(demo.pid, SIGKILL);
            finish_demo(demo);
        }
        if (server > 0) {
            kill(server, SIGCONT);
            stop(server);
        }
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    std::string dir; // the server's home and the release file
    pid_t server = -1;
    DemoChild demo;
};
using ProgramEnd = OnSoundServer<testing::TestWithParam<EndCase>>;

// The program on the test's sound server (its home `dir`), held at held_frame until dir/release is let go.
DemoOptions held_on_server(const std::string &dir)
{
    DemoOptions opt;
    opt.timeout_s = case_timeout_s;
    opt.env["SDL_AUDIODRIVER"] = "pulse";
    for (const std::string &kv : pulse_client_env(dir)) {
        opt.env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    }
    opt.env["SPY_NODELAY"] = "1";
    opt.env["SPY_HOLD_AT"] = std::to_string(held_frame);
    opt.env["SPY_RELEASE"] = dir + "/release";
    return opt;
}

TEST_P(ProgramEnd, ExitsWithItsStatus)
{
    const EndCase &c = GetParam();
    const std::string release = dir + "/release";
    const DemoOptions opt = held_on_server(dir);

    if (c.server == Server::FrozenBeforeStart) {
        ASSERT_EQ(kill(server, SIGSTOP), 0);
    }
    demo = start_demo(opt);
    ASSERT_GT(demo.pid, 0);
    if (c.at == Moment::StartUp) {
        ASSERT_TRUE(wait_until([&] { return logged(demo, "mode "); }, patience_s)) << "no video mode set";
        kill(demo.pid, c.signal);
    }
    if (c.server != Server::FrozenBeforeStart) {
        ASSERT_TRUE(
            wait_until([&] { return logged(demo, "hold " + std::to_string(held_frame)); }, patience_s))
            << "the show did not reach frame " << held_frame;
        ASSERT_EQ(kill(server, c.server == Server::KilledInPlay ? SIGKILL : SIGSTOP), 0);
        if (c.at == Moment::Play) {
            kill(demo.pid, c.signal);
        }
        release_hold(release, held_frame);
    }
    if (c.at == Moment::Shutdown) {
        ASSERT_TRUE(wait_until([&] { return logged(demo, "sdl_quit"); }, patience_s))
            << "SDL_Quit not called";
        kill(demo.pid, c.signal);
    }
    const DemoRun run = finish_demo(demo);
    EXPECT_FALSE(run.timed_out) << "still running after " << case_timeout_s << " s";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Ended in its start-up, the process keeps what it had printed: the second text may not be out yet.
    if (c.at != Moment::StartUp) {
        EXPECT_EQ(run.out, "MoimoiStarting...");
    } else {
        EXPECT_TRUE(run.out == "Moimoi" || run.out == "MoimoiStarting...") << run.out;
    }
    if (c.flips >= 0) {
        EXPECT_EQ(run.count("flip"), c.flips);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramEnd, testing::ValuesIn(end_cases),
                         [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });

// ---- The bound on the shutdown, through the alarms the program asks for (tests/sys_faults.c) ----

// The grace, in seconds, that the README gives SDL's shutdown and the rest of a start-up after a signal.
constexpr unsigned grace_s = 2;

// The program on the test's sound server, held at held_frame, its alarms logged to `log` (and not armed, with
// `hold_alarm`).
DemoOptions faulted_options(const std::string &dir, const std::string &log, bool hold_alarm)
{
    DemoOptions opt = held_on_server(dir);
    opt.env["LD_PRELOAD"] = std::string(SPY_LIB) + ":" + FAULTS_LIB;
    opt.env["FAULTS_LOG"] = log;
    if (hold_alarm) {
        opt.env["FAULTS_HOLD_ALARM"] = "1";
    }
    return opt;
}

// The alarms the program has asked for, in seconds.
std::vector<unsigned> alarms(const std::string &log)
{
    std::vector<unsigned> seconds;
    for (const std::string &line : read_lines(log)) {
        if (line.rfind("alarm ", 0) == 0) {
            seconds.push_back(static_cast<unsigned>(std::stoul(line.substr(6))));
        }
    }
    return seconds;
}

// A second signal while the program waits out its grace, or a first once SDL's shutdown has begun, ends it at
// once. With no alarm armed, a hung shutdown or start-up never ends by itself: only the signal can end it.
struct SignalInGrace {
    const char *name;
    Server server;
    Moment first; // StartUp or Play: a first signal, then a second in the grace; Shutdown: one, then
    int signal;
    int status;
};

void PrintTo(const SignalInGrace &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const SignalInGrace grace_cases[] = {
    {"SecondSigtermInStartUp",   Server::FrozenBeforeStart, Moment::StartUp,  SIGTERM, status_quit},
    {"SecondSigintInStartUp",    Server::FrozenBeforeStart, Moment::StartUp,  SIGINT,  status_quit},
    {"SecondSigtermInShutdown",  Server::FrozenInPlay,      Moment::Play,     SIGTERM, status_quit},
    {"SecondSigintInShutdown",   Server::FrozenInPlay,      Moment::Play,     SIGINT,  status_quit},
    {"SigtermInShutdownAtTheEnd", Server::FrozenInPlay,     Moment::Shutdown, SIGTERM, status_show_over},
};
// clang-format on

using SignalInTheGrace = OnSoundServer<testing::TestWithParam<SignalInGrace>>;
using GraceEnd = OnSoundServer<testing::Test>;

TEST_P(SignalInTheGrace, EndsAtOnce)
{
    const SignalInGrace &c = GetParam();
    const std::string log = dir + "/faults.log";
    const DemoOptions opt = faulted_options(dir, log, true);
    if (c.server == Server::FrozenBeforeStart) {
        ASSERT_EQ(kill(server, SIGSTOP), 0);
    }
    demo = start_demo(opt);
    ASSERT_GT(demo.pid, 0);
    if (c.first == Moment::StartUp) {
        ASSERT_TRUE(wait_until([&] { return logged(demo, "mode "); }, patience_s)) << "no video mode set";
        kill(demo.pid, c.signal);
        // Its grace begun, so that the second signal comes apart from the first.
        ASSERT_TRUE(wait_until(
            [&] {
                const std::vector<unsigned> a = alarms(log);
                return std::find(a.begin(), a.end(), grace_s) != a.end();
            },
            patience_s))
            << "no grace begun";
    } else {
        ASSERT_TRUE(
            wait_until([&] { return logged(demo, "hold " + std::to_string(held_frame)); }, patience_s))
            << "the show did not reach frame " << held_frame;
        ASSERT_EQ(kill(server, SIGSTOP), 0);
        if (c.first == Moment::Play) {
            kill(demo.pid, c.signal);
        }
        release_hold(opt.env.at("SPY_RELEASE"), held_frame);
        ASSERT_TRUE(wait_until([&] { return logged(demo, "sdl_quit"); }, patience_s))
            << "SDL_Quit not called";
    }
    kill(demo.pid, c.signal);
    const DemoRun run = finish_demo(demo);
    EXPECT_FALSE(run.timed_out) << "the signal in the grace did not end it";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalInTheGrace, testing::ValuesIn(grace_cases),
                         [](const testing::TestParamInfo<SignalInGrace> &info) { return info.param.name; });

// The grace the program gives itself, as the alarms it asks for say: two seconds every time, on a shutdown
// that hangs at the show's end, after a signal in play and after one in the start-up; the program ends by
// that alarm.
TEST_F(GraceEnd, IsTwoSeconds)
{
    const Moment moments[] = {Moment::Never, Moment::Play, Moment::StartUp};
    const std::string log = dir + "/faults.log";
    for (const Moment at : moments) {
        SCOPED_TRACE(at == Moment::Never  ? "show's end"
                     : at == Moment::Play ? "signal in play"
                                          : "signal in start-up");
        std::filesystem::remove(log);
        std::filesystem::remove(dir + "/release." + std::to_string(held_frame));
        const DemoOptions opt = faulted_options(dir, log, false);
        if (at == Moment::StartUp) {
            ASSERT_EQ(kill(server, SIGSTOP), 0);
        }
        demo = start_demo(opt);
        ASSERT_GT(demo.pid, 0);
        if (at == Moment::StartUp) {
            ASSERT_TRUE(wait_until([&] { return logged(demo, "mode "); }, patience_s)) << "no video mode set";
            kill(demo.pid, SIGTERM);
        } else {
            ASSERT_TRUE(
                wait_until([&] { return logged(demo, "hold " + std::to_string(held_frame)); }, patience_s));
            ASSERT_EQ(kill(server, SIGSTOP), 0);
            if (at == Moment::Play) {
                kill(demo.pid, SIGTERM);
            }
            release_hold(opt.env.at("SPY_RELEASE"), held_frame);
        }
        const DemoRun run = finish_demo(demo);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, at == Moment::Never ? status_show_over : status_quit) << run.err;
        // Every alarm but the first, the start-up's bound on the display (asked for before the video mode,
        // and cancelled once it is set or replaced by a grace, should a signal come while it is set), and
        // but the cancels (alarms of 0).
        const std::vector<unsigned> asked = alarms(log);
        std::vector<unsigned> graces;
        for (size_t i = 1; i < asked.size(); i++) {
            if (asked[i] != 0) {
                graces.push_back(asked[i]);
            }
        }
        EXPECT_FALSE(graces.empty()) << "no alarm bounds the shutdown";
        for (const unsigned s : graces) {
            EXPECT_EQ(s, grace_s) << "an alarm of " << s << " s";
        }
        ASSERT_EQ(kill(server, SIGCONT), 0);
    }
}

// A signal in play is a quit: the show ends after the frame it came in, not at the grace's alarm (held here,
// so that only the quit can end it early), on a server that answers.
TEST_F(GraceEnd, SignalInPlayEndsTheShow)
{
    const int signals[] = {SIGTERM, SIGINT};
    const std::string log = dir + "/faults.log";
    for (const int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        std::filesystem::remove(dir + "/release." + std::to_string(held_frame));
        const DemoOptions opt = faulted_options(dir, log, true);
        demo = start_demo(opt);
        ASSERT_GT(demo.pid, 0);
        ASSERT_TRUE(
            wait_until([&] { return logged(demo, "hold " + std::to_string(held_frame)); }, patience_s));
        kill(demo.pid, sig);
        release_hold(opt.env.at("SPY_RELEASE"), held_frame);
        const DemoRun run = finish_demo(demo);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, status_quit) << run.err;
        // Frames 0 to held_frame, and the one the loop draws as it takes the quit.
        EXPECT_EQ(run.count("flip"), held_frame + 2);
    }
}

// The sound server the user's settings name is not there. Classic SDL finds no audio device and the program
// ends with status 1; the layer over SDL2 cannot start its audio at all and the show runs silent. Either
// way standard error says what to do, never naming the output already set.
TEST(NoServer, SaysWhatToDo)
{
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/client.conf") << "autospawn = no\n";
    DemoOptions opt;
    opt.timeout_s = case_timeout_s;
    opt.env["SPY_NODELAY"] = "1";
    opt.env["SDL_AUDIODRIVER"] = "pulse";
    for (const std::string &kv : pulse_client_env(dir)) {
        opt.env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    }
    const DemoRun run = run_demo(opt);
    std::filesystem::remove_all(dir);
    if (on_compat()) {
        EXPECT_EQ(run.status, status_show_over);
        EXPECT_EQ(run.count("flip"), show_frames);
        EXPECT_EQ(run.out.rfind("MoimoiStarting...Unable to initialize SDL: ", 0), 0u) << run.out;
        EXPECT_EQ(run.err,
                  "No sound device to play it on, so the show runs silent: set SDL_AUDIODRIVER=alsa to "
                  "pick another output, or SDL_AUDIODRIVER=dummy to watch it silent without this message\n");
    } else {
        EXPECT_EQ(run.status, status_audio);
        EXPECT_EQ(run.out.rfind("MoimoiStarting...Unable to initialize audio: ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "No sound device to play it on: set SDL_AUDIODRIVER=dummy to watch it silent, or "
                           "SDL_AUDIODRIVER=alsa to pick another output\n");
    }
}

} // namespace
