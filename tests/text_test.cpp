// The bitmap text and the message sequence, drawn on real 16-bit SDL surfaces and read back pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "draw_demo.h"
#include "one_test_per_process.h"
#include "show.h"
#include "show_internal.h"
#include "spy_log.h"

namespace {

// The screen the show is made for, in pixels, and the rows of its pixel memory in 16-bit words.
constexpr int scr_w = 640;
constexpr int scr_h = 480;
constexpr int scr_row_words = 640;
// Message line: top row, frames per line, lines in the story.
constexpr int line_top = 434;
constexpr int line_frames = show_line_frames;
constexpr int line_count = show_lines;
// Rows the message lines may touch, wide lines and wobble included.
constexpr int text_rows_first = 431;
constexpr int text_rows_last = 444;

// A glyph drawn with its top-left lit pixel at (x, y), as worked out by hand from its font rows: columns
// x - 1 to x + 14, rows y to y + 8; 'o' the colour, 'x' the black shadow, '.' untouched.
struct GlyphCase {
    char c;
    const char *picture[9];
};
const GlyphCase glyph_cases[] = {
    {'R',
     {".o.o.o.o.o.o....", "x.xoxox.x.xo.o..", "..xoxo....xoxo..", "..xoxo.o.oxox...", "..xoxox.xoxo....",
      "..xoxo..x.xo.o..", ".oxoxo....xoxo..", "x.x.x.....x.x...", "................"}},
    {'Q',
     {"...o.o.o.o.o....", ".oxox.x.x.xo.o..", "xoxo......xoxo..", "xoxo......xoxo..", "xoxo......xoxo..",
      "xoxo.....oxoxo..", "x.xo.o.oxoxox...", "..x.x.x.xoxo.o..", "........x.x.x..."}},
    {'7',
     {".o.o.o.o.o.o.o..", "xoxox.x.x.xoxo..", "x.x......oxox...", ".......oxox.....", ".....oxox.......",
      "....xoxo........", "....xoxo........", "....x.x.........", "................"}},
    {'(',
     {".........o.o....", ".......oxox.....", ".....oxox.......", "....xoxo........", "....xoxo........",
      "....x.xo.o......", "......x.xo.o....", "........x.x.....", "................"}},
    {'4',
     {".......o.o.o....", ".....oxoxoxo....", "...oxox.xoxo....", ".oxox...xoxo....", "xoxo.o.oxoxo.o..",
      "x.x.x.x.xoxox...", ".......oxoxo.o..", "......x.x.x.x...", "................"}},
    {'\'',
     {".......o.o......", "......xoxo......", ".....oxox.......", "....x.x.........", "................",
      "................", "................", "................", "................"}},
};

// The rows of 'W' whose leftmost font column is lit: its rows C6 C6 C6 D6 D6 FE 6C 00.
constexpr int w_left_column_rows = 6;

// Top rows of the first sixteen characters of a line whose top row is 434, worked out from 434 + 2 sin(i).
const int wobble_434[16] = {434, 435, 435, 434, 432, 432, 433, 435, 435, 434, 432, 432, 432, 434, 435, 435};

Uint16 *row_of(SDL_Surface *s, int y)
{
    return reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch);
}

Uint16 pixel_at(SDL_Surface *s, int x, int y)
{
    return row_of(s, y)[x];
}

std::vector<Uint16> words_of(SDL_Surface *s)
{
    const Uint16 *p = static_cast<const Uint16 *>(s->pixels);
    return std::vector<Uint16>(p, p + s->h * s->pitch / 2);
}

long non_white(SDL_Surface *s)
{
    const Uint16 white = static_cast<Uint16>(SDL_MapRGB(s->format, 255, 255, 255));
    long n = 0;
    for (int y = 0; y < s->h; y++) {
        const Uint16 *row = row_of(s, y);
        n += std::count_if(row, row + s->w, [white](Uint16 p) { return p != white; });
    }
    return n;
}

// Index of the first differing word, or -1; keeps failure messages short on 300,000-word pictures.
long first_difference(const std::vector<Uint16> &a, const std::vector<Uint16> &b)
{
    if (a.size() != b.size()) {
        return 0;
    }
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    return m.first == a.end() ? -1 : static_cast<long>(m.first - a.begin());
}

// Shows where two pictures of rows of row_words words differ first, as x, y and both words.
std::string where(const std::vector<Uint16> &got, const std::vector<Uint16> &want,
                  int row_words = scr_row_words)
{
    const long i = first_difference(got, want);
    if (i < 0) {
        return "same";
    }
    if (static_cast<size_t>(i) >= got.size() || static_cast<size_t>(i) >= want.size()) {
        return "sizes differ";
    }
    return "first difference at x " + std::to_string(i % row_words) + ", y " + std::to_string(i / row_words) +
           ": got " + std::to_string(got[i]) + ", want " + std::to_string(want[i]);
}

// A white 640x480 surface in the dummy screen's 565 format, to draw a reference picture on.
SDL_Surface *white_surface()
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, scr_w, scr_h, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (s != nullptr) {
        SDL_FillRect(s, nullptr, 0xFFFF);
    }
    return s;
}

// The words a line leaves in a 640x480 screen's memory, from the line drawn where nothing wraps: on a surface
// whose rows have room on both sides, each pixel then moved to its plain offset y * 640 + x, as the text's
// stores without clipping put it. Counts the pixels that lay left of column 0 and right of column 639.
std::vector<Uint16> folded_line(const char *line, int x, int y, Uint32 colour, int *off_left = nullptr,
                                int *off_right = nullptr)
{
    constexpr int margin = 64; // words on each side of a row, more than the widest line reaches out
    constexpr int row_words = margin + scr_w + margin;
    std::vector<Uint16> memory(static_cast<size_t>(scr_h + 2) * row_words, 0xFFFF);
    std::vector<Uint16> folded(static_cast<size_t>(scr_h) * scr_row_words, 0xFFFF);
    SDL_Surface *wide = SDL_CreateRGBSurfaceFrom(memory.data() + row_words + margin, scr_w, scr_h, 16,
                                                 row_words * 2, 0xF800, 0x07E0, 0x001F, 0);
    if (wide == nullptr) {
        return {};
    }
    drawstr(wide, line, x, y, colour);
    SDL_FreeSurface(wide);
    for (int wy = -1; wy <= scr_h; wy++) {
        for (int wx = -margin; wx < scr_w + margin; wx++) {
            const Uint16 v = memory[static_cast<size_t>(wy + 1) * row_words + margin + wx];
            const long offset = static_cast<long>(wy) * scr_row_words + wx;
            if (v == 0xFFFF) {
                continue;
            }
            if (offset >= 0 && offset < static_cast<long>(folded.size())) {
                folded[static_cast<size_t>(offset)] = v;
            }
            if (off_left != nullptr && wx < 0) {
                (*off_left)++;
            }
            if (off_right != nullptr && wx >= scr_w) {
                (*off_right)++;
            }
        }
    }
    return folded;
}

// A real 16-bit screen on SDL's dummy video driver, white, and the spy logging this process's drawing.
class Text : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(spy_preloaded()) << "run with LD_PRELOAD=" << SPY_LIB;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(scr_w, scr_h, 16, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        ASSERT_EQ(screen->format->BytesPerPixel, 2);
        ASSERT_EQ(screen->pitch, scr_row_words * 2);
        ASSERT_EQ(screen->format->Rmask, 0xF800u);
        white = static_cast<Uint16>(SDL_MapRGB(screen->format, 255, 255, 255));
        red = static_cast<Uint16>(SDL_MapRGB(screen->format, 255, 0, 0));
        black = static_cast<Uint16>(SDL_MapRGB(screen->format, 0, 0, 0));
        SDL_FillRect(screen, nullptr, white);
        log = spy_log_start();
    }
    void TearDown() override
    {
        spy_log_stop(log);
        SDL_Quit();
    }

    std::vector<Uint16> blank() const
    {
        return std::vector<Uint16>(scr_h * scr_row_words, white);
    }

    // Calls the frame composer until line k (from 1) is about to be shown.
    void skip_to_line(int k)
    {
        for (int i = 0; i < line_frames * (k - 1); i++) {
            ASSERT_EQ(draw_demo(screen), 10);
        }
    }

    // The screen holds nothing outside the message line's rows.
    void expect_rows_outside_the_line_white()
    {
        for (int y = 0; y < scr_h; y++) {
            if (y < text_rows_first || y > text_rows_last) {
                const Uint16 *r = row_of(screen, y);
                ASSERT_TRUE(std::all_of(r, r + scr_w, [this](Uint16 p) { return p == white; }))
                    << "row " << y;
            }
        }
    }

    SDL_Surface *screen = nullptr;
    std::string log;
    Uint16 white = 0;
    Uint16 red = 0;
    Uint16 black = 0;
};

TEST_F(Text, GlyphsAreDoubledWithAShadowBelowLeft)
{
    const int x = 101;
    const int y = 57;
    const Uint16 colour = static_cast<Uint16>(SDL_MapRGB(screen->format, 30, 160, 250));
    for (const GlyphCase &g : glyph_cases) {
        SDL_FillRect(screen, nullptr, white);
        drawchar(screen, g.c, x, y, colour);
        std::vector<Uint16> want = blank();
        for (int row = 0; row < 9; row++) {
            for (int col = 0; col < 16; col++) {
                const char mark = g.picture[row][col];
                want[(y + row) * scr_row_words + x - 1 + col] = mark == 'o'   ? colour
                                                                : mark == 'x' ? black
                                                                              : white;
            }
        }
        const std::vector<Uint16> got = words_of(screen);
        EXPECT_EQ(first_difference(got, want), -1) << "glyph " << g.c << ": " << where(got, want);
    }
}

// Every lit pixel of every glyph casts its shadow one column left and one row down, and lit pixels keep to
// the even columns from x, shadows to the odd ones.
TEST_F(Text, EveryLitPixelHasItsShadowDownLeft)
{
    const int x = 200;
    const int y = 100;
    for (int c = 33; c <= 90; c++) {
        SDL_FillRect(screen, nullptr, white);
        drawchar(screen, static_cast<signed char>(c), x, y, red);
        int lit = 0;
        for (int py = y - 2; py < y + 12; py++) {
            for (int px = x - 4; px < x + 20; px++) {
                const Uint16 p = pixel_at(screen, px, py);
                if (p == red) {
                    lit++;
                    EXPECT_EQ((px - x) % 2, 0) << "code " << c << " at " << px << "," << py;
                    EXPECT_EQ(pixel_at(screen, px - 1, py + 1), black)
                        << "code " << c << " at " << px << "," << py;
                } else if (p == black) {
                    EXPECT_NE((px - x) % 2, 0) << "code " << c << " at " << px << "," << py;
                    EXPECT_EQ(pixel_at(screen, px + 1, py - 1), red)
                        << "code " << c << " at " << px << "," << py;
                }
            }
        }
        EXPECT_GT(lit, 0) << "code " << c;
        EXPECT_EQ(non_white(screen), 2 * lit) << "code " << c << ": pixels outside its cell";
    }
}

TEST_F(Text, PutpixelStoresTheLow16BitsAtOnePlace)
{
    putpixel(screen, 5, 7, 0xDEAD1234u);
    std::vector<Uint16> want = blank();
    want[7 * scr_row_words + 5] = 0x1234;
    EXPECT_EQ(first_difference(words_of(screen), want), -1);
}

TEST_F(Text, BlankGlyphsDrawNothingButTakeTheirPlace)
{
    for (int c : {32, int('['), int('_'), int('a'), int('z'), int('~'), 127}) {
        drawchar(screen, static_cast<signed char>(c), 200, 200, red);
    }
    EXPECT_EQ(first_difference(words_of(screen), blank()), -1);

    // The second W is the line's fifth character: 64 pixels on, its top at 100 + 2 sin(4), cut to 98.
    drawstr(screen, "W a~W", 40, 100, red);
    SDL_Surface *want = white_surface();
    ASSERT_NE(want, nullptr) << SDL_GetError();
    drawchar(want, 'W', 40, 100, red);
    drawchar(want, 'W', 104, 98, red);
    const std::vector<Uint16> got = words_of(screen);
    EXPECT_EQ(first_difference(got, words_of(want)), -1) << where(got, words_of(want));
    SDL_FreeSurface(want);
}

TEST_F(Text, EmptyStringDrawsNothing)
{
    drawstr(screen, "", 100, 100, red);
    EXPECT_EQ(first_difference(words_of(screen), blank()), -1);
}

TEST_F(Text, WobbleRowsAtY434)
{
    // E lights the leftmost column of its top row, so each character's top shows in its first column.
    drawstr(screen, "EEEEEEEEEEEEEEEE", 40, 434, red);
    for (int i = 0; i < 16; i++) {
        const int x = 40 + 16 * i;
        int top = -1;
        for (int y = 0; y < scr_h && top < 0; y++) {
            if (pixel_at(screen, x, y) == red) {
                top = y;
            }
        }
        EXPECT_EQ(top, wobble_434[i]) << "character " << i;
    }
}

TEST_F(Text, FirstFrameShowsLineOneInPureRedFromX48)
{
    ASSERT_EQ(draw_demo(screen), 10);
    const std::vector<Uint16> want = folded_line(demo_text(0), 48, line_top, red);
    const std::vector<Uint16> got = words_of(screen);
    EXPECT_EQ(first_difference(got, want), -1) << where(got, want);

    int red_left = scr_w;
    int black_left = scr_w;
    for (int y = 0; y < scr_h; y++) {
        for (int x = 0; x < scr_w; x++) {
            const Uint16 p = pixel_at(screen, x, y);
            ASSERT_TRUE(p == white || p == red || p == black) << x << "," << y;
            if (p == red) {
                red_left = std::min(red_left, x);
            } else if (p == black) {
                black_left = std::min(black_left, x);
            }
        }
    }
    EXPECT_EQ(red_left, 48);
    EXPECT_EQ(black_left, 47);
    expect_rows_outside_the_line_white();
    // The frame was shown once, after the text was drawn.
    EXPECT_EQ(spy_log_take(log),
              (std::vector<std::string>{"flip", "shown " + std::to_string(non_white(screen))}));
}

TEST_F(Text, LastFrameOfALineIsOrangeAndTheNextStartsRedAgain)
{
    const Uint16 orange = static_cast<Uint16>(SDL_MapRGB(screen->format, 255, 147, 0));
    for (int i = 0; i < line_frames - 1; i++) {
        ASSERT_EQ(draw_demo(screen), 10);
    }
    ASSERT_EQ(draw_demo(screen), 10);
    std::vector<Uint16> want = folded_line(demo_text(0), 48, line_top, orange);
    std::vector<Uint16> got = words_of(screen);
    EXPECT_EQ(first_difference(got, want), -1) << "frame 49: " << where(got, want);

    // Line 2 has 15 characters: from x 320 - 120.
    ASSERT_EQ(strlen(demo_text(1)), 15u);
    ASSERT_EQ(draw_demo(screen), 10);
    want = folded_line(demo_text(1), 200, line_top, red);
    got = words_of(screen);
    EXPECT_EQ(first_difference(got, want), -1) << "frame 50: " << where(got, want);
}

// The first frame of every line: the line alone, centred, its top row at 434.
TEST_F(Text, EveryLineIsCentredAtTheFirstFrameOfItsTurn)
{
    for (int k = 1; k <= line_count; k++) {
        const char *line = demo_text(k - 1);
        const int x = scr_w / 2 - 8 * static_cast<int>(strlen(line));
        ASSERT_EQ(draw_demo(screen), 10);
        const std::vector<Uint16> want = folded_line(line, x, line_top, red);
        const std::vector<Uint16> got = words_of(screen);
        ASSERT_EQ(first_difference(got, want), -1)
            << "line " << k << " \"" << line << "\": " << where(got, want);
        expect_rows_outside_the_line_white();
        for (int i = 1; i < line_frames; i++) {
            ASSERT_EQ(draw_demo(screen), 10);
        }
    }
}

// Every frame of every line: green 3 per frame shown of the line, so 147 at most; red in the low bits, so
// that an R/B mix-up shows as well.
TEST(TextColour, GreenRisesBy3PerFrameThroughTheWholeShow)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, scr_w, scr_h, 16, 0x001F, 0x07E0, 0xF800, 0);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_MapRGB(s->format, 255, 0, 0), 0x001Fu);
    const Uint16 white = static_cast<Uint16>(SDL_MapRGB(s->format, 255, 255, 255));
    const Uint16 black = static_cast<Uint16>(SDL_MapRGB(s->format, 0, 0, 0));
    for (int n = 0; n < line_frames * line_count; n++) {
        ASSERT_EQ(draw_demo(s), 10) << "frame " << n;
        int lit = 0;
        for (int y = text_rows_first; y <= text_rows_last; y++) {
            for (int x = 0; x < scr_w; x++) {
                const Uint16 p = pixel_at(s, x, y);
                if (p == white || p == black) {
                    continue;
                }
                lit++;
                const int green = 3 * (n % line_frames);
                ASSERT_EQ(p, SDL_MapRGB(s->format, 255, static_cast<Uint8>(green), 0)) << "frame " << n;
            }
        }
        ASSERT_GT(lit, 0) << "frame " << n;
    }
    SDL_FreeSurface(s);
    SDL_Quit();
}

TEST_F(Text, ShowEndsAfterItsLastFrameWithoutShowingIt)
{
    int tens = 0;
    for (int i = 0; i < line_frames * line_count; i++) {
        tens += draw_demo(screen) == 10;
    }
    EXPECT_EQ(tens, show_frames);
    const std::vector<std::string> shown = spy_log_take(log);
    ASSERT_EQ(shown.size(), 2u * show_frames);
    for (size_t i = 0; i < shown.size(); i += 2) {
        ASSERT_EQ(shown[i], "flip") << "frame " << i / 2;
        ASSERT_NE(shown[i + 1], "shown 0") << "frame " << i / 2 << " was shown without its text";
    }
    EXPECT_EQ(draw_demo(screen), -1);
    EXPECT_EQ(spy_log_take(log), std::vector<std::string>{}) << "the end mark is not shown";
    // The background was laid, but no text went onto that frame.
    EXPECT_EQ(first_difference(words_of(screen), blank()), -1);
}

// Lines wider than the screen run into the rows above and below, and stay within the text rows: lines of
// the story's two wide lengths, 41 and 44, centred the same way, with letters at both ends.
struct WideCase {
    const char *line;
    int x; // 320 - 8 times the length
};
class WideLine : public Text, public testing::WithParamInterface<WideCase> {};

TEST_P(WideLine, RunsIntoTheNeighbouringRows)
{
    const WideCase c = GetParam();
    drawstr(screen, c.line, c.x, line_top, red);
    int off_left = 0;
    int off_right = 0;
    const std::vector<Uint16> want = folded_line(c.line, c.x, line_top, red, &off_left, &off_right);
    const std::vector<Uint16> got = words_of(screen);
    EXPECT_EQ(first_difference(got, want), -1) << where(got, want);
    expect_rows_outside_the_line_white();
    // Letters at both ends, so that pixels do land in the rows above and below.
    EXPECT_GT(off_left, 0);
    EXPECT_GT(off_right, 0);
}

INSTANTIATE_TEST_SUITE_P(Text, WideLine,
                         testing::Values(WideCase{"MIND THE EDGES: 41 CHARACTERS WRAP AROUND", -8},
                                         WideCase{"MIND THE EDGES: 44 CHARACTERS WRAP AROUND!!!", -32}));

// Every line of the story as the frame composer draws it, on a screen whose rows have room on both sides in
// memory: what would fall off the screen lands there, not in the neighbouring rows.
TEST(TextEdges, NoLetterOfTheStoryFallsOffTheScreen)
{
    constexpr int margin = 64; // words on each side of a row, more than the widest line reaches out
    constexpr int row_words = margin + scr_w + margin;
    constexpr Uint16 untouched = 0x5AA5;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::vector<Uint16> memory(static_cast<size_t>(scr_h) * row_words + margin, untouched);
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(memory.data() + margin, scr_w, scr_h, 16, row_words * 2, 0xF800,
                                              0x07E0, 0x001F, 0);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    const Uint16 black = static_cast<Uint16>(SDL_MapRGB(s->format, 0, 0, 0));
    int shadows_at_minus_1 = 0;
    for (int k = 1; k <= line_count; k++) {
        for (int n = 0; n < line_frames; n++) {
            ASSERT_EQ(draw_demo(s), 10) << "line " << k;
        }
        const char *line = demo_text(k - 1);
        const int x0 = scr_w / 2 - 8 * static_cast<int>(strlen(line));
        for (int y = 0; y < scr_h; y++) {
            const Uint16 *row = memory.data() + static_cast<size_t>(y) * row_words;
            for (int x = -margin; x < scr_w + margin; x++) {
                if (x >= 0 && x < scr_w) {
                    continue;
                }
                const Uint16 p = row[x + margin];
                // A shadow lies one column left of its lit pixel: only x -1 may take one.
                if (x == -1 && p == black) {
                    shadows_at_minus_1++;
                    continue;
                }
                const int i = (x - x0 + 1) / 16;
                EXPECT_EQ(p, untouched) << "line " << k << " \"" << line << "\": x " << x << ", y " << y
                                        << ", near character " << i;
                if (p != untouched) {
                    SDL_FreeSurface(s);
                    SDL_Quit();
                    return;
                }
            }
        }
    }
    // The full-width line reaches x -1 with its first column's shadows, so the margins do see what falls
    // into them.
    EXPECT_GT(shadows_at_minus_1, 0);
    EXPECT_EQ(draw_demo(s), -1);
    SDL_FreeSurface(s);
    SDL_Quit();
}

TEST_F(Text, FullWidthLineStartsAtX0WithItsFirstShadowsAtTheEndOfTheRowAbove)
{
    const char *line = demo_text(6);
    ASSERT_EQ(strlen(line), 40u);
    ASSERT_EQ(line[0], 'W');
    skip_to_line(7);
    ASSERT_EQ(draw_demo(screen), 10);
    SDL_Surface *want = white_surface();
    ASSERT_NE(want, nullptr) << SDL_GetError();
    drawstr(want, line, 0, line_top, red);
    const std::vector<Uint16> got = words_of(screen);
    EXPECT_EQ(first_difference(got, words_of(want)), -1) << where(got, words_of(want));
    SDL_FreeSurface(want);
    // Lit pixels sit on even columns; column 639 only takes the shadows of W's left column (rows 0 to 5 of
    // the glyph), from x -1 one row down: the end of the row above, rows 434 to 439.
    for (int y = text_rows_first; y <= text_rows_last; y++) {
        const bool shadowed = y >= line_top && y < line_top + w_left_column_rows;
        EXPECT_EQ(pixel_at(screen, scr_w - 1, y), shadowed ? black : white) << "row " << y;
    }
}

// Pixel memory of a surface, with guard bytes around it that nothing may touch.
constexpr size_t guard_bytes = 1 << 16;
constexpr Uint8 guard_value = 0xA5;

struct Guarded {
    std::vector<Uint8> bytes;
    SDL_Surface *surface = nullptr;
};

void make_guarded(Guarded &g, int w, int h, int pitch)
{
    g.bytes.assign(2 * guard_bytes + static_cast<size_t>(h) * pitch, guard_value);
    std::fill(g.bytes.begin() + guard_bytes, g.bytes.end() - guard_bytes, 0xFF);
    g.surface =
        SDL_CreateRGBSurfaceFrom(g.bytes.data() + guard_bytes, w, h, 16, pitch, 0xF800, 0x07E0, 0x001F, 0);
}

std::vector<Uint16> inside(const Guarded &g)
{
    const Uint16 *p = reinterpret_cast<const Uint16 *>(g.bytes.data() + guard_bytes);
    return std::vector<Uint16>(p, p + (g.bytes.size() - 2 * guard_bytes) / 2);
}

bool guards_intact(const Guarded &g)
{
    auto untouched = [](Uint8 b) { return b == guard_value; };
    return std::all_of(g.bytes.begin(), g.bytes.begin() + guard_bytes, untouched) &&
           std::all_of(g.bytes.end() - guard_bytes, g.bytes.end(), untouched);
}

struct PixelCase {
    int x;
    int y;
    long word; // index of the word written, or -1 when nothing may be
};

TEST(TextBounds, PutpixelWritesOnlyInsideThePixelMemory)
{
    const PixelCase cases[] = {
        {0,       0,       0              },
        {639,     479,     479 * 640 + 639},
        {-1,      1,       639            }, // left of a row: the end of the row above
        {640,     0,       640            }, // right of a row: the start of the row below
        {-1,      0,       -1             }, // just before the memory
        {0,       -1,      -1             }, // a row before it
        {640,     479,     -1             }, // just past its end
        {0,       480,     -1             }, // a row past it
        {0,       3355444, -1             }, // y times the pitch overflows 32 bits to a small offset
        {INT_MIN, INT_MIN, -1             },
        {INT_MAX, INT_MAX, -1             },
    };
    for (const PixelCase &c : cases) {
        Guarded g;
        make_guarded(g, 640, 480, 1280);
        ASSERT_NE(g.surface, nullptr) << SDL_GetError();
        putpixel(g.surface, c.x, c.y, 0x1234);
        std::vector<Uint16> want(640 * 480, 0xFFFF);
        if (c.word >= 0) {
            want[c.word] = 0x1234;
        }
        const std::vector<Uint16> got = inside(g);
        EXPECT_EQ(first_difference(got, want), -1) << "putpixel at " << c.x << "," << c.y;
        EXPECT_TRUE(guards_intact(g)) << "putpixel at " << c.x << "," << c.y;
        SDL_FreeSurface(g.surface);
    }
}

TEST(TextBounds, CodesOutsideTheFontDrawNothing)
{
    for (int c : {31, 1, 0, -1, -96, -128}) {
        Guarded g;
        make_guarded(g, 64, 32, 128);
        ASSERT_NE(g.surface, nullptr) << SDL_GetError();
        drawchar(g.surface, static_cast<signed char>(c), 16, 8, 0x1234);
        EXPECT_EQ(first_difference(inside(g), std::vector<Uint16>(64 * 32, 0xFFFF)), -1) << "code " << c;
        EXPECT_TRUE(guards_intact(g)) << "code " << c;
        SDL_FreeSurface(g.surface);
    }
}

TEST(TextBounds, CharactersAtTheEdgesKeepInsideThePixelMemory)
{
    // A small surface with padding at the end of each row, which belongs to the pixel memory.
    const int w = 30;
    const int h = 12;
    const int pitch = 64;
    const int row_words = pitch / 2;
    // The same M drawn in the clear on a roomy surface, each pixel then moved to its plain offset
    // y * pitch + 2x in the small one: what lands inside its memory, and nothing else, is what it must hold.
    const int room = 32;
    const int spots[][2] = {
        {-8,  -3},
        {20,  7 },
        {-20, 5 },
        {40,  2 },
        {0,   0 },
        {-3,  11}
    };
    for (const auto &spot : spots) {
        SDL_Surface *clear = SDL_CreateRGBSurface(SDL_SWSURFACE, 2 * room + w + 16, 2 * room + h + 9, 16,
                                                  0xF800, 0x07E0, 0x001F, 0);
        ASSERT_NE(clear, nullptr) << SDL_GetError();
        SDL_FillRect(clear, nullptr, 0xFFFF);
        drawchar(clear, 'M', room + spot[0], room + spot[1], 0x1234);
        std::vector<Uint16> want(h * row_words, 0xFFFF);
        for (int y = 0; y < clear->h; y++) {
            for (int x = 0; x < clear->w; x++) {
                const Uint16 v = pixel_at(clear, x, y);
                const long word = static_cast<long>(y - room) * row_words + (x - room);
                if (v != 0xFFFF && word >= 0 && word < static_cast<long>(want.size())) {
                    want[static_cast<size_t>(word)] = v;
                }
            }
        }
        SDL_FreeSurface(clear);

        Guarded g;
        make_guarded(g, w, h, pitch);
        ASSERT_NE(g.surface, nullptr) << SDL_GetError();
        drawchar(g.surface, 'M', spot[0], spot[1], 0x1234);
        const std::vector<Uint16> got = inside(g);
        EXPECT_EQ(first_difference(got, want), -1)
            << "M at " << spot[0] << "," << spot[1] << ": " << where(got, want, row_words);
        EXPECT_TRUE(guards_intact(g)) << "M at " << spot[0] << "," << spot[1];
        SDL_FreeSurface(g.surface);
    }
}

// Surfaces that must be locked before their pixels are touched: one marked for asynchronous blits, which
// every SDL locks; and an RLE-accelerated one with a colour key, which only classic SDL keeps encoded.
struct LockCase {
    const char *name;
    bool rle;
};
void PrintTo(const LockCase &c, std::ostream *os)
{
    *os << c.name;
}

SDL_Surface *must_lock_surface(bool rle)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 80, 16, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (s == nullptr) {
        return nullptr;
    }
    SDL_FillRect(s, nullptr, 0xFFFF);
    if (!rle) {
        s->flags |= SDL_ASYNCBLIT;
        return s;
    }
    SDL_Surface *scratch = SDL_CreateRGBSurface(SDL_SWSURFACE, 80, 16, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (scratch == nullptr) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0xF81F);
    // The first blit encodes it.
    SDL_BlitSurface(s, nullptr, scratch, nullptr);
    SDL_FreeSurface(scratch);
    return s;
}

// SDL up on the dummy driver, a surface that must be locked, and the spy logging this process's locks.
class TextLocking : public testing::TestWithParam<LockCase> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(spy_preloaded()) << "run with LD_PRELOAD=" << SPY_LIB;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        s = must_lock_surface(GetParam().rle);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        if (GetParam().rle && !SDL_MUSTLOCK(s)) {
            GTEST_SKIP() << "this SDL keeps no RLE surface that must be locked";
        }
        ASSERT_TRUE(SDL_MUSTLOCK(s));
        log = spy_log_start();
    }
    void TearDown() override
    {
        unsetenv("SPY_FAIL_LOCK");
        if (!log.empty()) {
            spy_log_stop(log);
        }
        if (s != nullptr) {
            SDL_FreeSurface(s);
        }
        SDL_Quit();
    }
    // The surface's pixel at (x, y), read under a lock of the test's own.
    Uint16 locked_pixel(int x, int y)
    {
        if (SDL_LockSurface(s) != 0) {
            return 0xDEAD;
        }
        const Uint16 p = pixel_at(s, x, y);
        SDL_UnlockSurface(s);
        return p;
    }
    SDL_Surface *s = nullptr;
    std::string log;
};

TEST_P(TextLocking, EveryCharacterLocksAndUnlocksTheSurface)
{
    drawstr(s, "HI !", 0, 4, 0x1234);
    const std::vector<std::string> lock_pair = {"lock", "unlock"};
    std::vector<std::string> want;
    for (int i = 0; i < 4; i++) {
        want.insert(want.end(), lock_pair.begin(), lock_pair.end());
    }
    EXPECT_EQ(spy_log_take(log), want);
    // What was drawn while locked is kept.
    EXPECT_EQ(locked_pixel(0, 4), 0x1234);  // H: top left
    EXPECT_EQ(locked_pixel(1, 5), 0x0000);  // its shadow
    EXPECT_EQ(locked_pixel(20, 5), 0x1234); // I: its top row, one lower by the wobble
}

TEST_P(TextLocking, ARefusedLockSkipsOnlyThatCharacter)
{
    setenv("SPY_FAIL_LOCK", "2", 1);
    testing::internal::CaptureStderr();
    drawstr(s, "HHH", 0, 4, 0x1234);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SPY_FAIL_LOCK");
    EXPECT_EQ(err, "Can't lock screen: lock refused by the spy\n");
    EXPECT_EQ(spy_log_take(log), (std::vector<std::string>{"lock", "unlock", "lock", "lock", "unlock"}));
    EXPECT_EQ(locked_pixel(0, 4), 0x1234); // first H
    // The third H is the line's third character: 32 pixels on, its top at 4 + 2 sin(2), cut to 5.
    EXPECT_EQ(locked_pixel(32, 5), 0x1234);
    ASSERT_EQ(SDL_LockSurface(s), 0);
    for (int y = 0; y < s->h; y++) {
        for (int x = 15; x < 31; x++) {
            EXPECT_EQ(pixel_at(s, x, y), 0xFFFF) << "second H at " << x << "," << y;
        }
    }
    SDL_UnlockSurface(s);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, TextLocking,
                         testing::Values(LockCase{"Async", false}, LockCase{"Rle", true}),
                         [](const testing::TestParamInfo<LockCase> &info) { return info.param.name; });

// The story's lines, read the way other targets read them (subtitles, the page's live text): up to the
// first empty line, the end mark. An empty line within the story would end their copies of it there.
TEST(Texts, ThirtyNineLinesOfTextThenTheEndMark)
{
    for (int i = 0; i < line_count; i++) {
        ASSERT_NE(demo_text(i), nullptr) << "line " << i + 1;
        EXPECT_GT(strlen(demo_text(i)), 0u) << "line " << i + 1 << " is empty, which ends the story there";
    }
    ASSERT_NE(demo_text(line_count), nullptr);
    EXPECT_STREQ(demo_text(line_count), "");
}

// Past the story, and before it, only the end mark.
TEST(Texts, DemoTextIsEmptyOutsideTheStory)
{
    for (int n : {-1, line_count, line_count + 1, INT_MIN, INT_MAX}) {
        ASSERT_NE(demo_text(n), nullptr) << n;
        EXPECT_STREQ(demo_text(n), "") << n;
    }
}

// Whether drawchar puts any pixel down for a code.
bool has_glyph(int c)
{
    SDL_Surface *s = white_surface();
    if (s == nullptr) {
        return false;
    }
    drawchar(s, static_cast<signed char>(c), 100, 100, 0x1234);
    const bool lit = non_white(s) > 0;
    SDL_FreeSurface(s);
    return lit;
}

TEST(Texts, OnlyCapitalsDigitsSpaceAndMarksThatHaveGlyphs)
{
    const std::string marks = " !#'()-.:";
    for (int i = 0; i < line_count; i++) {
        for (const char *p = demo_text(i); *p != '\0'; p++) {
            const char c = *p;
            const bool allowed =
                (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || marks.find(c) != std::string::npos;
            EXPECT_TRUE(allowed) << "line " << i + 1 << " has '" << c << "'";
            if (allowed && c != ' ') {
                EXPECT_TRUE(has_glyph(c)) << "no glyph for " << c;
            }
        }
    }
}

// Every code a signed character reaches from 32 on.
TEST(Texts, FontHasGlyphsFrom33To90AndNothingElse)
{
    for (int c = 32; c <= 127; c++) {
        EXPECT_EQ(has_glyph(c), c >= 33 && c <= 90) << "code " << c;
    }
}

} // namespace
