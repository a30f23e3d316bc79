// Fuzzes the show's image loading and drawing: one image file of a small set is replaced by the input,
// init_demo loads the set from a fresh directory, and draw_demo draws a few frames of the scene.
#include "draw_demo.cpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "fuzz_input.h"

namespace {

// The show's screen mode.
constexpr int fuzz_screen_w = 640;
constexpr int fuzz_screen_h = 480;
constexpr int fuzz_screen_bpp = 16;

// The image set the input is put into: each file small and 16-bit 565, as the show's own are.
struct BaseImage {
    const char *name;
    int w, h; // pixels
};
const BaseImage base_images[] = {
    {"bg.bmp",           32, 24},
    {"boat.bsh",         48, 24},
    {"boattxt.bsh",      40, 8 },
    {"car.bsh",          40, 16},
    {"cartxt.bsh",       40, 8 },
    {"zeppelini.bsh",    48, 20},
    {"zeppelinitxt.bsh", 40, 8 },
    {"map.bmp",          64, 48},
    {"beer.bmp",         32, 56},
    {"wave1.bsh",        64, 16},
    {"wave2.bsh",        64, 16},
};
constexpr int image_count = sizeof(base_images) / sizeof(base_images[0]);
static_assert(image_count == sizeof(imagefiles) / sizeof(imagefiles[0]), "one base image per file");

// Where each input's directory is made; removed at exit.
std::string fuzz_root;
// The show's screen, set up once; every child draws on its own copy of it.
SDL_Surface *fuzz_screen;

void remove_root()
{
    std::error_code ec;
    std::filesystem::remove_all(fuzz_root, ec);
}

// In the child: the set with one file replaced, loaded and drawn; returns only through _exit.
[[noreturn]] void run_child(const std::string &dir, int file, int start, const uint8_t *data, size_t size)
{
    // A parent that stops at a time-out takes the child with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string images = dir + "/data";
    std::filesystem::create_directory(images);
    for (int i = 0; i < image_count; i++) {
        const std::string path = images + "/" + base_images[i].name;
        if (i == file) {
            write_file(path, std::vector<uint8_t>(data, data + size));
        } else {
            write_file(path, bmp_image(base_images[i].w, base_images[i].h, 16));
        }
    }
    // The show's own failure messages go to a file the parent prints only when the child fails.
    const int out = open((dir + "/console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(images.c_str()) != 0) {
        _exit(2);
    }
    // Nothing is loaded yet, so these calls draw nothing and only move the scene's counters on.
    for (int i = 0; i < start; i++) {
        shipshit(fuzz_screen);
    }
    if (init_demo(fuzz_screen) == 0) {
        for (int i = 0; i < fuzz_frames_drawn; i++) {
            draw_demo(fuzz_screen);
        }
    }
    // The show writes nothing: the directory holds the eleven files and no more.
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(images)) {
        (void)entry;
        entries++;
    }
    _exit(entries == image_count ? 0 : 3);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "fuzz_images: SDL_Init: %s\n", SDL_GetError());
        abort();
    }
    fuzz_screen = SDL_SetVideoMode(fuzz_screen_w, fuzz_screen_h, fuzz_screen_bpp, 0);
    if (fuzz_screen == nullptr) {
        fprintf(stderr, "fuzz_images: SDL_SetVideoMode: %s\n", SDL_GetError());
        abort();
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-images-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        perror("fuzz_images: mkdtemp");
        abort();
    }
    fuzz_root = tmpl;
    atexit(remove_root);
    return 0;
}

// Each input runs in a child of its own, so that the show's counters start at frame 0 as in the
// real program; a child that crashes, fails a sanitizer check or writes a file fails the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static unsigned serial = 0;
    if (size < fuzz_header_bytes) {
        return 0;
    }
    const int file = data[0] % image_count;
    const int start = fuzz_start_frames[data[1] % fuzz_start_count];
    const std::string dir = fuzz_root + "/" + std::to_string(serial++);
    std::filesystem::create_directory(dir);

    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        run_child(dir, file, start, data + fuzz_header_bytes, size - fuzz_header_bytes);
    }
    if (pid < 0) {
        perror("fuzz_images: fork");
        abort();
    }
    // libFuzzer's own timer signals interrupt the wait.
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) != pid) {
        if (errno != EINTR) {
            perror("fuzz_images: waitpid");
            abort();
        }
    }
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        fprintf(stderr, "fuzz_images: %s replaced, drawing from frame %d: ", base_images[file].name, start);
        if (WIFSIGNALED(wstatus)) {
            fprintf(stderr, "killed by signal %d\n", WTERMSIG(wstatus));
        } else if (WEXITSTATUS(wstatus) == 3) {
            fprintf(stderr, "a file was written\n");
        } else {
            fprintf(stderr, "exit status %d\n", WEXITSTATUS(wstatus));
        }
        const std::vector<uint8_t> console = read_file(dir + "/console");
        fwrite(console.data(), 1, console.size(), stderr);
        // abort() ends the process past atexit.
        remove_root();
        abort();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
