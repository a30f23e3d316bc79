// Draws the show's eleven pictures as 16-bit 565 BMP files: for their generator and for the web page, which
// makes them in the browser.
//
// The captions are drawn by the show's own drawchar with its own font.
#include "images.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "pixel_art.h"
#include "show.h"
#include "show_internal.h"

namespace {

// The one palette, in ramps from dark to light. Nothing is pure white: the screen behind is.
constexpr uint16_t greys[] = {rgb(70, 74, 92), rgb(120, 126, 142), rgb(176, 182, 194), rgb(222, 226, 232),
                              rgb(246, 246, 240)};
constexpr uint16_t seas[] = {rgb(18, 44, 96), rgb(26, 72, 140), rgb(40, 110, 180), rgb(72, 156, 214),
                             rgb(150, 208, 236)};
constexpr uint16_t reds[] = {rgb(110, 24, 40), rgb(180, 40, 48), rgb(228, 78, 64), rgb(250, 140, 110)};
constexpr uint16_t ambers[] = {rgb(130, 64, 16), rgb(196, 112, 24), rgb(238, 168, 40), rgb(252, 214, 100),
                               rgb(255, 240, 180)};
constexpr uint16_t greens[] = {rgb(36, 84, 56), rgb(60, 128, 64), rgb(104, 172, 80), rgb(170, 210, 110)};
constexpr uint16_t sands[] = {rgb(176, 140, 90), rgb(220, 196, 140), rgb(244, 228, 184)};
constexpr uint16_t foam = greys[4];
constexpr int ramp_len = 5; // entries in the five-step ramps; the others have four or three

// Picture sizes in pixels. The sea is drawn one screen wide; wave1, whose size sets the scene's grid, holds
// it twice side by side, so every grid row is a single cell and the map and the beer, blitted once per
// cell, stay cheap. Its height sets the number of rows (1 to 4).
constexpr int wave_w = show_screen_w, wave_h = 48;
constexpr int boat_w = 192, boat_h = 96;  // y 200 to 295, just reaching the lowest sea
constexpr int map_w = 288, map_h = 192;   // at the top; the car below starts at y 300
constexpr int car_w = 160, car_h = 64;    // y 300 to 363
constexpr int beer_w = 128, beer_h = 232; // top at y -89 to 89, so the bottom stays above 321
constexpr int zep_w = 224, zep_h = 76;
constexpr int bg_w = show_screen_w, bg_h = show_screen_h;

// A row of glass panes, each with a light corner.
void windows(Picture &p, int x0, int x1, int y, int w, int h, int step)
{
    for (int x = x0; x + w - 1 <= x1; x += step) {
        fill(
            p, [&](int px, int py) { return in_rect(px, py, x, y, x + w - 1, y + h - 1); },
            [&](int px, int py) {
                return px == x && py == y ? seas[4] : (py == y + h - 1 ? seas[0] : seas[1]);
            });
    }
}

// The surface line of the sea tile: y of the water's top at x, sharp crests leaning left.
constexpr int trough_y = 8;
int sea_surface(int x, int phase)
{
    static const int heights[] = {7, 4, 6, 3, 7, 5, 4, 6};
    constexpr int period = 80, front = 22;
    const int u = ((x + phase) % wave_w + wave_w) % wave_w;
    const int crest = (u / period) * period + front;
    const double dn = u < crest ? static_cast<double>(crest - u) / front
                                : static_cast<double>(u - crest) / (period - front);
    const double rise = (1 - dn) * (1 - dn);
    return trough_y - static_cast<int>(heights[u / period] * rise + 0.5);
}

// How far below the crest line of its column a pixel of the tile lies. Rows of tiles abut, so the band
// above the crests is the water at the bottom of the row above: it is counted on from there, which makes
// the tile join itself top to bottom and the stacked rows one sea.
int below_crest(int x, int y, int phase)
{
    const int top = sea_surface(x, phase);
    return y >= top ? y - top : y + wave_h - top;
}

// A tile of sea without sky: crests with foam and a dark edge, their shadowed front, and the water beyond
// them lightening with distance up to the next crest line, streaked with foam.
Picture draw_wave(int phase, uint32_t s)
{
    constexpr int far_streaks = 120, glints = 60, spray = 90;
    // Depths below the crest line: the near water's glints, darker under the crests, end where the far water
    // begins, whose streaks turn to foam as it nears the next crests, in the band of the row below.
    constexpr int near_top = 8, near_light = 20, far_top = 34, far_foam = 44, far_end = wave_h + 2;
    Picture p = make_picture(wave_w, wave_h, magenta);
    for (int x = 0; x < wave_w; x++) {
        const int crestness = trough_y - sea_surface(x, phase); // 0 in the troughs, up to 7 on the crests
        for (int y = 0; y < wave_h; y++) {
            const int depth = below_crest(x, y, phase);
            uint16_t c;
            if (depth == 0) {
                c = seas[1];
            } else if (depth <= 1 + crestness / 2) {
                c = depth == 1 + crestness / 2 && crestness < 3 ? seas[4] : foam;
            } else {
                const double t = static_cast<double>(depth) / (wave_h + trough_y);
                c = shade(seas, ramp_len - 1, 0.2 + 0.85 * t, x, y);
            }
            at(p, x, y) = c;
        }
    }
    // Spray under the crests, foam streaks on the far water, glints on the near.
    seed(s);
    for (int i = 0; i < spray; i++) {
        const int x = rnd(wave_w);
        const int top = sea_surface(x, phase);
        const int y = top + 3 + rnd(6);
        if (trough_y - top > 3) {
            at(p, x, y) = rnd(2) ? foam : seas[4];
        }
    }
    for (int i = 0; i < far_streaks; i++) {
        const int x = rnd(wave_w - 12), y = rnd(wave_h), len = 3 + rnd(9);
        for (int k = 0; k < len; k++) {
            const int depth = below_crest(x + k, y, phase);
            if (depth > far_top && depth < far_end) {
                at(p, x + k, y) = (k + i) % 5 == 0 ? seas[3] : (depth > far_foam ? foam : seas[4]);
            }
        }
    }
    for (int i = 0; i < glints; i++) {
        const int x = rnd(wave_w - 8), y = rnd(wave_h), len = 2 + rnd(5);
        for (int k = 0; k < len; k++) {
            const int depth = below_crest(x + k, y, phase);
            if (depth > near_top && depth <= far_top) {
                at(p, x + k, y) = depth < near_light ? seas[3] : seas[4];
            }
        }
    }
    return p;
}

// The ferry, bow to the left: hull, three decks with windows, funnel, flag, and its own waterline.
} // namespace

Picture draw_boat()
{
    Picture p = make_picture(boat_w, boat_h, magenta);
    const int hull[] = {24, 46, 188, 46, 188, 84, 178, 92, 32, 92};
    const int bow[] = {2, 40, 24, 46, 32, 92};
    paint(
        p, [&](int x, int y) { return in_convex(x, y, hull, 5) || in_convex(x, y, bow, 3); },
        [&](int x, int y) {
            const double lit = 1.0 - x / 400.0;
            if (y < 66) {
                return shade(greys + 2, 3, lit - (y - 40) / 40.0, x, y);
            }
            if (y < 72) {
                return shade(seas, 3, lit * 0.8, x, y);
            }
            if (y < 78) {
                return shade(greys + 2, 3, lit - 0.4, x, y);
            }
            return shade(reds, 3, lit - (y - 78) / 14.0, x, y);
        },
        ink);
    windows(p, 34, 178, 54, 3, 2, 8);
    // Decks, bottom one first, each darker under the deck above; their fronts lean forward.
    const int decks[] = {30, 34, 176, 46, 46, 22, 160, 34, 52, 12, 96, 22};
    for (int i = 0; i < 3; i++) {
        const int *d = decks + 4 * i;
        paint(
            p, [&](int x, int y) { return in_rect(x, y, d[0] - (y - d[1]) / 3, d[1], d[2], d[3]) && y < 46; },
            [&](int x, int y) { return shade(greys + 1, 4, 1.0 - (y - d[1]) / 22.0 - x / 600.0, x, y); },
            ink);
    }
    windows(p, 36, 170, 38, 4, 3, 7);
    windows(p, 52, 156, 26, 3, 3, 6);
    fill(
        p, [](int x, int y) { return in_rect(x, y, 50, 15, 94, 18) && x % 6 != 1; },
        [](int, int y) { return y == 15 ? seas[3] : seas[1]; });
    // Lifeboats hung on the middle deck.
    for (int x0 : {104, 130}) {
        paint(
            p, [&](int x, int y) { return in_ellipse(x, y, x0 + 9, 31, 10, 3); },
            [&](int x, int y) { return shade(ambers, 4, 1.0 - (y - 28) / 6.0, x, y); }, reds[0]);
    }
    // Funnel, raked back: dark top, amber body, red band.
    const int funnel[] = {120, 0, 140, 0, 148, 22, 118, 22};
    paint(
        p, [&](int x, int y) { return in_convex(x, y, funnel, 4); },
        [&](int x, int y) {
            if (y < 6) {
                return greys[0];
            }
            const double across = (x - 118 - y / 3.0) / 24.0;
            return y >= 9 && y <= 12 ? shade(reds, 4, 0.9 - across, x, y)
                                     : shade(ambers, 5, 0.95 - across, x, y);
        },
        ink);
    // Mast with its light, stern flag (white with a blue cross), railings.
    line(p, 72, 1, 72, 11, greys[1]);
    line(p, 68, 4, 76, 4, greys[1]);
    plot(p, 72, 0, ambers[3]);
    line(p, 185, 26, 185, 45, ink);
    fill(
        p, [](int x, int y) { return in_rect(x, y, 177, 26, 184, 31); },
        [](int x, int y) { return x == 179 || y == 28 ? seas[1] : greys[4]; });
    for (int x = 8; x < 188; x += 2) {
        if (x < 28 || x > 177) {
            plot(p, x, x < 24 ? 43 : 45, greys[1]);
        }
        if ((x > 32 && x < 46) || (x > 160 && x < 176)) {
            plot(p, x, 33, greys[1]);
        }
    }
    // The ship's own strip of sea, foam heaped at the bow and churned at the stern.
    for (int x = 0; x < boat_w; x++) {
        int top = 88 + static_cast<int>(2 * wavy(x / 48.0));
        top -= x < 44 ? (44 - x) / 5 : 0;
        top += x < 8 ? 8 - x : (x > 184 ? x - 184 : 0);
        const int foam_rows = x < 44 ? 2 + (44 - x) / 8 : (x > 172 ? 3 : 1);
        for (int y = top; y < boat_h; y++) {
            const int depth = y - top;
            uint16_t c = depth < foam_rows ? foam : shade(seas, 4, 0.75 - (y - 86) / 14.0, x, y);
            if (depth == foam_rows && depth > 1) {
                c = seas[4];
            }
            at(p, x, y) = c;
        }
    }
    seed(7);
    for (int i = 0; i < 60; i++) {
        const int x = rnd(boat_w), y = 88 + rnd(8);
        if (at(p, x, y) != magenta && at(p, x, y) != foam) {
            at(p, x, y) = rnd(2) ? foam : seas[4];
        }
    }
    outline_keyed(p, ink);
    return p;
}

namespace {

// The left coast's edge at row y of the map, in map pixels.
int west_coast(int y)
{
    return 72 + static_cast<int>(14 * wavy(y / 130.0) + 6 * wavy(y / 37.0 + 0.3) + 3 * wavy(y / 11.0));
}
int east_coast(int y)
{
    return 204 + static_cast<int>(12 * wavy(y / 110.0 + 0.5) + 7 * wavy(y / 29.0) + 3 * wavy(y / 9.0 + 0.2));
}

// The crossing: two coasts, islands, the dotted route between the harbours, the road to the cottage.
Picture draw_map()
{
    Picture p = make_picture(map_w, map_h, sands[1]);
    constexpr int frame = 6, route_steps = 120, isle_count = 12;
    const int wh_y = 58, eh_y = 132;
    const int wh_x = west_coast(wh_y) - 2, eh_x = east_coast(eh_y) + 2;
    // The route from harbour to harbour, bowed to the north.
    auto route = [&](int i, int &x, int &y) {
        const double t = static_cast<double>(i) / route_steps;
        x = static_cast<int>(wh_x + (eh_x - wh_x) * t);
        y = static_cast<int>(wh_y + (eh_y - wh_y) * t - 120 * t * (1 - t));
    };
    // Islands: x, y, size; none on the route.
    int isles[isle_count * 3];
    seed(11);
    for (int n = 0; n < isle_count;) {
        const int x = 90 + rnd(100), y = 14 + rnd(map_h - 28), r = 2 + rnd(5);
        bool clear = true;
        for (int i = 0; i <= route_steps; i++) {
            int rx, ry;
            route(i, rx, ry);
            clear = clear && (rx - x) * (rx - x) + (ry - y) * (ry - y) > (2 * r + 6) * (2 * r + 6);
        }
        if (clear) {
            isles[3 * n] = x;
            isles[3 * n + 1] = y;
            isles[3 * n + 2] = r;
            n++;
        }
    }
    auto island = [&](int x, int y, double grow) {
        for (int n = 0; n < isle_count; n++) {
            const double r = isles[3 * n + 2] - grow;
            if (r > 0 && in_ellipse(x, y, isles[3 * n], isles[3 * n + 1], r * 1.6, r)) {
                return true;
            }
        }
        return false;
    };
    auto ground = [&](int x, int y) { return x < west_coast(y) || x > east_coast(y) || island(x, y, 0); };
    fill(
        p, [](int x, int y) { return in_rect(x, y, frame, frame, map_w - 1 - frame, map_h - 1 - frame); },
        [&](int x, int y) {
            if (!ground(x, y)) {
                const bool shallow =
                    ground(x - 2, y) || ground(x + 2, y) || ground(x, y - 2) || ground(x, y + 2);
                return shallow ? seas[4] : ((x / 3 + y / 5) % 13 == 0 && y % 5 == 0 ? seas[2] : seas[3]);
            }
            if (!ground(x - 1, y) || !ground(x + 1, y) || !ground(x, y - 1) || !ground(x, y + 1)) {
                return seas[1];
            }
            const int inland = x < west_coast(y) ? west_coast(y) - x : x - east_coast(y);
            if (inland < 0) {
                return island(x, y, 2) ? shade(greens + 1, 3, 0.8 - (x + y) % 3 / 4.0, x, y) : sands[2];
            }
            return inland < 3 ? sands[2] : shade(greens, 4, 0.9 - inland / 70.0, x, y);
        });
    // Forests: small round trees, lit from the left.
    seed(12);
    for (int i = 0; i < 70; i++) {
        const int x = frame + 2 + rnd(map_w - 2 * frame - 4), y = frame + 2 + rnd(map_h - 2 * frame - 6);
        const int edge = x < map_w / 2 ? west_coast(y) - x : x - east_coast(y);
        if (edge > 8) {
            fill(
                p, [&](int px, int py) { return in_ellipse(px, py, x, y, 2.2, 2.2); },
                [&](int px, int py) { return px < x && py < y ? greens[2] : greens[0]; });
        }
    }
    // The lake by the cottage, the road there, the church at the fork.
    paint(
        p, [](int x, int y) { return in_ellipse(x, y, 252, 44, 14, 8); },
        [](int x, int y) { return shade(seas + 2, 3, 1.0 - (y - 36) / 16.0, x, y); }, seas[1]);
    const int road[] = {eh_x, eh_y, 236, 120, 240, 96, 226, 76, 236, 58};
    for (int i = 0; i + 1 < 5; i++) {
        const int *a = road + 2 * i, *b = a + 2;
        line(p, a[0], a[1], b[0], b[1], greys[0]);
        line(p, a[0] + 1, a[1], b[0] + 1, b[1], ambers[3]);
    }
    line(p, 240, 96, 270, 106, greys[0]);
    line(p, 240, 97, 270, 107, greys[2]);
    paint(
        p, [](int x, int y) { return in_rect(x, y, 242, 86, 247, 92); }, [](int, int) { return greys[4]; },
        ink);
    line(p, 244, 81, 244, 85, ink);
    line(p, 242, 83, 246, 83, ink);
    paint(
        p, [&](int x, int y) { return in_rect(x, y, 231, 50, 241, 56); },
        [](int x, int y) { return x == 234 && y > 52 ? ink : sands[0]; }, ink);
    const int roof[] = {230, 50, 236, 44, 242, 50};
    fill(
        p, [&](int x, int y) { return in_convex(x, y, roof, 3); }, [](int, int) { return reds[1]; });
    // The dotted route, a little ferry half way, the two harbours.
    for (int i = 0; i <= route_steps; i++) {
        int x, y;
        route(i, x, y);
        if (i % 6 < 3) {
            fill(
                p, [&](int px, int py) { return in_rect(px, py, x, y, x + 1, y + 1); },
                [](int, int) { return reds[1]; });
        }
    }
    int fx, fy;
    route(route_steps / 2, fx, fy);
    paint(
        p,
        [&](int x, int y) { return in_rect(x, y, fx - 6 + (y > fy ? y - fy : 0), fy - 2, fx + 6, fy + 3); },
        [&](int, int y) { return y < fy + 1 ? greys[4] : reds[1]; }, ink);
    fill(
        p, [&](int x, int y) { return in_rect(x, y, fx, fy - 5, fx + 2, fy - 3); },
        [](int, int) { return ambers[2]; });
    for (int i = 0; i < 2; i++) {
        const int hx = i == 0 ? wh_x : eh_x, hy = i == 0 ? wh_y : eh_y;
        paint(
            p, [&](int x, int y) { return in_ellipse(x, y, hx, hy, 4.5, 4.5); },
            [&](int x, int y) { return in_ellipse(x, y, hx, hy, 2, 2) ? reds[2] : greys[4]; }, ink);
    }
    // Compass: a north arrow in the south of the sea.
    const int north[] = {104, 158, 108, 172, 100, 172};
    paint(
        p, [&](int x, int y) { return in_convex(x, y, north, 3); },
        [](int x, int) { return x < 104 ? reds[3] : reds[1]; }, ink);
    // Paper frame: outline, border, inner line.
    for (int x = 0; x < map_w; x++) {
        for (int y = 0; y < map_h; y++) {
            const int d = std::min(std::min(x, y), std::min(map_w - 1 - x, map_h - 1 - y));
            if (d == 0 || d == frame - 1) {
                at(p, x, y) = ink;
            } else if (d < frame - 1) {
                at(p, x, y) = d == 1 ? sands[2] : (d == frame - 2 ? sands[0] : sands[1]);
            }
        }
    }
    return p;
}

// The old car, bonnet to the left: domed cabin, round wings, chrome, wheels, shadow, exhaust.
Picture draw_car()
{
    Picture p = make_picture(car_w, car_h, magenta);
    fill(
        p, [](int x, int y) { return in_ellipse(x, y, 70, 61, 64, 2.5); },
        [](int x, int y) { return bayer(x, y) < 8 ? greys[2] : greys[3]; });
    auto body = [](int x, int y) {
        return in_rounded(x, y, 4, 28, 134, 52, 9) || (in_ellipse(x, y, 70, 30, 42, 22) && y <= 30) ||
               (in_ellipse(x, y, 32, 42, 20, 15) && y <= 52) ||
               (in_ellipse(x, y, 108, 42, 20, 15) && y <= 52);
    };
    paint(
        p, body,
        [](int x, int y) {
            if (y == 31 || y == 32) {
                return greens[3];
            }
            return shade(greens, 4, 0.95 - (y - 8) / 48.0 - x / 500.0, x, y);
        },
        ink);
    // Side windows split by the pillar, with a glint across each.
    fill(
        p, [](int x, int y) { return in_ellipse(x, y, 70, 30, 35, 17) && y <= 26 && (x < 68 || x > 71); },
        [](int x, int y) { return (x + y) % 23 < 3 ? seas[4] : (y > 23 ? seas[2] : seas[3]); });
    line(p, 70, 27, 70, 50, ink);
    line(p, 104, 30, 104, 50, greens[0]);
    line(p, 36, 30, 36, 50, greens[0]);
    line(p, 62, 34, 65, 34, greys[3]);
    line(p, 96, 34, 99, 34, greys[3]);
    // Chrome bumpers, lamps.
    for (int x0 : {1, 126}) {
        paint(
            p, [&](int x, int y) { return in_rounded(x, y, x0, 47, x0 + 12, 52, 2); },
            [](int, int y) { return y == 48 ? greys[4] : greys[2]; }, greys[0]);
    }
    paint(
        p, [](int x, int y) { return in_ellipse(x, y, 10, 36, 3.5, 3.5); },
        [](int x, int y) { return x < 10 && y < 36 ? ambers[4] : ambers[3]; }, ink);
    fill(
        p, [](int x, int y) { return in_rect(x, y, 131, 35, 133, 38); },
        [](int, int y) { return y == 35 ? reds[3] : reds[1]; });
    // Wheels: tyre, hub cap, nut.
    for (int cx : {32, 108}) {
        paint(
            p, [&](int x, int y) { return in_ellipse(x, y, cx, 52, 11.5, 11.5); },
            [&](int x, int y) {
                if (in_ellipse(x, y, cx, 52, 2, 2)) {
                    return ink;
                }
                if (in_ellipse(x, y, cx, 52, 6, 6)) {
                    return x + y < cx + 50 ? greys[4] : greys[2];
                }
                return x + y < cx + 46 ? greys[1] : greys[0];
            },
            ink);
    }
    // Exhaust puffs trailing behind.
    const int puffs[] = {143, 50, 3, 150, 45, 4, 156, 38, 3};
    for (int i = 0; i < 3; i++) {
        const int *c = puffs + 3 * i;
        paint(
            p, [&](int x, int y) { return in_ellipse(x, y, c[0], c[1], c[2] + 0.5, c[2] + 0.5); },
            [&](int x, int y) { return x < c[0] && y < c[1] ? greys[4] : greys[3]; }, greys[1]);
    }
    outline_keyed(p, ink);
    return p;
}

// A glass mug of beer: foam heaped over the rim, amber body with rising bubbles, glass handle.
Picture draw_beer()
{
    Picture p = make_picture(beer_w, beer_h, magenta);
    constexpr int left = 12, right = 98, top = 44, bottom = 226, cx = (left + right) / 2;
    // Handle first, so the mug's wall covers its ends.
    paint(
        p,
        [](int x, int y) {
            return x > right - 4 && in_ellipse(x, y, right, 122, 27, 50) &&
                   !in_ellipse(x, y, right, 122, 14, 36);
        },
        [](int x, int y) {
            const int r = x - right;
            return r > 6 && r < 10 && y < 122 ? foam : (y > 130 ? greys[2] : greys[3]);
        },
        ink);
    // Glass body and thick base.
    paint(
        p, [](int x, int y) { return in_rounded(x, y, left, top, right, bottom, 6); },
        [](int x, int y) {
            if (y > bottom - 16) {
                return bayer(x, y) < 6 ? ambers[3] : greys[3];
            }
            if (x < left + 4 || x > right - 4) {
                return x < left + 4 ? greys[3] : greys[2];
            }
            const double across = static_cast<double>(x - left) / (right - left);
            const double lit = 1.0 - 1.5 * (across - 0.32) * (across - 0.32) - (y - top) / 500.0;
            return shade(ambers, 5, lit * 0.9 - 0.05, x, y);
        },
        ink);
    // Glass highlights down the left side and near the right.
    fill(
        p, [](int x, int y) { return (x == left + 7 || x == left + 8) && y > 60 && y < 200 && y % 31 < 26; },
        [](int, int) { return ambers[4]; });
    fill(
        p, [](int x, int y) { return x == right - 9 && y > 70 && y < 180; },
        [](int, int) { return ambers[1]; });
    // Bubbles in streams, growing as they rise.
    seed(5);
    const int streams[] = {28, 44, 61, 79};
    for (int sx : streams) {
        for (int y = bottom - 22; y > top + 16; y -= 6 + rnd(9)) {
            const int x = sx + rnd(3) - 1;
            const double r = 0.8 + (bottom - y) / 110.0;
            paint(
                p, [&](int px, int py) { return in_ellipse(px, py, x, y, r, r); },
                [&](int px, int py) { return px < x && py < y ? greys[4] : ambers[4]; }, ambers[3]);
        }
    }
    // Foam: a heap of round lumps over the rim and one drip down the front.
    const int lumps[] = {18, 34, 12, 36, 24, 15, 58, 20, 16, 80, 26, 14, 96, 36, 11, 26, 46, 9};
    auto foamy = [&](int x, int y) {
        for (int i = 0; i < 6; i++) {
            const int *l = lumps + 3 * i;
            if (in_ellipse(x, y, l[0], l[1], l[2], l[2] * 0.9)) {
                return true;
            }
        }
        return in_rounded(x, y, left - 4, 30, right + 4, 58, 6) ||
               in_rounded(x, y, left + 6, 50, left + 15, 86, 4);
    };
    paint(
        p, foamy,
        [&](int x, int y) {
            const double lit = 1.0 - (y - 8) / 60.0 - (x - cx) / 160.0;
            return shade(greys + 2, 3, lit, x, y);
        },
        ink);
    seed(6);
    for (int i = 0; i < 40; i++) {
        const int x = left + rnd(right - left), y = 12 + rnd(44);
        if (foamy(x, y) && foamy(x + 2, y + 2) && foamy(x - 2, y - 2)) {
            plot(p, x, y, greys[2]);
            plot(p, x + 1, y, sands[2]);
        }
    }
    // Drops on the glass.
    seed(8);
    for (int i = 0; i < 24; i++) {
        const int x = left + 5 + rnd(right - left - 10), y = 90 + rnd(110);
        plot(p, x, y, ambers[4]);
        plot(p, x, y + 1, ambers[1]);
    }
    outline_keyed(p, ink);
    return p;
}

// An airship heading left: silver envelope with seams and a red band, tail fins, lit gondola.
Picture draw_zeppelin()
{
    Picture p = make_picture(zep_w, zep_h, magenta);
    const int fins[] = {166, 14, 196, 0, 216, 2, 206, 28, 166, 50, 206, 36, 216, 62, 196, 64};
    for (const int *fin : {fins, fins + 8}) {
        paint(
            p, [&](int x, int y) { return in_convex(x, y, fin, 4); },
            [](int x, int y) { return x > 200 ? reds[1] : shade(greys, 4, 0.8 - (y - 4) / 80.0, x, y); },
            ink);
    }
    auto envelope = [](int x, int y) {
        return in_ellipse(x, y, 104, 32, 100, 27) || (x > 104 && in_ellipse(x, y, 104, 32, 112, 12));
    };
    paint(
        p, envelope,
        [](int x, int y) {
            const double nx = (x - 104) / 100.0, ny = (y - 32) / 27.0;
            if (y >= 37 && y <= 41) {
                return shade(reds, 4, 0.9 - ny - 0.3 * nx, x, y);
            }
            const double lit = 0.6 - 0.3 * nx - 0.7 * ny;
            const uint16_t c = shade(greys, 5, lit, x, y);
            return (x % 16 == 0 && lit < 0.85) ? greys[1] : c;
        },
        ink);
    paint(
        p, [](int x, int y) { return in_rounded(x, y, 82, 56, 124, 68, 5); },
        [](int x, int y) { return y == 61 && x % 5 != 0 ? ambers[3] : greys[2]; }, ink);
    for (int cx : {58, 150}) {
        paint(
            p, [&](int x, int y) { return in_ellipse(x, y, cx, 60, 7, 3.5); },
            [](int, int y) { return y < 60 ? greys[3] : greys[1]; }, ink);
        line(p, cx - 9, 55, cx - 9, 65, greys[1]);
    }
    outline_keyed(p, ink);
    return p;
}

// A caption in the show's own font and style (lit pixels two columns apart, black shadow).
Picture draw_caption(const char *text, uint16_t colour)
{
    const int len = static_cast<int>(strlen(text));
    const int w = char_advance * len + 2, h = glyph_rows + 4;
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, show_screen_bpp, bmp_red_mask, bmp_green_mask,
                                          bmp_blue_mask, 0);
    Picture p = make_picture(w, h, magenta);
    if (s == nullptr) {
        return p;
    }
    SDL_FillRect(s, nullptr, magenta);
    for (int i = 0; i < len; i++) {
        drawchar(s, static_cast<signed char>(text[i]), 2 + char_advance * i, 1, colour);
    }
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            at(p, x, y) =
                reinterpret_cast<const uint16_t *>(static_cast<const uint8_t *>(s->pixels) + y * s->pitch)[x];
        }
    }
    SDL_FreeSurface(s);
    return p;
}

// Dawn over the sea: sky, sun, clouds, the far coast with its lighthouse, gulls, the sun's road.
} // namespace

Picture draw_background()
{
    Picture p = make_picture(bg_w, bg_h, seas[0]);
    constexpr int horizon = 300, sun_x = 420, sun_r = 44;
    const uint16_t sky[] = {seas[0], seas[1], seas[2], reds[3], ambers[3], ambers[4]};
    fill(
        p, [](int, int y) { return y < horizon; },
        [&](int x, int y) { return shade(sky, 6, static_cast<double>(y) / horizon, x, y); });
    fill(
        p,
        [](int x, int y) {
            return in_ellipse(x, y, sun_x, horizon, sun_r, sun_r) && y < horizon && (y < 276 || y % 6 > 1);
        },
        [](int x, int y) {
            return in_ellipse(x, y, sun_x - 6, horizon - 6, sun_r - 10, sun_r - 10) ? greys[4] : ambers[4];
        });
    const int clouds[] = {120, 90, 70, 9, 170, 104, 50, 6, 520, 150, 80, 8, 300, 60, 40, 5};
    for (int i = 0; i < 4; i++) {
        const int *c = clouds + 4 * i;
        fill(
            p, [&](int x, int y) { return in_ellipse(x, y, c[0], c[1], c[2], c[3]); },
            [&](int x, int y) {
                return y < c[1] ? reds[3] : shade(reds + 1, 3, 0.8 - (y - c[1]) / 10.0, x, y);
            });
    }
    fill(
        p,
        [](int x, int y) {
            const int taper = x > 240 ? (x - 240) / 3 : 0;
            return y < horizon && y > horizon - 16 - 10 * wavy(x / 260.0) - 4 * wavy(x / 61.0) + taper;
        },
        [](int x, int y) { return shade(greens, 2, 0.5 - (horizon - y) / 30.0, x, y); });
    paint(
        p, [](int x, int y) { return in_rect(x, y, 206 - (y - 240) / 12, 240, 214 + (y - 240) / 12, 292); },
        [](int, int y) { return (y / 8) % 2 ? reds[1] : greys[4]; }, ink);
    paint(
        p, [](int x, int y) { return in_rect(x, y, 204, 232, 216, 240); }, [](int, int) { return ambers[4]; },
        ink);
    fill(
        p,
        [](int x, int y) {
            return y > 228 && y < 244 && x > 216 && x < 300 && (x - 216) / 6 >= (y > 236 ? y - 236 : 236 - y);
        },
        [](int x, int y) { return bayer(x, y) < 6 ? ambers[4] : ambers[3]; });
    fill(
        p, [](int, int y) { return y >= horizon; },
        [](int x, int y) {
            const int reach = 16 + (y - horizon) / 3;
            const bool glint =
                (x - sun_x) < reach && (sun_x - x) < reach && (y % 6) < 2 && ((x * 7 + y * 13) % 11) < 7;
            if (glint) {
                return y < horizon + 40 ? ambers[4] : ambers[3];
            }
            const double t = 0.9 - static_cast<double>(y - horizon) / (bg_h - horizon);
            return (y % 9 == 0 && (x + y) % 29 < 12) ? seas[3] : shade(seas, 4, t * 0.8, x, y);
        });
    const int gulls[] = {90, 160, 126, 176, 470, 80, 520, 96, 250, 130};
    for (int i = 0; i < 5; i++) {
        const int *g = gulls + 2 * i;
        line(p, g[0] - 6, g[1] - 3, g[0], g[1], ink);
        line(p, g[0], g[1], g[0] + 6, g[1] - 3, ink);
        line(p, g[0] - 6, g[1] - 2, g[0] - 2, g[1], greys[4]);
    }
    return p;
}

namespace {

// The three captions and the two phases of the sea, one drawing function per file.
Picture draw_boattxt()
{
    return draw_caption("OUR FERRY", seas[3]);
}
Picture draw_cartxt()
{
    return draw_caption("THE OLD CAR", greens[3]);
}
Picture draw_zeptxt()
{
    return draw_caption("THE ZEPPELIN", reds[2]);
}
Picture draw_wave1()
{
    const Picture sea = draw_wave(0, 1);
    Picture p = make_picture(2 * wave_w, wave_h, magenta);
    for (int y = 0; y < wave_h; y++) {
        for (int x = 0; x < p.w; x++) {
            at(p, x, y) = sea.px[static_cast<size_t>(y) * wave_w + x % wave_w];
        }
    }
    return p;
}
Picture draw_wave2()
{
    return draw_wave(40, 2);
}

} // namespace

Picture draw_image(int index)
{
    // One drawing per image, in the show's load order (show_image_files, from src/show_facts.cmake).
    Picture (*const drawings[])() = {
        draw_background, draw_boat, draw_boattxt, draw_car,   draw_cartxt, draw_zeppelin,
        draw_zeptxt,     draw_map,  draw_beer,    draw_wave1, draw_wave2,
    };
    static_assert(sizeof(drawings) / sizeof(drawings[0]) == show_images, "a drawing for every image");
    return drawings[index]();
}

std::vector<uint8_t> image_file(int index)
{
    const Picture p = draw_image(index);
    return bmp_565(p.w, p.h, p.px);
}
