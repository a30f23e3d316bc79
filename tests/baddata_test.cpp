// The real demo on damaged copies of data/: what each kind of bad file does, and that nothing is written.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "run_demo.h"
#include "wav_writer.h"

namespace {

namespace fs = std::filesystem;

// Frames in a whole show; the status after it; the status when an image is unusable.
constexpr int show_frames = 1950;
constexpr int status_show_over = 255;
constexpr int status_images = 3;
const std::string progress = "MoimoiStarting...";

// The mixer's format, as the program opens it.
constexpr int mix_rate = 22050;
constexpr int mix_channels = 2;
constexpr int mix_buffer = 4096;

// Offsets in a BMP file: width and height (signed 32-bit), bit count (16-bit), the first palette entry.
constexpr size_t bmp_width_at = 18;
constexpr size_t bmp_height_at = 22;
constexpr size_t bmp_bits_at = 28;
constexpr size_t bmp_palette_at = bmp_file_header + bmp_info_header;

// Every image of the show, in load order.
const char *const image_names[] = {"bg.bmp",     "boat.bsh",      "boattxt.bsh",      "car.bsh",
                                   "cartxt.bsh", "zeppelini.bsh", "zeppelinitxt.bsh", "map.bmp",
                                   "beer.bmp",   "wave1.bsh",     "wave2.bsh"};

// What the program does with the damaged directory.
enum class Outcome {
    Runs,   // the whole show, nothing on the console beyond the progress texts
    Stops,  // the damaged image named on standard error, no frame shown, status 3
    Silent, // the whole show without music: the load and play messages on standard output
};

// For Stops: whose words follow the image's name.
enum class Refuser {
    Sdl,     // SDL's loader refuses the file: its own error string
    Program, // SDL loads it, the program refuses what it got: the row's text
};

struct Row {
    const char *name;
    const char *file; // the file damaged, or "" when the row repaints every image
    std::function<void(const std::string &)> damage; // given the copy's directory
    Outcome outcome;
    Refuser refuser = Refuser::Sdl;
    const char *own_error = ""; // for Refuser::Program
    bool unprivileged = false;  // run as an unprivileged user: root reads any file whatever its mode
    // On the compatibility layer over SDL2, when it differs there: one line why, and the outcome.
    const char *compat_reason = nullptr;
    Outcome compat_outcome = Outcome::Runs;
    Refuser compat_refuser = Refuser::Sdl;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

// ---- Damage ----

void put_le32(std::vector<uint8_t> &bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

int32_t get_le32(const std::vector<uint8_t> &bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) {
        v = (v << 8) | bytes[at + static_cast<size_t>(i)];
    }
    return static_cast<int32_t>(v);
}

// Cuts a file to its first n bytes, or to its length less -n bytes for a negative n.
std::function<void(const std::string &)> cut(const char *file, long n)
{
    return [file, n](const std::string &dir) {
        const std::string path = dir + "/" + file;
        const long size = static_cast<long>(fs::file_size(path));
        fs::resize_file(path, static_cast<uintmax_t>(n >= 0 ? n : size + n));
    };
}

std::function<void(const std::string &)> remove_file(const char *file)
{
    return [file](const std::string &dir) { fs::remove(dir + "/" + file); };
}

std::function<void(const std::string &)> replace(const char *file, std::function<std::vector<uint8_t>()> make)
{
    return [file, make](const std::string &dir) { write_file(dir + "/" + file, make()); };
}

std::function<void(const std::string &)> dir_instead(const char *file)
{
    return [file](const std::string &dir) {
        fs::remove(dir + "/" + file);
        fs::create_directory(dir + "/" + file);
    };
}

std::function<void(const std::string &)> unreadable(const char *file)
{
    return [file](const std::string &dir) { chmod((dir + "/" + file).c_str(), 0); };
}

// Rewrites the width and height in an image's header, the pixel rows left as they are.
std::function<void(const std::string &)> claim_size(const char *file, int32_t w, int32_t h)
{
    return [file, w, h](const std::string &dir) {
        const std::string path = dir + "/" + file;
        std::vector<uint8_t> bytes = read_file(path);
        put_le32(bytes, bmp_width_at, static_cast<uint32_t>(w));
        put_le32(bytes, bmp_height_at, static_cast<uint32_t>(h));
        write_file(path, bytes);
    };
}

// An image whose header claims another bit count per pixel, the pixels left as they are.
std::function<void(const std::string &)> claim_bits(const char *file, uint16_t bits)
{
    return [file, bits](const std::string &dir) {
        const std::string path = dir + "/" + file;
        std::vector<uint8_t> bytes = read_file(path);
        bytes[bmp_bits_at] = static_cast<uint8_t>(bits);
        bytes[bmp_bits_at + 1] = static_cast<uint8_t>(bits >> 8);
        write_file(path, bytes);
    };
}

// The same picture stored top-down: a negative height, rows from the top.
std::function<void(const std::string &)> top_down(const char *file)
{
    return [file](const std::string &dir) {
        const std::string path = dir + "/" + file;
        const std::vector<uint8_t> old = read_file(path);
        const int w = get_le32(old, bmp_width_at);
        const int h = get_le32(old, bmp_height_at);
        write_file(path, bmp_image(w, -h, 16));
    };
}

// Every image drawn anew at another depth, each at its own size, so the show composes as usual.
std::function<void(const std::string &)> repaint_all(int bpp)
{
    return [bpp](const std::string &dir) {
        for (const char *name : image_names) {
            const std::string path = dir + "/" + name;
            const std::vector<uint8_t> old = read_file(path);
            write_file(path, bmp_image(get_le32(old, bmp_width_at), get_le32(old, bmp_height_at), bpp));
        }
    };
}

// Repaints one image only, the rest of its key group keeping its depth.
std::function<void(const std::string &)> repaint(const char *file, int bpp)
{
    return [file, bpp](const std::string &dir) {
        const std::string path = dir + "/" + file;
        const std::vector<uint8_t> old = read_file(path);
        write_file(path, bmp_image(get_le32(old, bmp_width_at), get_le32(old, bmp_height_at), bpp));
    };
}

// All images at 8 bits, cartxt's palette turned by one entry, so the key mapped in car's palette
// (magenta at index 0) means red in cartxt's.
std::function<void(const std::string &)> odd_palette_in_group()
{
    return [](const std::string &dir) {
        repaint_all(8)(dir);
        std::vector<Rgb> turned(bmp_colours.begin() + 1, bmp_colours.end());
        turned.push_back(bmp_colours.front());
        const std::string path = dir + "/cartxt.bsh";
        const std::vector<uint8_t> old = read_file(path);
        write_file(path, bmp_image(get_le32(old, bmp_width_at), get_le32(old, bmp_height_at), 8, turned));
    };
}

std::vector<uint8_t> text_file()
{
    const std::string text = "This is not a picture, just a few words of text.\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A WAV file whose data chunk claims more bytes than follow it.
std::vector<uint8_t> wav_claiming(uint32_t data_bytes)
{
    std::vector<uint8_t> bytes = wav_file(mix_rate, 16, 2, 1.0);
    put_le32(bytes, wav_data_size_at, data_bytes);
    return bytes;
}

// A WAV file whose fmt chunk holds fewer than its 16 bytes: only the format tag, or the fields up to the
// rate, after a LIST chunk that SDL steps over; sound data follows either way.
std::vector<uint8_t> wav_with_fmt(const std::vector<uint8_t> &fmt, const std::vector<uint8_t> &before = {})
{
    std::vector<uint8_t> chunks = before;
    wav_chunk(chunks, "fmt ", fmt);
    std::vector<uint8_t> sound;
    put_le(sound, 0x40004000, 4); // one stereo sample frame
    wav_chunk(chunks, "data", sound);
    return wav_riff(chunks);
}
std::vector<uint8_t> short_fmt_chunk()
{
    std::vector<uint8_t> fmt;
    put_le(fmt, wav_pcm, 2);
    return wav_with_fmt(fmt);
}
std::vector<uint8_t> short_fmt_after_list()
{
    std::vector<uint8_t> info;
    wav_tag(info, "INFO");
    std::vector<uint8_t> list;
    wav_chunk(list, "LIST", info);
    std::vector<uint8_t> fmt;
    put_le(fmt, wav_pcm, 2);
    put_le(fmt, 2, 2);
    put_le(fmt, mix_rate, 4);
    return wav_with_fmt(fmt, list);
}
// A second of the mixer's format whose fmt chunk holds only the first `bytes` of its 16 bytes.
std::vector<uint8_t> fmt_of(size_t bytes)
{
    std::vector<uint8_t> fmt;
    put_le(fmt, wav_pcm, 2);
    put_le(fmt, mix_channels, 2);
    put_le(fmt, mix_rate, 4);
    put_le(fmt, mix_rate * mix_channels * 2, 4); // bytes per second
    put_le(fmt, mix_channels * 2, 2);            // bytes per sample frame
    put_le(fmt, 16, 2);                          // bits per sample
    fmt.resize(bytes);
    std::vector<uint8_t> chunks;
    wav_chunk(chunks, "fmt ", fmt);
    if (bytes % 2 == 1) {
        chunks.push_back(0); // the pad byte after a chunk of odd length
    }
    wav_chunk(chunks, "data", std::vector<uint8_t>(mix_rate * mix_channels * 2, 0x20));
    return wav_riff(chunks);
}
std::vector<uint8_t> fmt_15_bytes()
{
    return fmt_of(15);
}
std::vector<uint8_t> fmt_16_bytes()
{
    return fmt_of(16);
}

// Named makers for the table's rows.
std::vector<uint8_t> short_tune()
{
    return wav_file(mix_rate, 16, 2, 0.1);
}
std::vector<uint8_t> small_picture()
{
    return bmp_image(16, 16, 24);
}
std::vector<uint8_t> claims_10mib()
{
    return wav_claiming(10u << 20);
}
std::vector<uint8_t> claims_4gib()
{
    return wav_claiming(0xFFFFFFF0u);
}
std::vector<uint8_t> tune_44100hz()
{
    return wav_file(44100, 16, 2, 2.0);
}
std::vector<uint8_t> tune_11025hz_mono8()
{
    return wav_file(11025, 8, 1, 2.0);
}
std::vector<uint8_t> tune_4_channels()
{
    return wav_file(mix_rate, 16, 4, 2.0);
}
std::vector<uint8_t> tune_one_sample()
{
    return wav_file(mix_rate, 16, 2, 1.0 / mix_rate);
}
std::vector<uint8_t> tune_10_minutes()
{
    return wav_file(mix_rate, 16, 2, 600.0);
}

// An 8-bit image cut inside its palette.
std::function<void(const std::string &)> cut_palette(const char *file)
{
    return [file](const std::string &dir) {
        repaint(file, 8)(dir);
        cut(file, bmp_palette_at + 3 * bmp_palette_entry)(dir);
    };
}

// ---- The table ----

const char *const music = "music.wav";

const std::vector<Row> &rows()
{
    // clang-format off
    static const std::vector<Row> table = {
        // Images the show needs: anything SDL will not load stops the program before the first frame.
        {"ImageMissing",          "boat.bsh",   remove_file("boat.bsh"), Outcome::Stops},
        {"ImageEmpty",            "car.bsh",    cut("car.bsh", 0),       Outcome::Stops},
        {"ImageCutInFileHeader",  "map.bmp",    cut("map.bmp", 10),      Outcome::Stops},
        {"ImageCutInInfoHeader",  "beer.bmp",   cut("beer.bmp", 30),     Outcome::Stops},
        {"ImageCutInColourMasks", "wave2.bsh",  cut("wave2.bsh", bmp_palette_at + 6), Outcome::Stops},
        {"ImageCutInPalette",     "wave1.bsh",  cut_palette("wave1.bsh"), Outcome::Stops},
        {"ImageCutInPixelRows",   "boat.bsh",   cut("boat.bsh", -4000),  Outcome::Stops},
        {"ImageLastByteMissing",  "cartxt.bsh", cut("cartxt.bsh", -1),   Outcome::Stops},
        {"ImageIsText",           "zeppelini.bsh", replace("zeppelini.bsh", text_file), Outcome::Stops},
        {"ImageIsAWavFile",       "boattxt.bsh", replace("boattxt.bsh", short_tune), Outcome::Stops},
        {"ImageIsADirectory",     "boattxt.bsh", dir_instead("boattxt.bsh"), Outcome::Stops},
        {"ImageUnreadable",       "zeppelinitxt.bsh", unreadable("zeppelinitxt.bsh"), Outcome::Stops,
         Refuser::Sdl, "", true},
        {"ImageHugeWidth",        "wave1.bsh",  claim_size("wave1.bsh", 1 << 30, 48),     Outcome::Stops},
        {"ImageHugeHeight",       "boat.bsh",   claim_size("boat.bsh", 192, 1 << 30),     Outcome::Stops},
        {"ImageHugeBoth",         "map.bmp",    claim_size("map.bmp", 1 << 20, 1 << 20),  Outcome::Stops},
        {"ImageNegativeWidth",    "car.bsh",    claim_size("car.bsh", -160, 64),          Outcome::Stops},
        {"ImageZeroWidthTile",    "wave1.bsh",  claim_size("wave1.bsh", 0, 48),           Outcome::Stops},
        {"ImageZeroHeightTile",   "wave1.bsh",  claim_size("wave1.bsh", 640, 0),          Outcome::Stops},
        // SDL 1.2.15 takes a height of -2^31 for a top-down image and loads it with no pixel memory;
        // blitting such a beer read far outside it and crashed.
        {"ImageHeightMinusTwoTo31", "beer.bmp", claim_size("beer.bmp", 128, INT32_MIN), Outcome::Stops,
         Refuser::Program, "Image is 128x-2147483648 pixels", false,
         "SDL2 refuses the height itself", Outcome::Stops, Refuser::Sdl},
        {"TileHeightMinusTwoTo31", "wave1.bsh", claim_size("wave1.bsh", 640, INT32_MIN), Outcome::Stops,
         Refuser::Program, "Image is 640x-2147483648 pixels", false,
         "SDL2 refuses the height itself", Outcome::Stops, Refuser::Sdl},
        // SDL 1.2.15 keeps 2049 bits per pixel as 1 (cut to a byte), with no palette: its blits crashed.
        {"ImageBitCountAbsurd",   "wave1.bsh",  claim_bits("wave1.bsh", 2049), Outcome::Stops,
         Refuser::Program, "Image has an unusable pixel format (1 bits per pixel)", false,
         "SDL2 refuses the bit count itself", Outcome::Stops, Refuser::Sdl},
        {"ImageBitCountByteless", "beer.bmp",   claim_bits("beer.bmp", 264),   Outcome::Stops},

        // Pictures that load: any depth SDL knows, kept in its own format, and odd key groups.
        {"TopDownRows",           "boat.bsh",   top_down("boat.bsh"),    Outcome::Runs},
        {"AllImages1Bit",         "",           repaint_all(1),          Outcome::Runs},
        {"AllImages4Bit",         "",           repaint_all(4),          Outcome::Runs},
        {"AllImages8Bit",         "",           repaint_all(8),          Outcome::Runs},
        {"AllImages24Bit",        "",           repaint_all(24),         Outcome::Runs},
        {"AllImages32Bit",        "",           repaint_all(32),         Outcome::Runs},
        // The key is mapped in car's palette and set on cartxt too: wrong colours, nothing worse.
        {"PaletteDiffersInKeyGroup", "",        odd_palette_in_group(),  Outcome::Runs},
        // The key is mapped in car's 16-bit format and set on a 24-bit boat.
        {"DepthDiffersInKeyGroup", "boat.bsh",  repaint("boat.bsh", 24), Outcome::Runs},
        // bg.bmp is loaded but never drawn: nothing it holds makes a difference.
        {"BackgroundMissing",     "bg.bmp",     remove_file("bg.bmp"),   Outcome::Runs},
        {"BackgroundIsText",      "bg.bmp",     replace("bg.bmp", text_file), Outcome::Runs},
        {"BackgroundHeightMinusTwoTo31", "bg.bmp", claim_size("bg.bmp", 640, INT32_MIN), Outcome::Runs},

        // The music: anything the mixer will not load leaves the show silent.
        {"MusicMissing",          music,        remove_file(music),      Outcome::Silent},
        {"MusicEmpty",            music,        cut(music, 0),           Outcome::Silent},
        {"MusicCutInHeader",      music,        cut(music, 20),          Outcome::Silent},
        {"MusicIsText",           music,        replace(music, text_file), Outcome::Silent},
        {"MusicIsABitmap",        music,        replace(music, small_picture), Outcome::Silent},
        {"MusicIsADirectory",     music,        dir_instead(music),      Outcome::Silent},
        {"MusicUnreadable",       music,        unreadable(music),       Outcome::Silent, Refuser::Sdl, "", true},
        // Data chunks that claim more than the file holds.
        {"MusicHeaderLongerThanData", music,    replace(music, claims_10mib), Outcome::Silent, Refuser::Sdl, "",
         false, "SDL2 plays what there is of a cut data chunk", Outcome::Runs},
        {"MusicCutInData",        music,        cut(music, -100001),     Outcome::Silent, Refuser::Sdl, "",
         false, "SDL2 plays what there is of a cut data chunk", Outcome::Runs},
        {"MusicClaims4GiB",       music,        replace(music, claims_4gib), Outcome::Silent, Refuser::Sdl, "",
         false, "SDL2 loads what there is, and the mixer will not play that", Outcome::Silent},
        // SDL 1.2.15 reads the format's 16 bytes from however short a fmt chunk, past its memory.
        {"MusicFormatChunkShort", music,        replace(music, short_fmt_chunk), Outcome::Silent,
         Refuser::Program, "WAV format chunk too short: 2 of 16 bytes"},
        {"MusicFormatChunkShortAfterList", music, replace(music, short_fmt_after_list), Outcome::Silent,
         Refuser::Program, "WAV format chunk too short: 8 of 16 bytes"},
        // The boundary: one byte short of what SDL reads, and all of it.
        {"MusicFormatChunk15Bytes", music,      replace(music, fmt_15_bytes), Outcome::Silent,
         Refuser::Program, "WAV format chunk too short: 15 of 16 bytes"},
        {"MusicFormatChunk16Bytes", music,      replace(music, fmt_16_bytes), Outcome::Runs},
        // Other formats are converted to the mixer's at load.
        {"Music44100Hz",          music,        replace(music, tune_44100hz),       Outcome::Runs},
        {"Music11025HzMono8Bit",  music,        replace(music, tune_11025hz_mono8), Outcome::Runs},
        {"MusicFourChannels",     music,        replace(music, tune_4_channels),    Outcome::Runs},
        {"MusicOneSample",        music,        replace(music, tune_one_sample),    Outcome::Runs},
        // Ten minutes, all of it decoded into memory at start-up.
        {"MusicTenMinutes",       music,        replace(music, tune_10_minutes),    Outcome::Runs},
    };
    // clang-format on
    return table;
}

// ---- What SDL itself says about a file, asked the way the program asks ----

// Runs f with the working directory set to dir, so that SDL's messages name files as the program's do.
template <typename F> auto in_dir(const std::string &dir, F f)
{
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    auto result = f();
    fs::current_path(back);
    return result;
}

// SDL's error for an image it will not load; empty when it loads it.
std::string image_error(const std::string &dir, const char *file)
{
    return in_dir(dir, [file] {
        SDL_ClearError();
        SDL_Surface *image = SDL_LoadBMP_RW(SDL_RWFromFile(file, "rb"), 1);
        if (image != nullptr) {
            SDL_FreeSurface(image);
            return std::string();
        }
        return std::string(SDL_GetError());
    });
}

// The program's standard output after loading and playing music.wav on the dummy audio driver; with a
// refusal, the program's own reason, the file never handed to the mixer.
std::string music_output(const std::string &dir, const char *refusal = nullptr)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(mix_rate, AUDIO_S16, mix_channels, mix_buffer) != 0) {
        return std::string("no audio: ") + SDL_GetError();
    }
    const std::string out = in_dir(dir, [refusal] {
        std::string text = progress;
        Mix_Chunk *chunk = nullptr;
        if (refusal != nullptr) {
            text += std::string("Unable to load WAV file: ") + refusal + "\n";
        } else {
            chunk = Mix_LoadWAV_RW(SDL_RWFromFile("music.wav", "rb"), 1);
            if (chunk == nullptr) {
                text += std::string("Unable to load WAV file: ") + SDL_GetError() + "\n";
            }
        }
        if (Mix_PlayChannelTimed(-1, chunk, -1, -1) == -1) {
            text += std::string("Unable to play WAV file: ") + SDL_GetError() + "\n";
        }
        Mix_HaltChannel(-1);
        if (chunk != nullptr) {
            Mix_FreeChunk(chunk);
        }
        return text;
    });
    Mix_CloseAudio();
    SDL_Quit();
    return out;
}

// ---- The working directory before and after ----

// Every entry under dir: its kind and size, and for a file its contents' hash.
std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> entries;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_directory()) {
            entries[name] = "directory";
            continue;
        }
        const std::vector<uint8_t> bytes = read_file(e.path().string());
        const std::string contents(bytes.begin(), bytes.end());
        entries[name] = std::to_string(e.file_size()) + " bytes, hash " +
                        std::to_string(std::hash<std::string>()(contents));
    }
    return entries;
}

// Puts read permission back where a row took it, so that the copy can be removed.
void remove_copy(const std::string &dir)
{
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(dir);
}

// ---- The test ----

class BadData : public testing::TestWithParam<Row> {};

TEST_P(BadData, OutcomeAsTabled)
{
    const Row &row = GetParam();
    const bool compat = on_compat() && row.compat_reason != nullptr;
    const Outcome outcome = compat ? row.compat_outcome : row.outcome;
    const Refuser refuser = compat ? row.compat_refuser : row.refuser;
    if (compat) {
        RecordProperty("compat", row.compat_reason);
    }

    const std::string dir = copy_data_dir();
    ASSERT_FALSE(dir.empty());
    row.damage(dir);
    if (row.unprivileged) {
        ASSERT_TRUE(hand_over(dir));
    }
    const std::map<std::string, std::string> before = snapshot(dir);
    // SDL asked as the program will be run.
    const auto as_run = [&row](auto f) { return row.unprivileged ? as_unprivileged(f) : f(); };

    // The expected console text, in SDL's own words where SDL refuses the file.
    std::string out = progress;
    std::string err;
    if (outcome == Outcome::Stops) {
        const std::string sdl_error = as_run([&] { return image_error(dir, row.file); });
        if (refuser == Refuser::Sdl) {
            ASSERT_NE(sdl_error, "") << "SDL loads " << row.file;
            err = std::string("Unable to load image ") + row.file + ": " + sdl_error + "\n";
        } else {
            ASSERT_EQ(sdl_error, "") << "SDL refuses " << row.file << " itself";
            err = std::string("Unable to load image ") + row.file + ": " + row.own_error + "\n";
        }
    } else if (row.file == std::string(music)) {
        out =
            as_run([&] { return music_output(dir, refuser == Refuser::Program ? row.own_error : nullptr); });
        // The table, not SDL, says whether the music plays.
        EXPECT_EQ(out == progress, outcome == Outcome::Runs) << out;
    } else if (*row.file != '\0' && row.file != std::string("bg.bmp")) {
        // A needed image that the show runs with is one SDL loads.
        EXPECT_EQ(image_error(dir, row.file), "") << "SDL refuses " << row.file;
    }

    DemoOptions opt;
    opt.dir = dir;
    opt.env["SPY_NODELAY"] = "1";
    opt.unprivileged = row.unprivileged;
    const DemoRun run = run_demo(opt);

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    if (outcome == Outcome::Stops) {
        EXPECT_EQ(run.status, status_images);
        EXPECT_EQ(run.count("flip"), 0);
    } else {
        EXPECT_EQ(run.status, status_show_over);
        EXPECT_EQ(run.count("flip"), show_frames);
    }
    EXPECT_EQ(snapshot(dir), before) << "the working directory changed";
    remove_copy(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, BadData, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.name);
                         });

// ---- Tunes the program refuses before the mixer reads them ----
// What the fuzzers found SDL 1.2.15 or the mixer crash or hang on, and a neighbour of each that plays.

// A second of sound, any format: the refusals come before it is read.
std::vector<uint8_t> wav_formatted(const WavFormat &f)
{
    return wav_bytes(f, std::vector<uint8_t>(mix_rate, 0x40));
}
std::vector<uint8_t> tune_no_channels()
{
    return wav_formatted({wav_pcm, 0, mix_rate, 4, 16, {}});
}
std::vector<uint8_t> tune_eight_channels()
{
    return wav_formatted({wav_pcm, 8, mix_rate, 16, 16, {}});
}
std::vector<uint8_t> tune_nine_channels()
{
    return wav_formatted({wav_pcm, 9, mix_rate, 18, 16, {}});
}
std::vector<uint8_t> tune_34hz()
{
    return wav_formatted({wav_pcm, 2, 34, 4, 16, {}});
}
std::vector<uint8_t> tune_1400hz()
{
    return wav_file(1400, 16, 2, 1.0);
}
// IMA ADPCM, 4 bits, with its extra field (two bytes of it: the samples per block, 2041 in blocks of 2048
// bytes), the block size in the fmt chunk then set to 0.
std::vector<uint8_t> tune_adpcm_blocks_of_0_bytes()
{
    constexpr size_t block_at = 32;
    const WavFormat ima = {
        wav_ima_adpcm, 2, mix_rate, 2048, 4, {2, 0, 0xF9, 0x07}
    };
    std::vector<uint8_t> bytes = wav_formatted(ima);
    bytes[block_at] = 0;
    bytes[block_at + 1] = 0;
    return bytes;
}

// AIFF: the FORM header, then chunks with big-endian lengths: a COMM chunk of stereo 16-bit sound at 22050 Hz
// (80-bit float: exponent 0x400D, mantissa 0xAC44 << 48) claiming `length` bytes, the chunks `between`, then,
// if sound is true, an SSND chunk of `frames` frames.
std::vector<uint8_t> aiff_file(uint32_t length, bool sound, uint32_t frames = mix_rate,
                               const std::vector<uint8_t> &between = {})
{
    std::vector<uint8_t> chunks;
    wav_tag(chunks, "COMM");
    put_be(chunks, length, 4);
    std::vector<uint8_t> comm = {0, 2}; // channels
    put_be(comm, frames, 4);
    const uint8_t bits_and_rate[] = {0, 16, 0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    comm.insert(comm.end(), bits_and_rate, bits_and_rate + sizeof(bits_and_rate));
    chunks.insert(chunks.end(), comm.begin(), comm.end());
    chunks.insert(chunks.end(), between.begin(), between.end());
    if (sound) {
        wav_tag(chunks, "SSND");
        put_be(chunks, 8 + frames * 4, 4);
        put_be(chunks, 0, 4); // offset
        put_be(chunks, 0, 4); // block size
        chunks.insert(chunks.end(), frames * 4, 0x10);
    }
    std::vector<uint8_t> out;
    wav_tag(out, "FORM");
    put_be(out, static_cast<uint32_t>(4 + chunks.size()), 4);
    wav_tag(out, "AIFF");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}
std::vector<uint8_t> tune_aiff()
{
    return aiff_file(18, true);
}
// A 5-byte annotation between COMM and SSND, and the pad byte that follows a chunk of odd length.
std::vector<uint8_t> tune_aiff_odd_chunk()
{
    std::vector<uint8_t> anno;
    wav_tag(anno, "ANNO");
    put_be(anno, 5, 4);
    const char words[] = "vorkz";
    anno.insert(anno.end(), words, words + 5);
    anno.push_back(0);
    return aiff_file(18, true, mix_rate, anno);
}
std::vector<uint8_t> tune_aiff_without_ssnd()
{
    return aiff_file(18, false);
}
std::vector<uint8_t> tune_aiff_chunk_past_int_max()
{
    return aiff_file(0x90000000, true);
}

// A Creative Voice file: its signature, the first block's offset, the version and its check, one block of
// 8-bit sound at 22050 Hz (the rate as 256 - 10^6 / 22050), the end block.
std::vector<uint8_t> tune_voc()
{
    const char signature[] = "Creative Voice File\x1a";
    std::vector<uint8_t> out(signature, signature + sizeof(signature) - 1);
    put_le(out, 26, 2);
    put_le(out, 0x010A, 2);
    put_le(out, static_cast<uint32_t>(~0x010A + 0x1234) & 0xFFFF, 2);
    const uint32_t samples = mix_rate;
    out.push_back(1); // sound data
    put_le(out, (samples + 2) & 0xFFFF, 2);
    out.push_back(static_cast<uint8_t>((samples + 2) >> 16));
    out.push_back(256 - 1000000 / mix_rate);
    out.push_back(0); // 8-bit PCM
    out.insert(out.end(), samples, 0x80);
    out.push_back(0); // end
    return out;
}

const std::vector<Row> &refused_tune_rows()
{
    // clang-format off
    static const std::vector<Row> table = {
        // SDL 1.2.15's conversion to the mixer's format runs past its list of steps.
        {"MusicNoChannels",       music,        replace(music, tune_no_channels),   Outcome::Silent,
         Refuser::Program, "Tune has 0 channels, not 1 to 8"},
        {"MusicEightChannels",    music,        replace(music, tune_eight_channels), Outcome::Runs},
        {"MusicNineChannels",     music,        replace(music, tune_nine_channels), Outcome::Silent,
         Refuser::Program, "Tune has 9 channels, not 1 to 8"},
        {"Music34Hz",             music,        replace(music, tune_34hz),          Outcome::Silent,
         Refuser::Program, "Tune's rate of 34 Hz is more than 16 times off the mixer's 22050 Hz"},
        {"Music1400Hz",           music,        replace(music, tune_1400hz),        Outcome::Runs},
        // SDL 1.2.15 divides by the block size.
        {"MusicAdpcmBlocksOf0Bytes", music,     replace(music, tune_adpcm_blocks_of_0_bytes), Outcome::Silent,
         Refuser::Program, "WAV ADPCM blocks of 0 bytes"},
        // The mixer's AIFF loader walks off the end of the file, or seeks where an int cannot reach, for ever.
        {"MusicAiff",             music,        replace(music, tune_aiff),          Outcome::Runs},
        {"MusicAiffOddChunk",     music,        replace(music, tune_aiff_odd_chunk), Outcome::Runs},
        {"MusicAiffWithoutSsnd",  music,        replace(music, tune_aiff_without_ssnd), Outcome::Silent,
         Refuser::Program, "AIFF file ends before its COMM and SSND chunks"},
        {"MusicAiffChunkPastIntMax", music,     replace(music, tune_aiff_chunk_past_int_max), Outcome::Silent,
         Refuser::Program, "AIFF chunk of 2415919104 bytes reaches past 2147483647 bytes"},
        // The mixer's VOC loader writes past its buffer on a damaged file.
        {"MusicVoc",              music,        replace(music, tune_voc),           Outcome::Silent,
         Refuser::Program, "VOC files are not played: the mixer's VOC loader writes past its buffer on damaged ones"},
    };
    // clang-format on
    return table;
}

INSTANTIATE_TEST_SUITE_P(RefusedTunes, BadData, testing::ValuesIn(refused_tune_rows()),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
