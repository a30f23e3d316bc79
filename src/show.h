// The show's fixed facts, defined once: read by the show, its driver, every other program and the build.
#ifndef SHOW_H
#define SHOW_H

#include <SDL.h>

// The program's name, as installed and as --version prints it, and the show's title.
#define SHOW_PROGRAM "vorkelz"
#define SHOW_TITLE "Ve Are Da Vorkelz"

// Screen mode: pixels, and bits per pixel (5-6-5).
inline constexpr int show_screen_w = 640;
inline constexpr int show_screen_h = 480;
inline constexpr int show_screen_bpp = 16;

// Mixer: rate in Hz, sample format, channels, sample frames per buffer.
inline constexpr int show_mix_rate = 22050;
inline constexpr Uint16 show_mix_format = AUDIO_S16;
inline constexpr int show_mix_channels = 2;
inline constexpr int show_mix_buffer = 4096;

// Pace and length: the wait after a shown frame in milliseconds, frames per story line, story lines, and
// so the frames of the whole show.
inline constexpr int show_frame_ms = 10;
inline constexpr int show_line_frames = 50;
inline constexpr int show_lines = 39;
inline constexpr int show_frames = show_line_frames * show_lines;

// Exit statuses: a quit by the user, and each failure; the end of the show is the frame composer's -1, which
// the program reports as 255 itself (Windows would keep an exit code of -1).
inline constexpr int status_quit = 0;
inline constexpr int status_audio = 1;
inline constexpr int status_video = 2;
inline constexpr int status_images = 3;
inline constexpr int status_usage = 4;
inline constexpr int status_show_over = 255;
inline constexpr int show_over = -1;

// The data files, found by name in the working directory: the tune, and the images in load order.
#define SHOW_MUSIC(file) inline constexpr const char *show_music_file = file;
#define SHOW_IMAGE(handle, file, needed)
#include "data_files.def"
#undef SHOW_IMAGE
#undef SHOW_MUSIC
inline constexpr const char *show_image_files[] = {
#define SHOW_MUSIC(file)
#define SHOW_IMAGE(handle, file, needed) file,
#include "data_files.def"
#undef SHOW_IMAGE
#undef SHOW_MUSIC
};
inline constexpr int show_images = sizeof(show_image_files) / sizeof(show_image_files[0]);
static_assert(show_images == 11, "eleven images");

#endif
