// The show's real pictures: damaged data directories through the real program, the pictures' format and
// placement, and the generator that writes them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "draw_demo.h"
#include "offscreen.h"
#include "one_test_per_process.h"
#include "run_demo.h"
#include "show.h"
#include "spy_log.h"

namespace {

// The files the show needs, in load order (bg.bmp is loaded too but never used); the frames of a whole show
// and the status for an unusable image are show.h's.
std::vector<const char *> needed_images()
{
    std::vector<const char *> needed;
    for (int i = 0; i < show_images; i++) {
        if (show_image_needed[i]) {
            needed.push_back(show_image_files[i]);
        }
    }
    return needed;
}
// Colours in the pictures' 565: the key that makes a pixel transparent, and the show's background, which no
// picture holds.
constexpr Uint16 magenta565 = 0xF81F;
constexpr Uint16 white565 = 0xFFFF;

DemoRun run_in(const std::string &dir, bool unprivileged = false)
{
    DemoOptions opt;
    opt.dir = dir;
    opt.unprivileged = unprivileged;
    opt.env["SPY_NODELAY"] = "1";
    return run_demo(opt);
}

// What the program says of a file it cannot open, on either SDL: the system's words for the error.
std::string open_error(int error)
{
    return strerror(error);
}

// The program gave up on the images: status 3, no frame, only the start-up texts on standard output.
void expect_refused(const DemoRun &run)
{
    EXPECT_EQ(run.status, status_images);
    EXPECT_EQ(run.out, "MoimoiStarting...");
    EXPECT_EQ(run.count("flip"), 0);
}

class MissingImage : public ::testing::TestWithParam<const char *> {};

TEST_P(MissingImage, IsNamedAndNoFrameIsShown)
{
    const std::string dir = copy_data_dir();
    std::filesystem::remove(dir + "/" + GetParam());
    const DemoRun run = run_in(dir);
    expect_refused(run);
    EXPECT_EQ(run.err, std::string("Unable to load image ") + GetParam() + ": " + open_error(ENOENT) + "\n");
    std::filesystem::remove_all(dir);
}
INSTANTIATE_TEST_SUITE_P(EachNeeded, MissingImage, ::testing::ValuesIn(needed_images()));

TEST(BrokenImages, SeveralMissingAreNamedOneLineEachInLoadOrder)
{
    const std::string dir = copy_data_dir();
    for (const char *name : {"wave2.bsh", "boat.bsh", "map.bmp"}) {
        std::filesystem::remove(dir + "/" + name);
    }
    const DemoRun run = run_in(dir);
    expect_refused(run);
    EXPECT_EQ(run.err, "Unable to load image boat.bsh: " + open_error(ENOENT) +
                           "\nUnable to load image map.bmp: " + open_error(ENOENT) +
                           "\nUnable to load image wave2.bsh: " + open_error(ENOENT) + "\n");
    std::filesystem::remove_all(dir);
}

// A damaged, unreadable or missing picture other than these, and a missing or broken bg.bmp, are rows of
// baddata_test's table.

TEST(Generator, RewritesDataByteForByte)
{
    const std::string dir = make_temp_dir();
    ASSERT_EQ(system(("'" + std::string(MAKE_IMAGES_EXE) + "' '" + dir + "'").c_str()), 0);
    int written = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        written++;
    }
    EXPECT_EQ(written, 11);
    for (const char *name : show_image_files) {
        const std::string made = read_text(dir + "/" + name);
        ASSERT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == read_text(std::string(DATA_DIR) + "/" + name)) << name << " differs from data/";
    }
    std::filesystem::remove_all(dir);
}

TEST(Pictures, LoadAs565SoBlitsAreStraightCopiesAndKeyedOnesHoldExactMagenta)
{
    for (const char *name : show_image_files) {
        SDL_Surface *image = SDL_LoadBMP((std::string(DATA_DIR) + "/" + name).c_str());
        ASSERT_NE(image, nullptr) << name << ": " << SDL_GetError();
        EXPECT_EQ(image->format->BitsPerPixel, 16) << name;
        EXPECT_EQ(image->format->Rmask, 0xF800u) << name;
        EXPECT_EQ(image->format->Gmask, 0x07E0u) << name;
        EXPECT_EQ(image->format->Bmask, 0x001Fu) << name;
        EXPECT_EQ(SDL_MapRGB(image->format, 255, 0, 255), Uint32{magenta565});
        int magenta = 0;
        for (int y = 0; y < image->h; y++) {
            const Uint16 *row = reinterpret_cast<const Uint16 *>(static_cast<const Uint8 *>(image->pixels) +
                                                                 y * image->pitch);
            for (int x = 0; x < image->w; x++) {
                magenta += row[x] == magenta565;
            }
        }
        // The sea tiles are keyed like the sprites but wholly opaque: their rows abut, so any transparent
        // pixel would let the white background through between two rows.
        const std::string n = name;
        const bool see_through = n != "bg.bmp" && n != "map.bmp" && n != "wave1.bsh" && n != "wave2.bsh";
        EXPECT_EQ(magenta > 0, see_through) << name << " has " << magenta << " magenta pixels";
        SDL_FreeSurface(image);
    }
}

Uint16 pixel(const SDL_Surface *s, int x, int y)
{
    return reinterpret_cast<const Uint16 *>(static_cast<const Uint8 *>(s->pixels) + y * s->pitch)[x];
}

// Through the real pictures, every frame keeps the message line's rows (431 to 445) free of the scene:
// only the white background, the text's black shadow and its red-to-orange colours appear there.
TEST(Pictures, NothingCoversTheMessageLineInAnyFrame)
{
    SDL_Surface *screen = start_offscreen(DATA_DIR);
    ASSERT_NE(screen, nullptr) << "cannot start the show from " << DATA_DIR << " (why is above)";
    for (int n = 0; n < show_frames; n++) {
        ASSERT_EQ(draw_demo(screen), 10);
        for (int y = 431; y <= 445; y++) {
            for (int x = 0; x < 640; x++) {
                const Uint16 v = pixel(screen, x, y);
                const bool text = v == white565 || v == 0 || ((v >> 11) == 31 && (v & 0x1F) == 0);
                ASSERT_TRUE(text) << "frame " << n << " pixel " << x << "," << y << " = " << std::hex << v;
            }
        }
    }
    SDL_Quit();
}

constexpr int last_sea_frame = 600;

// A picture of data/, loaded as the show loads it.
SDL_Surface *load_picture(const char *name)
{
    return SDL_LoadBMP((std::string(DATA_DIR) + "/" + name).c_str());
}

// The sea of the first stage as one body of water, in every frame through the real pictures, whatever the
// sway. In each screen column the sea runs from its first water pixel at or below the topmost row's top
// (the first wave's y, as the spy saw it blitted) down to the bottom of the lowest row (its top the last one
// at or before y 299, plus wave1's height); no pixel of the white background may show in that span. A white
// line between two rows breaks every column it crosses, so it fails here however short it is, while the
// sea's upper edge may still be ragged. The boat needs no exception: above the sea it lies outside the span,
// inside it the sea shows through its transparent parts. And the ferry floats: the row under its picture,
// at x 640 - n from y 200, is still sea.
TEST(Pictures, TheSeaIsOneBodyOfWaterInEveryFrameOfTheFirstStage)
{
    ASSERT_TRUE(spy_preloaded()) << "run with LD_PRELOAD=" << SPY_LIB;
    SDL_Surface *wave = load_picture("wave1.bsh");
    SDL_Surface *boat = load_picture("boat.bsh");
    ASSERT_TRUE(wave != nullptr && boat != nullptr) << SDL_GetError();
    SDL_Surface *screen = start_offscreen(DATA_DIR);
    ASSERT_NE(screen, nullptr) << "cannot start the show from " << DATA_DIR << " (why is above)";
    const std::string log = spy_log_start();
    for (int n = 0; n <= last_sea_frame; n++) {
        ASSERT_EQ(draw_demo(screen), 10);
        std::istringstream first_blit(spy_log_take(log).at(0));
        std::string word;
        int w = 0;
        int h = 0;
        int x0 = 0;
        int first_row = 0;
        ASSERT_TRUE(first_blit >> word >> w >> h >> x0 >> first_row && word == "blit") << "frame " << n;
        ASSERT_TRUE(w == wave->w && h == wave->h) << "frame " << n << ": the first blit is no wave";
        int last_row = first_row;
        while (last_row + wave->h <= 299) {
            last_row += wave->h;
        }
        const int bottom = std::min(last_row + wave->h, screen->h) - 1;
        for (int x = 0; x < screen->w; x++) {
            int y = first_row;
            while (y <= bottom && pixel(screen, x, y) == white565) {
                y++;
            }
            ASSERT_LT(y, bottom) << "frame " << n << ": no sea in column " << x;
            for (; y <= bottom; y++) {
                ASSERT_NE(pixel(screen, x, y), white565)
                    << "frame " << n << ": the background shows through the sea at " << x << "," << y;
            }
        }
        const int boat_x = 640 - n;
        for (int x = std::max(boat_x, 0); x < std::min(boat_x + boat->w, screen->w); x++) {
            ASSERT_NE(pixel(screen, x, 200 + boat->h), white565)
                << "frame " << n << ": no sea under the boat at x " << x;
        }
    }
    spy_log_stop(log);
    SDL_FreeSurface(wave);
    SDL_FreeSurface(boat);
    SDL_Quit();
}

// The ferry's own strip of water: the picture's bottom row is water from end to end, and along most of the
// ship the opaque pixels run up unbroken from that row into the hull, well above the waterline: the ship
// sits in the water, not above it with the white background between.
TEST(Pictures, TheBoatSitsInItsOwnStripOfWater)
{
    constexpr int into_hull = 80; // a row of the hull, above every column's waterline
    SDL_Surface *image = load_picture("boat.bsh");
    ASSERT_NE(image, nullptr) << SDL_GetError();
    ASSERT_GT(image->h, into_hull);
    int afloat = 0; // columns whose water joins the hull
    for (int x = 0; x < image->w; x++) {
        EXPECT_NE(pixel(image, x, image->h - 1), magenta565) << "no water under column " << x;
        int y = image->h - 1;
        while (y >= 0 && pixel(image, x, y) != magenta565) {
            y--;
        }
        afloat += y < into_hull;
    }
    EXPECT_GE(afloat, image->w * 3 / 4) << "of " << image->w << " columns";
    SDL_FreeSurface(image);
}

} // namespace
