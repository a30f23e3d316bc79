// The recorder on damaged copies of data/, beside the real program on the same copies, and on what it cannot
// do: the same messages and status as the program, and never a file left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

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
constexpr int usage_lines = 6;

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

// Whether a child has exited, leaving it to be collected.
bool exited(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// What is left in a directory, by name, sorted.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process as /proc shows it: its program's name and its parent; nothing once it is gone.
struct ProcState {
    pid_t parent = 0;
    std::string name;
};

ProcState proc_state(pid_t pid)
{
    ProcState p;
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
        return p;
    }
    p.name = stat.substr(open + 1, close - open - 1);
    p.parent = static_cast<pid_t>(atol(stat.c_str() + close + 4));
    return p;
}

// The children of a process that run a program of the given name.
std::vector<pid_t> children_named(pid_t parent, const std::string &name)
{
    std::vector<pid_t> found;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const ProcState p = proc_state(static_cast<pid_t>(std::stol(n)));
        if (p.parent == parent && p.name == name) {
            found.push_back(static_cast<pid_t>(std::stol(n)));
        }
    }
    return found;
}

// Looks a wait for something the recorder does may take: a minute, which only a hang comes near.
constexpr int minute_of_looks = 6000;

// Polls for a condition, 10 ms between looks, at most `looks` times: whether it came true.
bool comes_true(const std::function<bool()> &condition, int looks)
{
    for (int i = 0; i < looks; i++) {
        if (condition()) {
            return true;
        }
        usleep(10000);
    }
    return condition();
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
        EXPECT_EQ(entries(run.out), (std::vector<std::string>{"captions-show.vtt", "show.mp4"}));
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
        {"scale 0",             {"--scale", "0", "OUT"},         {}, status_usage, "usage: record_video"                             },
        {"scale 5",             {"--scale", "5", "OUT"},         {}, status_usage, "usage: record_video"                             },
        {"scale not a number",  {"--scale", "2x", "OUT"},        {}, status_usage, "usage: record_video"                             },
        {"scale without value", {"OUT", "--scale"},              {}, status_usage, "usage: record_video"                             },
        {"unknown option",      {"--fast", "OUT"},               {}, status_usage, "usage: record_video"                             },
        {"4k and a scale",      {"--4k", "--scale", "2", "OUT"}, {}, status_usage, "usage: record_video"                             },
        {"two outputs",         {"OUT", "OUT"},                  {}, status_usage, "usage: record_video"                             },
        {"no output",           {},                              {}, status_usage, "usage: record_video"                             },
        {"no such directory",
         {"OUT/deeper/show"},
         {},
         status_encode,                                                            "Couldn't make a working directory beside "       },
        {"no ffmpeg",
         {"OUT"},
         {{"PATH", "/nonexistent"}},
         status_encode,                                                            "Couldn't start ffmpeg: No such file or directory"},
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
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'),
                  c.status == status_usage ? usage_lines : 1)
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
        ASSERT_TRUE(comes_true([pid] { return !children_named(pid, "ffmpeg").empty(); }, minute_of_looks))
            << "no encoder started";
        const long long encoding = bytes_written(pid);
        ASSERT_GE(encoding, 0) << "no count of the recorder's writes";
        ASSERT_TRUE(comes_true(
            [pid, encoding] { return bytes_written(pid) >= encoding + frames_before_signal * frame_bytes; },
            minute_of_looks));
        ASSERT_FALSE(entries(out).empty());
        const long long before = bytes_written(pid);
        kill(pid, c.signal);
        EXPECT_TRUE(comes_true([pid] { return exited(pid); }, minute_of_looks))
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

TEST(Recorder, StoppedWhileItsEncodersFinishItEndsThemAndLeavesNothing)
{
    // Encoders that take every frame and then never finish (an output on a stalled disk, or ffmpeg itself
    // stuck): a signal during the wait for them must end them, not wait for them for ever. Each says that it
    // has read all its input by a file named with its process id.
    const std::string fake = make_temp_dir();
    const std::string marks = fake + "/done";
    fs::create_directory(marks);
    {
        std::ofstream script(fake + "/ffmpeg");
        script << "#!/bin/sh\ncat >/dev/null\n: >'" << marks << "'/$$\nexec sleep 600\n";
    }
    fs::permissions(fake + "/ffmpeg", fs::perms::owner_all);
    const char *path = getenv("PATH");
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        const std::string out = make_temp_dir();
        DemoOptions opt;
        opt.exe = RECORDER_EXE;
        opt.spy = false;
        opt.args = {out + "/show"};
        opt.env["PATH"] = fake + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        // Only for the fault: a recorder that waits on for its encoders is killed then.
        opt.timeout_s = 30;
        DemoChild child = start_demo(opt);
        ASSERT_TRUE(comes_true([&] { return entries(marks).size() == 2; }, 3000)) << "the frames never came";
        kill(child.pid, sig);
        const DemoRun run = finish_demo(child);
        EXPECT_FALSE(run.timed_out) << "the recorder waits for encoders whose work is thrown away";
        EXPECT_EQ(run.status, status_encode);
        EXPECT_EQ(run.err, "Interrupted: nothing written\n");
        EXPECT_TRUE(entries(out).empty());
        for (const std::string &encoder : entries(marks)) {
            EXPECT_NE(kill(static_cast<pid_t>(std::stol(encoder)), 0), 0)
                << "encoder " << encoder << " lives on";
            fs::remove(marks + "/" + encoder);
        }
        fs::remove_all(out);
    }
    fs::remove_all(fake);
}

TEST(Recorder, AFailedRunReplacesNothing)
{
    // A name that cannot be taken (a directory there) after others that could: the older files of every
    // name stay as they were.
    struct Case {
        const char *name;
        std::vector<std::string> options;
        const char *blocked;
        std::vector<std::string> older;
    };
    const Case cases[] = {
        {"the captions after the MP4", {"--mp4-only"}, "captions-show.vtt", {"show.mp4"}                                 },
        {"the preview after the rest", {},             "show-preview.gif",  {"captions-show.vtt", "show.mkv", "show.mp4"}},
        {"the MP4 first",              {"--mp4-only"}, "show.mp4",          {"captions-show.vtt"}                        },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = make_temp_dir();
        for (const std::string &name : c.older) {
            std::ofstream(out + "/" + name) << "the older " << name << "\n";
        }
        fs::create_directory(out + "/" + c.blocked);
        std::vector<std::string> args = c.options;
        args.push_back(out + "/show");
        const DemoRun run = run_recorder(DATA_DIR, args);
        EXPECT_EQ(run.status, status_encode);
        EXPECT_EQ(run.err, "Couldn't write " + out + "/" + c.blocked + ": Is a directory\n");
        for (const std::string &name : c.older) {
            EXPECT_TRUE(file_text(out + "/" + name) == "the older " + name + "\n") << name << " replaced";
        }
        EXPECT_TRUE(fs::is_directory(out + "/" + c.blocked));
        std::vector<std::string> left = c.older;
        left.push_back(c.blocked);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries(out), left);
        fs::remove_all(out);
    }
}

// The older file of every output's name, with words of its own.
void put_older(const std::string &out, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::ofstream(out + "/" + name) << "the older " << name << "\n";
    }
}

// Every older file as put_older wrote it, and nothing else in the directory.
void expect_only_older(const std::string &out, std::vector<std::string> names)
{
    for (const std::string &name : names) {
        EXPECT_TRUE(file_text(out + "/" + name) == "the older " + name + "\n") << name << " replaced";
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries(out), names);
}

const std::vector<std::string> every_output = {"captions-show.vtt", "show-preview.gif", "show.mkv",
                                               "show.mp4"};
const std::vector<std::string> mp4_outputs = {"captions-show.vtt", "show.mp4"};

TEST(Recorder, AnEncoderThatFailsFailsTheRun)
{
    // An encoder that does all its work and then exits with a failing status (as ffmpeg does when it cannot
    // finish its file): the run fails, and the older outputs stay. The real ffmpeg behind a script that fails
    // the one encoder whose output is named.
    const std::string fake = make_temp_dir();
    {
        std::ofstream script(fake + "/ffmpeg");
        script << "#!/bin/sh\n'" << FFMPEG_EXE
               << "' \"$@\" || exit\ncase \"$*\" in *\"$FAIL_PART\"*) exit 1;; esac\n";
    }
    fs::permissions(fake + "/ffmpeg", fs::perms::owner_all);
    const char *path = getenv("PATH");
    struct Case {
        const char *name;
        std::vector<std::string> options;
        const char *part; // the failing encoder's output
        const std::vector<std::string> &older;
    };
    const Case cases[] = {
        {"the MP4's, alone",        {"--mp4-only"}, "video.mp4", mp4_outputs },
        {"the archive's, the last", {},             "video.mkv", every_output},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = make_temp_dir();
        put_older(out, c.older);
        std::vector<std::string> args = c.options;
        args.push_back(out + "/show");
        const DemoRun run = run_recorder(
            DATA_DIR, args,
            {
                {"PATH",      fake + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                {"FAIL_PART", c.part                                                 }
        });
        EXPECT_EQ(run.status, status_encode);
        EXPECT_EQ(run.err.rfind("Couldn't encode the video: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        expect_only_older(out, c.older);
        fs::remove_all(out);
    }
    fs::remove_all(fake);
}

TEST(Recorder, WhenTheLastRenameFailsEveryOlderFileIsBack)
{
    // The last output's rename fails (tests/sys_faults.c), after the others are in place: those are taken
    // back and every older file is put back, byte for byte, also where the file system has no hard links and
    // the older files were moved aside.
    struct Case {
        const char *name;
        std::vector<std::string> options;
        const char *failing;
        bool links;
        const std::vector<std::string> &older;
    };
    const Case cases[] = {
        {"the captions after the MP4",                {"--mp4-only"}, "captions-show.vtt", true,  mp4_outputs },
        {"the captions after the MP4, no hard links",
         {"--mp4-only"},
         "captions-show.vtt",                                                              false,
         mp4_outputs                                                                                          },
        {"the preview after the rest, no hard links", {},             "show-preview.gif",  false, every_output},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = make_temp_dir();
        const std::string log = out + ".faults";
        put_older(out, c.older);
        std::vector<std::string> args = c.options;
        args.push_back(out + "/show");
        std::map<std::string, std::string> env = {
            {"LD_PRELOAD",    FAULTS_LIB},
            {"FAULTS_RENAME", c.failing },
            {"FAULTS_LOG",    log       }
        };
        if (!c.links) {
            env["FAULTS_NO_LINK"] = "1";
        }
        const DemoRun run = run_recorder(DATA_DIR, args, env);
        EXPECT_EQ(read_lines(log), std::vector<std::string>{"rename " + out + "/" + c.failing})
            << "the rename did not fail";
        EXPECT_EQ(run.status, status_encode);
        EXPECT_EQ(run.err, "Couldn't write " + out + "/" + c.failing + ": Input/output error\n");
        expect_only_older(out, c.older);
        fs::remove_all(out);
        fs::remove(log);
    }
}

TEST(Recorder, ARunOverOlderOutputsReplacesThemAndLeavesNothingElse)
{
    // The older files are kept aside in the working directory until every output is in place (hard links, or
    // moved where links fail), then go with it.
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "hard links" : "no hard links");
        const std::string out = make_temp_dir();
        put_older(out, mp4_outputs);
        std::map<std::string, std::string> env;
        if (!links) {
            env = {
                {"LD_PRELOAD",     FAULTS_LIB},
                {"FAULTS_NO_LINK", "1"       }
            };
        }
        const DemoRun run = run_recorder(DATA_DIR, {"--mp4-only", out + "/show"}, env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(entries(out), mp4_outputs);
        for (const std::string &name : mp4_outputs) {
            EXPECT_NE(file_text(out + "/" + name), "the older " + name + "\n") << name << " not replaced";
        }
        fs::remove_all(out);
    }
}

TEST(Recorder, AnotherUsersLiveRecordingIsKept)
{
    // A working directory named with the id of a live process that the recorder may not signal, another
    // user's: a recording of theirs in progress, not a dead run's. As root, the recorder runs as the
    // unprivileged user beside a process of root's; otherwise beside process 1, when that is another user's.
    pid_t live = 1;
    pid_t own = -1;
    if (geteuid() == 0) {
        own = fork();
        if (own == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            pause();
            _exit(0);
        }
        ASSERT_GT(own, 0);
        live = own;
    } else {
        struct stat st;
        ASSERT_EQ(stat("/proc/1", &st), 0);
        if (st.st_uid == geteuid()) {
            GTEST_SKIP() << "process 1 is this user's, and no other user's process can be started";
        }
    }
    const std::string data = copy_data_dir();
    const std::string out = make_temp_dir();
    const std::string theirs = ".record-" + std::to_string(live) + "-abcdef";
    fs::create_directory(out + "/" + theirs);
    std::ofstream(out + "/" + theirs + "/sound.raw") << "theirs\n";
    ASSERT_TRUE(hand_over(data) && hand_over(out));
    DemoOptions opt;
    opt.dir = data;
    opt.exe = RECORDER_EXE;
    opt.spy = false;
    opt.args = {"--mp4-only", out + "/show"};
    opt.unprivileged = true;
    const DemoRun run = run_demo(opt);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entries(out), (std::vector<std::string>{theirs, "captions-show.vtt", "show.mp4"}));
    EXPECT_EQ(file_text(out + "/" + theirs + "/sound.raw"), "theirs\n");
    if (own > 0) {
        kill(own, SIGKILL);
        waitpid(own, nullptr, 0);
    }
    fs::remove_all(data);
    fs::remove_all(out);
}

TEST(Recorder, KilledItTakesItsEncodersAlongAndTheNextRunClearsWhatItLeft)
{
    // The recorder's orphans come to this process, as they would to init, to be waited for; in this session,
    // their process groups are not left orphaned, so that held still they get no hang-up from the kernel.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string out = make_temp_dir();
    DemoOptions opt;
    opt.exe = RECORDER_EXE;
    opt.spy = false;
    opt.args = {out + "/show"};
    // Its standard output and error stay open while an encoder lives.
    opt.timeout_s = 30;
    DemoChild child = start_demo(opt);
    std::vector<pid_t> encoders;
    ASSERT_TRUE(comes_true(
        [&] {
            encoders = children_named(child.pid, "ffmpeg");
            return encoders.size() == 2;
        },
        minute_of_looks))
        << encoders.size() << " encoders";
    // Held still, so that only a signal ends them (at the end of their input they would finish by
    // themselves).
    for (const pid_t e : encoders) {
        kill(e, SIGSTOP);
    }
    const pid_t recorder = child.pid;
    kill(recorder, SIGKILL);
    const DemoRun killed = finish_demo(child);
    EXPECT_EQ(killed.signal, SIGKILL);
    for (const pid_t e : encoders) {
        int status = 0;
        if (!comes_true([&] { return waitpid(e, &status, WNOHANG) == e; }, minute_of_looks)) {
            ADD_FAILURE() << "ffmpeg " << e << " outlives the recorder";
            kill(e, SIGKILL);
            waitpid(e, &status, 0);
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "ffmpeg ended with status " << status;
    }
    // Its working directory stays, named with its process id; a live process's, and one of another name, are
    // not the next run's to remove.
    const std::vector<std::string> left = entries(out);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".record-" + std::to_string(recorder) + "-", 0), 0u) << left[0];
    const std::string live = ".record-" + std::to_string(getpid()) + "-abcdef";
    for (const std::string &kept : {live, std::string(".record-other")}) {
        fs::create_directory(out + "/" + kept);
        std::ofstream(out + "/" + kept + "/sound.raw") << "kept\n";
    }
    const DemoRun next = run_recorder(DATA_DIR, {"--mp4-only", out + "/show"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(entries(out),
              (std::vector<std::string>{live, ".record-other", "captions-show.vtt", "show.mp4"}));
    fs::remove_all(out);
}

// A fake ffmpeg in a directory of its own, first on PATH: the script's body after a line that marks it
// started, by a file named with its process id in marks/.
struct FakeFfmpeg {
    std::string dir = make_temp_dir();
    std::string marks = dir + "/started";

    explicit FakeFfmpeg(const std::string &body)
    {
        fs::create_directory(marks);
        std::ofstream(dir + "/ffmpeg") << "#!/bin/sh\n: >'" << marks << "'/$$\n" << body;
        fs::permissions(dir + "/ffmpeg", fs::perms::owner_all);
    }
    ~FakeFfmpeg()
    {
        fs::remove_all(dir);
    }
    std::string path() const
    {
        const char *path = getenv("PATH");
        return dir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
};

TEST(Recorder, EncodersThatDoNothingAreEndedWithAMessage)
{
    // Encoders that stop working, and no signal comes: the recorder ends them by itself, says so, and leaves
    // nothing. Either before taking the frames, or having read them all.
    struct Case {
        const char *name;
        const char *body;
        const char *err_end; // the end of its one line
    };
    const Case cases[] = {
        {"never reads its input",                 "exec sleep 600\n",                 " of the frames\n"},
        {"reads every frame and then never ends", "cat >/dev/null\nexec sleep 600\n",
         ", after 1950 of the frames\n"                                                                 },
    };
    const std::string said = "Couldn't encode the video: ffmpeg did nothing for ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FakeFfmpeg fake(c.body);
        const std::string out = make_temp_dir();
        DemoOptions opt;
        opt.exe = RECORDER_EXE;
        opt.spy = false;
        opt.args = {out + "/show"};
        opt.env["PATH"] = fake.path();
        // Past the recorder's own bound, which only a recorder waiting for ever reaches.
        opt.timeout_s = 180;
        const DemoRun run = run_demo(opt);
        EXPECT_FALSE(run.timed_out) << "the recorder waits for ever on encoders that do nothing";
        EXPECT_EQ(run.status, status_encode);
        EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
        EXPECT_TRUE(run.err.size() > strlen(c.err_end) &&
                    run.err.compare(run.err.size() - strlen(c.err_end), std::string::npos, c.err_end) == 0)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(entries(out).empty());
        const std::vector<std::string> started = entries(fake.marks);
        EXPECT_EQ(started.size(), 2u);
        for (const std::string &encoder : started) {
            EXPECT_NE(kill(static_cast<pid_t>(std::stol(encoder)), 0), 0)
                << "encoder " << encoder << " lives on";
        }
        fs::remove_all(out);
    }
}

// A file system of a few mebibytes mounted on a fresh directory, unmounted and removed with it.
struct SmallDisk {
    std::string dir = make_temp_dir();
    bool mounted = false;

    explicit SmallDisk(const std::string &size)
    {
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted) {
            umount2(dir.c_str(), MNT_DETACH);
        }
        fs::remove_all(dir);
    }
};

TEST(Recorder, AFullDiskIsNamedAsTheCause)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root (the test command runs as root in CI)";
    }
    // Room for the sound and the story (1.7 MB) and not for the videos; and not even for the sound.
    struct Case {
        const char *name;
        const char *size;
        std::string last_line; // "DISK" stands for the disk's directory
    };
    const Case cases[] = {
        {"full while encoding", "4m", "Couldn't encode the video: the disk of DISK is full"},
        {"full before",         "1m", "Couldn't write in DISK/.record-"                    },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SmallDisk disk(c.size);
        ASSERT_TRUE(disk.mounted) << "Couldn't mount a tmpfs on " << disk.dir << ": " << strerror(errno);
        const DemoRun run = run_recorder(DATA_DIR, {disk.dir + "/show"});
        EXPECT_EQ(run.status, status_encode);
        // ffmpeg's own lines come first.
        const size_t last = run.err.rfind('\n', run.err.size() - 2);
        const std::string line = run.err.substr(last == std::string::npos ? 0 : last + 1);
        std::string want = c.last_line;
        want.replace(want.find("DISK"), 4, disk.dir);
        EXPECT_EQ(line.rfind(want, 0), 0u) << run.err;
        EXPECT_TRUE(entries(disk.dir).empty());
    }
}

TEST(Recorder, ABaseWithNoNameIsRefusedAndDoubleDashEndsTheOptions)
{
    // Run from a copy of data/, where a name relative to it goes.
    const std::string data = copy_data_dir();
    const std::vector<std::string> data_files = entries(data);
    // A directory alone names no file: the files would be hidden ones, ".mp4" and "captions-.vtt".
    const std::string out = make_temp_dir();
    for (const std::string &base : {out + "/", out + "/.", out + "/..", std::string()}) {
        SCOPED_TRACE(base);
        const DemoRun run = run_recorder(data, {"--mp4-only", base});
        EXPECT_EQ(run.status, status_usage);
        EXPECT_EQ(run.err.rfind("Couldn't record to \"" + base + "\": ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(entries(out).empty());
        EXPECT_EQ(entries(data), data_files);
    }
    fs::remove_all(out);

    // A name that starts with a dash, after "--".
    const DemoRun run = run_recorder(data, {"--mp4-only", "--", "-show"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> after = data_files;
    after.push_back("-show.mp4");
    after.push_back("captions--show.vtt");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(entries(data), after);
    fs::remove_all(data);
}

} // namespace
