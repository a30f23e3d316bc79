// The scene through draw_demo on a real 16-bit screen: grid, sway, vehicles, stages, layering and keys.
//
// Every fixture pixel encodes where it sits in its picture (red = row, green = column, blue = which
// picture), so each pixel on the screen tells which image put it there and where that image's corner was.
// The spy, preloaded into the test, logs each blit with the source's size, which tells the fixtures apart.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bmp_writer.h"
#include "draw_demo.h"
#include "offscreen.h"
#include "one_test_per_process.h"
#include "show.h"
#include "spy_log.h"

namespace {

constexpr Uint16 key565 = 0xF81F;   // magenta in 565
constexpr Uint16 white565 = 0xFFFF; // the show's background
constexpr int stage1_start = 601, stage2_start = 902;

// The fixtures: the image (its place in the load order, show_facts.h), picture id (the blue channel), size.
// Odd widths check the row padding.
struct Fixture {
    ShowImageIndex image;
    int id;
    int w;
    int h;
};
// The wave tile's height makes a row start exactly at y 299 in frame 0 (200 + 9 * 11).
constexpr int wave_w = 50, wave_h = 11, boat_w = 40, boat_h = 20, map_w = 60, map_h = 24, car_w = 36,
              car_h = 14, beer_w = 30, beer_h = 30;
const Fixture fixtures[] = {
    {show_image_image1,      6,  33,     7     },
    {show_image_boat,        2,  boat_w, boat_h},
    {show_image_boattxt,     7,  21,     9     },
    {show_image_car,         4,  car_w,  car_h },
    {show_image_cartxt,      8,  17,     5     },
    {show_image_zeppelin,    9,  25,     12    },
    {show_image_zeppelintxt, 10, 19,     6     },
    {show_image_map,         3,  map_w,  map_h },
    {show_image_beer,        5,  beer_w, beer_h},
    {show_image_wave1,       1,  wave_w, wave_h},
    {show_image_wave2,       11, 29,     8     },
};
static_assert(sizeof(fixtures) / sizeof(fixtures[0]) == show_images, "a fixture per image");
enum { wave_id = 1, boat_id = 2, map_id = 3, car_id = 4, beer_id = 5 };

// Magenta in a top-left triangle only, so a mirrored or flipped picture shows.
bool keyed_pixel(int x, int y)
{
    return x + y < 3;
}

Uint16 fixture_pixel(int id, int x, int y)
{
    return keyed_pixel(x, y) ? key565 : static_cast<Uint16>((y << 11) | (x << 5) | id);
}

// A 16-bit 565 BMP of the fixture, as the show's images are stored.
void write_fixture(const std::string &dir, const Fixture &fx)
{
    std::vector<uint16_t> px;
    for (int y = 0; y < fx.h; y++) {
        for (int x = 0; x < fx.w; x++) {
            px.push_back(fixture_pixel(fx.id, x, y));
        }
    }
    ASSERT_TRUE(write_file(dir + "/" + show_image_files[fx.image], bmp_565(fx.w, fx.h, px)));
}

// One blit as the show asked for it, before SDL clipped the rectangle: the source's size and the corner.
struct Blit {
    int w;
    int h;
    int x;
    int y;
    bool operator==(const Blit &o) const
    {
        return w == o.w && h == o.h && x == o.x && y == o.y;
    }
};
std::ostream &operator<<(std::ostream &os, const Blit &b)
{
    return os << b.w << "x" << b.h << " at " << b.x << "," << b.y;
}
const Blit wave_at(int x, int y)
{
    return {wave_w, wave_h, x, y};
}

// The blits among the spy's lines, in order.
std::vector<Blit> blits_in(const std::vector<std::string> &lines)
{
    std::vector<Blit> blits;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string word;
        Blit b{};
        if (in >> word >> b.w >> b.h >> b.x >> b.y && word == "blit") {
            blits.push_back(b);
        }
    }
    return blits;
}

bool is(const Blit &b, int w, int h)
{
    return b.w == w && b.h == h;
}

// The screen the fixture opens, which the helpers below read back.
SDL_Surface *screen;

// A dummy-driver 640x480x16 screen and the fixtures loaded by init_demo from a temporary directory.
class Scene : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(spy_preloaded()) << "run with LD_PRELOAD=" << SPY_LIB;
        screen = offscreen_screen();
        ASSERT_NE(screen, nullptr) << "no off-screen screen (why is above)";
        dir = make_temp_dir();
        for (const Fixture &fx : fixtures) {
            write_fixture(dir, fx);
        }
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        cursor_before = SDL_ShowCursor(SDL_QUERY);
        log = spy_log_start();
        ASSERT_EQ(init_demo(screen), 0) << SDL_GetError();
        init_log = spy_log_take(log);
    }
    void TearDown() override
    {
        if (!log.empty()) {
            spy_log_stop(log);
        }
        if (!old_cwd.empty()) {
            EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        }
        std::filesystem::remove_all(dir);
        SDL_Quit();
    }
    // Draws frames until frame n has been drawn; blits then holds frame n's blits.
    void draw_through(int n)
    {
        while (frame <= n) {
            ASSERT_EQ(draw_demo(screen), 10) << "frame " << frame;
            blits = blits_in(spy_log_take(log));
            frame++;
        }
    }
    std::string dir;
    std::string old_cwd;
    std::string log;
    std::vector<std::string> init_log; // what init_demo did, as the spy saw it
    std::vector<Blit> blits;           // the last frame's blits, in order
    int cursor_before = -1;
    int frame = 0; // frames drawn so far
};

// Top-left corners of pictures, as (x, y).
using Corners = std::set<std::pair<int, int>>;

// What the screen shows above the message line: the top-left corners of every picture seen.
struct Seen {
    Corners corners[12]; // by picture id
    int magenta = 0;     // pixels of magenta itself
};
Seen look()
{
    Seen seen;
    for (int y = 0; y < 400; y++) {
        for (int x = 0; x < 640; x++) {
            const Uint16 v = reinterpret_cast<const Uint16 *>(static_cast<const Uint8 *>(screen->pixels) +
                                                              y * screen->pitch)[x];
            const int id = v & 0x1F;
            if (v == key565) {
                seen.magenta++;
            } else if (v != white565 && id >= 1 && id <= 11) {
                seen.corners[id].insert({x - ((v >> 5) & 0x3F), y - (v >> 11)});
            }
        }
    }
    return seen;
}

Corners one(int x, int y)
{
    return {
        {x, y}
    };
}

// A frame of the first stage worked out by hand: its sway d, the grid it makes with the 50x11 tile (rows
// from y 200 - d while at most 299, columns from x d - 100 while at most 1023), and the boat's x, 640 - n.
struct Known {
    int frame;
    int d;
    int first_x;
    int first_y;
    int rows;
    int columns;
    int boat_x;
};
void PrintTo(const Known &k, std::ostream *os)
{
    *os << "frame " << k.frame;
}
const Known known[] = {
    {0,   0,   -100, 200, 10, 23, 640},
    {5,   32,  -68,  168, 12, 22, 635},
    {16,  -37, -137, 237, 6,  24, 624},
    {200, 89,  -11,  111, 18, 21, 440},
};
class KnownSway : public Scene, public ::testing::WithParamInterface<Known> {};

TEST_P(KnownSway, WaveGridAndBoatWhereTheSwayPutsThem)
{
    const Known k = GetParam();
    draw_through(k.frame);
    // Row by row, left to right, the boat after each row.
    std::vector<Blit> want;
    Corners waves_seen;
    for (int r = 0; r < k.rows; r++) {
        for (int c = 0; c < k.columns; c++) {
            const int x = k.first_x + wave_w * c;
            const int y = k.first_y + wave_h * r;
            want.push_back(wave_at(x, y));
            if (x + wave_w > 0 && x < 640) {
                waves_seen.insert({x, y});
            }
        }
        want.push_back({boat_w, boat_h, k.boat_x, 200});
    }
    EXPECT_EQ(blits, want);
    const Seen seen = look();
    EXPECT_EQ(seen.corners[wave_id], waves_seen);
    EXPECT_EQ(seen.corners[boat_id], k.boat_x < 640 ? one(k.boat_x, 200) : Corners{});
    EXPECT_TRUE(seen.corners[map_id].empty() && seen.corners[car_id].empty() &&
                seen.corners[beer_id].empty());
    EXPECT_EQ(seen.magenta, 0) << "the waves' and the boat's magenta is transparent";
}
INSTANTIATE_TEST_SUITE_P(Frames, KnownSway, ::testing::ValuesIn(known),
                         [](const ::testing::TestParamInfo<Known> &info) {
                             return "Frame" + std::to_string(info.param.frame);
                         });

// Frame 601, d = -28: 7 rows from y 228 of 24 columns from x -128; the map at (320 - 60/2, 0) in every cell,
// the car at x 640 after every row.
TEST_F(Scene, Frame600HasTheBoatAtX40AndFrame601TheMapAndAHiddenCar)
{
    draw_through(600);
    Seen seen = look();
    EXPECT_EQ(seen.corners[boat_id], one(40, 200));
    ASSERT_FALSE(seen.corners[wave_id].empty());

    draw_through(stage1_start);
    std::vector<Blit> want;
    for (int r = 0; r < 7; r++) {
        want.insert(want.end(), 24, Blit{map_w, map_h, 290, 0});
        want.push_back({car_w, car_h, 640, 300});
    }
    EXPECT_EQ(blits, want);
    seen = look();
    EXPECT_EQ(seen.corners[map_id], one(320 - map_w / 2, 0));
    EXPECT_TRUE(seen.corners[wave_id].empty() && seen.corners[boat_id].empty() &&
                seen.corners[car_id].empty());
    // The map is opaque: its magenta corner reaches the screen.
    EXPECT_EQ(seen.magenta, 6);
}

// Frame 902, d = 65: 15 rows of 22 columns, the beer at (320 - 30/2 - 65, 65) in every cell, no vehicle.
TEST_F(Scene, Frame902ShowsOnlyTheBeerOnItsDiagonal)
{
    draw_through(stage2_start - 1);
    Seen seen = look();
    EXPECT_EQ(seen.corners[car_id], one(40, 300));
    EXPECT_EQ(seen.corners[map_id].size(), 1u);

    draw_through(stage2_start);
    EXPECT_EQ(blits, std::vector<Blit>(15 * 22, Blit{beer_w, beer_h, 240, 65}));
    seen = look();
    EXPECT_EQ(seen.corners[beer_id], one(240, 65));
    EXPECT_TRUE(seen.corners[map_id].empty() && seen.corners[car_id].empty());
    EXPECT_EQ(seen.magenta, 0);
}

// The grid a sway d makes, counted: rows from 200 - d to 299 every 11, columns from d - 100 to 1023 every 50.
int grid_rows(int d)
{
    return (299 - (200 - d)) / wave_h + 1;
}
int grid_columns(int d)
{
    return (1023 - (d - 100)) / wave_w + 1;
}

// The whole show blit by blit, held to what each stage must look like: in the first stage the waves' corner
// tells d (x + y = 100 at the grid's start), in the later ones the beer's (it sits at y d); the grid of
// that d, cell by cell, with the vehicle of the stage after each row at its place of that frame. The stage
// counter goes on to 3 at frame 1103 and to 13 at 1919, but nothing on the screen depends on it past 2.
TEST_F(Scene, EveryFrameBlitsTheGridOfItsSwayAndItsVehicleInOrder)
{
    std::set<int> sways;
    for (int n = 0; n < show_frames; n++) {
        draw_through(n);
        ASSERT_FALSE(blits.empty()) << "frame " << n;
        std::vector<Blit> want;
        int d = 0;
        if (n < stage1_start) {
            ASSERT_TRUE(is(blits[0], wave_w, wave_h)) << "frame " << n << ": " << blits[0];
            ASSERT_EQ(blits[0].x + blits[0].y, 100) << "frame " << n << ": " << blits[0];
            d = 200 - blits[0].y;
        } else if (n >= stage2_start) {
            d = blits[0].y;
        } else {
            // The map keeps its place whatever the sway: its grid is told by the car after each row and the
            // cells of a row, which must be those of some sway within range.
            const int rows = static_cast<int>(
                std::count_if(blits.begin(), blits.end(), [](const Blit &b) { return is(b, car_w, car_h); }));
            const int columns = static_cast<int>(blits.size()) / std::max(rows, 1) - 1;
            for (d = -89; d < 89 && (grid_rows(d) != rows || grid_columns(d) != columns); d++) {
            }
        }
        ASSERT_LE(std::abs(d), 89) << "frame " << n;
        sways.insert(d);
        for (int r = 0; r < grid_rows(d); r++) {
            for (int c = 0; c < grid_columns(d); c++) {
                if (n < stage1_start) {
                    want.push_back(wave_at(d - 100 + wave_w * c, 200 - d + wave_h * r));
                } else if (n < stage2_start) {
                    want.push_back({map_w, map_h, 320 - map_w / 2, 0});
                } else {
                    want.push_back({beer_w, beer_h, 320 - beer_w / 2 - d, d});
                }
            }
            if (n < stage1_start) {
                want.push_back({boat_w, boat_h, 640 - n, 200});
            } else if (n < stage2_start) {
                want.push_back({car_w, car_h, 640 - 2 * (n - stage1_start), 300});
            }
        }
        ASSERT_EQ(blits, want) << "frame " << n;
    }
    // The sway runs through its whole range, not a few values.
    EXPECT_EQ(*sways.begin(), -89);
    EXPECT_EQ(*sways.rbegin(), 89);
    EXPECT_EQ(draw_demo(screen), -1) << "the show ends after frame 1949";
}

// Frames of stages 2, 3, 12 and 13, the beer at the sway worked out for each: 1102 d -17, 1103 d -28,
// 1918 d -5, 1919 d -8.
TEST_F(Scene, StagesTwoToThirteenShowTheBeerAloneAtTheSway)
{
    const int frames[][2] = {
        {1102, -17},
        {1103, -28},
        {1918, -5 },
        {1919, -8 }
    };
    for (const auto &f : frames) {
        draw_through(f[0]);
        const Seen seen = look();
        const int d = f[1];
        ASSERT_FALSE(blits.empty());
        EXPECT_EQ(blits[0], (Blit{beer_w, beer_h, 305 - d, d})) << "frame " << f[0];
        // A beer swayed above the screen's top edge is cut there.
        EXPECT_EQ(seen.corners[beer_id], one(305 - d, d)) << "frame " << f[0];
        for (int id : {wave_id, boat_id, map_id, car_id}) {
            EXPECT_TRUE(seen.corners[id].empty()) << "frame " << f[0] << ", picture " << id;
        }
    }
}

// Frame 200, d = 89: rows from y 111 every 11 pixels; the boat (x 440, y 200 to 219) is drawn after each row,
// so after the row at y 199 it is drawn before the row at y 210 covers its lower half; the boat drawn after
// the last row stands in front of every wave.
TEST_F(Scene, LowerWaveRowCoversTheBoatUntilTheLastRowsBoat)
{
    draw_through(200);
    const Blit boat{boat_w, boat_h, 440, 200};
    size_t boat_after_199 = blits.size();
    size_t first_of_210 = blits.size();
    for (size_t i = 1; i < blits.size(); i++) {
        if (blits[i] == boat && blits[i - 1].y == 199) {
            boat_after_199 = i;
        }
        if (first_of_210 == blits.size() && blits[i] == wave_at(-11, 210)) {
            first_of_210 = i;
        }
    }
    ASSERT_LT(boat_after_199, blits.size());
    EXPECT_EQ(first_of_210, boat_after_199 + 1);
    EXPECT_EQ(blits.back(), boat);
    EXPECT_EQ(look().corners[boat_id], one(440, 200));
}

// init_demo keys magenta, mapped in the images' own 16-bit format, on every image but bg.bmp and map.bmp, in
// the groups' order and without RLE; the keyed waves and the boat leave it out on the screen.
TEST_F(Scene, KeyedImagesLeaveMagentaOutAndImage1AndMapCopyIt)
{
    std::vector<std::string> keys;
    for (const std::string &line : init_log) {
        if (line.rfind("colorkey ", 0) == 0) {
            keys.push_back(line);
        }
    }
    const std::vector<std::string> want = {
        "colorkey 50 11 16 0x1000 0xf81f", // wave1
        "colorkey 29 8 16 0x1000 0xf81f",  // wave2
        "colorkey 30 30 16 0x1000 0xf81f", // beer
        "colorkey 36 14 16 0x1000 0xf81f", // car
        "colorkey 17 5 16 0x1000 0xf81f",  // cartxt
        "colorkey 40 20 16 0x1000 0xf81f", // boat
        "colorkey 21 9 16 0x1000 0xf81f",  // boattxt
        "colorkey 25 12 16 0x1000 0xf81f", // zeppelin
        "colorkey 19 6 16 0x1000 0xf81f",  // zeppelintxt
    };
    EXPECT_EQ(keys, want);
    EXPECT_TRUE(blits_in(init_log).empty()) << "nothing is drawn while loading";

    // Frame 0: the sea's tiles and the boat's triangle corner of magenta are left out.
    draw_through(0);
    EXPECT_EQ(look().magenta, 0);
}

TEST_F(Scene, CursorIsHiddenFromTheFirstFrameOn)
{
    EXPECT_EQ(cursor_before, SDL_ENABLE);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    draw_through(0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

} // namespace
