// The show's pictures as the generator of data/ and the web page make them, and the two the icon reuses.
#ifndef IMAGES_H
#define IMAGES_H

#include <cstdint>
#include <vector>

#include "pixel_art.h"

// The outline colour of every picture.
constexpr uint16_t ink = rgb(28, 24, 40);

// The picture of image file index (0 to show_images - 1) in the show's load order, show_image_files.
Picture draw_image(int index);
// The same as the 5-6-5 BMP file the show loads.
std::vector<uint8_t> image_file(int index);

// Dawn over the sea, the background; and the ferry.
Picture draw_background();
Picture draw_boat();

#endif
