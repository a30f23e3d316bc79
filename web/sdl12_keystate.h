// Included first in main.cpp by the web build: the emulation's headers lack SDL 1.2's key-state call.
#ifndef SDL12_KEYSTATE_H
#define SDL12_KEYSTATE_H

#include <SDL.h>

#ifdef __cplusplus
extern "C" {
#endif

// SDL 1.2's array of held keys, indexed by key symbol; its JavaScript side is the emulation's.
Uint8 *SDL_GetKeyState(int *numkeys);

#ifdef __cplusplus
}
#endif

#endif
