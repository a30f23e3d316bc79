// The show's two entry points for the driver.
#ifndef DRAW_DEMO_H
#define DRAW_DEMO_H

#include <SDL.h>

// Loads the image set and hides the cursor: 0, or -1 when an image the show needs is unusable.
int init_demo(SDL_Surface *screen);

// Draws and shows one frame: the wait in milliseconds, or -1 when the show is over.
int draw_demo(SDL_Surface *screen);

// Line n of the story, counted from 0 (the line of frames 50n to 50n + 49): "" from the end mark on.
const char *demo_text(int n);

#endif
