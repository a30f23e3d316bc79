// Writes the show's eleven pictures (gen/images.cpp) as 16-bit 565 BMP files into the directory given, or
// the application icons drawn from them.
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "images.h"
#include "show.h"

#include "icons.h"

int main(int argc, char *argv[])
{
    if (argc == 3 && strcmp(argv[1], "--icons") == 0) {
        return write_icons(argv[2]) ? 0 : 1;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: make_images DIR | make_images --icons DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    int status = 0;
    for (int i = 0; i < show_images; i++) {
        const std::string path = dir + "/" + show_image_files[i];
        if (!write_file(path, image_file(i))) {
            fprintf(stderr, "Unable to write %s\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
