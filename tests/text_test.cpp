// The bitmap text and the message sequence, drawn on real 16-bit SDL surfaces and read back pixel by pixel.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "draw_demo.cpp"

// Flips of the frame composer: how many, and the non-white pixels on the screen at each of them.
static int flips_seen;
static std::vector<long> marked_at_flip;
// Surface locks while counting is on; the lock whose number equals fail_lock is refused.
static bool counting_locks;
static int locks_seen;
static int unlocks_seen;
static int fail_lock = -1;

static long non_white(SDL_Surface *s)
{
    const Uint16 white = static_cast<Uint16>(SDL_MapRGB(s->format, 255, 255, 255));
    long n = 0;
    for (int y = 0; y < s->h; y++) {
        const Uint16 *row = reinterpret_cast<const Uint16 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch);
        n += std::count_if(row, row + s->w, [white](Uint16 p) { return p != white; });
    }
    return n;
}

// Whether a call returns into this test program, not into SDL, which locks and flips for itself too.
static bool from_here(const void *return_address)
{
    Dl_info caller;
    Dl_info here;
    return dladdr(return_address, &caller) != 0 && dladdr(reinterpret_cast<void *>(&non_white), &here) != 0 &&
           caller.dli_fbase == here.dli_fbase;
}

// The test's own calls land here first and are counted; SDL's inner ones are passed on.
extern "C" int SDL_Flip(SDL_Surface *screen)
{
    static auto real = reinterpret_cast<int (*)(SDL_Surface *)>(dlsym(RTLD_NEXT, "SDL_Flip"));
    if (!from_here(__builtin_return_address(0))) {
        return real(screen);
    }
    flips_seen++;
    marked_at_flip.push_back(non_white(screen));
    return real(screen);
}

extern "C" int SDL_LockSurface(SDL_Surface *surface)
{
    static auto real = reinterpret_cast<int (*)(SDL_Surface *)>(dlsym(RTLD_NEXT, "SDL_LockSurface"));
    if (counting_locks && from_here(__builtin_return_address(0))) {
        locks_seen++;
        if (locks_seen == fail_lock) {
            SDL_SetError("lock refused by the test");
            return -1;
        }
    }
    return real(surface);
}

extern "C" void SDL_UnlockSurface(SDL_Surface *surface)
{
    static auto real = reinterpret_cast<void (*)(SDL_Surface *)>(dlsym(RTLD_NEXT, "SDL_UnlockSurface"));
    if (counting_locks && from_here(__builtin_return_address(0))) {
        unlocks_seen++;
    }
    real(surface);
}

namespace {

// The screen the show is made for, in pixels, and the rows of its pixel memory in 16-bit words.
constexpr int scr_w = 640;
constexpr int scr_h = 480;
constexpr int scr_row_words = 640;
// Message line: top row, frames per line, lines in the table.
constexpr int line_top = 434;
constexpr int line_frames = 50;
constexpr int line_count = 39;
// Rows the message lines may touch, wide lines and wobble included.
constexpr int text_rows_first = 431;
constexpr int text_rows_last = 444;

// Font rows of a few asymmetric glyphs, as the font table gives them.
struct GlyphCase {
    char c;
    unsigned char rows[8];
};
const GlyphCase glyph_cases[] = {
    {'R',  {0xFC, 0x66, 0x66, 0x7C, 0x6C, 0x66, 0xE6, 0x00}},
    {'Q',  {0x7C, 0xC6, 0xC6, 0xC6, 0xC6, 0xCE, 0x7C, 0x0E}},
    {'7',  {0xFE, 0xC6, 0x0C, 0x18, 0x30, 0x30, 0x30, 0x00}},
    {'(',  {0x0C, 0x18, 0x30, 0x30, 0x30, 0x18, 0x0C, 0x00}},
    {'4',  {0x1C, 0x3C, 0x6C, 0xCC, 0xFE, 0x0C, 0x1E, 0x00}},
    {'\'', {0x18, 0x18, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
const unsigned char glyph_W[8] = {0xC6, 0xC6, 0xC6, 0xD6, 0xD6, 0xFE, 0x6C, 0x00};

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

// Stores a word at (x, y) of a picture by plain offset arithmetic, skipping offsets outside it.
void put(std::vector<Uint16> &pic, int row_words, int x, int y, Uint16 v)
{
    const long off = static_cast<long>(y) * row_words + x;
    if (off >= 0 && off < static_cast<long>(pic.size())) {
        pic[off] = v;
    }
}

// What one glyph should add to a picture: lit pixels two columns apart, shadows one left and one down.
void expect_glyph(std::vector<Uint16> &pic, int row_words, const unsigned char rows[8], int x, int y,
                  Uint16 colour, Uint16 shadow)
{
    for (int j = 0; j < 8; j++) {
        for (int k = 0; k < 8; k++) {
            if (rows[j] & (0x80 >> k)) {
                put(pic, row_words, x + 2 * k - 1, y + j + 1, shadow);
                put(pic, row_words, x + 2 * k, y + j, colour);
            }
        }
    }
}

// Top row of character i of a line whose top row is y.
int wobbled(int i, int y)
{
    return static_cast<int>(2.0 * std::sin(static_cast<double>(i)) + y);
}

// What a line should add to a picture; counts its lit pixels left of column 0 and right of the last column.
void expect_line(std::vector<Uint16> &pic, const char *str, int x, int y, Uint16 colour, Uint16 shadow,
                 int *off_left = nullptr, int *off_right = nullptr)
{
    const int n = static_cast<int>(strlen(str));
    for (int i = 0; i < n; i++) {
        const unsigned char *rows = &fontdata[(str[i] - 32) * 8];
        const int cx = x + 16 * i;
        expect_glyph(pic, scr_row_words, rows, cx, wobbled(i, y), colour, shadow);
        for (int j = 0; j < 8; j++) {
            for (int k = 0; k < 8; k++) {
                if (rows[j] & (0x80 >> k)) {
                    if (off_left != nullptr && cx + 2 * k < 0) {
                        (*off_left)++;
                    }
                    if (off_right != nullptr && cx + 2 * k >= scr_w) {
                        (*off_right)++;
                    }
                }
            }
        }
    }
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

// Shows where two pictures of the screen differ first, as x, y and both words.
std::string where(const std::vector<Uint16> &got, const std::vector<Uint16> &want)
{
    const long i = first_difference(got, want);
    if (i < 0) {
        return "same";
    }
    return "first difference at x " + std::to_string(i % scr_row_words) + ", y " +
           std::to_string(i / scr_row_words) + ": got " + std::to_string(got[i]) + ", want " +
           std::to_string(want[i]);
}

// A real 16-bit screen on SDL's dummy video driver, white, with the spies reset.
class Text : public testing::Test {
  protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(scr_w, scr_h, 16, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        ASSERT_EQ(screen->format->BytesPerPixel, 2);
        ASSERT_EQ(screen->pitch, scr_row_words * 2);
        white = static_cast<Uint16>(SDL_MapRGB(screen->format, 255, 255, 255));
        red = static_cast<Uint16>(SDL_MapRGB(screen->format, 255, 0, 0));
        black = static_cast<Uint16>(SDL_MapRGB(screen->format, 0, 0, 0));
        SDL_FillRect(screen, nullptr, white);
        flips_seen = 0;
        marked_at_flip.clear();
    }
    void TearDown() override
    {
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

    // The frame composer's picture of line k at its first frame, checked against the expected one.
    void check_line(int k, int *off_left, int *off_right)
    {
        skip_to_line(k);
        ASSERT_EQ(draw_demo(screen), 10);
        check_drawn(texts[k - 1], off_left, off_right);
    }

    // The screen against a red line centred as the frame composer centres it, alone on white.
    void check_drawn(const char *line, int *off_left, int *off_right)
    {
        const int x = scr_w / 2 - 8 * static_cast<int>(strlen(line));
        std::vector<Uint16> want = blank();
        expect_line(want, line, x, line_top, red, black, off_left, off_right);
        const std::vector<Uint16> got = words_of(screen);
        EXPECT_EQ(first_difference(got, want), -1) << line << ": " << where(got, want);
        for (int y = 0; y < scr_h; y++) {
            if (y < text_rows_first || y > text_rows_last) {
                const Uint16 *r = row_of(screen, y);
                ASSERT_TRUE(std::all_of(r, r + scr_w, [this](Uint16 p) { return p == white; }))
                    << "row " << y;
            }
        }
    }

    SDL_Surface *screen = nullptr;
    Uint16 white = 0;
    Uint16 red = 0;
    Uint16 black = 0;
};

TEST_F(Text, GlyphsAreDoubledWithAShadowBelowLeft)
{
    const Uint16 colour = static_cast<Uint16>(SDL_MapRGB(screen->format, 30, 160, 250));
    for (const GlyphCase &g : glyph_cases) {
        SDL_FillRect(screen, nullptr, white);
        drawchar(screen, g.c, 101, 57, colour);
        std::vector<Uint16> want = blank();
        expect_glyph(want, scr_row_words, g.rows, 101, 57, colour, black);
        const std::vector<Uint16> got = words_of(screen);
        EXPECT_EQ(first_difference(got, want), -1) << "glyph " << g.c << ": " << where(got, want);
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

    EXPECT_EQ(drawstr(screen, "W a~W", 40, 100, red), 0);
    std::vector<Uint16> want = blank();
    expect_glyph(want, scr_row_words, glyph_W, 40, wobbled(0, 100), red, black);
    expect_glyph(want, scr_row_words, glyph_W, 40 + 4 * 16, wobbled(4, 100), red, black);
    const std::vector<Uint16> got = words_of(screen);
    EXPECT_EQ(first_difference(got, want), -1) << where(got, want);
}

TEST_F(Text, EmptyStringDrawsNothing)
{
    EXPECT_EQ(drawstr(screen, "", 100, 100, red), 0);
    EXPECT_EQ(first_difference(words_of(screen), blank()), -1);
}

TEST_F(Text, WobbleRowsAtY434)
{
    const int rows[16] = {434, 435, 435, 434, 432, 432, 433, 435, 435, 434, 432, 432, 432, 434, 435, 435};
    // E lights the leftmost column of its top row, so each character's top shows in its first column.
    EXPECT_EQ(drawstr(screen, "EEEEEEEEEEEEEEEE", 40, 434, red), 0);
    for (int i = 0; i < 16; i++) {
        const int x = 40 + 16 * i;
        int top = -1;
        for (int y = 0; y < scr_h && top < 0; y++) {
            if (pixel_at(screen, x, y) == red) {
                top = y;
            }
        }
        EXPECT_EQ(top, rows[i]) << "character " << i;
    }
}

TEST_F(Text, FirstFrameShowsLineOneInPureRedFromX48)
{
    ASSERT_EQ(draw_demo(screen), 10);
    std::vector<Uint16> want = blank();
    expect_line(want, texts[0], 48, line_top, red, black);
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
    // The frame was shown after the text was drawn.
    ASSERT_EQ(flips_seen, 1);
    EXPECT_EQ(marked_at_flip[0], non_white(screen));
}

TEST_F(Text, LastFrameOfALineIsOrangeAndTheNextStartsRedAgain)
{
    const Uint16 orange = static_cast<Uint16>(SDL_MapRGB(screen->format, 255, 147, 0));
    for (int i = 0; i < line_frames - 1; i++) {
        ASSERT_EQ(draw_demo(screen), 10);
    }
    ASSERT_EQ(draw_demo(screen), 10);
    std::vector<Uint16> want = blank();
    expect_line(want, texts[0], 48, line_top, orange, black);
    std::vector<Uint16> got = words_of(screen);
    EXPECT_EQ(first_difference(got, want), -1) << "frame 49: " << where(got, want);

    ASSERT_EQ(draw_demo(screen), 10);
    want = blank();
    expect_line(want, texts[1], scr_w / 2 - 8 * static_cast<int>(strlen(texts[1])), line_top, red, black);
    got = words_of(screen);
    EXPECT_EQ(first_difference(got, want), -1) << "frame 50: " << where(got, want);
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

TEST_F(Text, ShowEndsAtFrame1950WithoutShowingIt)
{
    int tens = 0;
    for (int i = 0; i < line_frames * line_count; i++) {
        tens += draw_demo(screen) == 10;
    }
    EXPECT_EQ(tens, 1950);
    EXPECT_EQ(flips_seen, 1950);
    EXPECT_TRUE(std::all_of(marked_at_flip.begin(), marked_at_flip.end(), [](long n) { return n > 0; }));
    EXPECT_EQ(draw_demo(screen), -1);
    EXPECT_EQ(flips_seen, 1950);
    // The background was laid, but no text went onto that frame.
    EXPECT_EQ(first_difference(words_of(screen), blank()), -1);
}

// Lines wider than the screen run into the rows above and below, and stay within the text rows: lines of
// the story's two wide lengths, 41 and 44, centred the same way, with letters at both ends.
class WideLine : public Text, public testing::WithParamInterface<const char *> {};

TEST_P(WideLine, RunsIntoTheNeighbouringRows)
{
    const char *line = GetParam();
    ASSERT_GT(strlen(line), static_cast<size_t>(scr_w / 16));
    ASSERT_EQ(drawstr(screen, line, scr_w / 2 - 8 * static_cast<int>(strlen(line)), line_top, red), 0);
    int off_left = 0;
    int off_right = 0;
    check_drawn(line, &off_left, &off_right);
    EXPECT_GT(off_left, 0);
    EXPECT_GT(off_right, 0);
}

INSTANTIATE_TEST_SUITE_P(Text, WideLine,
                         testing::Values("MIND THE EDGES: 41 CHARACTERS WRAP AROUND",
                                         "MIND THE EDGES: 44 CHARACTERS WRAP AROUND!!!"));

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
        const char *line = texts[k - 1];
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
    ASSERT_EQ(strlen(texts[6]), 40u);
    int off_left = 0;
    int off_right = 0;
    check_line(7, &off_left, &off_right);
    EXPECT_EQ(off_left, 0);
    EXPECT_EQ(off_right, 0);
    // Lit pixels sit on even columns; column 639 only takes the shadows of the first column, one row up.
    const unsigned char *first = &fontdata[(texts[6][0] - 32) * 8];
    int wrapped = 0;
    for (int y = text_rows_first; y <= text_rows_last; y++) {
        const int j = y - line_top;
        const bool shadowed = j >= 0 && j < 8 && (first[j] & 0x80);
        EXPECT_EQ(pixel_at(screen, scr_w - 1, y), shadowed ? black : white) << "row " << y;
        wrapped += shadowed;
    }
    EXPECT_GT(wrapped, 0);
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
    const unsigned char *m = &fontdata[('M' - 32) * 8];
    const int spots[][2] = {
        {-8,  -3},
        {20,  7 },
        {-20, 5 },
        {40,  2 },
        {0,   0 },
        {-3,  11}
    };
    for (const auto &spot : spots) {
        Guarded g;
        make_guarded(g, w, h, pitch);
        ASSERT_NE(g.surface, nullptr) << SDL_GetError();
        drawchar(g.surface, 'M', spot[0], spot[1], 0x1234);
        std::vector<Uint16> want(h * pitch / 2, 0xFFFF);
        expect_glyph(want, pitch / 2, m, spot[0], spot[1], 0x1234, 0x0000);
        EXPECT_EQ(first_difference(inside(g), want), -1) << "M at " << spot[0] << "," << spot[1];
        EXPECT_TRUE(guards_intact(g)) << "M at " << spot[0] << "," << spot[1];
        SDL_FreeSurface(g.surface);
    }
}

// A surface that must be locked before its pixels are touched: RLE-accelerated with a colour key.
SDL_Surface *must_lock_surface()
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 80, 16, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface *scratch = SDL_CreateRGBSurface(SDL_SWSURFACE, 80, 16, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (s == nullptr || scratch == nullptr) {
        return nullptr;
    }
    SDL_FillRect(s, nullptr, 0xFFFF);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0xF81F);
    // The first blit encodes it.
    SDL_BlitSurface(s, nullptr, scratch, nullptr);
    SDL_FreeSurface(scratch);
    return s;
}

// The locking tests: SDL up on the dummy driver and a surface that must be locked, freed afterwards.
class TextLocking : public testing::Test {
  protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        s = must_lock_surface();
        ASSERT_NE(s, nullptr) << SDL_GetError();
        if (!SDL_MUSTLOCK(s)) {
            GTEST_SKIP() << "this SDL keeps no RLE surface that must be locked";
        }
    }
    void TearDown() override
    {
        counting_locks = false;
        locks_seen = 0;
        unlocks_seen = 0;
        fail_lock = -1;
        if (s != nullptr) {
            SDL_FreeSurface(s);
        }
        SDL_Quit();
    }
    SDL_Surface *s = nullptr;
};

TEST_F(TextLocking, EveryCharacterLocksAndUnlocksTheSurface)
{
    counting_locks = true;
    EXPECT_EQ(drawstr(s, "HI !", 0, 4, 0x1234), 0);
    counting_locks = false;
    EXPECT_EQ(locks_seen, 4);
    EXPECT_EQ(unlocks_seen, 4);
    // What was drawn while locked is kept.
    ASSERT_EQ(SDL_LockSurface(s), 0);
    EXPECT_EQ(pixel_at(s, 0, 4), 0x1234);  // H: top left
    EXPECT_EQ(pixel_at(s, 1, 5), 0x0000);  // its shadow
    EXPECT_EQ(pixel_at(s, 20, 5), 0x1234); // I: its top row, one lower by the wobble
    SDL_UnlockSurface(s);
}

TEST_F(TextLocking, ARefusedLockSkipsOnlyThatCharacter)
{
    counting_locks = true;
    fail_lock = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(drawstr(s, "HHH", 0, 4, 0x1234), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    counting_locks = false;
    EXPECT_EQ(err, "Can't lock screen: lock refused by the test\n");
    EXPECT_EQ(locks_seen, 3);
    EXPECT_EQ(unlocks_seen, 2);
    ASSERT_EQ(SDL_LockSurface(s), 0);
    EXPECT_EQ(pixel_at(s, 0, 4), 0x1234);              // first H
    EXPECT_EQ(pixel_at(s, 32, wobbled(2, 4)), 0x1234); // third H
    for (int y = 0; y < s->h; y++) {
        for (int x = 15; x < 31; x++) {
            EXPECT_EQ(pixel_at(s, x, y), 0xFFFF) << "second H at " << x << "," << y;
        }
    }
    SDL_UnlockSurface(s);
}

TEST(Texts, ThirtyNineLinesOfTheirFixedLengthsThenTheEndMark)
{
    const size_t lengths[line_count] = {34, 15, 38, 23, 41, 37, 40, 39, 33, 39, 32, 33, 9,
                                        29, 37, 35, 36, 29, 32, 33, 24, 19, 28, 27, 25, 37,
                                        36, 36, 19, 31, 33, 38, 32, 26, 14, 5,  28, 1,  44};
    ASSERT_EQ(std::size(texts), static_cast<size_t>(line_count + 1));
    for (int i = 0; i < line_count; i++) {
        EXPECT_EQ(strlen(texts[i]), lengths[i]) << "line " << i + 1 << ": " << texts[i];
    }
    EXPECT_STREQ(texts[line_count], "");
    EXPECT_EQ(texts[23][strlen(texts[23]) - 1], ' ') << texts[23];
}

// What other targets read the story through (subtitles, the page's live text): the table itself, then "".
TEST(Texts, DemoTextGivesEachLineThenEmptyOutsideTheStory)
{
    for (int i = 0; i < line_count; i++) {
        EXPECT_EQ(demo_text(i), texts[i]) << "line " << i + 1;
    }
    for (int n : {-1, line_count, line_count + 1, INT_MIN, INT_MAX}) {
        ASSERT_NE(demo_text(n), nullptr) << n;
        EXPECT_STREQ(demo_text(n), "") << n;
    }
}

TEST(Texts, OnlyCapitalsDigitsSpaceAndMarksThatHaveGlyphs)
{
    const std::string marks = " !#'()-.:";
    for (int i = 0; i < line_count; i++) {
        for (const char *p = texts[i]; *p != '\0'; p++) {
            const char c = *p;
            const bool allowed =
                (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || marks.find(c) != std::string::npos;
            EXPECT_TRUE(allowed) << "line " << i + 1 << " has '" << c << "'";
            if (allowed && c != ' ') {
                const unsigned char *g = &fontdata[(c - 32) * 8];
                EXPECT_TRUE(std::any_of(g, g + 8, [](unsigned char b) { return b != 0; }))
                    << "no glyph for " << c;
            }
        }
    }
}

TEST(Texts, FontHasGlyphsFrom33To90AndNothingElse)
{
    for (int c = 32; c < 256 + 32; c++) {
        const unsigned char *g = &fontdata[(c - 32) * 8];
        const bool lit = std::any_of(g, g + 8, [](unsigned char b) { return b != 0; });
        EXPECT_EQ(lit, c >= 33 && c <= 90) << "code " << c;
    }
}

} // namespace
