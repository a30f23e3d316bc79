// The application icon: the show's ferry at dawn, in the hicolor sizes, written as RGBA PNG files and as
// one Windows icon file of them.
//
// usage: #include "icons.h" (gen/ and support/ on the include path, linked with the pictures' library);
// write_icons(dir) writes the PNG files and the Windows icon. It reuses the show's pictures (images.h). One
// picture is composed at the largest size; the smaller ones are exact area averages of it, in integer
// arithmetic, so every run writes the same bytes. Deflate is zlib's: the PNG format's own compression, done
// by its reference library.
#ifndef ICONS_H
#define ICONS_H

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bytes.h"
#include "images.h"
#include "pixel_art.h"

namespace {

// Icon sizes in pixels, largest first: the first is drawn, the others averaged down from it.
constexpr int icon_sizes[] = {256, 128, 64, 48, 32};
constexpr int icon_size = icon_sizes[0];
static_assert(sizeof(icon_sizes) / sizeof(icon_sizes[0]) == 5, "the five hicolor sizes");

// The badge: a rounded square inset from the icon's edge, in pixels of the largest size.
constexpr int icon_margin = 8;
constexpr int icon_corner = 40;
// Where the badge's top-left corner lies in the background picture, and where the ferry stands on it.
constexpr int icon_bg_x = 300, icon_bg_y = 150;
constexpr int icon_boat_x = 32, icon_boat_y = 110;

// One icon as 8-bit RGBA, rows top to bottom.
struct Rgba {
    int size;
    std::vector<uint8_t> px; // 4 bytes a pixel: red, green, blue, alpha
};

// The full-size icon in 565 with magenta outside the badge: dawn over the sea, the ferry on it, an outline.
Picture draw_icon_picture()
{
    const Picture bg = draw_background();
    const Picture boat = draw_boat();
    Picture p = make_picture(icon_size, icon_size, magenta);
    const int lo = icon_margin, hi = icon_size - 1 - icon_margin;
    paint(
        p, [&](int x, int y) { return in_rounded(x, y, lo, lo, hi, hi, icon_corner); },
        [&](int x, int y) { return bg.px[static_cast<size_t>(icon_bg_y + y) * bg.w + icon_bg_x + x]; }, ink);
    for (int y = 0; y < boat.h; y++) {
        for (int x = 0; x < boat.w; x++) {
            const uint16_t c = boat.px[static_cast<size_t>(y) * boat.w + x];
            if (c != magenta) {
                at(p, icon_boat_x + x, icon_boat_y + y) = c;
            }
        }
    }
    return p;
}

// 565 to 8 bits a channel, the low bits copied from the high ones so that white stays white.
constexpr uint8_t expand5(int v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
constexpr uint8_t expand6(int v)
{
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// The picture at size n: each pixel the area-weighted mean of the source pixels it covers, colours weighted
// by their opacity, so that the transparent surround does not darken the badge's edge.
Rgba scale_icon(const Picture &p, int n)
{
    Rgba out{n, std::vector<uint8_t>(static_cast<size_t>(n) * n * 4, 0)};
    const int s = p.w; // source size; pixel d covers source [d*s, (d+1)*s) in units of 1/n pixel
    for (int dy = 0; dy < n; dy++) {
        for (int dx = 0; dx < n; dx++) {
            uint64_t r = 0, g = 0, b = 0, a = 0;
            for (int sy = dy * s / n; sy * n < (dy + 1) * s; sy++) {
                const int wy = std::min((sy + 1) * n, (dy + 1) * s) - std::max(sy * n, dy * s);
                for (int sx = dx * s / n; sx * n < (dx + 1) * s; sx++) {
                    const int wx = std::min((sx + 1) * n, (dx + 1) * s) - std::max(sx * n, dx * s);
                    const uint16_t c = p.px[static_cast<size_t>(sy) * s + sx];
                    if (c == magenta) {
                        continue;
                    }
                    const uint64_t w = static_cast<uint64_t>(wx) * wy;
                    r += w * expand5(c >> 11);
                    g += w * expand6((c >> 5) & 0x3F);
                    b += w * expand5(c & 0x1F);
                    a += w * 255;
                }
            }
            uint8_t *o = &out.px[(static_cast<size_t>(dy) * n + dx) * 4];
            const uint64_t area = static_cast<uint64_t>(s) * s; // sum of all weights, in (1/n pixel)^2
            if (a > 0) {
                o[0] = static_cast<uint8_t>((r * 255 + a / 2) / a);
                o[1] = static_cast<uint8_t>((g * 255 + a / 2) / a);
                o[2] = static_cast<uint8_t>((b * 255 + a / 2) / a);
                o[3] = static_cast<uint8_t>((a + area / 2) / area);
            }
        }
    }
    return out;
}

// One chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    put_be(out, static_cast<uint32_t>(data.size()), 4);
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be(out, static_cast<uint32_t>(crc32(0, &out[start], static_cast<uInt>(out.size() - start))), 4);
}

// An 8-bit RGBA PNG without filtering, in *out; false when it cannot be compressed.
bool png_bytes(const Rgba &img, std::vector<uint8_t> *out)
{
    constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr uint8_t colour_rgba = 6;
    std::vector<uint8_t> ihdr;
    put_be(ihdr, static_cast<uint32_t>(img.size), 4); // width, 4 bytes
    put_be(ihdr, static_cast<uint32_t>(img.size), 4); // height, 4
    ihdr.push_back(8);                                // bit depth, 1
    ihdr.push_back(colour_rgba);                      // colour type, 1
    ihdr.push_back(0);                                // compression: deflate, 1
    ihdr.push_back(0);                                // filter method: adaptive, 1
    ihdr.push_back(0);                                // interlace: none, 1

    const size_t row_bytes = static_cast<size_t>(img.size) * 4;
    std::vector<uint8_t> raw;
    for (int y = 0; y < img.size; y++) {
        raw.push_back(0); // filter type of the row: none
        raw.insert(raw.end(), img.px.begin() + static_cast<long>(y * row_bytes),
                   img.px.begin() + static_cast<long>((y + 1) * row_bytes));
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> idat(packed_size);
    if (compress2(idat.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    idat.resize(packed_size);

    out->assign(signature, signature + sizeof(signature));
    put_chunk(*out, "IHDR", ihdr);
    put_chunk(*out, "IDAT", idat);
    put_chunk(*out, "IEND", {});
    return true;
}

// A Windows icon file holding the given PNG images as they are, one directory entry each, in that order.
std::vector<uint8_t> ico_bytes(const std::vector<int> &sizes, const std::vector<std::vector<uint8_t>> &pngs)
{
    constexpr uint32_t header_bytes = 6;
    constexpr uint32_t entry_bytes = 16;
    constexpr uint32_t type_icon = 1;
    constexpr uint32_t rgba_bits = 32;
    std::vector<uint8_t> out;
    put_le(out, 0, 2); // reserved
    put_le(out, type_icon, 2);
    put_le(out, static_cast<uint32_t>(pngs.size()), 2);
    uint32_t offset = header_bytes + entry_bytes * static_cast<uint32_t>(pngs.size());
    for (size_t i = 0; i < pngs.size(); i++) {
        // Width and height take a byte each; 0 stands for 256.
        out.push_back(static_cast<uint8_t>(sizes[i] & 0xFF));
        out.push_back(static_cast<uint8_t>(sizes[i] & 0xFF));
        out.push_back(0);  // palette colours: none
        out.push_back(0);  // reserved
        put_le(out, 1, 2); // colour planes
        put_le(out, rgba_bits, 2);
        put_le(out, static_cast<uint32_t>(pngs[i].size()), 4);
        put_le(out, offset, 4);
        offset += static_cast<uint32_t>(pngs[i].size());
    }
    for (const std::vector<uint8_t> &png : pngs) {
        out.insert(out.end(), png.begin(), png.end());
    }
    return out;
}

// Writes vorkelz-N.png for every size into dir, and vorkelz.ico with the same images for the Windows
// program; false if any could not be written (each is named).
bool write_icons(const std::string &dir)
{
    const Picture full = draw_icon_picture();
    bool ok = true;
    std::vector<int> sizes;
    std::vector<std::vector<uint8_t>> pngs;
    for (int n : icon_sizes) {
        const std::string path = dir + "/vorkelz-" + std::to_string(n) + ".png";
        std::vector<uint8_t> png;
        if (!png_bytes(scale_icon(full, n), &png) || !write_file(path, png)) {
            fprintf(stderr, "Unable to write %s\n", path.c_str());
            ok = false;
        }
        sizes.push_back(n);
        pngs.push_back(png);
    }
    const std::string ico = dir + "/vorkelz.ico";
    if (!write_file(ico, ico_bytes(sizes, pngs))) {
        fprintf(stderr, "Unable to write %s\n", ico.c_str());
        ok = false;
    }
    return ok;
}

} // namespace

#endif
