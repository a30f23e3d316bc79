// The web build's entry: runs the program's main and ends with its status, which the page then shows.
#include <cstdlib>

#include <emscripten.h>

#include "draw_demo.h"

// The program's own main, renamed for the web build.
int show_main(int argc, char *argv[]);

// Story line n for the page's live region, under a name the page can call.
extern "C" EMSCRIPTEN_KEEPALIVE const char *show_line(int n)
{
    return demo_text(n);
}

int main(int argc, char *argv[])
{
    // Under Asyncify the value main returns is lost; exit hands it to the page.
    exit(show_main(argc, argv));
}
