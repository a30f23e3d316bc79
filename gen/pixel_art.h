// 565 pictures for the generator: drawing with outlines and ordered dither, written as BMP files.
//
// Only integer and plain IEEE arithmetic (no libm), so the same bytes come out on every run and compiler.
#ifndef PIXEL_ART_H
#define PIXEL_ART_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_writer.h"

// One picture in the screen's 565 pixel format, rows top to bottom.
struct Picture {
    int w;
    int h;
    std::vector<uint16_t> px;
};

// Packs an 8-bit-per-channel colour into 565, so that blits onto the screen are straight copies.
constexpr uint16_t rgb(int r, int g, int b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The transparent colour of the keyed pictures.
constexpr uint16_t magenta = rgb(255, 0, 255);
static_assert(magenta == 0xF81F, "magenta maps to the colour key exactly");

// Fixed-seed xorshift, so that scattered details land in the same place every run.
inline uint32_t rng_state; // xorshift state, set by seed before use
inline void seed(uint32_t s)
{
    rng_state = s;
}
inline int rnd(int n)
{
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return static_cast<int>(rng_state % static_cast<uint32_t>(n));
}

// A sine-like wave from parabolas, of period 1: deterministic where libm's sin need not be.
inline double wavy(double turns)
{
    const double u = turns - static_cast<double>(static_cast<long>(turns < 0 ? turns - 1 : turns));
    return u < 0.5 ? 16 * u * (0.5 - u) : -16 * (u - 0.5) * (1 - u);
}

inline Picture make_picture(int w, int h, uint16_t fill)
{
    return Picture{w, h, std::vector<uint16_t>(static_cast<size_t>(w) * h, fill)};
}

inline uint16_t &at(Picture &p, int x, int y)
{
    return p.px[static_cast<size_t>(y) * p.w + x];
}

inline void plot(Picture &p, int x, int y, uint16_t c)
{
    if (x >= 0 && y >= 0 && x < p.w && y < p.h) {
        at(p, x, y) = c;
    }
}

// 4x4 ordered dither threshold, 0 to 15.
inline int bayer(int x, int y)
{
    static const int m[4][4] = {
        {0,  8,  2,  10},
        {12, 4,  14, 6 },
        {3,  11, 1,  9 },
        {15, 7,  13, 5 }
    };
    return m[y & 3][x & 3];
}

// The ramp colour for t in 0..1 at (x, y), dithered between neighbouring entries.
inline uint16_t shade(const uint16_t *ramp, int n, double t, int x, int y)
{
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double pos = t * (n - 1);
    int i = static_cast<int>(pos);
    if (i < n - 1 && (pos - i) * 16 > bayer(x, y) + 0.5) {
        i++;
    }
    return ramp[i];
}

// Paints every pixel inside a shape; the shape's border pixels get the edge colour (an outline).
template <typename Inside, typename Colour>
inline void paint(Picture &p, Inside inside, Colour colour, uint16_t edge)
{
    for (int y = 0; y < p.h; y++) {
        for (int x = 0; x < p.w; x++) {
            if (!inside(x, y)) {
                continue;
            }
            const bool border =
                !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            at(p, x, y) = border ? edge : colour(x, y);
        }
    }
}

// The same without an outline.
template <typename Inside, typename Colour> void fill(Picture &p, Inside inside, Colour colour)
{
    for (int y = 0; y < p.h; y++) {
        for (int x = 0; x < p.w; x++) {
            if (inside(x, y)) {
                at(p, x, y) = colour(x, y);
            }
        }
    }
}

// Shape tests on pixel centres.
inline bool in_ellipse(int x, int y, double cx, double cy, double rx, double ry)
{
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}
inline bool in_rect(int x, int y, int x0, int y0, int x1, int y1)
{
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}
inline bool in_rounded(int x, int y, int x0, int y0, int x1, int y1, int r)
{
    if (!in_rect(x, y, x0, y0, x1, y1)) {
        return false;
    }
    const int cx = x < x0 + r ? x0 + r : (x > x1 - r ? x1 - r : x);
    const int cy = y < y0 + r ? y0 + r : (y > y1 - r ? y1 - r : y);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
// Convex polygon, corners clockwise on screen (y down).
inline bool in_convex(int x, int y, const int *xy, int n)
{
    for (int i = 0; i < n; i++) {
        const int *a = xy + 2 * i, *b = xy + 2 * ((i + 1) % n);
        if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < 0) {
            return false;
        }
    }
    return true;
}

inline void line(Picture &p, int x0, int y0, int x1, int y1, uint16_t c)
{
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y0 - y1 : y1 - y0;
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        plot(p, x0, y0, c);
        if (x0 == x1 && y0 == y1) {
            return;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Lays an outline around everything that is not magenta.
inline void outline_keyed(Picture &p, uint16_t c)
{
    Picture src = p;
    for (int y = 0; y < p.h; y++) {
        for (int x = 0; x < p.w; x++) {
            if (src.px[static_cast<size_t>(y) * p.w + x] != magenta) {
                continue;
            }
            const int nx[] = {x - 1, x + 1, x, x};
            const int ny[] = {y, y, y - 1, y + 1};
            for (int i = 0; i < 4; i++) {
                if (nx[i] >= 0 && ny[i] >= 0 && nx[i] < p.w && ny[i] < p.h &&
                    src.px[static_cast<size_t>(ny[i]) * p.w + nx[i]] != magenta &&
                    src.px[static_cast<size_t>(ny[i]) * p.w + nx[i]] != c) {
                    at(p, x, y) = c;
                    break;
                }
            }
        }
    }
}

// Writes the picture as the show's 5-6-5 BMP file; false when the file cannot be written.
inline bool write_bmp(const std::string &path, const Picture &p)
{
    return write_file(path, bmp_565(p.w, p.h, p.px));
}

#endif
