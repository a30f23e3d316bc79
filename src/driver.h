// The driver's pieces: the program's main is their sequence, and every other program that starts the
// show (the recorder, the benchmark, the fuzzers) calls the same ones.
#ifndef DRIVER_H
#define DRIVER_H

#include <SDL.h>
#include <SDL_mixer.h>

// Reads the command line: -1 to go on, with *mode_flags the video mode's flags; otherwise the status to
// exit with, after the help, the version or the usage has been printed.
int read_options(int argc, char *argv[], Uint32 *mode_flags);

// Makes SIGINT, SIGTERM and SIGHUP end the program whatever it is doing: in the frame loop they are a quit;
// at any other moment, and should the shutdown after them not finish, the process ends with status 0 two
// seconds later; a second one, or one during SDL's shutdown, ends it at once. A write to a closed pipe fails
// instead of ending the process (SIGPIPE is ignored), and standard output is unbuffered, so that what was
// printed is out however the process ends. Called before SDL starts, which then keeps these handlers
// instead of its own. Windows keeps SDL's; a browser's page has no signals.
void catch_quit_signals();

// Shuts SDL down, its audio with it. Should that not finish within two seconds (SDL waits for its audio
// thread, which waits on a sound server that has stopped answering), the process ends there with `status`
// (cut to 0 to 255, as a process's status is).
void shut_down_sdl(int status);

// Defaults of the SDL 1.2 layer over SDL2 that suit the show on the desktop at hand (a user's own setting
// wins), set before SDL starts: the layer reads them then. Classic SDL reads none of them.
void prefer_show_defaults();

// The platforms whose desktops are X11 or Wayland displays, named by DISPLAY and WAYLAND_DISPLAY.
#if defined(__unix__) && !defined(__APPLE__) && !defined(__ANDROID__) && !defined(__EMSCRIPTEN__)
#define SHOW_X11_OR_WAYLAND 1
#else
#define SHOW_X11_OR_WAYLAND 0
#endif

#if SHOW_X11_OR_WAYLAND
// Unless the user has chosen SDL's video driver, makes sure that an X11 or Wayland display answers; without
// one, says so with what to do and exits with status 2, where SDL would fall back to drawing the show as
// text in the terminal or to showing it nowhere. From here until open_screen has set the mode, the display
// has ten seconds to answer, or the process ends with the same line and status; and an X server that goes
// away later ends it with status 2 and a line that says so.
void require_display();
#endif

// Sets the show's video mode with `flags`; on failure prints why, shuts SDL down and exits with status 2.
SDL_Surface *open_screen(Uint32 flags);

// Adds SDL's audio and opens the mixer: false when SDL's audio cannot start (the show then runs silent);
// exits with status 1 when the device cannot be opened.
bool open_mixer();

// Loads the tune from the working directory: its chunk, or null (with the message) to run silent.
Mix_Chunk *load_music();

// Plays the chunk on the first free channel, looping for ever.
void play_music(Mix_Chunk *music);

// Starts the soundtrack: the mixer, the tune, and its endless loop.
void PlaySound();

// One pass of the frame loop: window events, keys, one frame drawn and shown, the wait. Returns 0 while
// the show goes on and 1 once it is over, with *result the exit value then (the frame composer's -1 at the
// end of the show, 0 after a quit).
int run_frame(SDL_Surface *screen, int *result);

#endif
