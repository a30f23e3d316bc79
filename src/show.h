// The show's fixed facts, defined once: read by the show, its driver and every other program.
#ifndef SHOW_H
#define SHOW_H

#include <SDL.h>

// The program's name and the show's title, frames per story line, the keys, the data files and the options
// (made from src/show_facts.cmake).
#include "show_facts.h"

// Screen mode: pixels, and bits per pixel (5-6-5).
inline constexpr int show_screen_w = 640;
inline constexpr int show_screen_h = 480;
inline constexpr int show_screen_bpp = 16;

// Mixer: rate in Hz, sample format, channels, sample frames per buffer.
inline constexpr int show_mix_rate = 22050;
inline constexpr Uint16 show_mix_format = AUDIO_S16;
inline constexpr int show_mix_channels = 2;
inline constexpr int show_mix_buffer = 4096;

// Pace and length: the wait after a shown frame in milliseconds, story lines, and so, with the frames per
// line (show_facts.h), the frames of the whole show.
inline constexpr int show_frame_ms = 10;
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

static_assert(show_images == 11, "eleven images");

// Limits on the data files, far beyond the show's own (images at most 1280 pixels wide and 480 high in
// files of 615 KB, a tune of 2.3 MB, a wave tile of 1280x48 that makes a grid of at most one column by five
// rows), so that a damaged file is refused, with the reason, before it is read or drawn: an image's width
// and height in pixels; an image file's bytes (the pixels of the largest image at 32 bits, with room for
// its headers and palette) and the tune's; and the least width and height of the wave tile, which set the
// scene's grid: at most 31 columns by 20 rows, where a tile one pixel wide would make 1,124 columns.
inline constexpr int show_image_max_side = 4096;
inline constexpr long long show_image_max_bytes = 4LL * show_image_max_side * show_image_max_side + 65536;
inline constexpr long long show_music_max_bytes = 64LL << 20;
inline constexpr int show_tile_min_w = 40;
inline constexpr int show_tile_min_h = 10;
// The scene draws the map, and later the beer, once for every tile of that grid (at most 620 at the least
// tile), each time as much of the picture as the screen can show: that work is held to 128 screens' worth a
// frame, a pixel in the screen's own format counted once (a copy) and any other eight times (converted on
// every blit, measured at five to ten times a copy), which keeps any data within these limits to about
// twice the show's own length (its own map over the least tile: 110 screens of copies).
inline constexpr int show_convert_cost = 8;
inline constexpr long long show_scene_max_pixels = 128LL * show_screen_w * show_screen_h;

#endif
