/* What the flip clock of frame_clock.c tells the program it is linked into. */
#ifndef FRAME_CLOCK_H
#define FRAME_CLOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/* When the latest SDL_Flip was called, in seconds on CLOCK_MONOTONIC; 0 before the first. */
double frame_clock_flip_called(void);

#ifdef __cplusplus
}
#endif

#endif
