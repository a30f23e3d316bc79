// The recorder on damaged copies of data/, beside the real program on the same copies, and on what it cannot
// do: the same messages and status as the program, and never a file left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "run_demo.h"
#include "video_files.h"

namespace {

namespace fs = std::filesystem;

// Exit statuses: the program's for unusable images; the recorder's for its own usage and encoding failures.
constexpr int status_images = 3;
constexpr int status_usage = 4;
constexpr int status_encode = 5;
constexpr int status_show_over = 255;
const std::string progress = "MoimoiStarting...";

// Bytes of one frame as the recorder hands it to ffmpeg: 640 by 480 pixels of 5-6-5.
constexpr long long frame_bytes = 640 * 480 * 2;

// Bytes a process has written so far, by the kernel's count (/proc/PID/io), or -1. Of a process that has
// exited and not been collected, its main thread's.
long long bytes_written(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return -1;
}

// Whether a process has children of its own (the recorder's encoders).
bool has_children(pid_t pid)
{
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::string child;
    return static_cast<bool>(children >> child);
}

// Waits until `done` holds; false if it has not within `seconds`.
bool wait_for(const std::function<bool()> &done, double seconds)
{
    const double deadline = seconds_now() + seconds;
    while (!done()) {
        if (seconds_now() > deadline) {
            return false;
        }
        usleep(10000);
    }
    return true;
}

// Whether a child has exited, leaving it to be collected.
bool exited(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// What is left in a directory, by name.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

DemoRun run_recorder(const std::string &dir, const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env = {})
{
    DemoOptions opt;
    opt.dir = dir;
    opt.exe = RECORDER_EXE;
    opt.spy = false;
    opt.args = args;
    opt.env = env;
    return run_demo(opt);
}

struct Damage {
    const char *name;
    std::function<void(const std::string &dir)> apply;
};

// A damaged copy of data/, an empty directory for the recorder's files, and the program's run on that copy
// (waits not slept, so that a whole show is quick); both directories go when it does, an ASSERT's return too.
struct DamagedRun {
    std::string data = copy_data_dir();
    std::string out = make_temp_dir();
    DemoRun program;

    explicit DamagedRun(const Damage &damage)
    {
        damage.apply(data);
        DemoOptions opt;
        opt.dir = data;
        opt.env["SPY_NODELAY"] = "1";
        program = run_demo(opt);
    }
    ~DamagedRun()
    {
        fs::remove_all(data);
        fs::remove_all(out);
    }
};

const Damage image_damage[] = {
    {"boat.bsh missing",     [](const std::string &d) { fs::remove(d + "/boat.bsh"); }           },
    {"wave1.bsh truncated",  [](const std::string &d) { fs::resize_file(d + "/wave1.bsh", 100); }},
    {"car and beer missing",
     [](const std::string &d) {
         fs::remove(d + "/car.bsh");
         fs::remove(d + "/beer.bmp");
     }                                                                                           },
};

TEST(RecorderBadData, AnUnusableImageGivesTheProgramsMessagesAndStatusAndNoFile)
{
    for (const Damage &damage : image_damage) {
        SCOPED_TRACE(damage.name);
        const DamagedRun run(damage);
        const DemoRun &program = run.program;
        ASSERT_EQ(program.status, status_images);
        ASSERT_NE(program.err.find("Unable to load image "), std::string::npos);

        const DemoRun recorder = run_recorder(run.data, {run.out + "/show"});
        EXPECT_EQ(recorder.status, program.status);
        EXPECT_EQ(recorder.err, program.err);
        EXPECT_EQ(progress + recorder.out, program.out);
        EXPECT_TRUE(entries(run.out).empty());
    }
}

// A tune the show cannot play: missing, or a fmt chunk shorter than SDL's loader reads (one byte of it).
const Damage tune_damage[] = {
    {"music.wav missing",         [](const std::string &d) { fs::remove(d + "/music.wav"); }},
    {"music.wav fmt chunk short",
     [](const std::string &d) {
         const unsigned char short_fmt[] = {'R', 'I', 'F', 'F', 21,  0,   0, 0, 'W', 'A',
                                            'V', 'E', 'f', 'm', 't', ' ', 1, 0, 0,   0,
                                            1,   'd', 'a', 't', 'a', 0,   0, 0, 0};
         FILE *f = fopen((d + "/music.wav").c_str(), "wb");
         ASSERT_NE(f, nullptr);
         fwrite(short_fmt, 1, sizeof(short_fmt), f);
         fclose(f);
     }                                                                                      },
};

TEST(RecorderBadData, WithoutTheTuneTheVideoIsSilentAsTheShowIs)
{
    for (const Damage &damage : tune_damage) {
        SCOPED_TRACE(damage.name);
        const DamagedRun run(damage);
        const DemoRun &program = run.program;
        ASSERT_EQ(program.status, status_show_over);
        ASSERT_NE(program.out.find("Unable to load WAV file: "), std::string::npos);

        const DemoRun recorder = run_recorder(run.data, {"--mp4-only", run.out + "/show"});
        EXPECT_EQ(recorder.status, 0) << recorder.err;
        EXPECT_EQ(progress + recorder.out, program.out);
        EXPECT_EQ(recorder.err, "");
        std::vector<std::string> names = entries(run.out);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"show.mp4", "show.vtt"}));
        std::vector<std::int16_t> sound;
        ASSERT_TRUE(decode_sound(run.out + "/show.mp4", sound));
        EXPECT_NEAR(static_cast<double>(sound.size() / mix_channels), show_samples, mix_rate / mp4_rate);
        EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](std::int16_t s) { return s == 0; }));
    }
}

TEST(Recorder, RefusesWhatItCannotDoAndLeavesNothing)
{
    struct Case {
        const char *name;
        std::vector<std::string> args; // "OUT" stands for a file in an empty directory
        std::map<std::string, std::string> env;
        int status;
        const char *err; // the start of standard error
    };
    const Case cases[] = {
        {"scale 0",             {"--scale", "0", "OUT"},  {}, status_usage, "usage: record_video"                             },
        {"scale 5",             {"--scale", "5", "OUT"},  {}, status_usage, "usage: record_video"                             },
        {"scale not a number",  {"--scale", "2x", "OUT"}, {}, status_usage, "usage: record_video"                             },
        {"scale without value", {"OUT", "--scale"},       {}, status_usage, "usage: record_video"                             },
        {"unknown option",      {"--fast", "OUT"},        {}, status_usage, "usage: record_video"                             },
        {"two outputs",         {"OUT", "OUT"},           {}, status_usage, "usage: record_video"                             },
        {"no output",           {},                       {}, status_usage, "usage: record_video"                             },
        {"no such directory",
         {"OUT/deeper/show"},
         {},
         status_encode,                                                     "Couldn't make a working directory beside "       },
        {"no ffmpeg",
         {"OUT"},
         {{"PATH", "/nonexistent"}},
         status_encode,                                                     "Couldn't start ffmpeg: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = make_temp_dir();
        std::vector<std::string> args;
        for (const std::string &a : c.args) {
            args.push_back(a.rfind("OUT", 0) == 0 ? out + "/show" + a.substr(3) : a);
        }
        const DemoRun run = run_recorder(DATA_DIR, args, c.env);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == status_usage ? 5 : 1)
            << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(entries(out).empty());
        fs::remove_all(out);
    }

    // Asked for, the usage goes to standard output, and nothing is recorded.
    const DemoRun help = run_recorder(DATA_DIR, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: record_video", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

TEST(Recorder, StoppedHalfwayBySignalLeavesNothing)
{
    // Ctrl-C (SIGINT, which SDL would otherwise take for a quit event that nothing reads), kill, and the
    // terminal closed.
    struct Case {
        const char *name;
        int signal;
    };
    const Case cases[] = {
        {"Ctrl-C",          SIGINT },
        {"kill",            SIGTERM},
        {"terminal closed", SIGHUP },
    };
    // Stopped at once: after the signal, it hands ffmpeg at most the frame it was at and one more (counted,
    // not timed: the rest of the recording would be some 1900 frames); and it ends within a minute.
    constexpr long long frames_after_signal = 2;
    constexpr double patience_s = 60;
    // Frames it has handed to its encoders when the signal comes.
    constexpr long long frames_before_signal = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = make_temp_dir();
        DemoOptions opt;
        opt.exe = RECORDER_EXE;
        opt.spy = false;
        opt.args = {out + "/show"};
        DemoChild child = start_demo(opt);
        // Stopped once it is encoding: its encoders started (after the sound and the story were written), and
        // frames handed to them since.
        const pid_t pid = child.pid;
        ASSERT_TRUE(wait_for([pid] { return has_children(pid); }, patience_s)) << "no encoder started";
        const long long encoding = bytes_written(pid);
        ASSERT_GE(encoding, 0) << "no count of the recorder's writes";
        ASSERT_TRUE(wait_for(
            [pid, encoding] { return bytes_written(pid) >= encoding + frames_before_signal * frame_bytes; },
            patience_s));
        ASSERT_FALSE(entries(out).empty());
        const long long before = bytes_written(pid);
        kill(pid, c.signal);
        EXPECT_TRUE(wait_for([pid] { return exited(pid); }, patience_s))
            << "still running a minute after the signal";
        const long long after = bytes_written(pid);
        const DemoRun run = finish_demo(child);
        EXPECT_EQ(run.status, status_encode);
        EXPECT_EQ(run.err, "Interrupted: nothing written\n");
        EXPECT_LE(after - before, frames_after_signal * frame_bytes)
            << (after - before) / frame_bytes << " frames' bytes written after the signal";
        EXPECT_TRUE(entries(out).empty());
        fs::remove_all(out);
    }
}

} // namespace
