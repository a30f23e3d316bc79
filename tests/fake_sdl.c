/* A stand-in libSDL-1.2.so.0 that calls itself 1.2.99: what sdl_version_test loads to see a version asked of
   the library in the process, not of the headers the program was built with. */
#include <SDL.h>

/* The version this stand-in reports: one no real SDL 1.2 has. */
static const SDL_version fake_version = {1, 2, 99};

const SDL_version *SDL_Linked_Version(void)
{
    return &fake_version;
}

int SDL_Init(Uint32 flags)
{
    (void)flags;
    return 0;
}

void SDL_Quit(void)
{
}

char *SDL_GetError(void)
{
    return (char *)"no error";
}
