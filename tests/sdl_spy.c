/* Preloaded into the real demo or a test: holds keys, injects a quit, logs flips, waits, the audio device,
 * shutdown, and on request the drawing calls.
 *
 * SPY_LOG=path     appends one line per flip ("flip"), wait ("delay N"), injected quit ("quit"), audio device
 *                  asked for ("open_audio RATE FORMAT CHANNELS N": Hz, SDL's format in hexadecimal, channels,
 *                  N sample frames per buffer) and, once open, what it gives ("audio_opened RATE FORMAT
 *                  CHANNELS N"), and shutdown ("sdl_quit")
 * SPY_ARGS=1       logs the command line first ("arg N VALUE" for each argv[N]) and each window title
 *                  the program sets ("caption TITLE")
 * SPY_KEYS=list    keys held from a given pass on: "escape@0,space@3" (pass = flips so far)
 * SPY_QUIT_AT=N    a window-close event is queued in the pass that follows N flips
 * SPY_NODELAY=1    waits are logged but not slept
 * SPY_HOLD_AT=N,M,... with SPY_RELEASE=path: the wait after frame N (counted from 0) logs "hold N" and lasts
 *                  until the file path.N exists, so that a test can look at frame N (tests/spy_hold.h)
 * SPY_DRAW=1       logs every blit ("blit W H X Y": the source's size, the target corner asked for before
 *                  SDL clips it), colour key ("colorkey W H BPP FLAGS KEY", flags and key in hexadecimal),
 *                  surface lock and unlock ("lock", "unlock"), and with each flip the screen's pixels that
 *                  are not white ("shown N")
 * SPY_FAIL_LOCK=N  the program's Nth surface lock while this is set, counted from 1, is refused (SDL's
 *                  error: "lock refused by the spy")
 *
 * Every video mode asked for is logged as "mode W H BPP FLAGS SCALE": FLAGS in hexadecimal, SCALE the
 * value of SDL12COMPAT_SCALE_METHOD at that moment, or "unset".
 *
 * Only the program's own calls count: SDL calls SDL_Flip itself when it sets the video mode, and its
 * audio thread calls SDL_Delay; those are passed on untouched. The device is opened by SDL_mixer on the
 * program's behalf, so every SDL_OpenAudio counts.
 */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "interpose.h"
#include "spy_hold.h"

/* Flips shown so far: the number of the pass the program is in. */
static int flips;
/* Whether the quit of SPY_QUIT_AT has been handed out. */
static int quit_sent;
/* The program's surface locks since SPY_FAIL_LOCK was set. */
static int locks;
/* The log file kept open between lines, and the path it was opened for. */
static FILE *log_file;
static char log_path[4096];
/* The key array handed to the program: SDL's own, with the held keys set. */
static Uint8 keys[SDLK_LAST];

/* Address range of the program's own loaded segments, set before main runs. */
static uintptr_t program_lo;
static uintptr_t program_hi;

static int find_program(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    (void)data;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        if (ph->p_type == PT_LOAD) {
            const uintptr_t lo = info->dlpi_addr + ph->p_vaddr;
            const uintptr_t hi = lo + ph->p_memsz;
            if (program_hi == 0 || lo < program_lo) {
                program_lo = lo;
            }
            if (hi > program_hi) {
                program_hi = hi;
            }
        }
    }
    return 1; /* the first object listed is the program itself */
}

/* Whether a call returns into the program rather than into a library. */
static int from_program(const void *return_address)
{
    const uintptr_t a = (uintptr_t)return_address;
    return a >= program_lo && a < program_hi;
}

/* Kept open, since a test's blits come by the hundred thousand; opened again when SPY_LOG names another
 * file, and flushed at every line, so that a reader sees each line as soon as it is written. */
__attribute__((format(printf, 1, 2))) static void spylog(const char *fmt, ...)
{
    const char *path = getenv("SPY_LOG");
    if (path == NULL) {
        return;
    }
    if (log_file == NULL || strcmp(path, log_path) != 0) {
        if (log_file != NULL) {
            fclose(log_file);
        }
        log_file = fopen(path, "ae");
        snprintf(log_path, sizeof(log_path), "%s", path);
        if (log_file == NULL) {
            return;
        }
    }
    va_list args;
    va_start(args, fmt);
    vfprintf(log_file, fmt, args);
    va_end(args);
    fputc('\n', log_file);
    fflush(log_file);
}

static int env_is_1(const char *name)
{
    const char *value = getenv(name);
    return value != NULL && strcmp(value, "1") == 0;
}

static int log_args(void)
{
    return env_is_1("SPY_ARGS");
}

/* Whether the program's drawing calls are logged. */
static int log_drawing(void)
{
    return env_is_1("SPY_DRAW");
}

/* Pixels of a 16-bit screen that are not white; -1 for another depth. */
static long not_white(SDL_Surface *s)
{
    if (s->format->BytesPerPixel != 2) {
        return -1;
    }
    const Uint16 white = (Uint16)SDL_MapRGB(s->format, 255, 255, 255);
    long n = 0;
    for (int y = 0; y < s->h; y++) {
        const Uint16 *row = (const Uint16 *)((const Uint8 *)s->pixels + (size_t)y * s->pitch);
        for (int x = 0; x < s->w; x++) {
            n += row[x] != white;
        }
    }
    return n;
}

/* glibc hands a preloaded library's constructors the command line. The shells and tools that start the
 * program load the spy too: only a process with SDL in it logs its own. */
__attribute__((constructor)) static void spy_init(int argc, char **argv)
{
    dl_iterate_phdr(find_program, NULL);
    if (log_args() && dlsym(RTLD_DEFAULT, "SDL_Init") != NULL) {
        for (int i = 0; i < argc; i++) {
            spylog("arg %d %s", i, argv[i]);
        }
    }
}

/* The hold's ways to log, to look for its release file and to pause. */
static void log_hold(int frame)
{
    spylog("hold %d", frame);
}

static int file_exists(const char *path)
{
    return access(path, F_OK) == 0;
}

static void pause_ms(int ms)
{
    usleep((useconds_t)ms * 1000);
}

static void *next(const char *name)
{
    return interpose_next("sdl_spy", name);
}

int SDL_Flip(SDL_Surface *screen)
{
    static int (*real)(SDL_Surface *);
    if (real == NULL) {
        real = (int (*)(SDL_Surface *))next("SDL_Flip");
    }
    if (!from_program(__builtin_return_address(0))) {
        return real(screen);
    }
    flips++;
    spylog("flip");
    if (log_drawing()) {
        spylog("shown %ld", not_white(screen));
    }
    return real(screen);
}

void SDL_Delay(Uint32 ms)
{
    static void (*real)(Uint32);
    if (real == NULL) {
        real = (void (*)(Uint32))next("SDL_Delay");
    }
    if (!from_program(__builtin_return_address(0))) {
        real(ms);
        return;
    }
    spylog("delay %d", (int)ms);
    hold_frame(flips - 1, log_hold, file_exists, pause_ms);
    const char *nodelay = getenv("SPY_NODELAY");
    if (nodelay == NULL || strcmp(nodelay, "1") != 0) {
        real(ms);
    }
}

void SDL_WM_SetCaption(const char *title, const char *icon)
{
    static void (*real)(const char *, const char *);
    if (real == NULL) {
        real = (void (*)(const char *, const char *))next("SDL_WM_SetCaption");
    }
    if (log_args() && from_program(__builtin_return_address(0))) {
        spylog("caption %s", title != NULL ? title : "(null)");
    }
    real(title, icon);
}

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    static SDL_Surface *(*real)(int, int, int, Uint32);
    if (real == NULL) {
        real = (SDL_Surface * (*)(int, int, int, Uint32)) next("SDL_SetVideoMode");
    }
    if (from_program(__builtin_return_address(0))) {
        const char *scale = getenv("SDL12COMPAT_SCALE_METHOD");
        spylog("mode %d %d %d 0x%08x %s", width, height, bpp, (unsigned)flags,
               scale != NULL ? scale : "unset");
    }
    return real(width, height, bpp, flags);
}

int SDL_PollEvent(SDL_Event *event)
{
    static int (*real)(SDL_Event *);
    if (real == NULL) {
        real = (int (*)(SDL_Event *))next("SDL_PollEvent");
    }
    const char *at = getenv("SPY_QUIT_AT");
    if (at != NULL && !quit_sent && flips >= atoi(at)) {
        quit_sent = 1;
        spylog("quit");
        if (event != NULL) {
            memset(event, 0, sizeof(*event));
            event->type = SDL_QUIT;
        }
        return 1;
    }
    return real(event);
}

static int key_named(const char *name, size_t len)
{
    static const struct {
        const char *name;
        int sym;
    } names[] = {
        {"escape",    SDLK_ESCAPE   },
        {"space",     SDLK_SPACE    },
        {"backspace", SDLK_BACKSPACE},
    };
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        if (strlen(names[i].name) == len && strncmp(names[i].name, name, len) == 0) {
            return names[i].sym;
        }
    }
    fprintf(stderr, "sdl_spy: unknown key %.*s\n", (int)len, name);
    abort();
}

Uint8 *SDL_GetKeyState(int *numkeys)
{
    static Uint8 *(*real)(int *);
    if (real == NULL) {
        real = (Uint8 * (*)(int *)) next("SDL_GetKeyState");
    }
    int n = 0;
    const Uint8 *state = real(&n);
    if (n > SDLK_LAST) {
        n = SDLK_LAST;
    }
    memcpy(keys, state, (size_t)n);
    const char *list = getenv("SPY_KEYS");
    while (list != NULL && *list != '\0') {
        const char *at = strchr(list, '@');
        if (at == NULL) {
            fprintf(stderr, "sdl_spy: SPY_KEYS wants key@pass\n");
            abort();
        }
        const int sym = key_named(list, (size_t)(at - list));
        if (flips >= atoi(at + 1)) {
            keys[sym] = 1;
        }
        list = strchr(at, ',');
        if (list != NULL) {
            list++;
        }
    }
    if (numkeys != NULL) {
        *numkeys = SDLK_LAST;
    }
    return keys;
}

int SDL_OpenAudio(SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    static int (*real)(SDL_AudioSpec *, SDL_AudioSpec *);
    if (real == NULL) {
        real = (int (*)(SDL_AudioSpec *, SDL_AudioSpec *))next("SDL_OpenAudio");
    }
    if (desired != NULL) {
        spylog("open_audio %d 0x%04x %d %d", desired->freq, (unsigned)desired->format, (int)desired->channels,
               (int)desired->samples);
    } else {
        spylog("open_audio -");
    }
    const int result = real(desired, obtained);
    if (result == 0 && obtained != NULL) {
        spylog("audio_opened %d 0x%04x %d %d", obtained->freq, (unsigned)obtained->format,
               (int)obtained->channels, (int)obtained->samples);
    }
    return result;
}

void SDL_Quit(void)
{
    static void (*real)(void);
    if (real == NULL) {
        real = (void (*)(void))next("SDL_Quit");
    }
    if (from_program(__builtin_return_address(0))) {
        spylog("sdl_quit");
    }
    real();
}

/* SDL_BlitSurface is this call under another name. */
int SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect)
{
    static int (*real)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *);
    if (real == NULL) {
        real = (int (*)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *))next("SDL_UpperBlit");
    }
    if (log_drawing() && from_program(__builtin_return_address(0)) && src != NULL) {
        if (dstrect != NULL) {
            spylog("blit %d %d %d %d", src->w, src->h, dstrect->x, dstrect->y);
        } else {
            spylog("blit %d %d 0 0", src->w, src->h);
        }
    }
    return real(src, srcrect, dst, dstrect);
}

int SDL_SetColorKey(SDL_Surface *surface, Uint32 flag, Uint32 key)
{
    static int (*real)(SDL_Surface *, Uint32, Uint32);
    if (real == NULL) {
        real = (int (*)(SDL_Surface *, Uint32, Uint32))next("SDL_SetColorKey");
    }
    if (log_drawing() && from_program(__builtin_return_address(0)) && surface != NULL) {
        spylog("colorkey %d %d %d 0x%x 0x%x", surface->w, surface->h, surface->format->BitsPerPixel,
               (unsigned)flag, (unsigned)key);
    }
    return real(surface, flag, key);
}

int SDL_LockSurface(SDL_Surface *surface)
{
    static int (*real)(SDL_Surface *);
    if (real == NULL) {
        real = (int (*)(SDL_Surface *))next("SDL_LockSurface");
    }
    if (!from_program(__builtin_return_address(0))) {
        return real(surface);
    }
    if (log_drawing()) {
        spylog("lock");
    }
    const char *fail = getenv("SPY_FAIL_LOCK");
    locks = fail != NULL ? locks + 1 : 0;
    if (fail != NULL && atoi(fail) == locks) {
        SDL_SetError("lock refused by the spy");
        return -1;
    }
    return real(surface);
}

void SDL_UnlockSurface(SDL_Surface *surface)
{
    static void (*real)(SDL_Surface *);
    if (real == NULL) {
        real = (void (*)(SDL_Surface *))next("SDL_UnlockSurface");
    }
    if (log_drawing() && from_program(__builtin_return_address(0))) {
        spylog("unlock");
    }
    real(surface);
}
