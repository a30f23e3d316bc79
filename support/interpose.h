/* For libraries preloaded into the real demo: the next definition of an SDL call, the one they wrap. */
/*
 * usage: #include "interpose.h" in C or C++, linked with -ldl; in a wrapper of an SDL call,
 * interpose_next("my_library", "SDL_Flip") is the definition after this library's, which the wrapper calls
 * on.
 */
#ifndef INTERPOSE_H
#define INTERPOSE_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

/* The next definition of name after the preloaded library's own; who names the library in the message if
 * there is none. */
static void *interpose_next(const char *who, const char *name)
{
    void *fn = dlsym(RTLD_NEXT, name);
    if (fn == NULL) {
        fprintf(stderr, "%s: no %s\n", who, name);
        abort();
    }
    return fn;
}

#endif
