// The web page's way to the story: line n of demo_text under a C name that the page calls.
#include <emscripten.h>

#include "draw_demo.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char *show_line(int n)
{
    return demo_text(n);
}
