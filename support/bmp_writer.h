// Writes Windows BMP files: the show's 5-6-5 pictures for the image generator and the tests, and small files
// of any depth the loader knows for the tests and the fuzz seeds.
//
// usage: #include "bmp_writer.h" (support/ on the include path); bmp_565(w, h, pixels) gives a 565 file's
// bytes, bmp_image(w, h, bpp) a small test picture of any depth, bmp_header its headers alone; write them
// with bytes.h's write_file.
#ifndef BMP_WRITER_H
#define BMP_WRITER_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

struct Rgb {
    uint8_t r, g, b;
};

// Sizes of the two headers and of one palette entry, in bytes.
constexpr uint32_t bmp_file_header = 14;
constexpr uint32_t bmp_info_header = 40;
constexpr uint32_t bmp_palette_entry = 4;
// Compression field: plain rows, or rows whose channels are given by three masks.
constexpr uint32_t bmp_rgb = 0;
constexpr uint32_t bmp_bitfields = 3;
// The 16-bit pixels' channel masks: 5-6-5, the screen's own layout.
constexpr uint32_t bmp_red_mask = 0xF800;
constexpr uint32_t bmp_green_mask = 0x07E0;
constexpr uint32_t bmp_blue_mask = 0x001F;
// The resolution written, in pixels per metre: 72 dpi.
constexpr uint32_t bmp_72dpi = 2835;

// Bytes in one row of pixels, padded to whole 32-bit words.
inline uint32_t bmp_row_bytes(int w, int bpp)
{
    return static_cast<uint32_t>((w * bpp + 31) / 32 * 4);
}

// Everything before the pixel rows of a w x h file at bpp bits a pixel (a negative height stores the rows
// top-down): the file header, the info header, the 5-6-5 masks at 16 bits, and the palette at 8 bits or
// fewer. Each field is written with its size in bytes.
inline std::vector<uint8_t> bmp_header(int w, int h, int bpp, const std::vector<Rgb> &palette)
{
    const uint32_t rows = static_cast<uint32_t>(h < 0 ? -h : h);
    const uint32_t masks = bpp == 16 ? 3 : 0;
    const uint32_t entries = bpp <= 8 ? static_cast<uint32_t>(palette.size()) : 0;
    const uint32_t offset = bmp_file_header + bmp_info_header + 4 * masks + bmp_palette_entry * entries;
    const uint32_t image_bytes = bmp_row_bytes(w, bpp) * rows;

    std::vector<uint8_t> out = {'B', 'M'};           // bfType
    put_le(out, offset + image_bytes, 4);            // bfSize: the whole file
    put_le(out, 0, 4);                               // bfReserved1 and bfReserved2
    put_le(out, offset, 4);                          // bfOffBits: where the rows start
    put_le(out, bmp_info_header, 4);                 // biSize
    put_le(out, static_cast<uint32_t>(w), 4);        // biWidth
    put_le(out, static_cast<uint32_t>(h), 4);        // biHeight (positive: bottom row first)
    put_le(out, 1, 2);                               // biPlanes
    put_le(out, static_cast<uint32_t>(bpp), 2);      // biBitCount
    put_le(out, masks ? bmp_bitfields : bmp_rgb, 4); // biCompression
    put_le(out, image_bytes, 4);                     // biSizeImage
    put_le(out, bmp_72dpi, 4);                       // biXPelsPerMeter
    put_le(out, bmp_72dpi, 4);                       // biYPelsPerMeter
    put_le(out, entries, 4);                         // biClrUsed
    put_le(out, 0, 4);                               // biClrImportant: all
    if (masks) {
        put_le(out, bmp_red_mask, 4);   // red mask
        put_le(out, bmp_green_mask, 4); // green mask
        put_le(out, bmp_blue_mask, 4);  // blue mask
    }
    for (uint32_t i = 0; i < entries; i++) {
        const Rgb &c = palette[i];
        put_le(out, c.b | c.g << 8 | static_cast<uint32_t>(c.r) << 16, 4); // blue, green, red, 0
    }
    return out;
}

// A 16-bit 5-6-5 file (BI_BITFIELDS, bottom row first) of w x h pixels given top row first.
inline std::vector<uint8_t> bmp_565(int w, int h, const std::vector<uint16_t> &px)
{
    std::vector<uint8_t> out = bmp_header(w, h, 16, {});
    const uint32_t row_bytes = bmp_row_bytes(w, 16);
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            put_le(out, px[static_cast<size_t>(y) * w + x], 2);
        }
        for (uint32_t pad = static_cast<uint32_t>(w) * 2; pad < row_bytes; pad++) {
            out.push_back(0);
        }
    }
    return out;
}

// The colours the test pictures use: magenta is the show's transparent colour.
const std::vector<Rgb> bmp_colours = {
    {255, 0,   255}, // magenta
    {255, 0,   0  }, // red
    {0,   0,   255}, // blue
    {0,   160, 0  }, // green
    {255, 255, 255}, // white
    {0,   0,   0  }, // black
    {255, 200, 0  }, // amber
    {0,   200, 200}, // teal
};

// An asymmetric picture as colour indices: magenta ground, a red block top-left, a blue block
// bottom-right, a green stripe one third down; the palette's order tells an R/B swap.
inline int bmp_index_at(int x, int y, int w, int h, int colours)
{
    int i = 0;
    if (x < w / 3 && y < h / 2) {
        i = 1;
    } else if (x >= w / 2 && y >= h / 2) {
        i = 2;
    } else if (y == h / 3) {
        i = 3;
    } else if ((x + 2 * y) % 7 == 0) {
        i = 4 + (x + y) % 4;
    }
    return i % colours;
}

// Packs one pixel of the picture at the given depth: an index below 16 bits, a colour above.
inline uint32_t bmp_pixel(const std::vector<Rgb> &palette, int index, int bpp)
{
    if (bpp <= 8) {
        return static_cast<uint32_t>(index);
    }
    const Rgb c = palette[static_cast<size_t>(index)];
    if (bpp == 16) {
        return static_cast<uint32_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
    }
    return static_cast<uint32_t>((c.r << 16) | (c.g << 8) | c.b);
}

// The test picture as a whole file: 1, 4 and 8 bits with the given palette (at most 2^bpp entries used), 16
// bits as 565 with masks, 24 and 32 bits plain. A negative height stores the rows top-down.
inline std::vector<uint8_t> bmp_image(int w, int h, int bpp, const std::vector<Rgb> &palette = bmp_colours)
{
    const int rows = h < 0 ? -h : h;
    const int colours =
        bpp <= 8 ? std::min(static_cast<int>(palette.size()), 1 << bpp) : static_cast<int>(palette.size());
    const uint32_t row_bytes = bmp_row_bytes(w, bpp);

    std::vector<uint8_t> out =
        bmp_header(w, h, bpp, std::vector<Rgb>(palette.begin(), palette.begin() + (bpp <= 8 ? colours : 0)));
    for (int r = 0; r < rows; r++) {
        // Bottom-up files start with the picture's last row.
        const int y = h < 0 ? r : rows - 1 - r;
        std::vector<uint8_t> row(row_bytes, 0);
        for (int x = 0; x < w; x++) {
            const uint32_t p = bmp_pixel(palette, bmp_index_at(x, y, w, rows, colours), bpp);
            const int bit = x * bpp;
            if (bpp < 8) {
                row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(p << (8 - bpp - bit % 8));
            } else {
                for (int b = 0; b < bpp / 8; b++) {
                    row[static_cast<size_t>(bit / 8 + b)] = static_cast<uint8_t>(p >> (8 * b));
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

#endif
