/* Holding chosen frames on screen: the one mechanism of the preload spy (tests/sdl_spy.c) and the Windows
 * program's stand-in SDL.dll (tests/sdl_hold.c), so that a test can look at those frames.
 *
 * SPY_HOLD_AT=N,M,...  the program's wait after frame N (counted from 0) logs "hold N" and lasts until the
 *                      file SPY_RELEASE.N exists; a hold nothing lets go within HOLD_MAX_MS ends the
 *                      program with status HOLD_RAN_OUT_STATUS and one line on standard error, which the
 *                      test reports as a time-out (a frame let go late would be looked at as another frame)
 * SPY_RELEASE=path     the base name of the release files
 * SPY_HOLD_MAX_MS=N    another limit than HOLD_MAX_MS's, for the test of the hold itself
 *
 * usage: #include "spy_hold.h" in C or C++; in the program's wait after frame n, call
 * hold_frame(n, log, exists, pause) with the caller's own ways to log the "hold N" line, to look for a file
 * and to pause. A test lets frame N go by writing the file SPY_RELEASE.N.
 */
#ifndef SPY_HOLD_H
#define SPY_HOLD_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Longest hold unless SPY_HOLD_MAX_MS says otherwise, and the pause between two looks for the release file,
 * in milliseconds. */
#define HOLD_MAX_MS 60000
#define HOLD_POLL_MS 10
/* The status a program ends with when a hold runs out: timeout(1)'s, which no run of the show ends with. */
#define HOLD_RAN_OUT_STATUS 124

/* Whether frame is one of SPY_HOLD_AT's, and SPY_RELEASE is set. */
static inline int hold_listed(int frame)
{
    const char *list = getenv("SPY_HOLD_AT");
    if (getenv("SPY_RELEASE") == NULL) {
        return 0;
    }
    while (list != NULL && *list != '\0') {
        if (atoi(list) == frame) {
            return 1;
        }
        list = strchr(list, ',');
        if (list != NULL) {
            list++;
        }
    }
    return 0;
}

/* Holds the wait after frame until its release file exists, when SPY_HOLD_AT lists it: log(frame) writes the
 * "hold N" line, exists(path) looks for a file, pause(ms) waits (the caller's own, so that Windows can take
 * its messages meanwhile). A hold that runs out ends the process here. */
static inline void hold_frame(int frame, void (*log)(int frame), int (*exists)(const char *path),
                              void (*pause)(int ms))
{
    if (!hold_listed(frame)) {
        return;
    }
    char path[4096];
    snprintf(path, sizeof(path), "%s.%d", getenv("SPY_RELEASE"), frame);
    const char *limit = getenv("SPY_HOLD_MAX_MS");
    const int max_ms = limit != NULL ? atoi(limit) : HOLD_MAX_MS;
    log(frame);
    for (int waited = 0; !exists(path); waited += HOLD_POLL_MS) {
        if (waited >= max_ms) {
            fprintf(stderr, "Couldn't hold frame %d any longer: no %s within %d ms, the test timed out\n",
                    frame, path, max_ms);
            fflush(stderr);
            _Exit(HOLD_RAN_OUT_STATUS);
        }
        pause(HOLD_POLL_MS);
    }
}

#endif
