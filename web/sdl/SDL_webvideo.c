/* SDL 1.2 video driver for a web page: shows the screen surface on a canvas, takes keys from the page. */
#include "SDL_config.h"

#include <emscripten.h>

#include "SDL_video.h"
#include "../SDL_sysvideo.h"
#include "../SDL_pixels_c.h"
#include "../../events/SDL_events_c.h"
#include "../../events/SDL_sysevents.h"

#define WEBVID_DRIVER_NAME "web"

#define _THIS SDL_VideoDevice *this

/* The screen's format: 5-6-5, the one the canvas is fed from. */
#define WEB_BPP 16
#define WEB_RMASK 0xF800
#define WEB_GMASK 0x07E0
#define WEB_BMASK 0x001F

/* The last milliseconds of a wait pass on the event loop's messages, not on a timer, which browsers let
   fire late (and no sooner than 4 ms when timers are nested). */
#define WEB_TIMER_SLACK_MS 4

struct SDL_PrivateVideoData {
    Uint16 *pixels; /* the screen surface's pixels, 5-6-5 */
    Uint32 *rgba;   /* the same picture for the canvas, one RGBA word a pixel */
    int w, h;       /* the screen's size in pixels */
    int pending;    /* 1 when the screen was updated and not yet drawn on the canvas */
    int frames;     /* screen updates drawn on the canvas so far */
};

/* 5-6-5 pixel to RGBA in memory order, each channel widened by repeating its top bits (so that white
   stays 255). */
static Uint32 rgba_of_565[1 << WEB_BPP];

/* The one device, for the wait, which SDL_Delay reaches without a device of its own. */
static SDL_VideoDevice *web_device;

/* DOM key codes to SDL's keys. */
static SDLKey keymap[256];

static Uint32 widen(Uint32 value, int bits)
{
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

static void fill_rgba_table(void)
{
    Uint32 p;
    for (p = 0; p < SDL_arraysize(rgba_of_565); p++) {
        Uint32 r = widen((p & WEB_RMASK) >> 11, 5);
        Uint32 g = widen((p & WEB_GMASK) >> 5, 6);
        Uint32 b = widen(p & WEB_BMASK, 5);
        rgba_of_565[p] = r | (g << 8) | (b << 16) | 0xFF000000u;
    }
}

/* The page's canvas (Module.canvas) takes the picture; the page hears of every frame it shows through
   Module.onFrame(n), n counted from 0. */
/* clang-format off */
EM_JS(void, web_show_rgba, (const Uint32 *rgba, int w, int h, int n), {
    var canvas = Module['canvas'];
    if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
    }
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4);
    canvas.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, 0);
    if (Module['onFrame']) {
        Module['onFrame'](n);
    }
});
/* clang-format on */

/* Sleeps for ms milliseconds, letting the page run meanwhile: on a timer for all but the last `slack`
   milliseconds, then on messages to itself, which the browser delivers as soon as it has nothing else to
   do. It always yields at least once, so that keys and repaints get through also between frames with no
   wait. */
/* clang-format off */
EM_ASYNC_JS(void, web_wait, (double ms, int slack), {
    var until = performance.now() + ms;
    await new Promise(function (resolve) {
        var channel = new MessageChannel();
        function step() {
            var left = until - performance.now();
            if (left > slack) {
                setTimeout(step, left - slack);
            } else if (left > 0) {
                channel.port2.postMessage(0);
            } else {
                channel.port1.close();
                resolve();
            }
        }
        channel.port1.onmessage = step;
        channel.port2.postMessage(0);
    });
});
/* clang-format on */

/* Listens to the page's keys (Module.keyboardListeningElement, or the document) until told to stop;
   each event waits in Module.webKeys as its DOM key code, negative for a release. */
/* clang-format off */
EM_JS(void, web_listen_keys, (int on), {
    var target = Module['keyboardListeningElement'] || document;
    if (!on) {
        if (Module.webKeyListener) {
            target.removeEventListener('keydown', Module.webKeyListener);
            target.removeEventListener('keyup', Module.webKeyListener);
            Module.webKeyListener = null;
        }
        return;
    }
    Module.webKeys = [];
    Module.webKeyListener = function (event) {
        var code = event.keyCode & 255;
        if (code === 0 || event.repeat) {
            return;
        }
        Module.webKeys.push(event.type === 'keydown' ? code : -code);
        // The show's keys must not scroll the page or go back in its history.
        var scrolls = code === 8 || code === 32 || (code >= 37 && code <= 40);
        if (scrolls && !event.ctrlKey && !event.metaKey && !event.altKey) {
            event.preventDefault();
        }
    };
    target.addEventListener('keydown', Module.webKeyListener);
    target.addEventListener('keyup', Module.webKeyListener);
});
/* clang-format on */

/* The next key event waiting, as web_listen_keys queued it, or 0 for none. */
/* clang-format off */
EM_JS(int, web_next_key, (void), {
    return Module.webKeys && Module.webKeys.length ? Module.webKeys.shift() : 0;
});
/* clang-format on */

static void WEB_InitOSKeymap(_THIS)
{
    int i;
    (void)this;
    for (i = 0; i < (int)SDL_arraysize(keymap); i++) {
        keymap[i] = SDLK_UNKNOWN;
    }
    /* Letters and digits: the DOM's codes are the upper-case ASCII letters, SDL's the lower-case ones. */
    for (i = 'A'; i <= 'Z'; i++) {
        keymap[i] = (SDLKey)(SDLK_a + (i - 'A'));
    }
    for (i = '0'; i <= '9'; i++) {
        keymap[i] = (SDLKey)(SDLK_0 + (i - '0'));
    }
    for (i = 0; i < 12; i++) {
        keymap[112 + i] = (SDLKey)(SDLK_F1 + i);
    }
    keymap[8] = SDLK_BACKSPACE;
    keymap[9] = SDLK_TAB;
    keymap[13] = SDLK_RETURN;
    keymap[16] = SDLK_LSHIFT;
    keymap[17] = SDLK_LCTRL;
    keymap[18] = SDLK_LALT;
    keymap[19] = SDLK_PAUSE;
    keymap[27] = SDLK_ESCAPE;
    keymap[32] = SDLK_SPACE;
    keymap[33] = SDLK_PAGEUP;
    keymap[34] = SDLK_PAGEDOWN;
    keymap[35] = SDLK_END;
    keymap[36] = SDLK_HOME;
    keymap[37] = SDLK_LEFT;
    keymap[38] = SDLK_UP;
    keymap[39] = SDLK_RIGHT;
    keymap[40] = SDLK_DOWN;
    keymap[45] = SDLK_INSERT;
    keymap[46] = SDLK_DELETE;
}

static void WEB_PumpEvents(_THIS)
{
    int code;
    (void)this;
    while ((code = web_next_key()) != 0) {
        SDL_keysym keysym;
        SDL_memset(&keysym, 0, sizeof(keysym));
        keysym.sym = keymap[code > 0 ? code : -code];
        if (keysym.sym != SDLK_UNKNOWN) {
            SDL_PrivateKeyboard(code > 0 ? SDL_PRESSED : SDL_RELEASED, &keysym);
        }
    }
}

static int WEB_VideoInit(_THIS, SDL_PixelFormat *vformat)
{
    (void)this;
    vformat->BitsPerPixel = WEB_BPP;
    vformat->BytesPerPixel = WEB_BPP / 8;
    vformat->Rmask = WEB_RMASK;
    vformat->Gmask = WEB_GMASK;
    vformat->Bmask = WEB_BMASK;
    fill_rgba_table();
    web_listen_keys(1);
    return 0;
}

static SDL_Rect **WEB_ListModes(_THIS, SDL_PixelFormat *format, Uint32 flags)
{
    (void)this;
    (void)format;
    (void)flags;
    /* Any size: the page scales the canvas. */
    return (SDL_Rect **)-1;
}

static void free_screen(_THIS)
{
    SDL_free(this->hidden->pixels);
    SDL_free(this->hidden->rgba);
    this->hidden->pixels = NULL;
    this->hidden->rgba = NULL;
}

static SDL_Surface *WEB_SetVideoMode(_THIS, SDL_Surface *current, int width, int height, int bpp,
                                     Uint32 flags)
{
    const size_t count = (size_t)width * height;

    (void)bpp;
    /* Every mode is 5-6-5: SDL converts from a shadow surface when the program asks for another depth. */
    free_screen(this);
    this->hidden->pixels = SDL_calloc(count ? count : 1, sizeof(Uint16));
    this->hidden->rgba = SDL_calloc(count ? count : 1, sizeof(Uint32));
    if (this->hidden->pixels == NULL || this->hidden->rgba == NULL) {
        free_screen(this);
        SDL_OutOfMemory();
        return NULL;
    }
    if (!SDL_ReallocFormat(current, WEB_BPP, WEB_RMASK, WEB_GMASK, WEB_BMASK, 0)) {
        free_screen(this);
        return NULL;
    }
    current->flags = flags & SDL_FULLSCREEN;
    this->hidden->w = current->w = width;
    this->hidden->h = current->h = height;
    current->pitch = (Uint16)(width * (WEB_BPP / 8));
    current->pixels = this->hidden->pixels;
    return current;
}

/* No surface but the screen lives on the page: every other one is SDL's own, in memory. */
static int WEB_AllocHWSurface(_THIS, SDL_Surface *surface)
{
    (void)this;
    (void)surface;
    return -1;
}

static void WEB_FreeHWSurface(_THIS, SDL_Surface *surface)
{
    (void)this;
    (void)surface;
}

static int WEB_LockHWSurface(_THIS, SDL_Surface *surface)
{
    (void)this;
    (void)surface;
    return 0;
}

static void WEB_UnlockHWSurface(_THIS, SDL_Surface *surface)
{
    (void)this;
    (void)surface;
}

/* Only marks the screen: the picture goes to the canvas when the program next waits, so that a flip costs
   the frame nothing, as it does on a display that shows the surface itself. */
static void WEB_UpdateRects(_THIS, int numrects, SDL_Rect *rects)
{
    int i;
    for (i = 0; i < numrects; i++) {
        if (rects[i].w > 0 && rects[i].h > 0) {
            this->hidden->pending = 1;
        }
    }
}

static void WEB_VideoQuit(_THIS)
{
    web_listen_keys(0);
    free_screen(this);
    this->screen->pixels = NULL;
    web_device = NULL;
}

/* Draws a pending screen update on the canvas, if there is one. */
static void present(SDL_VideoDevice *this)
{
    struct SDL_PrivateVideoData *video = this->hidden;
    const size_t count = (size_t)video->w * video->h;
    size_t i;

    if (!video->pending || count == 0) {
        return;
    }
    for (i = 0; i < count; i++) {
        video->rgba[i] = rgba_of_565[video->pixels[i]];
    }
    web_show_rgba(video->rgba, video->w, video->h, video->frames);
    video->pending = 0;
    video->frames++;
}

/* SDL_Delay: shows the frame the program last flipped, then sleeps, letting the page run meanwhile. */
void WEB_Delay(Uint32 ms)
{
    const double start = emscripten_get_now();
    double left;
    if (web_device != NULL) {
        present(web_device);
    }
    /* Drawing on the canvas counts in the wait, as a flip's own work would on a display. */
    left = ms - (emscripten_get_now() - start);
    web_wait(left > 0 ? left : 0, WEB_TIMER_SLACK_MS);
}

static int WEB_Available(void)
{
    return 1;
}

static void WEB_DeleteDevice(SDL_VideoDevice *device)
{
    SDL_free(device->hidden);
    SDL_free(device);
}

static SDL_VideoDevice *WEB_CreateDevice(int devindex)
{
    (void)devindex;
    SDL_VideoDevice *device = (SDL_VideoDevice *)SDL_calloc(1, sizeof(SDL_VideoDevice));
    if (device != NULL) {
        device->hidden = (struct SDL_PrivateVideoData *)SDL_calloc(1, sizeof(*device->hidden));
    }
    if (device == NULL || device->hidden == NULL) {
        SDL_OutOfMemory();
        SDL_free(device);
        return NULL;
    }
    device->VideoInit = WEB_VideoInit;
    device->ListModes = WEB_ListModes;
    device->SetVideoMode = WEB_SetVideoMode;
    device->UpdateRects = WEB_UpdateRects;
    device->VideoQuit = WEB_VideoQuit;
    device->AllocHWSurface = WEB_AllocHWSurface;
    device->LockHWSurface = WEB_LockHWSurface;
    device->UnlockHWSurface = WEB_UnlockHWSurface;
    device->FreeHWSurface = WEB_FreeHWSurface;
    device->InitOSKeymap = WEB_InitOSKeymap;
    device->PumpEvents = WEB_PumpEvents;
    device->free = WEB_DeleteDevice;
    web_device = device;
    return device;
}

VideoBootStrap WEB_bootstrap = {WEBVID_DRIVER_NAME, "SDL video on a web page's canvas", WEB_Available,
                                WEB_CreateDevice};
