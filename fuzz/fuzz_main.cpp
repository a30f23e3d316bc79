// Runs a fuzz target's inputs. "--afl": under afl-fuzz or afl-showmap, input after input in one process
// (AFL's persistent mode, the inputs in its shared memory). "FILE|DIR...": every file named, and every file
// in every directory named, each in a fresh child process, then all of them again one after the other in one
// process as AFL runs them; an input that fails, or whose result differs between the two, fails the run. Each
// input's result is printed, "PATH: RESULT", before the count of those that failed.
// Either way the show's memory is put back as the set-up left it before every input. "--edges": the edge
// numbers of every instrumented object, for fuzz/coverage.sh.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>

#include "bmp_writer.h"
#include "fuzz_target.h"
#include "show_memory.h"

#ifdef __AFL_HAVE_MANUAL_CONTROL
__AFL_FUZZ_INIT();
#endif

namespace {

// Seconds of processor time an input may take before it counts as a hang, so that a busy machine, which
// only slows it, cannot make one; AFL, which stops it sooner by the clock with its own -t, is checked so.
constexpr unsigned hang_seconds = 10;
// Seconds by the clock an input may wait, taking no processor time, before it counts as stuck.
constexpr unsigned stuck_seconds = 120;
// What running an input gives beyond 0: it could not start, or it wrote a file.
constexpr int child_setup_failed = 2;
constexpr int child_wrote_files = 3;

// Where each input's directory is made; removed at exit.
std::string fuzz_root;

// Starts the input's time limits: SIGPROF ends the process when its processor time runs out, SIGALRM when
// the clock's does. SDL 1.2 sets SIGALRM to be ignored as it starts, so its default action is put back
// first.
void limit_time()
{
    signal(SIGPROF, SIG_DFL);
    itimerval busy = {};
    busy.it_value.tv_sec = hang_seconds;
    setitimer(ITIMER_PROF, &busy, nullptr);
    signal(SIGALRM, SIG_DFL);
    alarm(stuck_seconds);
}

void remove_root()
{
    std::error_code ec;
    std::filesystem::remove_all(fuzz_root, ec);
}

// The set-up, then each state of the show the inputs start from, kept; false when the show's memory
// cannot be found.
bool prepare()
{
    fuzz_setup();
    if (!show_memory_find(reinterpret_cast<const void *>(&fuzz_run))) {
        fprintf(stderr, "fuzz: the show's memory is not in a shared object of its own\n");
        return false;
    }
    const std::string dir = fuzz_root + "/setup";
    std::filesystem::create_directories(dir);
    if (chdir(dir.c_str()) != 0) {
        perror("fuzz: chdir");
        return false;
    }
    for (int state = 0; state < fuzz_states(); state++) {
        fuzz_advance(state);
        show_memory_keep(state);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return chdir(fuzz_root.c_str()) == 0;
}

// Runs the input in dir/data with the show's memory as its state was kept, and frees what it left:
// 0, child_setup_failed when it cannot work there, or child_wrote_files when the directory holds more than
// the input's files afterwards. The directory stays for the next input run there.
int run_here(const std::string &dir, const std::vector<uint8_t> &input, std::string *result)
{
    show_memory_restore(fuzz_state_of(input.data(), input.size()));
    const std::string data = dir + "/data";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (chdir(data.c_str()) != 0) {
        return child_setup_failed;
    }
    const int files = fuzz_run(input.data(), input.size(), result);
    // The show writes nothing: the directory holds the input's files and no more.
    const auto entries =
        std::distance(std::filesystem::directory_iterator(data), std::filesystem::directory_iterator());
    fuzz_clean();
    fflush(nullptr);
    if (chdir(fuzz_root.c_str()) != 0) {
        return child_setup_failed;
    }
    return entries == files ? 0 : child_wrote_files;
}

// Sends the console to path from now on.
void console_to(const std::string &path)
{
    fflush(nullptr);
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    close(out);
}

void write_all(int fd, const std::string &s)
{
    for (size_t done = 0; done < s.size();) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0) {
            _exit(child_setup_failed);
        }
        done += static_cast<size_t>(n);
    }
}

// A child process running body(fd) with the write end of a pipe, its console sent to `console`; returns its
// exit status as waitpid gave it and everything it wrote.
template <typename Body> int in_child(const std::string &console, Body body, std::string *written)
{
    int fds[2];
    if (pipe(fds) != 0) {
        perror("fuzz: pipe");
        abort();
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A parent that stops at a time-out takes the child with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        console_to(console);
        fuzz_open();
        _exit(body(fds[1]));
    }
    if (pid < 0) {
        perror("fuzz: fork");
        abort();
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof(buffer))) != 0) {
        if (n > 0) {
            written->append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) != pid) {
        if (errno != EINTR) {
            perror("fuzz: waitpid");
            abort();
        }
    }
    return wstatus;
}

// Why a child failed, from its status as waitpid gave it.
std::string failure(int wstatus)
{
    if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGPROF) {
        return "still running after " + std::to_string(hang_seconds) + " s of processor time";
    }
    if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGALRM) {
        return "stuck, still running after " + std::to_string(stuck_seconds) + " s";
    }
    if (WIFSIGNALED(wstatus)) {
        return "killed by signal " + std::to_string(WTERMSIG(wstatus));
    }
    if (WEXITSTATUS(wstatus) == child_wrote_files) {
        return "a file was written";
    }
    return "exit status " + std::to_string(WEXITSTATUS(wstatus));
}

void print_console(const std::string &path)
{
    const std::vector<uint8_t> console = read_file(path);
    fwrite(console.data(), 1, console.size(), stderr);
}

// Every input in a fresh child, then all of them in one child, one after the other: the number that failed
// or gave another result the second way.
int replay(const std::vector<std::string> &paths)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (const std::string &path : paths) {
        inputs.push_back(read_file(path));
    }
    int failed = 0;
    std::vector<std::string> fresh(inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        const std::string dir = fuzz_root + "/" + std::to_string(i);
        const std::string console = fuzz_root + "/console-" + std::to_string(i);
        const int wstatus = in_child(
            console,
            [&](int fd) {
                limit_time();
                std::string result;
                const int status = run_here(dir, inputs[i], &result);
                write_all(fd, result);
                return status;
            },
            &fresh[i]);
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
            const std::string what = fuzz_describe(inputs[i].data(), inputs[i].size());
            fprintf(stderr, "fuzz: %s (%s): %s\n", paths[i].c_str(), what.c_str(), failure(wstatus).c_str());
            print_console(console);
            failed++;
        }
    }
    // The same inputs as AFL runs them: one process, the show's memory put back before each.
    const std::string console = fuzz_root + "/console-one-process";
    std::string lines;
    const int wstatus = in_child(
        console,
        [&](int fd) {
            for (size_t i = 0; i < inputs.size(); i++) {
                limit_time();
                std::string result;
                const int status = run_here(fuzz_root + "/one", inputs[i], &result);
                if (status != 0) {
                    return status;
                }
                write_all(fd, result + "\n");
            }
            return 0;
        },
        &lines);
    size_t at = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        const size_t end = lines.find('\n', at);
        if (end == std::string::npos) {
            fprintf(stderr, "fuzz: %s, run in one process after the inputs before it: %s\n", paths[i].c_str(),
                    failure(wstatus).c_str());
            print_console(console);
            failed++;
            break;
        }
        const std::string result = lines.substr(at, end - at);
        at = end + 1;
        if (result != fresh[i]) {
            fprintf(stderr,
                    "fuzz: %s: \"%s\" in a fresh process, \"%s\" in one process after the inputs before it\n",
                    paths[i].c_str(), fresh[i].c_str(), result.c_str());
            failed++;
        }
    }
    for (size_t i = 0; i < inputs.size(); i++) {
        printf("%s: %s\n", paths[i].c_str(), fresh[i].c_str());
    }
    printf("%zu inputs run in fresh processes and in one, %d failed\n", inputs.size(), failed);
    return failed;
}

} // namespace

// Outside the anonymous namespace: AFL's macros declare its runtime's functions where they are used.
// AFL's runs: its inputs one after the other in this process, until it starts a fresh one.
static int run_afl()
{
#ifdef __AFL_HAVE_MANUAL_CONTROL
    // Inputs one process runs before AFL starts a fresh one.
    constexpr int afl_loop_runs = 10000;
    // Room made in SDL2's error message before the first input, in bytes: more than any message holds.
    constexpr size_t error_room = 4096;
    __AFL_INIT();
    fuzz_open();
    // The first input of a process would otherwise run code that the inputs after it do not, which AFL
    // counts against the input: an empty input first makes the inputs' directory and what the target keeps
    // in it, and SDL2's error message is grown beyond the longest (SDL 1.2's is of a fixed size).
    const std::string dir = fuzz_root + "/afl";
    if (run_here(dir, {}, nullptr) != 0) {
        fprintf(stderr, "fuzz: an empty input could not run in %s\n", dir.c_str());
        abort();
    }
    SDL_SetError("%s", std::string(error_room, '.').c_str());
    SDL_ClearError();
    const unsigned char *buffer = __AFL_FUZZ_TESTCASE_BUF;
    while (__AFL_LOOP(afl_loop_runs)) {
        const size_t size = __AFL_FUZZ_TESTCASE_LEN;
        const std::vector<uint8_t> input(buffer, buffer + size);
        const int status = run_here(dir, input, nullptr);
        // A signal, so that AFL counts the input as a crash.
        if (status != 0) {
            fprintf(stderr, "fuzz: %s: %s\n", fuzz_describe(input.data(), input.size()).c_str(),
                    status == child_wrote_files ? "a file was written" : "could not start");
            abort();
        }
    }
    // The mixer's audio thread, which fuzz_open started, would run on into the ending process and call into
    // what exit has already taken down.
    fuzz_close();
    SDL_Quit();
    return 0;
#else
    fprintf(stderr, "fuzz: --afl needs a build by afl-clang-fast (fuzz/run.sh)\n");
    return 2;
#endif
}

int main(int argc, char *argv[])
{
    if (argc == 2 && strcmp(argv[1], "--edges") == 0) {
        print_edge_ranges(stdout);
        return 0;
    }
    const bool afl = argc == 2 && strcmp(argv[1], "--afl") == 0;
    std::vector<std::string> paths;
    for (int i = 1; i < argc && !afl; i++) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    paths.push_back(std::filesystem::absolute(entry.path()).string());
                }
            }
        } else {
            paths.push_back(std::filesystem::absolute(argv[i]).string());
        }
    }
    if (!afl && paths.empty()) {
        fprintf(stderr, "usage: %s --afl | --edges | FILE|DIR...\n", argv[0]);
        return 1;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        perror("fuzz: mkdtemp");
        return 1;
    }
    fuzz_root = tmpl;
    atexit(remove_root);
    if (!prepare()) {
        return 1;
    }
    if (afl) {
        return run_afl();
    }
    return replay(paths) > 0 ? 1 : 0;
}
