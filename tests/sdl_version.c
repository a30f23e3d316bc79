/* Prints the SDL 1.2 this process loaded, by its own version and file, and the SDL2 or SDL3 under it. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

/* The SDL version of the shared object at `path`, asked of the object itself ("" when it tells none). */
static void version_of(const char *path, char *out, size_t size)
{
    void *lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    out[0] = '\0';
    if (lib == NULL) {
        return;
    }
    if (strstr(path, "libSDL3") != NULL) {
        int (*get3)(void) = (int (*)(void))dlsym(lib, "SDL_GetVersion");
        if (get3 != NULL) {
            const int v = get3();
            snprintf(out, size, "%d.%d.%d", v / 1000000, v / 1000 % 1000, v % 1000);
        }
    } else {
        void (*get2)(SDL_version *) = (void (*)(SDL_version *))dlsym(lib, "SDL_GetVersion");
        if (get2 != NULL) {
            SDL_version v;
            get2(&v);
            snprintf(out, size, "%d.%d.%d", v.major, v.minor, v.patch);
        }
    }
    dlclose(lib);
}

/* Prints ", over SDL VERSION from PATH" for each SDL2 or SDL3 object loaded into the process. */
static int print_under(struct dl_phdr_info *info, size_t size, void *data)
{
    const char *base = strrchr(info->dlpi_name, '/');
    char version[32];
    (void)size;
    (void)data;
    base = base != NULL ? base + 1 : info->dlpi_name;
    if (strncmp(base, "libSDL2-", 8) == 0 || strncmp(base, "libSDL3.", 8) == 0) {
        version_of(info->dlpi_name, version, sizeof version);
        printf(", over SDL %s from %s", version[0] != '\0' ? version : "(unknown)", info->dlpi_name);
    }
    return 0;
}

int main(void)
{
    const SDL_version *v = SDL_Linked_Version();
    Dl_info where;
    if (dladdr((void *)SDL_Linked_Version, &where) == 0 || where.dli_fname == NULL) {
        fprintf(stderr, "sdl_version: Couldn't find the file of SDL 1.2: %s\n", dlerror());
        return 1;
    }
    /* The layer loads the SDL under it as it starts. */
    if (SDL_Init(0) != 0) {
        fprintf(stderr, "sdl_version: Couldn't start SDL: %s\n", SDL_GetError());
        return 1;
    }
    printf("SDL %d.%d.%d from %s", v->major, v->minor, v->patch, where.dli_fname);
    dl_iterate_phdr(print_under, NULL);
    printf("\n");
    SDL_Quit();
    return 0;
}
