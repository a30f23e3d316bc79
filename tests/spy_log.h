// The preload spy's log of this test process's own SDL calls: the test runs with tests/sdl_spy.c preloaded.
//
// usage: #include "spy_log.h" in a test run with LD_PRELOAD naming the spy (add_demo_test's SHOW); path =
// spy_log_start(), then spy_log_take(path) after each step for its lines, and spy_log_stop(path).
#ifndef SPY_LOG_H
#define SPY_LOG_H

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_demo.h"

// Whether SDL's blits reach the spy before SDL: the spy is preloaded into this process.
inline bool spy_preloaded()
{
    Dl_info info;
    void *blit = dlsym(RTLD_DEFAULT, "SDL_UpperBlit");
    return blit != nullptr && dladdr(blit, &info) != 0 && info.dli_fname != nullptr &&
           strstr(info.dli_fname, "sdl_spy") != nullptr;
}

// Points the spy at a fresh log in a directory of its own and has it log the drawing calls; the path.
inline std::string spy_log_start()
{
    const std::string path = make_temp_dir() + "/spy.log";
    setenv("SPY_LOG", path.c_str(), 1);
    setenv("SPY_DRAW", "1", 1);
    return path;
}

// The lines logged since the last call, which empties the log.
inline std::vector<std::string> spy_log_take(const std::string &path)
{
    std::vector<std::string> lines = read_lines(path);
    std::ofstream(path, std::ios::trunc);
    return lines;
}

// Stops the logging and removes the log.
inline void spy_log_stop(const std::string &path)
{
    unsetenv("SPY_DRAW");
    unsetenv("SPY_LOG");
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

#endif
