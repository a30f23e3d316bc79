// Runs a fuzz target's inputs: every file named, and every file in every directory named, each in a child
// process of its own, so that the show's statics start afresh for each. Under AFL++ it is given one file per
// run, which runs in the process that AFL's fork server made for it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "fuzz_target.h"

namespace {

// Seconds an input may run before it counts as a hang; AFL stops it sooner with its own -t.
constexpr unsigned hang_seconds = 10;
// Exit statuses of the child beyond 0: it could not start, or it wrote a file.
constexpr int child_setup_failed = 2;
constexpr int child_wrote_files = 3;

// Where each input's directory is made; removed at exit.
std::string fuzz_root;

void remove_root()
{
    std::error_code ec;
    std::filesystem::remove_all(fuzz_root, ec);
}

// Runs the input in dir/data and returns 0, child_setup_failed when it cannot work there, or
// child_wrote_files when the directory holds more than the input's files afterwards; the console goes to
// dir/console when it is to be kept for a report.
int run_here(const std::string &dir, const std::vector<uint8_t> &input, bool keep_console)
{
    alarm(hang_seconds);
    const std::string data = dir + "/data";
    std::filesystem::create_directories(data);
    if (keep_console) {
        const int out = open((dir + "/console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
    }
    if (chdir(data.c_str()) != 0) {
        return child_setup_failed;
    }
    const int files = fuzz_run(input.data(), input.size());
    // The show writes nothing: the directory holds the input's files and no more.
    const auto entries =
        std::distance(std::filesystem::directory_iterator(data), std::filesystem::directory_iterator());
    fflush(nullptr);
    return entries == files ? 0 : child_wrote_files;
}

// Runs one input in a child; false, with the reason and the child's console on stderr, when it failed.
bool run_input(const std::string &path, int serial)
{
    const std::vector<uint8_t> input = read_file(path);
    const std::string dir = fuzz_root + "/" + std::to_string(serial);
    std::filesystem::create_directory(dir);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A parent that stops at a time-out takes the child with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        _exit(run_here(dir, input, true));
    }
    if (pid < 0) {
        perror("fuzz: fork");
        abort();
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) != pid) {
        if (errno != EINTR) {
            perror("fuzz: waitpid");
            abort();
        }
    }
    const bool passed = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    if (!passed) {
        fprintf(stderr, "fuzz: %s (%s): ", path.c_str(), fuzz_describe(input.data(), input.size()).c_str());
        if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGALRM) {
            fprintf(stderr, "still running after %u s\n", hang_seconds);
        } else if (WIFSIGNALED(wstatus)) {
            fprintf(stderr, "killed by signal %d\n", WTERMSIG(wstatus));
        } else if (WEXITSTATUS(wstatus) == child_wrote_files) {
            fprintf(stderr, "a file was written\n");
        } else {
            fprintf(stderr, "exit status %d\n", WEXITSTATUS(wstatus));
        }
        const std::vector<uint8_t> console = read_file(dir + "/console");
        fwrite(console.data(), 1, console.size(), stderr);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return passed;
}

} // namespace

int main(int argc, char *argv[])
{
    fuzz_setup();
#ifdef __AFL_HAVE_MANUAL_CONTROL
    // AFL's fork server starts here: every run begins set up, and nothing of an earlier run is left.
    __AFL_INIT();
#endif
    std::vector<std::string> paths;
    for (int i = 1; i < argc; i++) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    paths.push_back(entry.path().string());
                }
            }
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) {
        fprintf(stderr, "usage: %s FILE|DIR...\n", argv[0]);
        return 1;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        perror("fuzz: mkdtemp");
        return 1;
    }
    fuzz_root = tmpl;
    // AFL's runs, one input each: the process is fresh already, so the input runs in it, a fork sooner.
    if (paths.size() == 1) {
        const std::vector<uint8_t> input = read_file(paths[0]);
        const int status = run_here(fuzz_root + "/0", input, false);
        remove_root();
        // A signal, so that AFL counts the input as a crash.
        if (status != 0) {
            fprintf(stderr, "fuzz: %s (%s): %s\n", paths[0].c_str(),
                    fuzz_describe(input.data(), input.size()).c_str(),
                    status == child_wrote_files ? "a file was written" : "could not start");
            abort();
        }
        return 0;
    }
    int failed = 0;
    for (size_t i = 0; i < paths.size(); i++) {
        failed += run_input(paths[i], static_cast<int>(i)) ? 0 : 1;
    }
    remove_root();
    printf("%zu inputs run, %d failed\n", paths.size(), failed);
    return failed > 0 ? 1 : 0;
}
