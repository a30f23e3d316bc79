// Servers a test starts for itself, on free resources of its own: an Xvfb, and the tools to wait and look.
//
// usage: #include "x_server.h" in a test built with DATA_DIR and DEMO_EXE defined (tests/CMakeLists.txt);
// a desktop of the test's own is an XDesktop (open_desktop, close_desktop, desk_screenshot: see there), a
// sound server start_pulse, any other server start_server; wait_until polls a condition up to a limit.
#ifndef X_SERVER_H
#define X_SERVER_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "run_demo.h"

// Longest wait for a server, a window or a change in the spy's log, in seconds.
constexpr double patience_s = 20;
// Longest wait for something to start (a server, a window manager, a program's first window, an X tool's
// answer), in seconds: it takes a second or two, and far longer only on a busy machine or when it hangs.
constexpr double startup_patience_s = 90;
// Pause between two looks, in microseconds.
constexpr useconds_t poll_us = 20000;

// Where a tool is on the PATH, or "".
inline std::string find_on_path(const std::string &tool)
{
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string file = dirs.substr(start, end - start) + "/" + tool;
        if (access(file.c_str(), X_OK) == 0) {
            return file;
        }
        start = end + 1;
    }
    return "";
}

inline bool on_path(const std::string &tool)
{
    return !find_on_path(tool).empty();
}

inline bool wait_until(const std::function<bool()> &done, double seconds)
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

// Starts Xvfb on a free display of its own choosing, with one screen of the given WxHxDEPTH and a black
// root window, and when `auth` names an authority file, only for clients that hold one of its cookies; its
// display number, or -1.
inline int start_xvfb(pid_t *pid, const char *screen = "640x480x24", const char *auth = nullptr)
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
        std::vector<const char *> args = {"Xvfb", "-displayfd", fd.c_str(),  "-screen", "0",
                                          screen, "-br",        "-nolisten", "tcp"};
        if (auth != nullptr) {
            args.insert(args.end(), {"-auth", auth});
        }
        args.push_back(nullptr);
        execvp("Xvfb", const_cast<char *const *>(args.data()));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    const double deadline = seconds_now() + startup_patience_s;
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

// Ends a server the test started: SIGTERM, then SIGKILL after 5 s.
inline void stop(pid_t pid)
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

// Runs a shell command with a time limit; what it printed on standard output, and its exit status.
inline std::string output_of(const std::string &command, int *status = nullptr)
{
    const std::string line =
        "timeout " + std::to_string(static_cast<int>(startup_patience_s)) + " " + command;
    std::string out;
    FILE *p = popen(line.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    const int s = pclose(p);
    if (status != nullptr) {
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    return out;
}

// Starts a server program with its own environment, its output into a file; its pid.
inline pid_t start_server(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          const std::string &logfile)
{
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env) {
        envp.push_back(const_cast<char *>(e.c_str()));
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devnull = open("/dev/null", O_RDWR);
        const int log = open(logfile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(devnull, 0);
        dup2(log, 1);
        dup2(log, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// PATH, for servers started with an environment of their own.
inline std::string path_entry()
{
    const char *path = getenv("PATH");
    return std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
}

// Starts openbox on the display, its home and log in dir, and waits until it manages windows: its pid, or
// -1 with the log in *why. Openbox runs its startup command once it is ready to manage windows. Its
// announcement on the root window comes earlier: a window mapped between the two may never be managed, and
// classic SDL then waits for it to be mapped for ever.
inline pid_t start_openbox(const std::string &display, const std::string &dir, std::string *why)
{
    const std::string ready = dir + "/openbox-ready";
    const pid_t wm = start_server({find_on_path("openbox"), "--sm-disable", "--startup", "touch " + ready},
                                  {path_entry(), "HOME=" + dir, "DISPLAY=" + display}, dir + "/openbox.log");
    if (wm <= 0 || !wait_until([&] { return access(ready.c_str(), F_OK) == 0; }, startup_patience_s)) {
        *why = "openbox did not start: " + output_of("cat '" + dir + "/openbox.log'");
        stop(wm);
        return -1;
    }
    return wm;
}

// The socket of the PulseAudio server whose home is dir.
inline std::string pulse_socket(const std::string &dir)
{
    return dir + "/native";
}

// The environment of a client of the server in dir, with more on top.
inline std::vector<std::string> pulse_client_env(const std::string &dir, std::vector<std::string> more = {})
{
    more.insert(more.end(), {path_entry(), "HOME=" + dir, "PULSE_SERVER=unix:" + pulse_socket(dir),
                             "PULSE_CLIENTCONFIG=" + dir + "/client.conf"});
    return more;
}

// PulseAudio with one null sink named `sink` at the show's 22050 Hz, 16-bit stereo, reached through the unix
// socket dir/native, with its home, runtime, state and log in dir (mode 0700, as it wants its runtime
// directory), and nothing that touches hardware; its clients never start a server of their own. Its pid, or
// -1 with *why said.
inline pid_t start_pulse(const std::string &dir, const std::string &sink, std::string *why)
{
    const std::string socket = pulse_socket(dir);
    std::ofstream(dir + "/client.conf") << "autospawn = no\n";
    const std::string null_sink =
        "--load=module-null-sink sink_name=" + sink + " rate=22050 channels=2 format=s16le";
    const std::string native = "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    // No default script (-n): only the two modules above. As root it warns and runs all the same.
    const pid_t pid = start_server(
        {find_on_path("pulseaudio"), "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
         "--realtime=no", "--high-priority=no", "--disable-shm=yes", "--log-target=stderr", null_sink,
         native},
        pulse_client_env(dir, {"XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/runtime",
                               "PULSE_STATE_PATH=" + dir + "/state"}),
        dir + "/pulseaudio.log");
    const bool up = pid > 0 && wait_until(
                                   [&] {
                                       struct stat st;
                                       return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
                                   },
                                   patience_s);
    if (!up) {
        *why = "PulseAudio did not open " + socket + ":\n" + output_of("cat '" + dir + "/pulseaudio.log'");
        stop(pid);
        return -1;
    }
    return pid;
}

// A picture as RGB triples, 8 bits each, row after row.
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;

    // The pixel in the show's 16 bits (5, 6 and 5 bits of red, green and blue), which is all that a
    // 16-bit frame can say, however the display widens it.
    uint16_t at(int x, int y) const
    {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
    }
};

// A rectangle of the screen, in pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

inline bool operator==(const Rect &a, const Rect &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

inline std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

// The smallest rectangle that holds every pixel of a screenshot that is not black.
inline Rect lit_area(const Picture &shot)
{
    int x0 = shot.w;
    int y0 = shot.h;
    int x1 = -1;
    int y1 = -1;
    for (int y = 0; y < shot.h; y++) {
        for (int x = 0; x < shot.w; x++) {
            if (shot.at(x, y) != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// ImageMagick's screenshot tool.
constexpr const char *screenshot_tool = "/usr/bin/import";

// The whole screen of a display, w by h pixels, as the X server holds it, read through the raw file it is
// written to; an empty picture when it cannot be taken or has another size.
inline Picture grab_screen(const std::string &display, const std::string &raw, int w, int h)
{
    Picture shot;
    const std::string grab =
        std::string(screenshot_tool) + " -display " + display + " -window root -depth 8 'rgb:" + raw + "'";
    if (std::system(grab.c_str()) != 0) {
        return shot;
    }
    std::ifstream in(raw, std::ios::binary);
    shot.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (shot.rgb.size() == static_cast<size_t>(w) * h * 3) {
        shot.w = w;
        shot.h = h;
    } else {
        shot.rgb.clear();
    }
    return shot;
}

// ---------------------------------------------------------------------------------------------------------
// The one desktop fixture: an Xvfb of the test's own, openbox managing it unless the test wants a bare
// server, screenshots of its screen, and all of it stopped after the test however it ended. A test fixture
// holds one and calls open_desktop in its SetUp (skipping with desktop_missing's answer first) and
// close_desktop in its TearDown:
//
//   XDesktop desk;                                  // desk.w, desk.h: the screen's size
//   const std::string missing = desktop_missing(desk, {"xdotool"});
//   if (!missing.empty()) GTEST_SKIP() << missing;
//   ASSERT_EQ(open_desktop(desk, dir), "");         // "" or why not
//   ... desk_client(desk, "xdotool key space"), settled_screenshot(desk, "name") ...
//   close_desktop(desk);                            // the demo (if started), openbox, Xvfb
struct XDesktop {
    int w = 640; // the screen's size, in pixels, set before open_desktop
    int h = 480;
    bool managed = true;     // openbox manages its windows
    bool screenshots = true; // the test takes screenshots (ImageMagick's import)
    std::string auth;        // an authority file the server admits only the holders of, or ""
    std::string dir;         // openbox's home and log, the screenshots' raw files
    pid_t xvfb = -1;         // the servers, for stop()
    pid_t wm = -1;
    int display = -1; // its number, -1 until it answers
    DemoChild demo;   // a program the test started on it, killed at the end if still running
};

// What the desktop (and `more` tools on top) needs that is not installed: "TOOL is not installed", or "".
inline std::string desktop_missing(const XDesktop &d, std::initializer_list<const char *> more = {})
{
    std::vector<const char *> tools = {"Xvfb"};
    if (d.managed) {
        tools.insert(tools.end(), {"openbox", "xwininfo"});
    }
    tools.insert(tools.end(), more);
    for (const char *tool : tools) {
        if (!on_path(tool)) {
            return std::string(tool) + " is not installed";
        }
    }
    if (d.screenshots && access(screenshot_tool, X_OK) != 0) {
        return std::string(screenshot_tool) + " (ImageMagick) is not installed";
    }
    return "";
}

// Starts the desktop, its scratch files in dir: Xvfb with one w x h screen at 24 bits and a black root
// window, then (when managed) openbox, which it waits for until it manages windows. "", or why not.
inline std::string open_desktop(XDesktop &d, const std::string &dir)
{
    d.dir = dir;
    const std::string screen = std::to_string(d.w) + "x" + std::to_string(d.h) + "x24";
    d.display = start_xvfb(&d.xvfb, screen.c_str(), d.auth.empty() ? nullptr : d.auth.c_str());
    if (d.display < 0) {
        return "Xvfb did not start";
    }
    if (d.managed) {
        std::string why;
        d.wm = start_openbox(":" + std::to_string(d.display), dir, &why);
        if (d.wm <= 0) {
            return why;
        }
    }
    return "";
}

// Stops what open_desktop started, and kills the program the test left running on it.
inline void close_desktop(XDesktop &d)
{
    if (d.demo.pid > 0) {
        kill(d.demo.pid, SIGKILL);
        finish_demo(d.demo);
    }
    stop(d.wm);
    stop(d.xvfb);
    d.wm = d.xvfb = -1;
}

// The desktop's DISPLAY value, ":N".
inline std::string desk_display(const XDesktop &d)
{
    return ":" + std::to_string(d.display);
}

// Runs an X client (a shell command) on the desktop, bounded in time: its exit status.
inline int desk_client(const XDesktop &d, const std::string &command)
{
    const std::string line = "DISPLAY=" + desk_display(d) + " timeout " +
                             std::to_string(static_cast<int>(startup_patience_s)) + " " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole screen, as the X server holds it (its raw file dir/NAME.rgb); with DESKTOP_SHOTS=DIR set, kept
// there as NAME-sdl2.png or NAME-classic.png too.
inline Picture desk_screenshot(const XDesktop &d, const std::string &name)
{
    const std::string raw = d.dir + "/" + name + ".rgb";
    const Picture shot = grab_screen(desk_display(d), raw, d.w, d.h);
    if (const char *keep = getenv("DESKTOP_SHOTS")) {
        const std::string png =
            std::string(keep) + "/" + name + (on_compat() ? "-sdl2" : "-classic") + ".png";
        const std::string convert = "/usr/bin/convert -size " + std::to_string(d.w) + "x" +
                                    std::to_string(d.h) + " -depth 8 'rgb:" + raw + "' '" + png + "'";
        if (std::system(convert.c_str()) != 0) {
            fprintf(stderr, "Couldn't keep the screenshot %s: %s failed\n", png.c_str(), convert.c_str());
        }
    }
    return shot;
}

// The screen once a held frame is on it: screenshots until two in a row are the same and show something,
// as the last update may still be on its way to the server (the last one after a minute).
inline Picture settled_screenshot(const XDesktop &d, const std::string &name)
{
    Picture shot = desk_screenshot(d, name);
    wait_until(
        [&] {
            const Picture next = desk_screenshot(d, name);
            const bool settled = next.w == d.w && next.rgb == shot.rgb && lit_area(next).w > 0;
            shot = next;
            return settled;
        },
        3 * patience_s);
    return shot;
}

// Frame `frame` of the native show as the frame shooter `shooter`, run from data/, saves it into `dir`:
// the BMP it writes, loaded; null when there is none. The caller frees it.
inline SDL_Surface *load_shot_frame(const std::string &shooter, const std::string &dir, int frame)
{
    const std::string command =
        "cd '" DATA_DIR "' && '" + shooter + "' '" + dir + "' " + std::to_string(frame) + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        return nullptr;
    }
    char name[32];
    snprintf(name, sizeof(name), "/frame-%04d.bmp", frame);
    return SDL_LoadBMP((dir + name).c_str());
}

// One number from xwininfo's report, after its label such as "Width:".
inline int field(const std::string &report, const std::string &label)
{
    const size_t at = report.find(label);
    return at == std::string::npos ? -1 : atoi(report.c_str() + at + label.size());
}

// LSAN_OPTIONS for the demo on X in a sanitizer build: the suite's list (tests/lsan.supp), which names the
// leaks that Xlib, Mesa's GLX and SDL keep until exit, after whatever options the run was given; the list
// those options name already, where they name one (the pipeline names a copy where the tree's path holds a
// blank, at which the sanitizers split their options). LeakSanitizer reads one list, the last named.
inline std::string lsan_options_for_x()
{
    const char *lsan = getenv("LSAN_OPTIONS");
    const std::string given = lsan != nullptr ? lsan : "";
    if (given.find("suppressions=") != std::string::npos) {
        return given;
    }
    return (given.empty() ? "" : given + ":") + "suppressions=" LSAN_SUPPRESSIONS;
}

#endif
