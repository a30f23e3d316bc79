// Runs the real demo executable in a child process and collects what it printed and did.
//
// usage: #include "run_demo.h" in a test built with DATA_DIR, DEMO_EXE and SPY_LIB defined (tests/
// CMakeLists.txt); run_demo(options) runs the program to its end on the dummy drivers with the spy preloaded
// and returns its status, output and the spy's log; start_demo / finish_demo do the same in two steps, for a
// test that acts on it while it runs.
#ifndef RUN_DEMO_H
#define RUN_DEMO_H

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>

#include "spy_hold.h"

struct DemoRun {
    int status = -1; // exit status 0 to 255, or -1 when killed by a signal or timed out
    int signal = 0;  // the signal that ended it, if any
    bool timed_out = false;
    std::string out;                // standard output
    std::string err;                // standard error
    std::vector<std::string> log;   // the spy's lines: "flip", "delay N", "quit", "hold N"
    std::vector<std::string> modes; // its "mode W H BPP FLAGS SCALE" lines, apart

    int count(const std::string &line) const
    {
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
};

struct DemoOptions {
    std::string dir = DATA_DIR;             // working directory
    std::map<std::string, std::string> env; // on top of the dummy drivers
    std::vector<std::string> unset;         // variables taken away after that, the dummy drivers' among them
    bool spy = true;                        // preload the spy and read its log
    int timeout_s = 90;
    std::string exe = DEMO_EXE;
    std::vector<std::string> args; // after the invocation name
    bool unprivileged = false;     // run as unprivileged_id when the tests run as root (see hand_over)
    std::string out_to;            // a file standard output is written to ("/dev/full"), or "": collected
    bool out_unread = false;       // standard output a pipe whose reader has gone, so every write to it fails
    rlim_t address_space = 0;      // the program's limit of address space in bytes (RLIMIT_AS), 0 for none
    rlim_t open_files = 0;         // the program's limit of open files (RLIMIT_NOFILE), 0 for the test's own
};

// The user and group (nobody, nogroup) that permission cases run as when the tests run as root, who reads
// every file whatever its mode.
constexpr uid_t unprivileged_id = 65534;

// Gives a directory tree to unprivileged_id when the tests run as root, so that a program run as that user
// can enter it while the modes of its files still hold; false if it could not.
inline bool hand_over(const std::string &dir)
{
    if (geteuid() != 0) {
        return true;
    }
    bool given = lchown(dir.c_str(), unprivileged_id, unprivileged_id) == 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        given = lchown(e.path().c_str(), unprivileged_id, unprivileged_id) == 0 && given;
    }
    return given;
}

// f's result, f run in this process with the effective user and group unprivileged_id when the tests run as
// root, so that it meets file modes as a program run with DemoOptions::unprivileged does.
template <typename F> auto as_unprivileged(F f)
{
    const bool root = geteuid() == 0;
    if (root && (setegid(unprivileged_id) != 0 || seteuid(unprivileged_id) != 0)) {
        abort();
    }
    auto result = f();
    if (root && (seteuid(0) != 0 || setegid(0) != 0)) {
        abort();
    }
    return result;
}

// Whether this process, and so the demo it starts, runs on the compatibility layer over SDL2 (1.2.50 and up)
// rather than SDL 1.2.15: the library path that finds one finds the same for both.
inline bool on_compat()
{
    const SDL_version *v = SDL_Linked_Version();
    return SDL_VERSIONNUM(v->major, v->minor, v->patch) >= SDL_VERSIONNUM(1, 2, 50);
}

// A fresh, empty directory under the system's temporary directory.
inline std::string make_temp_dir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "demo-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        return "";
    }
    return tmpl;
}

// A temporary copy of the data directory, to damage without touching the real one.
inline std::string copy_data_dir()
{
    const std::string dir = make_temp_dir();
    std::filesystem::copy(DATA_DIR, dir, std::filesystem::copy_options::recursive);
    return dir;
}

inline std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline double seconds_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A demo started by start_demo and not yet collected by finish_demo.
struct DemoChild {
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string logpath; // the spy's log, empty without the spy
    double deadline = 0; // seconds_now() past which the child is killed
    std::string copies;  // the directory of the run's own copies (see reachable_run), empty if none
};

// Splits a list at any of the separators, leaving out empty parts.
inline std::vector<std::string> split_list(const std::string &list, const char *separators)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find_first_of(separators, at), list.size());
        if (end > at) {
            parts.push_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
    return parts;
}

// Whether unprivileged_id may read a file (or, with X_OK, enter a directory or run a program) where it is.
inline bool reachable_unprivileged(const std::string &path, int mode)
{
    return as_unprivileged([&] { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; });
}

// Makes a run work wherever the tree lies: the preloads (`preloads`, in order) and LD_LIBRARY_PATH in `env`,
// and the program `exe`, as the run will use them. ld.so splits LD_PRELOAD at spaces as well as colons, so a
// library whose path holds either is preloaded through a link to it from a directory whose path holds
// neither. A run as unprivileged_id (`drop`) gets copies of the program, of the preloads and of the library
// path's directories that it cannot reach (the tree under root's home at mode 700, or under a mktemp -d
// directory), in a directory it can. The links and copies go into *copies, made when first needed.
inline bool reachable_run(std::vector<std::string> preloads, std::map<std::string, std::string> &env,
                          std::string &exe, bool drop, std::string *copies)
{
    namespace fs = std::filesystem;
    const auto dir = [copies] {
        if (copies->empty()) {
            *copies = make_temp_dir();
            chmod(copies->c_str(), 0755);
        }
        return *copies;
    };
    std::vector<std::string> libdirs =
        split_list(env.count("LD_LIBRARY_PATH") ? env["LD_LIBRARY_PATH"] : "", ":;");
    std::error_code ec;
    if (drop) {
        for (size_t i = 0; i < libdirs.size(); i++) {
            if (!reachable_unprivileged(libdirs[i], X_OK)) {
                const std::string to = dir() + "/lib" + std::to_string(i);
                fs::copy(libdirs[i], to, fs::copy_options::copy_symlinks, ec);
                if (ec) {
                    return false;
                }
                libdirs[i] = to;
            }
        }
        std::string path;
        for (const std::string &d : libdirs) {
            path += (path.empty() ? "" : ":") + d;
        }
        if (!path.empty()) {
            env["LD_LIBRARY_PATH"] = path;
        }
        if (!reachable_unprivileged(exe, X_OK)) {
            const std::string to = dir() + "/" + fs::path(exe).filename().string();
            if (!fs::copy_file(exe, to, ec)) {
                return false;
            }
            exe = to;
        }
        // The sanitizer build's list of leaks to pass over, which the runtime reads as the program's user.
        const std::string key = "suppressions=";
        std::string &lsan = env["LSAN_OPTIONS"];
        const size_t at = lsan.find(key);
        if (at != std::string::npos) {
            const size_t from = at + key.size();
            const size_t end = lsan.find(':', from);
            const std::string list =
                lsan.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (!reachable_unprivileged(list, R_OK)) {
                const std::string to = dir() + "/lsan.supp";
                if (!fs::copy_file(list, to, ec)) {
                    return false;
                }
                chmod(to.c_str(), 0644);
                lsan.replace(from, list.size(), to);
            }
        }
        if (lsan.empty()) {
            env.erase("LSAN_OPTIONS");
        }
    }
    std::string list;
    for (size_t i = 0; i < preloads.size(); i++) {
        std::string &lib = preloads[i];
        // A name alone is looked for along the library path, as ld.so does.
        if (drop && lib.find('/') == std::string::npos) {
            for (const std::string &d : libdirs) {
                if (fs::exists(d + "/" + lib, ec)) {
                    lib = d + "/" + lib;
                    break;
                }
            }
        }
        const bool spaced = lib.find_first_of(" :") != std::string::npos;
        if (spaced || (drop && lib.find('/') != std::string::npos && !reachable_unprivileged(lib, R_OK))) {
            // Each in a directory of its own: two may share a name.
            const std::string to_dir = dir() + "/preload" + std::to_string(i);
            const std::string to = to_dir + "/" + fs::path(lib).filename().string();
            fs::create_directory(to_dir, ec);
            chmod(to_dir.c_str(), 0755);
            if (drop) {
                fs::copy_file(lib, to, ec);
            } else {
                fs::create_symlink(lib, to, ec);
            }
            if (ec) {
                return false;
            }
            lib = to;
        }
        list += (list.empty() ? "" : ":") + lib;
    }
    if (list.empty()) {
        env.erase("LD_PRELOAD");
    } else {
        env["LD_PRELOAD"] = list;
    }
    return true;
}

// Starts the demo and returns at once, so that a test can act on it while it runs.
inline DemoChild start_demo(const DemoOptions &opt = DemoOptions())
{
    DemoChild child;
    std::map<std::string, std::string> env;
    for (char **e = environ; *e != nullptr; e++) {
        const std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";
    const bool drop = opt.unprivileged && geteuid() == 0;
    std::string logpath;
    // The spy first, then those this process was given (which the loader splits at spaces and colons).
    std::vector<std::string> preloads = split_list(env.count("LD_PRELOAD") ? env["LD_PRELOAD"] : "", ": ");
    if (opt.spy) {
        const std::string logdir = make_temp_dir();
        if (drop) {
            hand_over(logdir);
        }
        logpath = logdir + "/spy.log";
        preloads.insert(preloads.begin(), SPY_LIB);
        env["SPY_LOG"] = logpath;
    }
    for (const auto &kv : opt.env) {
        env[kv.first] = kv.second;
    }
    for (const std::string &name : opt.unset) {
        env.erase(name);
    }
    // The test's own list is of whole paths, which may hold blanks, apart by colons.
    if (opt.env.count("LD_PRELOAD") != 0) {
        preloads = split_list(opt.env.at("LD_PRELOAD"), ":");
    }
    if (std::find(opt.unset.begin(), opt.unset.end(), "LD_PRELOAD") != opt.unset.end()) {
        preloads.clear();
    }
    std::string exe = opt.exe;
    if (!reachable_run(preloads, env, exe, drop, &child.copies)) {
        if (!child.copies.empty()) {
            std::filesystem::remove_all(child.copies);
        }
        child.copies.clear();
        return child;
    }
    std::vector<std::string> envstrings;
    for (const auto &kv : env) {
        envstrings.push_back(kv.first + "=" + kv.second);
    }
    std::vector<char *> envp;
    for (std::string &s : envstrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    // The invocation name becomes the window title; keep it the short, usual one.
    std::vector<char *> argv = {const_cast<char *>("demo")};
    for (const std::string &arg : opt.args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int outpipe[2];
    int errpipe[2];
    int unread[2] = {-1, -1};
    if (pipe(outpipe) != 0 || pipe(errpipe) != 0 || (opt.out_unread && pipe(unread) != 0)) {
        return child;
    }
    // Closed before the program starts, so that even its first write finds no reader.
    if (unread[0] >= 0) {
        close(unread[0]);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Every group dropped too, root's among them. Before the parent-death signal, which a change of
        // user clears.
        if (drop &&
            (setgroups(0, nullptr) != 0 || setgid(unprivileged_id) != 0 || setuid(unprivileged_id) != 0)) {
            _exit(125);
        }
        // A test killed by its timeout must not leave the demo running behind it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(outpipe[1], 1);
        dup2(errpipe[1], 2);
        close(outpipe[0]);
        close(errpipe[0]);
        if (unread[1] >= 0) {
            dup2(unread[1], 1);
        } else if (!opt.out_to.empty()) {
            const int out = open(opt.out_to.c_str(), O_WRONLY);
            if (out < 0 || dup2(out, 1) < 0) {
                _exit(124);
            }
            close(out);
        }
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // Only the three standard descriptors are the program's, which a limit of open files counts.
        for (const int fd : {outpipe[1], errpipe[1], unread[1], devnull}) {
            if (fd > 2) {
                close(fd);
            }
        }
        // Under a limit of open files, none of the test's own may count against it.
        if (opt.open_files > 0) {
            close_range(3, ~0U, 0);
        }
        const rlimit space = {opt.address_space, opt.address_space};
        const rlimit files = {opt.open_files, opt.open_files};
        if ((opt.address_space > 0 && setrlimit(RLIMIT_AS, &space) != 0) ||
            (opt.open_files > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0)) {
            _exit(123);
        }
        if (chdir(opt.dir.c_str()) != 0) {
            _exit(126);
        }
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(outpipe[1]);
    close(errpipe[1]);
    if (unread[1] >= 0) {
        close(unread[1]);
    }
    child.pid = pid;
    child.out_fd = outpipe[0];
    child.err_fd = errpipe[0];
    child.logpath = logpath;
    child.deadline = seconds_now() + opt.timeout_s;
    return child;
}

// Waits for a started demo (killing it at its deadline) and collects what it printed and did.
inline DemoRun finish_demo(DemoChild &child)
{
    DemoRun run;
    if (child.pid < 0) {
        return run;
    }
    const pid_t pid = child.pid;
    const double deadline = child.deadline;
    const std::string logpath = child.logpath;
    const std::string copies = child.copies;
    child.pid = -1;
    pollfd fds[2] = {
        {child.out_fd, POLLIN, 0},
        {child.err_fd, POLLIN, 0}
    };
    std::string *sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    while (open_fds > 0) {
        const int left_ms = static_cast<int>((deadline - seconds_now()) * 1000);
        if (left_ms <= 0) {
            run.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, left_ms) < 0) {
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    open_fds--;
                }
            }
        }
    }
    for (pollfd &p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus) && !run.timed_out) {
        run.status = WEXITSTATUS(wstatus);
        // A frame the spy held that the test never let go is the test's time-out (its line is in run.err).
        run.timed_out =
            run.status == HOLD_RAN_OUT_STATUS && run.err.find("Couldn't hold frame") != std::string::npos;
    } else if (WIFSIGNALED(wstatus)) {
        run.signal = WTERMSIG(wstatus);
    }
    if (!logpath.empty()) {
        for (const std::string &line : read_lines(logpath)) {
            (line.rfind("mode ", 0) == 0 ? run.modes : run.log).push_back(line);
        }
        std::filesystem::remove_all(std::filesystem::path(logpath).parent_path());
    }
    if (!copies.empty()) {
        std::filesystem::remove_all(copies);
    }
    return run;
}

// Lets frame `frame` go, which the spy holds with SPY_HOLD_AT and SPY_RELEASE=release (tests/spy_hold.h).
inline void release_hold(const std::string &release, int frame)
{
    std::ofstream(release + "." + std::to_string(frame)) << "\n";
}

inline DemoRun run_demo(const DemoOptions &opt = DemoOptions())
{
    DemoChild child = start_demo(opt);
    return finish_demo(child);
}

#endif
