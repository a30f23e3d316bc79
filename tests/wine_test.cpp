// The Windows program from its zip, unpacked into a fresh folder and run under Wine on an Xvfb desktop with
// openbox: what it imports, what the zip holds, its frames against the native ones, its statuses and
// console text, and its tune.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "run_demo.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;

// The desktop, bigger than the show.
constexpr int desk_w = 1280;
constexpr int desk_h = 1024;
// The show's picture, in pixels, and its window's title.
constexpr int show_w = 640;
constexpr int show_h = 480;
const char show_title[] = "Ve Are Da Vorkelz";
// The zip may be at most this big, in bytes.
constexpr uintmax_t zip_limit = 3u << 20;
// Longest run of the whole show under Wine, in seconds: it takes about 25.
constexpr int show_timeout_s = 120;
// The tune at the disk device: at least this many seconds of it must have arrived by the end of the show,
// which lasts 20: a quarter, so that the comparison says something however the machine shares its time
// between the show and Wine's sound thread.
constexpr int tune_seconds = 5;
constexpr int bytes_per_second = 22050 * 2 * 2;

// The DLLs that come with every Windows; anything else the program needs must be in its folder.
const std::set<std::string> windows_own = {"advapi32.dll", "gdi32.dll",  "kernel32.dll",
                                           "msvcrt.dll",   "user32.dll", "winmm.dll"};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The zip unpacked into dir: the folder at its top, or "" when it has no single folder there.
std::string unpack(const std::string &dir)
{
    const std::string command = "cd '" + dir + "' && '" CMAKE_EXE "' -E tar xf '" WINDOWS_ZIP "'";
    if (std::system(command.c_str()) != 0) {
        return "";
    }
    std::vector<fs::path> top;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        top.push_back(e.path());
    }
    return top.size() == 1 && fs::is_directory(top[0]) ? top[0].string() : "";
}

// The DLLs a Windows binary imports, as objdump reads its import table.
std::vector<std::string> imports(const std::string &binary)
{
    std::vector<std::string> dlls;
    const std::string report = output_of("'" OBJDUMP_EXE "' -p '" + binary + "'");
    const std::string label = "DLL Name: ";
    for (size_t at = report.find(label); at != std::string::npos; at = report.find(label, at + 1)) {
        const size_t from = at + label.size();
        dlls.push_back(report.substr(from, report.find('\n', from) - from));
    }
    return dlls;
}

// The number of line feeds not preceded by a carriage return.
long bare_line_feeds(const std::string &text)
{
    long n = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            n++;
        }
    }
    return n;
}

class WineZip : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!fs::exists(WINDOWS_ZIP)) {
            FAIL() << "Couldn't test the zip: " << WINDOWS_ZIP << " is not built (windows/build.sh)";
        }
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        folder = unpack(dir);
        ASSERT_FALSE(folder.empty()) << "the zip does not hold one folder";
    }
    void TearDown() override
    {
        // WINE_TEST_KEEP=1 keeps the scratch folder (screenshots, the program's files) to look at.
        const char *keep = getenv("WINE_TEST_KEEP");
        if (!dir.empty() && (keep == nullptr || strcmp(keep, "1") != 0)) {
            fs::remove_all(dir);
        }
    }

    std::string dir;    // where the zip is unpacked
    std::string folder; // the folder it holds
};

TEST_F(WineZip, HoldsTheProgramItsTwoLibrariesTheDataAndTheTexts)
{
    EXPECT_LE(fs::file_size(WINDOWS_ZIP), zip_limit);
    std::set<std::string> expected = {
        "vorkelz.exe", "SDL.dll",         "SDL_mixer.dll",         "README.txt",
        "LICENSE.txt", "LICENSE-SDL.txt", "LICENSE-SDL_mixer.txt", "LICENSE-mingw-w64.txt"};
    for (const char *file : DATA_FILES) {
        expected.insert(file);
        EXPECT_EQ(read_text(folder + "/" + file), read_text(std::string(DATA_DIR) + "/" + file)) << file;
    }
    std::set<std::string> found;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        found.insert(e.path().filename().string());
    }
    EXPECT_EQ(found, expected);

    // Every text a Windows user opens has Windows line ends; the show's licence is the project's own.
    for (const char *text :
         {"README.txt", "LICENSE.txt", "LICENSE-SDL.txt", "LICENSE-SDL_mixer.txt", "LICENSE-mingw-w64.txt"}) {
        const std::string t = read_text(folder + "/" + text);
        EXPECT_GT(t.size(), 0u) << text;
        EXPECT_EQ(bare_line_feeds(t), 0) << text << " has Unix line ends";
    }
    std::string licence = read_text(folder + "/LICENSE.txt");
    licence.erase(std::remove(licence.begin(), licence.end(), '\r'), licence.end());
    EXPECT_EQ(licence, read_text(SOURCE_DIR "/LICENSE"));
    const std::string sdl = read_text(folder + "/LICENSE-SDL.txt");
    EXPECT_NE(sdl.find("GNU LESSER GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(sdl.find("Version 2.1"), std::string::npos);
    EXPECT_NE(sdl.find("apt-get source libsdl1.2=1.2.15"), std::string::npos) << "no exact source named";
    EXPECT_NE(read_text(folder + "/LICENSE-SDL_mixer.txt").find("apt-get source sdl-mixer1.2=1.2.12"),
              std::string::npos)
        << "no exact source named";
    const std::string readme = read_text(folder + "/README.txt");
    for (const char *mention : {"start /wait", "message box", "--window", "Escape", "255", "ERRORLEVEL"}) {
        EXPECT_NE(readme.find(mention), std::string::npos) << "README.txt says nothing of " << mention;
    }
}

// Each library whose code is in one of the zip's binaries, found by a string of its own in that binary (or
// by the binary's name), with the licence text it is passed on under, in the file the README names for it.
struct LicenceCase {
    const char *library;
    const char *binary; // the binary that holds it, or null for whichever
    const char *marker; // a string of the library's own code in that binary, or null: the binary is it
    const char *file;   // the text beside it
    std::vector<std::string> words;
};
// clang-format off
const LicenceCase licence_cases[] = {
    {"SDL",                   "SDL.dll",       nullptr,                     "LICENSE-SDL.txt",
     {"GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1", "Files: *\r\n", "License: LGPL-2.1+"}},
    {"SDL_mixer",             "SDL_mixer.dll", nullptr,                     "LICENSE-SDL_mixer.txt",
     {"This software is provided 'as-is'", "License: zlib/libpng"}},
    {"the mingw-w64 runtime", nullptr,         "Mingw-w64 runtime failure", "LICENSE-mingw-w64.txt",
     {"License: ZPL-2.1", "Redistributions in binary form must reproduce"}},
    {"libstdc++",             "vorkelz.exe",   "St9exception",              "LICENSE-mingw-w64.txt",
     {"GCC RUNTIME LIBRARY EXCEPTION", "libstdc++"}},
};
// clang-format on

TEST_F(WineZip, CarriesTheLicenceOfEachLibraryInItsBinaries)
{
    const char *binaries[] = {"vorkelz.exe", "SDL.dll", "SDL_mixer.dll"};
    for (const LicenceCase &c : licence_cases) {
        SCOPED_TRACE(c.library);
        int holders = 0;
        for (const char *binary : binaries) {
            if (c.binary != nullptr && strcmp(binary, c.binary) != 0) {
                continue;
            }
            const std::string bytes = read_text(folder + "/" + binary);
            ASSERT_GT(bytes.size(), 0u) << binary;
            holders += c.marker == nullptr || bytes.find(c.marker) != std::string::npos ? 1 : 0;
        }
        EXPECT_GT(holders, 0) << "no binary holds " << c.library << ": the marker " << c.marker
                              << " is stale";
        const std::string text = read_text(folder + "/" + c.file);
        for (const std::string &w : c.words) {
            EXPECT_NE(text.find(w), std::string::npos) << c.file << " lacks \"" << w << "\"";
        }
    }
}

TEST_F(WineZip, ImportsNothingButItsLibrariesAndWindowsOwn)
{
    if (!on_path(OBJDUMP_EXE)) {
        GTEST_SKIP() << OBJDUMP_EXE << " is not installed";
    }
    std::set<std::string> beside;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        beside.insert(lower(e.path().filename().string()));
    }
    const std::vector<std::string> exe = imports(folder + "/vorkelz.exe");
    const std::set<std::string> exe_dlls(exe.begin(), exe.end());
    EXPECT_EQ(exe_dlls.count("SDL.dll"), 1u);
    EXPECT_EQ(exe_dlls.count("SDL_mixer.dll"), 1u);
    for (const char *binary : {"vorkelz.exe", "SDL.dll", "SDL_mixer.dll"}) {
        const std::vector<std::string> dlls = imports(folder + "/" + binary);
        EXPECT_FALSE(dlls.empty()) << binary << ": no import table read";
        for (const std::string &dll : dlls) {
            EXPECT_TRUE(beside.count(lower(dll)) == 1 || windows_own.count(lower(dll)) == 1)
                << binary << " needs " << dll << ", which is neither in the zip nor part of Windows";
        }
    }
}

// The icon Explorer shows: each of the icon's PNG images, as make_images writes them, is in the program.
TEST_F(WineZip, TheProgramCarriesTheIcon)
{
    const std::string exe = read_text(folder + "/vorkelz.exe");
    for (int n : {32, 48, 64, 128, 256}) {
        const std::string png = read_text(SOURCE_DIR "/dist/icons/vorkelz-" + std::to_string(n) + ".png");
        ASSERT_GT(png.size(), 0u);
        EXPECT_NE(exe.find(png), std::string::npos) << "no " << n << "x" << n << " icon in vorkelz.exe";
    }
}

// A little-endian field of `size` bytes at `at` in a Windows binary; 0 past its end.
uint32_t le_field(const std::string &bytes, size_t at, int size)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; i--) {
        const size_t from = at + static_cast<size_t>(i);
        v = v << 8 | (from < bytes.size() ? static_cast<unsigned char>(bytes[from]) : 0u);
    }
    return v;
}

// The subsystem a PE program's optional header names (2 a GUI program, 3 a console one), or 0 when the file
// is no PE program: the PE header at the offset in the DOS header's last field, the optional header after
// its signature and the 20-byte file header, the subsystem 68 bytes into that, in both PE32 and PE32+.
uint32_t pe_subsystem(const std::string &exe)
{
    constexpr size_t pe_offset_at = 0x3C;
    constexpr size_t optional_header = 4 + 20;
    constexpr size_t subsystem_at = 68;
    if (exe.compare(0, 2, "MZ") != 0 || exe.size() < pe_offset_at + 4) {
        return 0;
    }
    const size_t pe = le_field(exe, pe_offset_at, 4);
    if (pe + 4 > exe.size() || exe.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return 0;
    }
    return le_field(exe, pe + optional_header + subsystem_at, 2);
}

// A value of the version resource's string table, as Explorer reads it ("" when there is none). Each entry is
// a String block: its length, the value's length in characters, type 1 (text), then the key in UTF-16 with
// its terminator, padding to four bytes, and the value in UTF-16. Only ASCII is read.
std::string version_string(const std::string &exe, const std::string &key)
{
    std::string utf16;
    for (char c : key + '\0') {
        utf16 += c;
        utf16 += '\0';
    }
    constexpr size_t header = 6;
    const size_t at = exe.find(utf16);
    if (at == std::string::npos || at < header || exe.find(utf16, at + 1) != std::string::npos ||
        le_field(exe, at - 2, 2) != 1) {
        return "";
    }
    const uint32_t chars = le_field(exe, at - 4, 2);
    const size_t value = (at + utf16.size() + 3) / 4 * 4;
    std::string text;
    for (uint32_t i = 0; i < chars; i++) {
        const uint32_t c = le_field(exe, value + 2 * i, 2);
        if (c == 0) {
            break;
        }
        text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
}

// What Explorer shows of the program (its file's properties, Task Manager's name for it), and how Windows
// starts it: a GUI program, for which a double-click opens no console window beside the show's.
TEST_F(WineZip, TheProgramIsAWindowsProgramNamedAfterTheShow)
{
    const std::string exe = read_text(folder + "/vorkelz.exe");
    constexpr uint32_t subsystem_gui = 2;
    EXPECT_EQ(pe_subsystem(exe), subsystem_gui) << "3 is a console program";
    const std::pair<const char *, std::string> strings[] = {
        {"FileDescription",  show_title   },
        {"ProductName",      show_title   },
        {"FileVersion",      DEMO_VERSION },
        {"OriginalFilename", "vorkelz.exe"},
    };
    for (const auto &[key, value] : strings) {
        EXPECT_EQ(version_string(exe, key), value) << key;
    }
}

// Frame `frame` of the native show, as tools/shoot_frames saves it, in 565 row after row; empty if none.
std::vector<Uint16> native_frame(const std::string &dir, int frame)
{
    std::vector<Uint16> px;
    SDL_Surface *bmp = load_shot_frame(SHOOT_FRAMES_EXE, dir, frame);
    if (bmp == nullptr) {
        return px;
    }
    // A blit to 565 keeps the top bits of each channel, as Picture::at does.
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, bmp->w, bmp->h, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (s != nullptr && SDL_BlitSurface(bmp, nullptr, s, nullptr) == 0 && s->w == show_w && s->h == show_h) {
        for (int y = 0; y < s->h; y++) {
            const Uint16 *row =
                reinterpret_cast<const Uint16 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch);
            px.insert(px.end(), row, row + s->w);
        }
    }
    SDL_FreeSurface(s);
    SDL_FreeSurface(bmp);
    return px;
}

// A desktop of the test's own with the zip unpacked for it, and Wine on the suite's own prefix (made by the
// wine_prefix test), whose server the test stops at its end.
class WineDesktop : public WineZip {
  protected:
    void SetUp() override
    {
        WineZip::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        desk.w = desk_w;
        desk.h = desk_h;
        const std::string missing = desktop_missing(desk, {"wine", "wineserver", "xdotool"});
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(fs::exists(WINE_PREFIX "/system.reg"))
            << "no Wine prefix: run the wine_prefix test first";
        ASSERT_EQ(open_desktop(desk, dir), "");
    }
    void TearDown() override
    {
        if (show.pid > 0) {
            kill(show.pid, SIGKILL);
            finish_demo(show);
        }
        // Only this prefix's server, with every Windows process still on it.
        output_of("env WINEPREFIX='" WINE_PREFIX "' wineserver -k");
        close_desktop(desk);
        WineZip::TearDown();
    }

    std::string screen() const
    {
        return desk_display(desk);
    }

    std::string xdotool() const
    {
        return "env DISPLAY=" + screen() + " xdotool";
    }

    // A path in the Windows program's view: Wine's drive Z: is the root.
    static std::string windows_path(const std::string &path)
    {
        return "Z:" + path;
    }

    // Starts vorkelz.exe from the unpacked folder under Wine, its sound into the disk device's file
    // (device.raw in dir) unless env says otherwise. In Windows' own shell, with in_cmd, whose standard
    // output then ends with the program's exit code as the shell sees it.
    void start(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
               int timeout_s = show_timeout_s, bool in_cmd = false)
    {
        DemoOptions opt;
        opt.dir = folder;
        opt.spy = false;
        opt.exe = find_on_path("wine");
        opt.timeout_s = timeout_s;
        opt.args = launcher;
        opt.args.push_back("vorkelz.exe");
        opt.args.insert(opt.args.end(), args.begin(), args.end());
        if (in_cmd) {
            std::string line;
            for (const std::string &arg : opt.args) {
                line += arg + " ";
            }
            // cmd expands %ERRORLEVEL% when it reads the line, before the program has run (as Windows'
            // cmd and Wine 10's do); !ERRORLEVEL!, with delayed expansion on, when the echo runs.
            opt.args = {"cmd", "/v:on", "/c", line + "& echo !ERRORLEVEL!"};
        }
        opt.env["WINEPREFIX"] = WINE_PREFIX;
        opt.env["WINEDEBUG"] = "-all";
        // No offer to install Mono or Gecko: the show needs neither.
        opt.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
        opt.env["DISPLAY"] = screen();
        opt.env["SDL_VIDEODRIVER"] = "windib";
        opt.env["SDL_AUDIODRIVER"] = "disk";
        opt.env["SDL_DISKAUDIOFILE"] = windows_path(dir + "/device.raw");
        for (const auto &kv : env) {
            opt.env[kv.first] = kv.second;
        }
        show = start_demo(opt);
    }

    // The show's window once it is mapped: its place on the screen, or an empty rectangle.
    Rect window() const
    {
        Rect p;
        const std::string id =
            output_of(xdotool() + " search --sync --onlyvisible --name '^" + std::string(show_title) + "$'");
        if (id.empty()) {
            return p;
        }
        const std::string info =
            output_of("xwininfo -display " + screen() + " -id " + id.substr(0, id.find('\n')));
        p.x = field(info, "Absolute upper-left X:");
        p.y = field(info, "Absolute upper-left Y:");
        p.w = field(info, "Width:");
        p.h = field(info, "Height:");
        return p;
    }

    // The whole screen, as the X server holds it.
    Picture screenshot(const std::string &name) const
    {
        return desk_screenshot(desk, name);
    }

    std::string dir_for(const char *what) const
    {
        const std::string d = dir + "/" + what;
        fs::create_directories(d);
        return d;
    }

    std::vector<std::string> launcher; // what Wine starts the program through; empty: directly
    XDesktop desk;
    DemoChild &show = desk.demo;
};

// The stand-in SDL.dll holds the frames on screen; each is the native frame, pixel for pixel in 565, in a
// 640x480 window titled with the show's name. Let go, the show runs on to its end.
TEST_F(WineDesktop, HeldFramesAreTheNativeFrames)
{
    const std::vector<int> held = {0, 300, 750, 1500};
    fs::rename(folder + "/SDL.dll", folder + "/SDL_real.dll");
    fs::copy_file(HOLD_DLL, folder + "/SDL.dll");
    const std::string log = dir + "/hold.log";
    const std::string release = dir + "/release";
    std::string list;
    for (int f : held) {
        list += (list.empty() ? "" : ",") + std::to_string(f);
    }
    start(
        {
            "--window"
    },
        {{"SPY_HOLD_AT", list}, {"SPY_RELEASE", windows_path(release)}, {"SPY_LOG", windows_path(log)}});
    for (int f : held) {
        const std::string hold = "hold " + std::to_string(f);
        ASSERT_TRUE(wait_until(
            [&] {
                const std::vector<std::string> lines = read_lines(log);
                return std::find(lines.begin(), lines.end(), hold) != lines.end();
            },
            startup_patience_s))
            << "the show never reached frame " << f;
        const Rect p = window();
        ASSERT_EQ(p.w, show_w) << "no window titled " << show_title;
        ASSERT_EQ(p.h, show_h);
        ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.w <= desk_w && p.y + p.h <= desk_h);
        const std::vector<Uint16> frame = native_frame(dir_for("native"), f);
        ASSERT_EQ(frame.size(), static_cast<size_t>(show_w) * show_h) << "shoot_frames gave no frame " << f;
        // The last update may still be on its way to the server: looked at until it is the frame, for a
        // minute.
        Picture shot;
        long mismatched = 0;
        std::string first;
        wait_until(
            [&] {
                shot = screenshot("frame-" + std::to_string(f));
                if (shot.w != desk_w) {
                    return false;
                }
                mismatched = 0;
                for (int y = 0; y < show_h; y++) {
                    for (int x = 0; x < show_w; x++) {
                        if (shot.at(p.x + x, p.y + y) != frame[static_cast<size_t>(y) * show_w + x] &&
                            mismatched++ == 0) {
                            first = std::to_string(x) + "," + std::to_string(y);
                        }
                    }
                }
                return mismatched == 0;
            },
            patience_s);
        ASSERT_EQ(shot.w, desk_w) << "no screenshot";
        EXPECT_EQ(mismatched, 0) << "frame " << f << " differs from the native one, first at " << first
                                 << " (window at " << p.x << "," << p.y << "; screenshot in " << dir << ")";
        release_hold(release, f);
    }
    const DemoRun run = finish_demo(show);
    EXPECT_EQ(run.status, 255) << run.err;
}

// Started as a double-click starts it, full screen from its own folder: the show in the middle of the
// screen (Xvfb keeps its one mode), the whole show, its progress text on its standard output, and the tune at
// the sound device exactly as the mixer's samples, looped.
TEST_F(WineDesktop, TheWholeShowFromTheZipFolder)
{
    start({});
    // Wine's full-screen window covers the screen, and the show its middle, black around it.
    const Rect p = window();
    EXPECT_EQ(p, (Rect{0, 0, desk_w, desk_h})) << "no full-screen window titled " << show_title;
    // Looked at until the first frame is there.
    const Rect centred = {(desk_w - show_w) / 2, (desk_h - show_h) / 2, show_w, show_h};
    Rect lit;
    wait_until(
        [&] {
            lit = lit_area(screenshot("full-screen"));
            return lit == centred;
        },
        startup_patience_s);
    EXPECT_EQ(lit, centred);
    const DemoRun run = finish_demo(show);
    EXPECT_EQ(run.status, 255) << "wine: " << run.err;
    EXPECT_EQ(run.out, "MoimoiStarting...");

    SDL_AudioSpec format;
    Uint8 *buf = nullptr;
    Uint32 len = 0;
    ASSERT_NE(SDL_LoadWAV(DATA_DIR "/music.wav", &format, &buf, &len), nullptr) << SDL_GetError();
    const std::string tune(reinterpret_cast<const char *>(buf), len);
    SDL_FreeWAV(buf);
    const std::string device = read_text(dir + "/device.raw");
    // The device plays silence until the tune starts.
    const size_t start = device.find_first_not_of('\0');
    ASSERT_NE(start, std::string::npos) << "the device got only silence";
    const std::string played = device.substr(start);
    ASSERT_GE(played.size(), static_cast<size_t>(tune_seconds) * bytes_per_second)
        << "only " << played.size() << " bytes of sound";
    // The tune may begin with silence of its own, which the device's silence hides: from its first sound.
    std::string looped = tune.substr(tune.find_first_not_of('\0'));
    while (looped.size() < played.size()) {
        looped += tune;
    }
    size_t differ = 0;
    while (differ < played.size() && played[differ] == looped[differ]) {
        differ++;
    }
    EXPECT_EQ(differ, played.size()) << "the sound differs from the tune at byte " << differ << " of "
                                     << played.size() << " (pass " << differ / tune.size() << ")";
}

// Statuses and messages: each case runs the program in Windows' own shell (cmd), from a fresh copy of the
// zip's folder. What a case's system refuses the program: nothing; sound (Wine without any sound driver, the
// program on its default device); or the screen (a video driver SDL does not have).
enum Refusal { refuse_none, refuse_audio, refuse_video };

// The environment that makes Wine refuse the program what the case says.
std::map<std::string, std::string> refusing(Refusal refused)
{
    std::map<std::string, std::string> env;
    if (refused == refuse_audio) {
        env["SDL_AUDIODRIVER"] = "dsound";
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml,winealsa.drv,winepulse.drv,wineoss.drv=";
    } else if (refused == refuse_video) {
        env["SDL_VIDEODRIVER"] = "nonesuch";
    }
    return env;
}

struct StatusCase {
    const char *name;
    std::vector<std::string> args;
    const char *removed; // a data file taken away first, or null
    Refusal refused;
    bool escape;      // Escape pressed on the window once it is there
    int status;       // the exit code, as Windows' shell reports it
    bool on_error;    // the text on standard error, not output
    const char *text; // what the program prints there, as the shell shows it
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class WineStatus : public WineDesktop, public testing::WithParamInterface<StatusCase> {
  protected:
    // Runs the case as `start` starts the program (in Windows' own shell with in_cmd): the file it takes
    // away, the device it refuses, Escape typed once the window is up; into *run.
    void run_case(const StatusCase &c, bool in_cmd, DemoRun *run)
    {
        if (c.removed != nullptr) {
            ASSERT_TRUE(fs::remove(folder + "/" + c.removed));
        }
        start(c.args, refusing(c.refused), show_timeout_s, in_cmd);
        if (c.escape) {
            ASSERT_GT(window().w, 0) << "no window titled " << show_title;
            // Held until the program has ended: a press and release between two frames would go unseen.
            output_of(xdotool() + " search --onlyvisible --name '^" + std::string(show_title) +
                      "$' windowactivate --sync keydown Escape");
        }
        *run = finish_demo(show);
        if (c.escape) {
            output_of(xdotool() + " keyup Escape");
        }
    }
};

TEST_P(WineStatus, EndsWithItsStatusAndSaysWhy)
{
    const StatusCase &c = GetParam();
    DemoRun run;
    ASSERT_NO_FATAL_FAILURE(run_case(c, true, &run));
    // ERRORLEVEL as cmd has it from the program: what a batch file or a launcher sees, all of the exit
    // code where Wine's own status for Linux keeps only its low 8 bits. cmd's echo writes it last, right
    // after what the program printed, which ends in a line end or in "..."; before it, that text, on cmd's
    // own output or error, as the Command Prompt shows them.
    std::string level = run.out;
    level.erase(level.find_last_not_of("\r\n") + 1);
    const size_t level_at = level.find_last_not_of("0123456789") + 1;
    const std::string printed = c.on_error ? run.err : run.out.substr(0, level_at);
    level.erase(0, level_at);
    EXPECT_EQ(level, std::to_string(c.status)) << "cmd printed \"" << run.out << "\"\nwine: " << run.err;
    EXPECT_NE(printed.find(c.text), std::string::npos)
        << "the console shows \"" << printed << "\", not \"" << c.text << "\"";
    // Nothing left beside the program for the user to find.
    for (const char *file : {"stdout.txt", "stderr.txt"}) {
        EXPECT_FALSE(fs::exists(folder + "/" + file)) << file << " written beside the program";
    }
}

// clang-format off
const StatusCase status_cases[] = {
    {"EscapeEndsWith0",        {"--window"},     nullptr,    refuse_none,  true,  0,   false,
     "MoimoiStarting..."},
    {"TheEndEndsWith255",      {"--window"},     nullptr,    refuse_none,  false, 255, false,
     "MoimoiStarting..."},
    {"MissingImageEndsWith3",  {"--window"},     "boat.bsh", refuse_none,  false, 3,   true,
     "Unable to load image boat.bsh: "},
    {"RefusedAudioEndsWith1",  {"--window"},     nullptr,    refuse_audio, false, 1,   false,
     "Starting...Unable to initialize audio: "},
    {"RefusedVideoEndsWith2",  {"--window"},     nullptr,    refuse_video, false, 2,   true,
     "Couldn't set 300x300 GL video mode: "},
    {"UnknownOptionEndsWith4", {"--fullscreen"}, nullptr,    refuse_none,  false, 4,   true,
     "vorkelz: unrecognized option '--fullscreen'\r\nUsage: vorkelz [--window | --help | --version]\r\n"},
    {"VersionEndsWith0",       {"--version"},    nullptr,    refuse_none,  false, 0,   false,
     "vorkelz " DEMO_VERSION "\r\n"},
    {"HelpEndsWith0",          {"--help"},       nullptr,    refuse_none,  false, 0,   false,
     "Usage: vorkelz [--window | --help | --version]\r\nPlays the show "},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Wine, WineStatus, testing::ValuesIn(status_cases),
                         [](const testing::TestParamInfo<StatusCase> &info) {
                             return std::string(info.param.name);
                         });

// Started from a Command Prompt window as on Windows, where a windowed program gets no console and no
// standard handles from cmd (Wine's cmd shares its own with it instead, so a stand-in parent does it:
// windows/console_parent.c): the program attaches to its parent's console, and its text is there, as the
// console's rows show it once the program has ended; the exit code as the parent got it.
class WineConsole : public WineStatus {};

TEST_P(WineConsole, PrintsOnTheConsoleItWasStartedFrom)
{
    const StatusCase &c = GetParam();
    ASSERT_TRUE(fs::exists(CONSOLE_PARENT_EXE)) << "not built: " << CONSOLE_PARENT_EXE;
    launcher = {CONSOLE_PARENT_EXE};
    DemoRun run;
    ASSERT_NO_FATAL_FAILURE(run_case(c, false, &run));
    const size_t exit_at = run.out.rfind("exit ");
    ASSERT_NE(exit_at, std::string::npos) << "the parent said \"" << run.out << "\"\nwine: " << run.err;
    EXPECT_EQ(run.out.substr(exit_at), "exit " + std::to_string(c.status) + "\n") << "wine: " << run.err;
    // The console's rows end in a bare line feed.
    std::string text = c.text;
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.erase(at, 1);
    }
    const std::string shown = run.out.substr(0, exit_at);
    EXPECT_NE(shown.find(text), std::string::npos)
        << "the console shows \"" << shown << "\", not \"" << text << "\"";
    for (const char *file : {"stdout.txt", "stderr.txt"}) {
        EXPECT_FALSE(fs::exists(folder + "/" + file)) << file << " written beside the program";
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, WineConsole, testing::ValuesIn(status_cases),
                         [](const testing::TestParamInfo<StatusCase> &info) {
                             return std::string(info.param.name);
                         });

// Started as a double-click starts it: with no console and no standard handles (through Wine's start, as
// Explorer starts it), from its own folder. Where a failure ends the show, a message box with the show's
// title holds what the program printed until it is closed; a normal end shows none. What the box says is
// read from Wine's own trace of the box it lays out (its text, escaped, after "MSGBOX_OnInit L\"").
struct UnseenCase {
    const char *name;
    std::vector<std::string> args;
    const char *removed; // a data file taken away first, or null
    Refusal refused;
    int status;      // the exit code, as start /wait hands it on
    const char *box; // the failure's line in the box, as Wine traces it, or null for no box
};

void PrintTo(const UnseenCase &c, std::ostream *os)
{
    *os << c.name;
}

// The trace line of a message box being laid out.
const char box_trace[] = "trace:msgbox:MSGBOX_OnInit L\"";

class WineUnseen : public WineDesktop, public testing::WithParamInterface<UnseenCase> {
  protected:
    // Starts vorkelz.exe with no console, as Explorer does: Wine's start, which hands it no standard
    // handles, waiting for it and ending with its exit code; Wine's trace of message boxes on.
    void start_unseen(const std::vector<std::string> &args, std::map<std::string, std::string> env)
    {
        launcher = {"start", "/wait"};
        env["WINEDEBUG"] = "-all,trace+msgbox";
        start(args, env);
    }

    // Wine's standard error as it comes, until it holds `marker` or the program has closed it: all of it.
    std::string error_until(const std::string &marker)
    {
        pollfd p = {show.err_fd, POLLIN, 0};
        while (said.find(marker) == std::string::npos) {
            const int left_ms = static_cast<int>((show.deadline - seconds_now()) * 1000);
            if (left_ms <= 0 || poll(&p, 1, left_ms) <= 0) {
                break;
            }
            char buf[4096];
            const ssize_t n = read(show.err_fd, buf, sizeof(buf));
            if (n <= 0) {
                break;
            }
            said.append(buf, static_cast<size_t>(n));
        }
        return said;
    }

    std::string said; // what error_until has read
};

TEST_P(WineUnseen, AFailureIsShownInAMessageBoxAndNothingElseIs)
{
    const UnseenCase &c = GetParam();
    if (c.removed != nullptr) {
        ASSERT_TRUE(fs::remove(folder + "/" + c.removed));
    }
    start_unseen(c.args, refusing(c.refused));
    if (c.box != nullptr) {
        const std::string traced = error_until(box_trace);
        const size_t at = traced.find(box_trace);
        ASSERT_NE(at, std::string::npos) << "no message box; wine said: " << traced;
        const size_t from = at + strlen(box_trace);
        const std::string text = traced.substr(from, traced.find('\n', from) - from);
        EXPECT_NE(text.find(c.box), std::string::npos)
            << "the box says \"" << text << "\", not \"" << c.box << "\"";
        // The box is on the screen, titled with the show's name, and holds the program until it is closed.
        const std::string id =
            output_of(xdotool() + " search --sync --onlyvisible --name '^" + std::string(show_title) + "$'");
        ASSERT_FALSE(id.empty()) << "no window titled " << show_title;
        int wstatus = 0;
        EXPECT_EQ(waitpid(show.pid, &wstatus, WNOHANG), 0) << "the program ended with its box open";
        output_of(xdotool() + " windowactivate --sync " + id.substr(0, id.find('\n')) + " key Return");
    }
    const DemoRun run = finish_demo(show);
    const std::string wine = said + run.err;
    EXPECT_EQ(run.status, c.status) << "wine: " << wine;
    if (c.box == nullptr) {
        EXPECT_EQ(wine.find(box_trace), std::string::npos) << "a message box at a normal end: " << wine;
    }
    for (const char *file : {"stdout.txt", "stderr.txt"}) {
        EXPECT_FALSE(fs::exists(folder + "/" + file)) << file << " written beside the program";
    }
}

// clang-format off
const UnseenCase unseen_cases[] = {
    {"MissingImage",  {},               "boat.bsh", refuse_none,  3,
     "\\nUnable to load image boat.bsh: No such file"},
    {"RefusedAudio",  {},               nullptr,    refuse_audio, 1,
     "Starting...Unable to initialize audio: "},
    {"RefusedVideo",  {},               nullptr,    refuse_video, 2,
     "MoimoiCouldn't set 300x300 GL video mode: "},
    {"UnknownOption", {"--fullscreen"}, nullptr,    refuse_none,  4,
     "vorkelz: unrecognized option '--fullscreen'\\nUsage: vorkelz ["},
    {"Version",       {"--version"},    nullptr,    refuse_none,  0,   nullptr},
    {"TheEnd",        {},               nullptr,    refuse_none,  255, nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Wine, WineUnseen, testing::ValuesIn(unseen_cases),
                         [](const testing::TestParamInfo<UnseenCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
