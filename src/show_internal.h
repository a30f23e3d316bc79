// The show's drawing routines, for the programs that draw with its font or test its pieces; the driver
// needs only draw_demo.h.
#ifndef SHOW_INTERNAL_H
#define SHOW_INTERNAL_H

#include <SDL.h>

// The font: rows of a glyph, and pixels from one character to the next on a line.
inline constexpr int glyph_rows = 8;
inline constexpr int char_advance = 16;

// Stores the low 16 bits of `pixel` at byte y * pitch + 2 * x of the pixel memory; offsets outside it are
// skipped. No locking: the caller locks.
void putpixel(SDL_Surface *surface, int x, int y, Uint32 pixel);

// Draws one character of the 8x8 font, lit pixels two columns apart with a black shadow down-left, its
// top-left lit pixel at (x, y); locks the surface around it when SDL requires.
void drawchar(SDL_Surface *surface, signed char c, int x, int y, Uint32 colour);

// Draws a line of text, characters 16 pixels apart, each raised or lowered by a fixed sine wobble: 0.
int drawstr(SDL_Surface *surface, const char *str, int x, int y, Uint32 colour);

// Draws the scene of the current frame onto the screen and moves it on by one frame.
void shipshit(SDL_Surface *screen);

#endif
