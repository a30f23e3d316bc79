// The driver's pieces: options, the display check, the video mode, the soundtrack, the frame loop.
#include "driver.h"

#if SHOW_X11_OR_WAYLAND
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#endif
// The platforms whose processes get SIGINT and SIGTERM and have alarm(): not Windows, not a browser's page.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define SHOW_QUIT_SIGNALS 1
#include <signal.h>
#include <unistd.h>
#else
#define SHOW_QUIT_SIGNALS 0
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "data_file.h"
#include "draw_demo.h"
#include "show.h"
#include "wav_check.h"
#ifdef _WIN32
#include "console.h"
#endif

namespace {

// Pacing keys, in milliseconds added to or taken from a frame's wait.
constexpr int slow_extra = 200;
constexpr int fast_cut = 100;
static_assert(fast_cut >= show_frame_ms, "Backspace takes the whole wait away, as the usage says");

// The audio outputs the platform's SDL has, for the advice when the one tried will not play.
#ifdef _WIN32
const char *const audio_outputs[] = {"dsound", "waveout"};
#else
const char *const audio_outputs[] = {"pulse", "alsa"};
#endif
static_assert(std::size(audio_outputs) == 2, "the advice names the outputs as \"A or B\"");
// SDL's audio output that plays nothing, and the words of SDL's failures that no other output helps with:
// the system's own refusals of a thread or of memory.
const char *const silent_output = "dummy";
const char *const system_failures[] = {"thread", "memory"};
// Room for the advice's list of outputs.
constexpr size_t outputs_size = 64;

// Says on standard error why there is no sound, with what to do where another setting can help: never the
// output already set, and nothing where the system refused (no output plays then). `silent` is how the show
// goes on without sound (null when it ends), `quiet` what the silent output spares then.
void print_audio_advice(const char *silent, const char *quiet)
{
    const char *set = getenv("SDL_AUDIODRIVER");
    set = set != nullptr && set[0] != '\0' ? set : nullptr;
    const char *reason = SDL_GetError();
    const bool system = (set != nullptr && strcmp(set, silent_output) == 0) ||
                        std::any_of(std::begin(system_failures), std::end(system_failures),
                                    [reason](const char *w) { return strstr(reason, w) != nullptr; });
    const char *lead = silent != nullptr ? ", " : "";
    silent = silent != nullptr ? silent : "";
    if (system) {
        fprintf(stderr, "Couldn't start the sound%s%s: %s\n", lead, silent, reason);
        return;
    }
    char others[outputs_size] = "";
    for (const char *o : audio_outputs) {
        if (set == nullptr || strcmp(set, o) != 0) {
            const size_t used = strlen(others);
            snprintf(others + used, sizeof(others) - used, "%s%s", used > 0 ? " or " : "", o);
        }
    }
    if (quiet != nullptr) {
        fprintf(stderr,
                "No sound device to play it on%s%s: set SDL_AUDIODRIVER=%s to pick another output, or "
                "SDL_AUDIODRIVER=%s to watch it silent %s\n",
                lead, silent, others, silent_output, quiet);
    } else {
        fprintf(stderr,
                "No sound device to play it on: set SDL_AUDIODRIVER=%s to watch it silent, or "
                "SDL_AUDIODRIVER=%s to pick another output\n",
                silent_output, others);
    }
}

#if SHOW_QUIT_SIGNALS
// Seconds that SDL's shutdown, or the rest of the start-up after a SIGINT or SIGTERM, may take before the
// process ends without it: SDL waits for its audio thread, which waits on the sound server for as long as
// that has stopped answering.
constexpr unsigned quit_grace_s = 2;

// Set once a SIGINT, SIGTERM or SIGHUP has come: the frame loop takes it for a quit.
volatile sig_atomic_t quit_signalled = 0;
// Set once SDL's shutdown has begun.
volatile sig_atomic_t shutting_down = 0;
// The status, 0 to 255, the process ends with when it ends without SDL's shutdown.
volatile sig_atomic_t hard_status = status_quit;

#if SHOW_X11_OR_WAYLAND
// Seconds that the start-up may wait on the display, from the first look for one until the video mode is
// set: a server that accepts the connection and then never answers (stopped, or a window manager that never
// maps the window) would hold the program there for ever.
constexpr unsigned display_wait_s = 10;
// Room for a line the program ends with from a signal handler, which can only write what is ready.
constexpr size_t end_line_size = 512;
// The no-display line for a display that keeps the start-up waiting, and its length in bytes; written by
// SIGALRM while display_watched is set.
char display_line[end_line_size] = "";
volatile sig_atomic_t display_line_bytes = 0;
volatile sig_atomic_t display_watched = 0;
#endif

// SIGALRM: the grace is over, or the display has kept the start-up waiting for too long.
void end_now(int)
{
#if SHOW_X11_OR_WAYLAND
    if (display_watched && !quit_signalled && !shutting_down) {
        ssize_t written = write(STDERR_FILENO, display_line, static_cast<size_t>(display_line_bytes));
        (void)written;
        _exit(status_video);
    }
#endif
    _exit(hard_status);
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed): a quit, given the grace to shut down in order; a second
// one, or one during the shutdown, ends the process at once.
void on_quit_signal(int)
{
    if (quit_signalled || shutting_down) {
        _exit(hard_status);
    }
    quit_signalled = 1;
    alarm(quit_grace_s);
}
#endif

// The keys the loop reads, as the show's facts give them to the page too.
static_assert(show_key_end == SDLK_ESCAPE, "Escape ends the show");
static_assert(show_key_slow == SDLK_SPACE, "Space held is slow motion");
static_assert(show_key_fast == SDLK_BACKSPACE, "Backspace held is fast forward");

// Width of the option column and of the key column in the usage text, in characters.
constexpr int option_column = 9;
constexpr int key_column = 15;

// What --help prints: the synopsis and summary, one line per key, then one line per option.
void print_usage(FILE *to)
{
    fputs("Usage: " SHOW_PROGRAM " [", to);
    for (const ShowOption &o : show_options) {
        fprintf(to, "%s%s", &o == show_options ? "" : " | ", o.name);
    }
    fprintf(to,
            "]\n"
            "Plays the show " SHOW_TITLE ", full screen at %dx%d, until it ends by itself.\n"
            "\n",
            show_screen_w, show_screen_h);
    fprintf(to, "  %-*s  ends the show (so does closing the window)\n", key_column, "Escape");
    fprintf(to, "  %-*s  slow motion: %d ms more per frame\n", key_column, "Space, held", slow_extra);
    fprintf(to, "  %-*s  fast forward: no wait between frames\n\n", key_column, "Backspace, held");
    for (const ShowOption &o : show_options) {
        fprintf(to, "  %-*s  %s\n", option_column, o.name, o.help);
    }
}

// Flushes standard output after `what` was printed to it: the status 0, or after a line on why it could not
// be written (a full disk, a closed pipe), the command line's failure.
int written(const char *what)
{
    if (fflush(stdout) == 0 && !ferror(stdout)) {
        return 0;
    }
    fprintf(stderr, SHOW_PROGRAM ": couldn't write %s: %s\n", what, strerror(errno));
    return status_usage;
}

} // namespace

int read_options(int argc, char *argv[], Uint32 *mode_flags)
{
    // Each option only picks a branch here, none is kept or passed on.
    *mode_flags = SDL_FULLSCREEN;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            print_usage(stdout);
            return written("the help");
        }
        if (strcmp(argv[i], "--version") == 0) {
            fputs(SHOW_PROGRAM " " SHOW_VERSION "\n", stdout);
            return written("the version");
        }
        if (strcmp(argv[i], "--window") != 0) {
            fprintf(stderr, SHOW_PROGRAM ": %s '%s'\n",
                    argv[i][0] == '-' ? "unrecognized option" : "unexpected argument", argv[i]);
            print_usage(stderr);
            return status_usage;
        }
        *mode_flags = 0; // a plain window
    }
    return -1;
}

#if SHOW_X11_OR_WAYLAND
namespace {

// SDL's desktop video drivers in the order SDL tries them, each with the variable that names its display.
struct DesktopDriver {
    const char *driver;
    const char *display;
    bool x_server; // an X server, whose connection is held
};
const DesktopDriver desktop_drivers[] = {
    {"x11",     "DISPLAY",         true },
    {"wayland", "WAYLAND_DISPLAY", false},
};
// Room for the reason in the message: every display tried, by its variable and value.
constexpr size_t reason_size = 512;
// Room for a video driver's name.
constexpr int driver_name_size = 32;
// The first version of the SDL 1.2 compatibility layer over SDL2, as SDL_VERSIONNUM gives it.
constexpr int layer_version = SDL_VERSIONNUM(1, 2, 50);

// What a start of SDL's video found: whether it started, its driver, and the desktop's size in pixels (0
// where the driver knows none).
struct VideoFound {
    bool started = false;
    char driver[driver_name_size] = "";
    int w = 0;
    int h = 0;
};

// A connection to the X server that DISPLAY names, held from the first start of SDL's video until the process
// ends, or null: a server whose last client has gone resets itself and for a moment turns away whoever comes
// next, and SDL's video is started and stopped here before the show starts it for good.
void *held_x_server = nullptr;
bool x_server_tried = false; // the connection is tried once per process
// Xlib, once loaded for the held connection, or null.
void *xlib = nullptr;

#if SHOW_QUIT_SIGNALS
// The line for an X server that goes away under the show, and its length in bytes.
char display_lost_line[end_line_size] = "";
size_t display_lost_bytes = 0;

// Xlib's handler of a connection lost: Xlib's own prints its error and exits with status 1, the sound
// device's status. The display's going away is the display's status, in one line; SDL can no longer be
// shut down through it.
int on_display_lost(void *)
{
    ssize_t written = write(STDERR_FILENO, display_lost_line, display_lost_bytes);
    (void)written;
    _exit(status_video);
}
#endif

// Puts on_display_lost in place as Xlib's handler of a lost connection, once Xlib is loaded. SDL 1.2 calls
// the handler it found from its own; the layer's SDL2 may put its own in place, so this is done again once
// the video mode is set.
void catch_display_loss()
{
#if SHOW_QUIT_SIGNALS
    using IOErrorHandler = int (*)(void *);
    void *set_handler = xlib != nullptr ? dlsym(xlib, "XSetIOErrorHandler") : nullptr;
    if (set_handler != nullptr) {
        reinterpret_cast<IOErrorHandler (*)(IOErrorHandler)>(set_handler)(on_display_lost);
    }
#endif
}

// Xlib's handler of a protocol error, and the errors it has counted.
using ErrorHandler = int (*)(void *, void *);
int x_errors = 0;
int count_x_error(void *, void *)
{
    x_errors++;
    return 0;
}

// Whether the held X server's window manager says it makes windows full screen (the EWMH hints: a checking
// window named on the root and naming itself, and _NET_WM_STATE_FULLSCREEN among the states it supports). The
// SDL2 under the layer asks a full-screen window of the window manager alone: without one it stays at the
// show's size and the layer draws into it as if it filled the screen, showing a corner of the picture.
bool x_fills_screens()
{
    using Atom = unsigned long;
    auto intern = reinterpret_cast<Atom (*)(void *, const char *, int)>(dlsym(xlib, "XInternAtom"));
    auto root_of = reinterpret_cast<unsigned long (*)(void *)>(dlsym(xlib, "XDefaultRootWindow"));
    auto get = reinterpret_cast<int (*)(void *, unsigned long, Atom, long, long, int, Atom, Atom *, int *,
                                        unsigned long *, unsigned long *, unsigned char **)>(
        dlsym(xlib, "XGetWindowProperty"));
    auto release = reinterpret_cast<int (*)(void *)>(dlsym(xlib, "XFree"));
    if (held_x_server == nullptr || intern == nullptr || root_of == nullptr || get == nullptr ||
        release == nullptr) {
        return true;
    }
    // Xlib's atoms for property types, and how many atoms of the supported list are read at most.
    constexpr Atom xa_atom = 4;
    constexpr Atom xa_window = 33;
    constexpr long most_atoms = 1024;
    const unsigned long root = root_of(held_x_server);
    // The items of a property of a window, of `type`, as 32-bit values (longs in Xlib's hands).
    const auto items = [&](unsigned long window, const char *name, Atom type,
                           std::vector<unsigned long> *values) {
        Atom got_type = 0;
        int got_format = 0;
        unsigned long n = 0;
        unsigned long left = 0;
        unsigned char *data = nullptr;
        const bool read = get(held_x_server, window, intern(held_x_server, name, 0), 0, most_atoms, 0, type,
                              &got_type, &got_format, &n, &left, &data) == 0;
        if (read && data != nullptr && got_type == type && got_format == 32) {
            const auto *v = reinterpret_cast<const unsigned long *>(data);
            values->assign(v, v + n);
        }
        if (data != nullptr) {
            release(data);
        }
    };
    std::vector<unsigned long> check;
    std::vector<unsigned long> supported;
    items(root, "_NET_SUPPORTING_WM_CHECK", xa_window, &check);
    items(root, "_NET_SUPPORTED", xa_atom, &supported);
    const Atom fullscreen = intern(held_x_server, "_NET_WM_STATE_FULLSCREEN", 0);
    if (check.empty() || std::find(supported.begin(), supported.end(), fullscreen) == supported.end()) {
        return false;
    }
    // A window manager that died leaves its hints on the root: its checking window, gone with it, names
    // itself only while it runs. Xlib's own handler of the error that asking a window that is gone gives
    // would end the program, so the question is asked under one that only counts.
    auto set_errors = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
    auto sync = reinterpret_cast<int (*)(void *, int)>(dlsym(xlib, "XSync"));
    if (set_errors == nullptr || sync == nullptr) {
        return true;
    }
    sync(held_x_server, 0);
    x_errors = 0;
    const ErrorHandler before = set_errors(count_x_error);
    std::vector<unsigned long> itself;
    items(check[0], "_NET_SUPPORTING_WM_CHECK", xa_window, &itself);
    sync(held_x_server, 0);
    set_errors(before);
    return x_errors == 0 && itself.size() == 1 && itself[0] == check[0];
}

// Connects to the X server that DISPLAY names, once, and holds the connection: whether it admitted the
// program.
bool hold_x_server()
{
    if (!x_server_tried) {
        x_server_tried = true;
        const char *display = getenv("DISPLAY");
        xlib =
            display != nullptr && display[0] != '\0' ? dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL) : nullptr;
        void *open_display = xlib != nullptr ? dlsym(xlib, "XOpenDisplay") : nullptr;
        if (open_display != nullptr) {
            held_x_server = reinterpret_cast<void *(*)(const char *)>(open_display)(nullptr);
        }
#if SHOW_QUIT_SIGNALS
        if (held_x_server != nullptr) {
            const int n =
                snprintf(display_lost_line, sizeof(display_lost_line),
                         "Couldn't go on showing it: the X server at DISPLAY=%s went away\n", display);
            display_lost_bytes = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof(display_lost_line) - 1);
            catch_display_loss();
        }
#endif
    }
    return held_x_server != nullptr;
}

// Room for a display's name, its variable and value.
constexpr size_t display_name_size = 256;
// The display the start-up waits on, by its variable and value ("DISPLAY=:0"), or "the display".
char waited_on[display_name_size] = "the display";

// Makes the line for a display that keeps the start-up waiting, naming it as `display` and saying what it
// did not do.
void display_line_for(const char *display, const char *failed)
{
    snprintf(waited_on, sizeof(waited_on), "%s", display);
#if SHOW_QUIT_SIGNALS
    const int n = snprintf(display_line, sizeof(display_line),
                           "No display to show it on (%s %s within %u s): start " SHOW_PROGRAM
                           " in a desktop session, or set SDL_VIDEODRIVER=dummy to run it unseen\n",
                           waited_on, failed, display_wait_s);
    display_line_bytes = n < 0 ? 0 : std::min(n, static_cast<int>(sizeof(display_line)) - 1);
#else
    (void)failed;
#endif
}

// Starts SDL's video alone and shuts it down again, so that the show later starts SDL as if for the first
// time.
VideoFound try_video()
{
    hold_x_server();
    VideoFound found;
    // The layer over SDL2 can report a start after a failed one without having started: a driver's name says.
    found.started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 &&
                    SDL_VideoDriverName(found.driver, sizeof(found.driver)) != nullptr;
    const SDL_VideoInfo *desktop = found.started ? SDL_GetVideoInfo() : nullptr;
    if (desktop != nullptr) {
        found.w = desktop->current_w;
        found.h = desktop->current_h;
    }
    // Shut down after a failure too: the layer may count video as started all the same.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return found;
}

// The video driver the user named, or null for SDL's own choice.
const char *chosen_driver()
{
    const char *chosen = getenv("SDL_VIDEODRIVER");
    return chosen != nullptr && chosen[0] != '\0' ? chosen : nullptr;
}

// Descriptors that SDL's start on a desktop display opens beside the connection held (its own connection to
// the server and its wake-up pipe on X11), with room to spare: fewer free, and the display is not reached.
constexpr int display_files = 4;

// Whether the process is short of descriptors for `needed` more connections (the limit of open files per
// process, or the system's, reached), tried as sockets like a display's own.
bool short_of_files(int needed)
{
    std::vector<int> opened;
    bool short_of = false;
    for (int i = 0; i < needed; i++) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            short_of = errno == EMFILE || errno == ENFILE;
            break;
        }
        opened.push_back(fd);
    }
    for (const int fd : opened) {
        close(fd);
    }
    return short_of;
}

} // namespace

void require_display()
{
#if SHOW_QUIT_SIGNALS
    // Every wait on the display from here until the video mode is set is bounded.
    display_line_for("the display", "gave no answer");
    display_watched = 1;
    alarm(display_wait_s);
#endif
    if (chosen_driver() != nullptr) {
        return;
    }
    char reason[reason_size] = "";
    for (const DesktopDriver &d : desktop_drivers) {
        const char *display = getenv(d.display);
        if (display == nullptr || display[0] == '\0') {
            continue;
        }
        char named[display_name_size];
        snprintf(named, sizeof(named), "%s=%s", d.display, display);
        display_line_for(named, "gave no answer");
        // This driver alone: SDL's own choice, made later, falls on the first that answers.
        setenv("SDL_VIDEODRIVER", d.driver, 1);
        // An X server that turns the program away says so once, through Xlib, before SDL asks it again.
        const bool answers = (!d.x_server || hold_x_server()) && try_video().started;
        unsetenv("SDL_VIDEODRIVER");
        if (answers) {
            return;
        }
        const size_t used = strlen(reason);
        snprintf(reason + used, sizeof(reason) - used, "%s%s",
                 used > 0 ? " nor at " : "no display answers at ", named);
    }
    if (reason[0] == '\0') {
        snprintf(reason, sizeof(reason), "DISPLAY and WAYLAND_DISPLAY are not set");
    } else if (short_of_files(display_files)) {
        // A display tried but not reached for want of descriptors is not a display that does not answer.
        rlimit files = {};
        getrlimit(RLIMIT_NOFILE, &files);
        fprintf(stderr,
                "Couldn't connect to a display: %s (at most %llu at once): raise the limit with ulimit -n\n",
                strerror(EMFILE), static_cast<unsigned long long>(files.rlim_cur));
        exit(status_video);
    }
    fprintf(stderr,
            "No display to show it on (%s): start " SHOW_PROGRAM
            " in a desktop session, or set SDL_VIDEODRIVER=dummy to run it unseen\n",
            reason);
    exit(status_video);
}
#endif

void catch_quit_signals()
{
#if SHOW_QUIT_SIGNALS
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = end_now;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = on_quit_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A write to a pipe whose reader has gone (`vorkelz | head`) is a failed write, not the process's end.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    // The process may end from a signal handler, where no buffer can be flushed: what the program prints
    // goes out as it is printed.
    setvbuf(stdout, nullptr, _IONBF, 0);
#endif
}

void shut_down_sdl(int status)
{
    // What has been printed must be out also when the process ends without exit()'s flush.
    fflush(stdout);
#if SHOW_QUIT_SIGNALS
    hard_status = status & 0xFF;
    shutting_down = 1;
    alarm(quit_grace_s);
#else
    (void)status;
#endif
    SDL_Quit();
}

void prefer_show_defaults()
{
    if (getenv("SDL12COMPAT_SCALE_METHOD") != nullptr) {
        return;
    }
    // The layer scales a full-screen picture to fill the desktop's height (or width). At a whole multiple,
    // hard pixel edges keep every pixel a square of one size; at any other scale they make some columns and
    // rows a screen pixel wider than the rest, and the font's strokes read thin-thick, where blending keeps
    // every pixel's width. The layer reads the method when SDL's video starts, so the desktop is measured
    // by starting it once before; on other platforms it is not, and the edges stay hard.
    const char *method = "nearest";
#if SHOW_X11_OR_WAYLAND
    // On a desktop's display only: SDL's own choice, which require_display has found answering, or a desktop
    // driver the user named. Elsewhere (the dummy driver, a console's) the cheap hard edges stay.
    const char *chosen = chosen_driver();
    const bool desktop =
        chosen == nullptr ||
        std::any_of(std::begin(desktop_drivers), std::end(desktop_drivers),
                    [chosen](const DesktopDriver &d) { return strcmp(d.driver, chosen) == 0; });
    const VideoFound found = desktop ? try_video() : VideoFound();
    if (found.started && found.w > 0 && found.h > 0) {
        const bool width_bound =
            static_cast<long>(found.w) * show_screen_h <= static_cast<long>(found.h) * show_screen_w;
        const bool whole = width_bound ? found.w % show_screen_w == 0 : found.h % show_screen_h == 0;
        method = whole ? "nearest" : "linear";
    }
#endif
#ifdef _WIN32
    // Windows has no setenv.
    _putenv_s("SDL12COMPAT_SCALE_METHOD", method);
#else
    setenv("SDL12COMPAT_SCALE_METHOD", method, 1);
#endif
}

SDL_Surface *open_screen(Uint32 flags)
{
#if SHOW_X11_OR_WAYLAND
    // On the layer over SDL2 (1.2.50 and later), an X server whose window manager cannot make the window
    // full screen (none at all, in a kiosk or xinit session) gets the show 1:1 in a window in the middle
    // of the screen, as classic SDL shows it there, rather than a corner of it scaled up.
    const SDL_version *v = SDL_Linked_Version();
    char driver[driver_name_size] = "";
    if ((flags & SDL_FULLSCREEN) != 0 && SDL_VERSIONNUM(v->major, v->minor, v->patch) >= layer_version &&
        SDL_VideoDriverName(driver, sizeof(driver)) != nullptr && strcmp(driver, "x11") == 0 &&
        hold_x_server() && !x_fills_screens()) {
        flags &= ~static_cast<Uint32>(SDL_FULLSCREEN);
        if (getenv("SDL_VIDEO_WINDOW_POS") == nullptr && getenv("SDL_VIDEO_CENTERED") == nullptr) {
            setenv("SDL_VIDEO_CENTERED", "1", 1);
        }
    }
#endif
#if SHOW_X11_OR_WAYLAND && SHOW_QUIT_SIGNALS
    // A window manager may never map the window, for which SDL waits.
    if (display_watched) {
        char display[display_name_size];
        snprintf(display, sizeof(display), "%s", waited_on);
        display_line_for(display, "did not show the window");
    }
#endif
    SDL_Surface *screen = SDL_SetVideoMode(show_screen_w, show_screen_h, show_screen_bpp, flags);
#if SHOW_X11_OR_WAYLAND && SHOW_QUIT_SIGNALS
    // The display has answered, or refused: the start-up no longer waits on it.
    if (display_watched) {
        display_watched = 0;
        if (!quit_signalled) {
            alarm(0);
        }
    }
    catch_display_loss();
#endif
    if (screen == nullptr) {
        fprintf(stderr, "Couldn't set 300x300 GL video mode: %s\n", SDL_GetError());
        shut_down_sdl(status_video);
#ifdef _WIN32
        windows_console_show_failure();
#endif
        exit(status_video);
    }
    return screen;
}

bool open_mixer()
{
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
        printf("Unable to initialize SDL: %s\n", SDL_GetError());
        print_audio_advice("so the show runs silent", "without this message");
        return false;
    }
    if (Mix_OpenAudio(show_mix_rate, show_mix_format, show_mix_channels, show_mix_buffer) != 0) {
        printf("Unable to initialize audio: %s\n", SDL_GetError());
        print_audio_advice(nullptr, nullptr);
        // The screen is already full screen; leave the desktop's own mode behind.
        shut_down_sdl(status_audio);
#ifdef _WIN32
        windows_console_show_failure();
#endif
        exit(status_audio);
    }
    return true;
}

Mix_Chunk *load_music()
{
    Mix_Chunk *music = nullptr;
    std::vector<Uint8> bytes;
    if (read_data_file(show_music_file, show_music_max_bytes, &bytes)) {
        SDL_RWops *file = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        // SDL's own loader reads past a short fmt chunk: such a file is refused first. The chunk holds its
        // own copy of the sound.
        if (file != nullptr && wav_usable(file)) {
            music = Mix_LoadWAV_RW(file, 1);
        } else if (file != nullptr) {
            SDL_RWclose(file);
        }
    }
    if (music == nullptr) {
        printf("Unable to load WAV file: %s: %s\n", show_music_file, SDL_GetError());
    }
    return music;
}

void play_music(Mix_Chunk *music)
{
    if (Mix_PlayChannelTimed(-1, music, -1, -1) == -1) {
        printf("Unable to play WAV file: %s\n", SDL_GetError());
    }
}

void PlaySound()
{
    if (open_mixer()) {
        play_music(load_music());
    }
}

int run_frame(SDL_Surface *screen, int *result)
{
    int done = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            done = 1;
        }
    }
#if SHOW_QUIT_SIGNALS
    if (quit_signalled) {
        done = 1;
    }
#endif
    const Uint8 *keys = SDL_GetKeyState(nullptr);
    if (keys[SDLK_ESCAPE]) {
        done = 1;
    }

    // The frame is drawn and shown even when a quit has just been asked for.
    int delay = draw_demo(screen);
    if (delay < 0) {
        *result = delay;
        return 1;
    }
    if (keys[SDLK_SPACE]) {
        delay += slow_extra;
    } else if (keys[SDLK_BACKSPACE]) {
        delay = delay >= fast_cut ? delay - fast_cut : 0;
    }
    SDL_Delay(delay);
    if (done) {
        *result = status_quit;
    }
    return done;
}
