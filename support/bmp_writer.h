// Writes small Windows BMP files of any depth the loader knows, for tests that make their own images.
#ifndef BMP_WRITER_H
#define BMP_WRITER_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

inline void bmp_put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void bmp_put32(std::vector<uint8_t> &out, uint32_t v)
{
    bmp_put16(out, v & 0xFFFF);
    bmp_put16(out, v >> 16);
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

// The whole file: 1, 4 and 8 bits with the given palette (at most 2^bpp entries used), 16 bits as
// 565 with masks, 24 and 32 bits plain. A negative height stores the rows top-down.
inline std::vector<uint8_t> bmp_image(int w, int h, int bpp, const std::vector<Rgb> &palette = bmp_colours)
{
    const int rows = h < 0 ? -h : h;
    const int colours =
        bpp <= 8 ? std::min(static_cast<int>(palette.size()), 1 << bpp) : static_cast<int>(palette.size());
    const uint32_t entries = bpp <= 8 ? static_cast<uint32_t>(colours) : 0;
    const uint32_t masks = bpp == 16 ? 3 : 0;
    const uint32_t offset = bmp_file_header + bmp_info_header + 4 * masks + bmp_palette_entry * entries;
    const uint32_t row_bytes = static_cast<uint32_t>((w * bpp + 31) / 32 * 4);
    const uint32_t size = offset + row_bytes * static_cast<uint32_t>(rows);

    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    bmp_put32(out, size);
    bmp_put32(out, 0);
    bmp_put32(out, offset);
    bmp_put32(out, bmp_info_header);
    bmp_put32(out, static_cast<uint32_t>(w));
    bmp_put32(out, static_cast<uint32_t>(h));
    bmp_put16(out, 1);
    bmp_put16(out, static_cast<uint32_t>(bpp));
    bmp_put32(out, masks ? bmp_bitfields : bmp_rgb);
    bmp_put32(out, row_bytes * static_cast<uint32_t>(rows));
    bmp_put32(out, 2835); // 72 dpi
    bmp_put32(out, 2835);
    bmp_put32(out, entries);
    bmp_put32(out, 0);
    if (masks) {
        bmp_put32(out, 0xF800);
        bmp_put32(out, 0x07E0);
        bmp_put32(out, 0x001F);
    }
    for (uint32_t i = 0; i < entries; i++) {
        out.push_back(palette[i].b);
        out.push_back(palette[i].g);
        out.push_back(palette[i].r);
        out.push_back(0);
    }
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

inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

#endif
