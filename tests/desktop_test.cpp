// The real program on a real desktop: an Xvfb bigger than the show with openbox managing it, and screenshots
// of a frame the spy holds on screen; and a PulseAudio server of the test's own, its null sink recorded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "correlation.h"
#include "run_demo.h"
#include "x_server.h"

namespace {

// The desktop unless a case names another, bigger than the show on both axes: full screen has to scale the
// show up or centre it.
constexpr int default_desk_w = 1280;
constexpr int default_desk_h = 1024;
// The show's picture, in pixels.
constexpr int show_w = 640;
constexpr int show_h = 480;
// The frame the spy holds on screen: the first of the full-width story line, red from x 0 to 639.
constexpr int held_frame = 300;
// Colours a blurred picture has that the frame has not: linear scaling blends every edge of the scene.
constexpr long blur_colours = 100;
// Frame `frame` of the show as tools/shoot_frames saves it.
Picture shoot_frame(const std::string &dir, int frame)
{
    Picture pic;
    SDL_Surface *bmp = load_shot_frame(SHOOT_FRAMES_EXE, dir, frame);
    if (bmp == nullptr) {
        return pic;
    }
    SDL_PixelFormat rgb32 = *bmp->format;
    rgb32.palette = nullptr;
    rgb32.BitsPerPixel = 32;
    rgb32.BytesPerPixel = 4;
    rgb32.Rmask = 0x00FF0000;
    rgb32.Gmask = 0x0000FF00;
    rgb32.Bmask = 0x000000FF;
    rgb32.Amask = 0;
    rgb32.Rshift = 16;
    rgb32.Gshift = 8;
    rgb32.Bshift = 0;
    rgb32.Rloss = rgb32.Gloss = rgb32.Bloss = 0;
    rgb32.Aloss = 8;
    SDL_Surface *s = SDL_ConvertSurface(bmp, &rgb32, SDL_SWSURFACE);
    SDL_FreeSurface(bmp);
    if (s == nullptr) {
        return pic;
    }
    pic.w = s->w;
    pic.h = s->h;
    for (int y = 0; y < s->h; y++) {
        const Uint32 *row = reinterpret_cast<const Uint32 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; x++) {
            pic.rgb.push_back(static_cast<Uint8>(row[x] >> 16));
            pic.rgb.push_back(static_cast<Uint8>(row[x] >> 8));
            pic.rgb.push_back(static_cast<Uint8>(row[x]));
        }
    }
    SDL_FreeSurface(s);
    return pic;
}

// How a part of a screenshot shows a frame, scaled to the part's size pixel by pixel (nearest pixel).
struct Likeness {
    long mismatched = 0;    // pixels that are not the frame's pixel at their place
    long foreign = 0;       // colours that the frame has nowhere
    std::string first_miss; // where the first mismatch is, if any
};

Likeness compare(const Picture &shot, const Rect &r, const Picture &frame)
{
    std::set<Uint16> palette;
    for (int y = 0; y < frame.h; y++) {
        for (int x = 0; x < frame.w; x++) {
            palette.insert(frame.at(x, y));
        }
    }
    Likeness l;
    std::set<Uint16> foreign;
    for (int y = 0; y < r.h; y++) {
        for (int x = 0; x < r.w; x++) {
            const Uint16 got = shot.at(r.x + x, r.y + y);
            const int fx = x * frame.w / r.w;
            const int fy = y * frame.h / r.h;
            if (got != frame.at(fx, fy)) {
                if (l.mismatched++ == 0) {
                    l.first_miss = "screen " + std::to_string(r.x + x) + "," + std::to_string(r.y + y) +
                                   " (frame " + std::to_string(fx) + "," + std::to_string(fy) + ")";
                }
            }
            if (palette.count(got) == 0) {
                foreign.insert(got);
            }
        }
    }
    l.foreign = static_cast<long>(foreign.size());
    return l;
}

// Short runs of the frame as the screen shows them, by length, in screen pixels. A run is one to
// max_run_length pixels of one colour along a row (its width) or a column (its height) between two pixels of
// one other colour, the same in the lines on either side of it, in a channel where the two colours differ by
// at least run_contrast. Its size is the sum, over the screen pixels around it, of how far each has
// gone from the colour around it towards its own: whole pixels where scaling keeps hard edges, fractions
// where it blends. Two runs of the same length drawn at different sizes are what makes a font read
// thin-thick.
constexpr int max_run_length = 3;
constexpr int run_contrast = 96;
// Runs that one screenshot must show for its sizes to say anything.
constexpr size_t min_runs = 50;

struct RunSizes {
    std::vector<double> widths[max_run_length + 1]; // by the run's length in frame pixels
    std::vector<double> heights[max_run_length + 1];
};

RunSizes run_sizes(const Picture &shot, const Rect &r, const Picture &frame)
{
    // A channel of a frame pixel, in the show's 5 or 6 bits.
    const auto level = [](const Picture &p, int x, int y, int k) {
        return p.rgb[(static_cast<size_t>(y) * p.w + x) * 3 + k] >> (k == 1 ? 2 : 3);
    };
    const auto shot_value = [&shot](int x, int y, int k) {
        return shot.rgb[(static_cast<size_t>(y) * shot.w + x) * 3 + k];
    };
    // The screen's 8 bits for each level of each channel, read in the middle of flat parts of the frame: the
    // display widens the show's levels in its own way.
    std::map<int, int> widened[3];
    for (int y = 1; y < frame.h - 1; y++) {
        for (int x = 1; x < frame.w - 1; x++) {
            bool flat = true;
            for (int n = 0; n < 9 && flat; n++) {
                flat = frame.at(x - 1 + n % 3, y - 1 + n / 3) == frame.at(x, y);
            }
            if (flat) {
                const int sx = r.x + static_cast<int>((x + 0.5) * r.w / frame.w);
                const int sy = r.y + static_cast<int>((y + 0.5) * r.h / frame.h);
                for (int k = 0; k < 3; k++) {
                    widened[k][level(frame, x, y, k)] = shot_value(sx, sy, k);
                }
            }
        }
    }
    RunSizes sizes;
    for (const bool rows : {true, false}) {
        const int along_n = rows ? frame.w : frame.h;
        const int lines_n = rows ? frame.h : frame.w;
        const double scale = rows ? static_cast<double>(r.w) / frame.w : static_cast<double>(r.h) / frame.h;
        const double line_scale =
            rows ? static_cast<double>(r.h) / frame.h : static_cast<double>(r.w) / frame.w;
        const int along_0 = rows ? r.x : r.y;
        const int line_0 = rows ? r.y : r.x;
        for (int line = 1; line < lines_n - 1; line++) {
            for (int a = 1; a < along_n - 1 - max_run_length; a++) {
                // Frame pixel `along` of the line `dl` lines across from this one.
                const auto px = [&](int along, int dl) {
                    return rows ? frame.at(along, line + dl) : frame.at(line + dl, along);
                };
                const Uint16 inside = px(a, 0);
                const Uint16 around = px(a - 1, 0);
                int n = 0;
                while (n < max_run_length && px(a + n, 0) == inside) {
                    n++;
                }
                bool fits = inside != around;
                for (int along = a - 1; along <= a + n && fits; along++) {
                    const Uint16 want = along >= a && along < a + n ? inside : around;
                    fits = px(along, -1) == want && px(along, 0) == want && px(along, 1) == want;
                }
                if (!fits) {
                    continue;
                }
                const int in_x = rows ? a : line;
                const int in_y = rows ? line : a;
                const int out_x = rows ? a - 1 : line;
                const int out_y = rows ? line : a - 1;
                int k = -1;
                int contrast = 0;
                for (int c = 0; c < 3; c++) {
                    const auto in_v = widened[c].find(level(frame, in_x, in_y, c));
                    const auto out_v = widened[c].find(level(frame, out_x, out_y, c));
                    if (in_v != widened[c].end() && out_v != widened[c].end() &&
                        std::abs(in_v->second - out_v->second) > std::abs(contrast)) {
                        k = c;
                        contrast = in_v->second - out_v->second;
                    }
                }
                if (std::abs(contrast) < run_contrast) {
                    continue;
                }
                const int around_v = widened[k][level(frame, out_x, out_y, k)];
                const int mid = line_0 + static_cast<int>((line + 0.5) * line_scale);
                // The screen pixels whose middles lie on the run or within half a frame pixel of it: as far
                // as blending carries the run, and no nearer the next frame pixels.
                const int from = along_0 + static_cast<int>(std::ceil((a - 0.5) * scale - 0.5));
                const int to = along_0 + static_cast<int>(std::ceil((a + n + 0.5) * scale - 0.5));
                double size = 0;
                for (int d = from; d < to; d++) {
                    size += (shot_value(rows ? d : mid, rows ? mid : d, k) - around_v) /
                            static_cast<double>(contrast);
                }
                (rows ? sizes.widths : sizes.heights)[n].push_back(size);
            }
        }
    }
    return sizes;
}

// ---------------------------------------------------------------------------------------------------------
// The desktop: Xvfb, openbox on it, and the frame the screenshots are held to.
class Desktop : public testing::Test {
  protected:
    void SetUp() override
    {
        desk.w = desk_w;
        desk.h = desk_h;
        const std::string missing = desktop_missing(desk);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        frame = shoot_frame(dir, held_frame);
        ASSERT_EQ(frame.w, show_w) << "shoot_frames gave no frame " << held_frame;
        ASSERT_EQ(frame.h, show_h);
        ASSERT_EQ(open_desktop(desk, dir), "");
    }
    void TearDown() override
    {
        close_desktop(desk);
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    std::string screen() const
    {
        return desk_display(desk);
    }

    // The whole screen, as the X server holds it; kept as a PNG in $DESKTOP_SHOTS when that is set.
    Picture screenshot(const std::string &name) const
    {
        return desk_screenshot(desk, name);
    }

    // Starts the show and waits until it holds its frame on screen: "", or what it did instead.
    std::string show_held_frame(const std::vector<std::string> &args, const char *scale)
    {
        DemoOptions opt;
        opt.args = args;
        opt.env["SDL_VIDEODRIVER"] = "x11";
        opt.env["DISPLAY"] = screen();
        opt.env["SPY_HOLD_AT"] = std::to_string(held_frame);
        opt.env["SPY_RELEASE"] = dir + "/release";
        // Escape, held once the frame is let go, ends the show a frame later.
        opt.env["SPY_KEYS"] = "escape@" + std::to_string(held_frame + 2);
        opt.env["LSAN_OPTIONS"] = lsan_options_for_x();
        // The case's scale method or none: the show inherits this process's environment, which may hold one.
        unsetenv("SDL12COMPAT_SCALE_METHOD");
        if (scale != nullptr) {
            opt.env["SDL12COMPAT_SCALE_METHOD"] = scale;
        }
        demo = start_demo(opt);
        const std::string hold = "hold " + std::to_string(held_frame);
        const bool held = wait_until(
            [&] {
                const std::vector<std::string> log = read_lines(demo.logpath);
                return std::find(log.begin(), log.end(), hold) != log.end();
            },
            3 * patience_s);
        if (!held) {
            const std::vector<std::string> log = read_lines(demo.logpath);
            kill(demo.pid, SIGKILL);
            const DemoRun run = finish_demo(demo);
            return "the show never reached frame " + std::to_string(held_frame) + ": " +
                   std::to_string(std::count(log.begin(), log.end(), "flip")) + " frames shown, status " +
                   std::to_string(run.status) + ", signal " + std::to_string(run.signal) + ", output \"" +
                   run.out + "\", errors \"" + run.err + "\"";
        }
        return "";
    }

    // The screen once the held frame is on it.
    Picture settled_screenshot(const std::string &name) const
    {
        return ::settled_screenshot(desk, name);
    }

    // Lets the held frame go; the show then ends by the Escape key.
    DemoRun release()
    {
        release_hold(dir + "/release", held_frame);
        return finish_demo(demo);
    }

    int desk_w = default_desk_w; // the screen's size in pixels
    int desk_h = default_desk_h;
    std::string dir; // scratch files: the frame, screenshots, openbox's home
    Picture frame;   // frame held_frame as shoot_frames draws it
    XDesktop desk;
    DemoChild &demo = desk.demo;
};

// Full screen at the sizes of common screens, with and without the user's own scale method: the whole frame,
// 1:1 in the middle of the screen (classic SDL, which cannot change Xvfb's mode) or scaled to fill the
// screen's height (the SDL2 layer), in one of these looks.
enum class Look {
    exact,   // every frame pixel a block of whole screen pixels, all blocks of one size
    even,    // blended where the scale is not whole, but every run of one length the same size (within
             // max_spread)
    blurred, // blended over every edge: the user's linear
    uneven, // hard edges, runs of one length in two sizes a screen pixel apart: the user's nearest, where the
            // scale is not whole
};
// Largest difference between the sizes of two runs of one length in an even picture, in screen pixels: hard
// edges at a scale that is not whole make some a whole pixel bigger than others, the way a font reads
// thin-thick.
constexpr double max_spread = 0.5;

struct FullScreenCase {
    const char *name;
    int w; // the screen, in pixels
    int h;
    const char *scale; // the user's SDL12COMPAT_SCALE_METHOD, or null
    Look on_sdl2;
};

void PrintTo(const FullScreenCase &c, std::ostream *os)
{
    *os << c.name;
}

class DesktopFullScreen : public Desktop, public testing::WithParamInterface<FullScreenCase> {
  protected:
    DesktopFullScreen()
    {
        desk_w = GetParam().w;
        desk_h = GetParam().h;
    }
};

TEST_P(DesktopFullScreen, ShowsTheWholeFrame)
{
    const FullScreenCase &c = GetParam();
    ASSERT_EQ(show_held_frame({}, c.scale), "");
    const Picture shot = settled_screenshot(std::string("full-") + c.name);
    const DemoRun run = release();
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(shot.w, desk_w) << "no screenshot";

    // Everything but the show is black: the screen's own root and the bars around the picture.
    const Rect r = lit_area(shot);
    const double scale = std::min(static_cast<double>(desk_w) / show_w, static_cast<double>(desk_h) / show_h);
    const Rect fitted = {static_cast<int>(desk_w - show_w * scale) / 2,
                         static_cast<int>(desk_h - show_h * scale) / 2, static_cast<int>(show_w * scale),
                         static_cast<int>(show_h * scale)};
    const Rect centred = {(desk_w - show_w) / 2, (desk_h - show_h) / 2, show_w, show_h};
    const bool is_fitted = r == fitted;
    const bool is_centred = r == centred;
    if (on_compat()) {
        EXPECT_TRUE(is_fitted) << "the picture is " << r << ", not " << fitted;
    } else {
        EXPECT_TRUE(is_fitted || is_centred)
            << "the picture is " << r << ", neither " << fitted << " nor " << centred;
    }
    ASSERT_TRUE(is_fitted || is_centred);

    const Look look = on_compat() ? c.on_sdl2 : Look::exact;
    const RunSizes sizes = run_sizes(shot, r, frame);
    // The widest spread of sizes among runs of one length, across and down, and what was seen.
    double spread_x = 0;
    double spread_y = 0;
    size_t runs = 0;
    std::string seen;
    for (int n = 1; n <= max_run_length; n++) {
        for (const bool rows : {true, false}) {
            const std::vector<double> &v = rows ? sizes.widths[n] : sizes.heights[n];
            if (v.empty()) {
                continue;
            }
            runs += v.size();
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            (rows ? spread_x : spread_y) = std::max(rows ? spread_x : spread_y, *hi - *lo);
            char text[96];
            snprintf(text, sizeof(text), "%s%zu runs of %d %.2f..%.2f %s", seen.empty() ? "" : ", ", v.size(),
                     n, *lo, *hi, rows ? "wide" : "tall");
            seen += text;
        }
    }
    ASSERT_GE(runs, min_runs) << seen;
    std::cout << c.name << ": " << (run.modes.empty() ? "no mode" : run.modes[0]) << ", the picture is " << r
              << "; " << seen << "\n";
    RecordProperty("runs", seen);
    const Likeness l = compare(shot, r, frame);
    switch (look) {
    case Look::exact:
        EXPECT_EQ(l.mismatched, 0) << "first at " << l.first_miss;
        EXPECT_EQ(l.foreign, 0) << "colours the frame has not: the edges are blurred";
        EXPECT_EQ(spread_x, 0) << seen;
        EXPECT_EQ(spread_y, 0) << seen;
        break;
    case Look::even:
        EXPECT_LT(spread_x, max_spread) << "thin and thick columns: " << seen;
        EXPECT_LT(spread_y, max_spread) << "thin and thick rows: " << seen;
        break;
    case Look::blurred:
        EXPECT_GT(l.mismatched, 0);
        EXPECT_GT(l.foreign, blur_colours) << "no blur: the user's " << c.scale << " was not used";
        break;
    case Look::uneven:
        EXPECT_GT(spread_x, 1 - max_spread) << "the user's " << c.scale << " was not used: " << seen;
        EXPECT_EQ(l.foreign, 0) << "colours the frame has not: the user's " << c.scale << " was not used";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, DesktopFullScreen,
    testing::Values(FullScreenCase{"Default_1280x1024", 1280, 1024, nullptr, Look::exact},
                    FullScreenCase{"Default_1366x768", 1366, 768, nullptr, Look::even},
                    FullScreenCase{"Default_1920x1080", 1920, 1080, nullptr, Look::even},
                    FullScreenCase{"Default_3840x2160", 3840, 2160, nullptr, Look::even},
                    FullScreenCase{"UserLinear_1280x1024", 1280, 1024, "linear", Look::blurred},
                    FullScreenCase{"UserNearest_1280x1024", 1280, 1024, "nearest", Look::exact},
                    FullScreenCase{"UserNearest_1366x768", 1366, 768, "nearest", Look::uneven}),
    [](const testing::TestParamInfo<FullScreenCase> &info) { return std::string(info.param.name); });

// --window: a managed 640x480 window on the bigger desktop, showing the frame 1:1.
TEST_F(Desktop, WindowShowsTheFrameOneToOne)
{
    ASSERT_EQ(show_held_frame({"--window"}, nullptr), "");
    const std::string info = output_of("xwininfo -display " + screen() + " -name demo");
    const Picture shot = settled_screenshot("window");
    const DemoRun run = release();
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(shot.w, desk_w) << "no screenshot";

    const Rect r = {field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"),
                    field(info, "Width:"), field(info, "Height:")};
    ASSERT_EQ(r.w, show_w) << info;
    ASSERT_EQ(r.h, show_h) << info;
    ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= desk_w && r.y + r.h <= desk_h) << "off screen: " << r;
    const Likeness l = compare(shot, r, frame);
    EXPECT_EQ(l.mismatched, 0) << "first at " << l.first_miss;
    // The rest of the desktop is still there: the window manager's frame around the window, the black root.
    const Rect all = lit_area(shot);
    EXPECT_TRUE(all.x < r.x && all.y < r.y) << "nothing around the window: " << all;
    EXPECT_EQ(shot.at(0, 0), 0) << "the window covers the desktop";
}

// Full screen on an X server with no window manager (a kiosk or xinit session), or one whose window manager
// died and left its hints on the root: the whole frame, 1:1, on the black root, on both SDLs. The layer's
// SDL2 leaves it to a window manager to make a window full screen, and without one showed a 640x480 corner
// of the picture scaled to fill the screen.
enum class NoManager {
    never, // a server of its own that no window manager has ever managed
    died,  // openbox killed (SIGKILL), its hints left behind
};

class DesktopUnmanaged : public Desktop, public testing::WithParamInterface<NoManager> {
  protected:
    void TearDown() override
    {
        other_client.reset();
        Desktop::TearDown();
    }

    // A connection of the test's own to the server, closed before the server stops.
    std::unique_ptr<void, int (*)(void *)> other_client{nullptr, nullptr};
};

TEST_P(DesktopUnmanaged, FullScreenShowsTheWholeFrameOneToOne)
{
    if (GetParam() == NoManager::never) {
        stop(desk.wm);
        stop(desk.xvfb);
        const std::string desk_screen = std::to_string(desk_w) + "x" + std::to_string(desk_h) + "x24";
        desk.display = start_xvfb(&desk.xvfb, desk_screen.c_str());
        ASSERT_GE(desk.display, 0) << "Xvfb did not start";
    } else {
        // Another client keeps the server from resetting, which would clear the root, when openbox goes.
        void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(xlib, nullptr) << dlerror();
        const auto open_display = reinterpret_cast<void *(*)(const char *)>(dlsym(xlib, "XOpenDisplay"));
        const auto close_display = reinterpret_cast<int (*)(void *)>(dlsym(xlib, "XCloseDisplay"));
        ASSERT_TRUE(open_display != nullptr && close_display != nullptr);
        other_client = std::unique_ptr<void, int (*)(void *)>(open_display(screen().c_str()), close_display);
        ASSERT_NE(other_client.get(), nullptr);
        ASSERT_EQ(kill(desk.wm, SIGKILL), 0);
        waitpid(desk.wm, nullptr, 0);
        const std::string hints = output_of("xprop -display " + screen() + " -root _NET_SUPPORTING_WM_CHECK");
        ASSERT_NE(hints.find("window id"), std::string::npos) << "openbox left no hints: " << hints;
    }
    desk.wm = -1;
    ASSERT_EQ(show_held_frame({}, nullptr), "");
    const Picture shot = settled_screenshot(GetParam() == NoManager::never ? "full-no-wm" : "full-wm-died");
    const DemoRun run = release();
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(shot.w, desk_w) << "no screenshot";
    const Rect r = lit_area(shot);
    ASSERT_EQ(r.w, show_w) << "the picture is " << r;
    ASSERT_EQ(r.h, show_h) << "the picture is " << r;
    const Likeness l = compare(shot, r, frame);
    EXPECT_EQ(l.mismatched, 0) << "first at " << l.first_miss;
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopUnmanaged, testing::Values(NoManager::never, NoManager::died),
                         [](const testing::TestParamInfo<NoManager> &info) {
                             return std::string(info.param == NoManager::never ? "NeverManaged"
                                                                               : "ManagerDied");
                         });

// ---------------------------------------------------------------------------------------------------------
// The sound server: PulseAudio with one null sink at the mixer's own rate and format, reached through a unix
// socket in the test's directory, and nothing that touches hardware.
constexpr int mix_rate = 22050;
constexpr int mix_channels = 2;
const char sink_name[] = "vorkelz_test";
// The show is held after this frame while its tune plays on, until the recording holds recorded_frames of it
// (below); then Escape ends it.
constexpr int sound_held_frame = 0;
// The recording against the tune: the normalised cross-correlation of their mono mixes over two seconds,
// the tune from its start, the recording from the best lag within 0.2 s of its first sound. A stream carried
// unchanged gives 1 (classic SDL does), and the SDL2 layer, which resamples on the way, 0.98 or more; the
// tune played backwards, an unrelated sound of the same loudness and spectrum, reaches only about 0.2 at
// the best of its lags. 0.9 lets resampling through and nothing else; the control shows the measure can
// tell.
constexpr int correlation_frames = 2 * mix_rate;
constexpr double min_correlation = 0.9;
// Sample frames the recording must hold from its first sound before the show is let go: what the comparison
// takes, its lag search, and half a second.
constexpr size_t recorded_frames = 2 * mix_rate + mix_rate / 5 + mix_rate / 2;
constexpr double max_control = 0.5;

std::vector<int16_t> read_samples(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class SoundServer : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *tool : {"pulseaudio", "parec", "pactl"}) {
            if (!on_path(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        dir = make_temp_dir(); // mode 0700, as PulseAudio wants its runtime directory
        ASSERT_FALSE(dir.empty());
        std::string why;
        server = start_pulse(dir, sink_name, &why);
        ASSERT_GT(server, 0) << why;
    }
    void TearDown() override
    {
        if (demo.pid > 0) {
            kill(demo.pid, SIGKILL);
            finish_demo(demo);
        }
        stop(recorder);
        stop(server);
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    // What pactl, a client of the test's server, prints for a command.
    std::string pactl(const std::string &command) const
    {
        std::string env;
        for (const std::string &kv : client_env()) {
            env += " '" + kv + "'";
        }
        return output_of("env" + env + " pactl " + command + " 2>&1");
    }

    // The environment of a client of the test's server, with more on top.
    std::vector<std::string> client_env(std::vector<std::string> more = {}) const
    {
        return pulse_client_env(dir, more);
    }

    std::string dir; // the server's home, runtime and state, and the recording
    pid_t server = -1;
    pid_t recorder = -1;
    DemoChild demo;
};

TEST_F(SoundServer, TheShowPlaysTheTuneIntoANullSink)
{
    SDL_AudioSpec format;
    Uint8 *buf = nullptr;
    Uint32 len = 0;
    ASSERT_NE(SDL_LoadWAV(DATA_DIR "/music.wav", &format, &buf, &len), nullptr) << SDL_GetError();
    ASSERT_EQ(format.freq, mix_rate);
    ASSERT_EQ(format.channels, mix_channels);
    std::vector<int16_t> wav(len / 2);
    memcpy(wav.data(), buf, wav.size() * 2);
    SDL_FreeWAV(buf);
    const std::vector<double> tune = mono(wav);
    ASSERT_GT(tune.size(), static_cast<size_t>(correlation_frames));

    // The sink's monitor, recorded from before the show starts: the idle sink gives silence until then.
    const std::string recording = dir + "/monitor.raw";
    recorder = start_server({find_on_path("parec"), "--device=" + std::string(sink_name) + ".monitor",
                             "--raw", "--format=s16le", "--rate=" + std::to_string(mix_rate),
                             "--channels=" + std::to_string(mix_channels), "--latency-msec=50", recording},
                            client_env(), dir + "/parec.log");
    ASSERT_GT(recorder, 0);
    ASSERT_TRUE(wait_until(
        [&] { return std::filesystem::exists(recording) && std::filesystem::file_size(recording) > 0; },
        patience_s))
        << "parec recorded nothing:\n"
        << output_of("cat '" + dir + "/parec.log'");

    DemoOptions opt;
    opt.env["SDL_AUDIODRIVER"] = "pulse";
    for (const std::string &kv : client_env()) {
        opt.env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    }
    const std::string release = dir + "/release";
    opt.env["SPY_HOLD_AT"] = std::to_string(sound_held_frame);
    opt.env["SPY_RELEASE"] = release;
    opt.env["SPY_KEYS"] = "escape@" + std::to_string(sound_held_frame + 2);
    demo = start_demo(opt);
    ASSERT_GT(demo.pid, 0);
    // While the show plays, its stream is on the sink, from the show's own process; it goes with the show.
    const std::string own = "application.process.id = \"" + std::to_string(demo.pid) + "\"";
    std::string streams;
    const bool appeared = wait_until(
        [&] {
            streams = pactl("list sink-inputs");
            return streams.find(own) != std::string::npos;
        },
        startup_patience_s);
    // Counted, not timed: the show is let go once the recording holds enough from its first sound on.
    wait_until(
        [&] {
            const std::vector<int16_t> samples = read_samples(recording);
            const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
            return static_cast<size_t>(samples.end() - first) / mix_channels >= recorded_frames;
        },
        startup_patience_s);
    release_hold(release, sound_held_frame);
    const DemoRun run = finish_demo(demo);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "MoimoiStarting...");
    EXPECT_TRUE(appeared) << "no stream of the show's process:\n" << streams;
    const std::string sinks = pactl("list short sinks"); // "index<TAB>name<TAB>...", ours the only one
    const std::string sink_index = sinks.substr(0, sinks.find('\t'));
    EXPECT_NE(streams.find("Sink: " + sink_index + "\n"), std::string::npos) << "not on the test's sink:\n"
                                                                             << streams;
    std::string left;
    EXPECT_TRUE(wait_until(
        [&] {
            left = pactl("list short sink-inputs");
            return left.empty();
        },
        patience_s))
        << "the show's stream outlived it: " << left;
    stop(recorder);
    recorder = -1;

    const std::vector<double> rec = mono(read_samples(recording));
    const Correlation c = seek_tune(rec, tune, correlation_frames);
    ASSERT_GE(rec.size(), c.lag + correlation_frames)
        << "the recording holds less than two seconds of the show";
    const std::vector<double> backwards(tune.rbegin(), tune.rend());
    const Correlation control = seek_tune(rec, backwards, correlation_frames);
    RecordProperty("correlation", std::to_string(c.best));
    RecordProperty("control", std::to_string(control.best));
    std::cout << "recorded " << rec.size() << " sample frames; the tune from frame " << c.lag
              << ", normalised cross-correlation " << c.best << " (backwards: " << control.best << ")\n";
    EXPECT_GT(c.best, min_correlation) << "the sink did not carry the tune";
    EXPECT_LT(control.best, max_control) << "the measure does not tell the tune from another sound";
}

} // namespace
