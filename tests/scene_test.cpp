// The scene through draw_demo on a real 16-bit screen: grid, sway, vehicles, stages, layering and keys.
//
// Every fixture pixel encodes where it sits in its picture (red = row, green = column, blue = which
// picture), so each pixel on the screen tells which image put it there and where that image's corner was.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Every blit of the show passes through here, so a test can follow the grid walk blit by blit.
static int spy_blit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
#undef SDL_BlitSurface
#define SDL_BlitSurface spy_blit
#include "draw_demo.cpp"

#include "bmp_writer.h"
#include "run_demo.h"
#include "sway.h"

namespace {

// One blit as the show asked for it, before SDL clipped the rectangle.
struct Blit {
    SDL_Surface *src;
    int x;
    int y;
};
std::vector<Blit> blits; // this frame's blits, in order

// A screen region copied after every blit while watched, to see the picture between blits.
SDL_Rect watched;                           // empty: nothing is copied
std::vector<std::vector<Uint16>> snapshots; // one per blit of the frame

SDL_Surface *screen;

std::vector<Uint16> copy_region(const SDL_Rect &r)
{
    std::vector<Uint16> px;
    for (int y = r.y; y < r.y + r.h; y++) {
        const Uint16 *row =
            reinterpret_cast<const Uint16 *>(static_cast<const Uint8 *>(screen->pixels) + y * screen->pitch);
        px.insert(px.end(), row + r.x, row + r.x + r.w);
    }
    return px;
}

} // namespace

static int spy_blit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect)
{
    blits.push_back({src, dstrect->x, dstrect->y});
    const int result = SDL_UpperBlit(src, srcrect, dst, dstrect);
    if (watched.w > 0) {
        snapshots.push_back(copy_region(watched));
    }
    return result;
}

namespace {

constexpr Uint16 key565 = 0xF81F;   // magenta in 565
constexpr Uint16 white565 = 0xFFFF; // the show's background
constexpr int stage1_start = 601, stage2_start = 902, show_frames = 1950;

// The fixtures: file, picture id (the blue channel), size. Odd widths check the row padding.
struct Fixture {
    const char *file;
    int id;
    int w;
    int h;
};
// The wave tile's height makes a row start exactly at y 299 in frame 0 (200 + 9 * 11).
constexpr int wave_w = 50, wave_h = 11, boat_w = 40, boat_h = 20, map_w = 60, car_w = 36, beer_w = 30,
              beer_h = 30;
const Fixture fixtures[] = {
    {"bg.bmp",           6,  33,     7     },
    {"boat.bsh",         2,  boat_w, boat_h},
    {"boattxt.bsh",      7,  21,     9     },
    {"car.bsh",          4,  car_w,  14    },
    {"cartxt.bsh",       8,  17,     5     },
    {"zeppelini.bsh",    9,  25,     12    },
    {"zeppelinitxt.bsh", 10, 19,     6     },
    {"map.bmp",          3,  map_w,  24    },
    {"beer.bmp",         5,  beer_w, beer_h},
    {"wave1.bsh",        1,  wave_w, wave_h},
    {"wave2.bsh",        11, 29,     8     },
};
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
    ASSERT_TRUE(write_file(dir + "/" + fx.file, bmp_565(fx.w, fx.h, px)));
}

// A dummy-driver 640x480x16 screen and the fixtures loaded by init_demo from a temporary directory.
class Scene : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(640, 480, 16, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        ASSERT_EQ(screen->format->Rmask, 0xF800u);
        ASSERT_EQ(screen->format->Bmask, 0x001Fu);
        dir = make_temp_dir();
        for (const Fixture &fx : fixtures) {
            write_fixture(dir, fx);
        }
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        cursor_before = SDL_ShowCursor(SDL_QUERY);
        ASSERT_EQ(init_demo(screen), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        if (!old_cwd.empty()) {
            EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        }
        std::filesystem::remove_all(dir);
        SDL_Quit();
    }
    // Draws frames until frame n has been drawn; the blit log then holds frame n's blits.
    void draw_through(int n)
    {
        while (frame <= n) {
            blits.clear();
            snapshots.clear();
            ASSERT_EQ(draw_demo(screen), 10) << "frame " << frame;
            frame++;
        }
    }
    std::string dir;
    std::string old_cwd;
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

// The wave tiles of sway d that reach the screen: rows from 200 - d, columns from d - 100.
Corners wave_corners(int d)
{
    Corners corners;
    for (int y = 200 - d; y <= 299; y += wave_h) {
        for (int x = d - 100; x <= 1023; x += wave_w) {
            if (x + wave_w > 0 && x < 640) {
                corners.insert({x, y});
            }
        }
    }
    return corners;
}

// Frames whose sway is known: the first frame, and the examples worked out for the show.
struct Known {
    int frame;
    int d;
};
void PrintTo(const Known &k, std::ostream *os)
{
    *os << "frame " << k.frame;
}
class KnownSway : public Scene, public ::testing::WithParamInterface<Known> {};

TEST_P(KnownSway, WaveGridAndBoatWhereTheSwayPutsThem)
{
    const Known k = GetParam();
    draw_through(k.frame);
    const Seen seen = look();
    EXPECT_EQ(seen.corners[wave_id], wave_corners(k.d));
    const int boat_x = 640 - k.frame;
    EXPECT_EQ(seen.corners[boat_id], boat_x < 640 ? one(boat_x, 200) : Corners{});
    EXPECT_TRUE(seen.corners[map_id].empty() && seen.corners[car_id].empty() &&
                seen.corners[beer_id].empty());
    EXPECT_EQ(seen.magenta, 0) << "the waves' and the boat's magenta is transparent";
}
INSTANTIATE_TEST_SUITE_P(Frames, KnownSway,
                         ::testing::Values(Known{0, 0}, Known{5, 32}, Known{16, -37}, Known{200, 89}),
                         [](const ::testing::TestParamInfo<Known> &info) {
                             return "Frame" + std::to_string(info.param.frame);
                         });

TEST_F(Scene, Frame600HasTheBoatAtX40AndFrame601TheMapAndAHiddenCar)
{
    draw_through(600);
    Seen seen = look();
    EXPECT_EQ(seen.corners[boat_id], one(40, 200));
    ASSERT_FALSE(seen.corners[wave_id].empty());

    draw_through(stage1_start);
    seen = look();
    EXPECT_EQ(seen.corners[map_id], one(320 - map_w / 2, 0));
    EXPECT_TRUE(seen.corners[wave_id].empty() && seen.corners[boat_id].empty() &&
                seen.corners[car_id].empty());
    // The map is opaque: its magenta corner reaches the screen.
    EXPECT_EQ(seen.magenta, 6);
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(blits.back().src, car);
    EXPECT_EQ(blits.back().x, 640);
    EXPECT_EQ(blits.back().y, 300);
}

TEST_F(Scene, Frame902ShowsOnlyTheBeerOnItsDiagonal)
{
    draw_through(stage2_start - 1);
    Seen seen = look();
    EXPECT_EQ(seen.corners[car_id], one(40, 300));
    EXPECT_EQ(seen.corners[map_id].size(), 1u);

    draw_through(stage2_start);
    seen = look();
    ASSERT_EQ(seen.corners[beer_id].size(), 1u);
    const auto beer_at = *seen.corners[beer_id].begin();
    // Beer at (320 - w/2 - d, d): it slides along the diagonal x + y = 320 - w/2.
    EXPECT_EQ(beer_at.first + beer_at.second, 320 - beer_w / 2);
    EXPECT_TRUE(seen.corners[map_id].empty() && seen.corners[car_id].empty());
    EXPECT_EQ(seen.magenta, 0);
}

// What one frame should blit: each grid row's cells, then the row's vehicle.
std::vector<Blit> expected_blits(int n)
{
    const int d = sway(n);
    std::vector<Blit> want;
    for (int y = 200 - d; y <= 299; y += wave_h) {
        for (int x = d - 100; x <= 1023; x += wave_w) {
            if (n < stage1_start) {
                want.push_back({wave1, x, y});
            } else if (n < stage2_start) {
                want.push_back({map, 320 - map_w / 2, 0});
            } else {
                want.push_back({beer, 320 - beer_w / 2 - d, d});
            }
        }
        if (n < stage1_start) {
            want.push_back({boat, 640 - n, 200});
        } else if (n < stage2_start) {
            want.push_back({car, 640 - 2 * (n - stage1_start), 300});
        }
    }
    return want;
}

// The whole show blit by blit, including the stages after 2, which look the same as stage 2 by design:
// the stage counter goes on to 3 at frame 1103 and to 13 at 1919, but nothing on the screen depends on it
// past 2, so those frames are held to what is visible: the beer alone, at its place, once per grid cell.
TEST_F(Scene, EveryFrameBlitsItsGridAndVehicleInOrder)
{
    for (int n = 0; n < show_frames; n++) {
        draw_through(n);
        const std::vector<Blit> want = expected_blits(n);
        ASSERT_EQ(blits.size(), want.size()) << "frame " << n;
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_TRUE(blits[i].src == want[i].src && blits[i].x == want[i].x && blits[i].y == want[i].y)
                << "frame " << n << ", blit " << i << " at " << blits[i].x << "," << blits[i].y
                << ", expected " << want[i].x << "," << want[i].y;
        }
    }
    EXPECT_EQ(draw_demo(screen), -1) << "the show ends after frame 1949";
}

TEST_F(Scene, StagesTwoToThirteenShowTheBeerAloneAtTheSway)
{
    for (int n : {1102, 1103, 1918, 1919}) {
        draw_through(n);
        const Seen seen = look();
        const int d = sway(n);
        // A beer swayed wholly above the screen is not seen at all.
        EXPECT_EQ(seen.corners[beer_id], d + beer_h > 0 ? one(320 - beer_w / 2 - d, d) : Corners{})
            << "frame " << n;
        for (int id : {wave_id, boat_id, map_id, car_id}) {
            EXPECT_TRUE(seen.corners[id].empty()) << "frame " << n << ", picture " << id;
        }
    }
}

TEST_F(Scene, LowerWaveRowCoversTheBoatUntilTheLastRowsBoat)
{
    // Frame 200: d = 89, rows from y 111 every 11 pixels; the boat (x 440, y 200 to 219) is drawn after
    // the row at y 199 and then partly covered by the row at y 210, whose sky shows the boat through.
    draw_through(199);
    watched = SDL_Rect{440, 200, boat_w, boat_h};
    draw_through(200);
    watched = SDL_Rect{0, 0, 0, 0};
    ASSERT_EQ(snapshots.size(), blits.size());
    auto id_at = [](const std::vector<Uint16> &px, int x, int y) { return px[y * boat_w + x] & 0x1F; };

    size_t boat_after_199 = blits.size(), last_of_210 = 0;
    for (size_t i = 0; i < blits.size(); i++) {
        if (blits[i].src == boat && i > 0 && blits[i - 1].y == 199) {
            boat_after_199 = i;
        }
        if (blits[i].src == wave1 && blits[i].y == 210) {
            last_of_210 = i;
        }
    }
    ASSERT_LT(boat_after_199, last_of_210);
    const std::vector<Uint16> &before = snapshots[boat_after_199];
    const std::vector<Uint16> &after = snapshots[last_of_210];
    // The row's tile spans x 439 to 488: the watched column c is its column c + 1.
    for (int y = 10; y < boat_h; y++) {
        for (int x = 0; x < boat_w; x++) {
            ASSERT_EQ(id_at(before, x, y), boat_id) << x << "," << y;
            const int want = keyed_pixel(x + 1, y - 10) ? boat_id : wave_id;
            ASSERT_EQ(id_at(after, x, y), want) << x << "," << y;
        }
    }
    // The boat drawn after the last row stands in front of every wave.
    EXPECT_EQ(blits.back().src, boat);
    EXPECT_EQ(look().corners[boat_id], one(440, 200));
}

TEST_F(Scene, KeyedImagesLeaveMagentaOutAndImage1AndMapCopyIt)
{
    struct Handle {
        SDL_Surface *image;
        int id;
        bool keyed;
    };
    const Handle handles[] = {
        {image1,      6,  false},
        {boat,        2,  true },
        {boattxt,     7,  true },
        {car,         4,  true },
        {cartxt,      8,  true },
        {zeppelin,    9,  true },
        {zeppelintxt, 10, true },
        {map,         3,  false},
        {beer,        5,  true },
        {wave1,       1,  true },
        {wave2,       11, true },
    };
    const Uint16 ground = 0x1234; // not a fixture colour: shows where nothing was copied
    for (const Handle &h : handles) {
        ASSERT_NE(h.image, nullptr);
        SCOPED_TRACE(h.id);
        EXPECT_EQ(h.image->format->BitsPerPixel, 16);
        EXPECT_EQ((h.image->flags & SDL_SRCCOLORKEY) != 0, h.keyed);
        EXPECT_EQ(h.image->flags & (SDL_RLEACCEL | SDL_RLEACCELOK), 0u) << "no RLE, asked for or done";
        if (h.keyed) {
            EXPECT_EQ(h.image->format->colorkey, key565);
        }
        SDL_Surface *target =
            SDL_CreateRGBSurface(SDL_SWSURFACE, h.image->w, h.image->h, 16, 0xF800, 0x07E0, 0x001F, 0);
        ASSERT_NE(target, nullptr);
        SDL_FillRect(target, nullptr, ground);
        SDL_UpperBlit(h.image, nullptr, target, nullptr);
        for (int y = 0; y < h.image->h; y++) {
            for (int x = 0; x < h.image->w; x++) {
                const Uint16 got = reinterpret_cast<const Uint16 *>(
                    static_cast<const Uint8 *>(target->pixels) + y * target->pitch)[x];
                const Uint16 want = keyed_pixel(x, y) && h.keyed ? ground : fixture_pixel(h.id, x, y);
                ASSERT_EQ(got, want) << x << "," << y;
            }
        }
        SDL_FreeSurface(target);
    }
}

TEST_F(Scene, CursorIsHiddenFromTheFirstFrameOn)
{
    EXPECT_EQ(cursor_before, SDL_ENABLE);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    draw_through(0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

} // namespace
