// Every frame of the whole show, drawn from data/ on a 640x480 16-bit screen, hashed and held to a golden
// list.
//
// FRAME_HASHES_OUT=PATH makes the test write the list it computed to PATH instead of comparing, which is how
// tests/frame_hashes.txt is made again after a change to the pictures (see the README's Performance section).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "draw_demo.h"
#include "frame_hash.h"
#include "offscreen.h"
#include "show.h"

namespace {

// First frames of stage 1 and stage 2, for naming where a difference lies.
constexpr int stage1_first = 601;
constexpr int stage2_first = 902;

// Mismatching frames named one by one before the rest are only counted.
constexpr int mismatches_listed = 12;

// The visible pixels only: the bytes of a row past its 640 pixels are not part of the picture.
std::uint64_t hash_frame(const SDL_Surface *s)
{
    return hash_rows(static_cast<const unsigned char *>(s->pixels), s->w, s->h, s->pitch);
}

const char *stage_of(int frame)
{
    if (frame < stage1_first) {
        return "stage 0";
    }
    return frame < stage2_first ? "stage 1" : "stage 2+";
}

TEST(FrameHash, SeesEveryPixelButNotTheRowPadding)
{
    // 17 pixels of 2 bytes: rows of 34 bytes padded to a pitch of 36, and a width that is no multiple of 8
    // bytes.
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 17, 3, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    ASSERT_GT(s->pitch, s->w * 2);
    SDL_FillRect(s, nullptr, 0x1234);
    const std::uint64_t plain = hash_frame(s);
    auto *bytes = static_cast<unsigned char *>(s->pixels);
    for (int y = 0; y < s->h; y++) {
        for (int x = 0; x < s->w; x++) {
            Uint16 *p = reinterpret_cast<Uint16 *>(bytes + y * s->pitch + 2 * x);
            *p = 0x1235;
            EXPECT_NE(hash_frame(s), plain) << "pixel " << x << "," << y;
            *p = 0x1234;
        }
        bytes[y * s->pitch + s->pitch - 1] ^= 0xFF;
        EXPECT_EQ(hash_frame(s), plain) << "padding of row " << y;
    }
    SDL_FreeSurface(s);
}

TEST(Frames, EveryFrameOfTheShowMatchesTheGoldenList)
{
    SDL_Surface *screen = start_offscreen(DATA_DIR);
    ASSERT_NE(screen, nullptr) << "cannot start the show from " << DATA_DIR << " (why is above)";
    Golden now;
    now.images = hash_files(show_image_files, show_images);
    for (int frame = 0; frame < show_frames; frame++) {
        ASSERT_EQ(draw_demo(screen), show_frame_ms) << "frame " << frame;
        now.frames.push_back(hash_frame(screen));
    }
    EXPECT_EQ(draw_demo(screen), show_over) << "the show runs past its last frame";

    // The boat and the car move on in every frame, so no two frames before the beer are alike; repeats there
    // mean frames that were not drawn, or a hash that does not see them. (Later, two neighbouring frames
    // can be equal: the beer may keep its place, and two greens 3 apart can round to one 6-bit green.)
    EXPECT_EQ(std::set<std::uint64_t>(now.frames.begin(), now.frames.begin() + stage2_first).size(),
              static_cast<size_t>(stage2_first));

    if (const char *out = getenv("FRAME_HASHES_OUT")) {
        std::ofstream list(out);
        write_golden(list, now);
        list.close();
        ASSERT_TRUE(list) << out;
        printf("wrote %zu frame hashes to %s\n", now.frames.size(), out);
        SDL_Quit();
        return;
    }

    Golden golden;
    ASSERT_TRUE(read_golden(FRAME_HASHES, golden)) << "no usable golden list in " << FRAME_HASHES;
    ASSERT_EQ(golden.images, now.images)
        << "the pictures in data/ are not the ones the golden list was drawn from; make the list again "
           "(README, Performance) with the drawing code as it was when they changed";
    ASSERT_EQ(golden.frames.size(), now.frames.size());
    int mismatches = 0;
    for (int frame = 0; frame < show_frames; frame++) {
        if (golden.frames[frame] != now.frames[frame]) {
            if (++mismatches <= mismatches_listed) {
                ADD_FAILURE() << "frame " << frame << " (" << stage_of(frame) << ") is drawn differently";
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "frames drawn differently";
    SDL_Quit();
}

} // namespace
