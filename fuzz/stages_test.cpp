// The image fuzzer draws each input from the stage of the scene that its second byte picks: two inputs that
// differ only in one image's colours give different screens exactly where that stage draws the image.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "fuzz_input.h"
#include "show.h"

namespace {

// The test picture's size, in pixels: the same for both colourings, so that only colours differ; wide
// enough to pass as a wave tile.
constexpr int picture_w = 48;
constexpr int picture_h = 18;

// The test picture's second colouring: bmp_colours with red and blue swapped, the magenta ground kept
// transparent.
const std::vector<Rgb> swapped_colours = {
    {255, 0,   255},
    {0,   0,   255},
    {255, 0,   0  },
    {0,   160, 0  },
    {255, 255, 255},
    {0,   0,   0  },
    {255, 200, 0  },
    {0,   200, 200},
};

// One case: the image replaced, the scene frame drawn, and whether that frame shows the image. By the
// scene's stages: the sea tile until frame 600, the map from 601 to 901, the beer from 902 on; the backdrop
// is loaded but never drawn.
struct Case {
    const char *file;
    int frame;
    bool shown;
};
const Case cases[] = {
    {"wave1.bsh", 0,    true },
    {"wave1.bsh", 601,  false},
    {"map.bmp",   0,    false},
    {"map.bmp",   601,  true },
    {"map.bmp",   902,  false},
    {"beer.bmp",  601,  false},
    {"beer.bmp",  902,  true },
    {"beer.bmp",  1919, true },
    {"bg.bmp",    902,  false},
};
static_assert(sizeof(cases) / sizeof(cases[0]) == 9, "nine cases");

// Index of a file in the show's load order, or -1.
int file_index(const char *file)
{
    for (int i = 0; i < show_images; i++) {
        if (std::string(show_image_files[i]) == file) {
            return i;
        }
    }
    return -1;
}

// Index of a frame among the fuzzer's start frames, or -1.
int frame_index(int frame)
{
    for (int i = 0; i < fuzz_start_count; i++) {
        if (fuzz_start_frames[i] == frame) {
            return i;
        }
    }
    return -1;
}

// An input of the fuzzer: file byte, frame byte, then the picture.
std::vector<uint8_t> fuzz_input(int file, int frame, const std::vector<Rgb> &colours)
{
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(file), static_cast<uint8_t>(frame)};
    const std::vector<uint8_t> picture = bmp_image(picture_w, picture_h, show_screen_bpp, colours);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    return bytes;
}

// Replays every input of dir: each input's result by its path, and the last line, the count of failures.
std::map<std::string, std::string> replay(const std::string &dir, std::string *summary)
{
    std::map<std::string, std::string> results;
    // Quoted: the tree's path may hold a space.
    const std::string command = std::string("'") + FUZZ_IMAGES_EXE + "' '" + dir + "' 2>&1";
    FILE *out = popen(command.c_str(), "r");
    if (out == nullptr) {
        return results;
    }
    char line[4096];
    while (fgets(line, sizeof(line), out) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        const size_t colon = text.find(": ");
        if (colon != std::string::npos) {
            results[text.substr(0, colon)] = text.substr(colon + 2);
        }
        *summary = text;
    }
    pclose(out);
    return results;
}

TEST(FuzzStages, EachInputIsDrawnFromTheStageItPicks)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-stages-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const int file = file_index(cases[i].file);
        const int frame = frame_index(cases[i].frame);
        ASSERT_GE(file, 0) << cases[i].file;
        ASSERT_GE(frame, 0) << cases[i].frame;
        const std::string name = dir + "/" + std::to_string(i);
        ASSERT_TRUE(write_file(name + "-a", fuzz_input(file, frame, bmp_colours)));
        ASSERT_TRUE(write_file(name + "-b", fuzz_input(file, frame, swapped_colours)));
    }
    std::string summary;
    const std::map<std::string, std::string> results = replay(dir, &summary);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(summary, "18 inputs run in fresh processes and in one, 0 failed");
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case &c = cases[i];
        const std::string name = dir + "/" + std::to_string(i);
        ASSERT_EQ(results.count(name + "-a"), 1u) << name;
        ASSERT_EQ(results.count(name + "-b"), 1u) << name;
        const std::string a = results.at(name + "-a");
        const std::string b = results.at(name + "-b");
        EXPECT_EQ(a.rfind("drawn, ", 0), 0u) << c.file << " at frame " << c.frame << ": " << a;
        if (c.shown) {
            EXPECT_NE(a, b) << c.file << " should show at frame " << c.frame;
        } else {
            EXPECT_EQ(a, b) << c.file << " should not show at frame " << c.frame;
        }
    }
}

} // namespace
