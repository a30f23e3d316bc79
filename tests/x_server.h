// Servers a test starts for itself, on free resources of its own: an Xvfb, and the tools to wait and look.
#ifndef X_SERVER_H
#define X_SERVER_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "run_demo.h"

// Longest wait for a server, a window or a change in the spy's log, in seconds.
constexpr double patience_s = 20;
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
    const std::string line = "timeout " + std::to_string(static_cast<int>(patience_s)) + " " + command;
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

// LSAN_OPTIONS for the demo on X in a sanitizer build, its list written into dir: Xlib's own strings left at
// exit are not the program's leaks.
inline std::string lsan_options_for_x(const std::string &dir)
{
    const std::string list = dir + "/lsan.supp";
    std::ofstream(list) << "leak:libX11.so\n";
    const char *lsan = getenv("LSAN_OPTIONS");
    return (lsan != nullptr ? std::string(lsan) + ":" : "") + "suppressions=" + list;
}

#endif
