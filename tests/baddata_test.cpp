// The real demo on damaged copies of data/: what each kind of bad file does, and that nothing is written.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "ogg_writer.h"
#include "run_demo.h"
#include "show.h"
#include "wav_writer.h"

namespace {

namespace fs = std::filesystem;

// The frames of a whole show, the status after it and the status when an image is unusable are show.h's.
const std::string progress = "MoimoiStarting...";

// The mixer's format, as the program opens it.
constexpr int mix_rate = show_mix_rate;
constexpr int mix_channels = show_mix_channels;
constexpr int mix_buffer = show_mix_buffer;

// Offsets in a BMP file: width and height (signed 32-bit), bit count (16-bit), the first palette entry.
constexpr size_t bmp_width_at = 18;
constexpr size_t bmp_height_at = 22;
constexpr size_t bmp_bits_at = 28;
constexpr size_t bmp_palette_at = bmp_file_header + bmp_info_header;

// What the program does with the damaged directory.
enum class Outcome {
    Runs,   // the whole show, nothing on the console beyond the progress texts
    Stops,  // the damaged image named on standard error, no frame shown, status 3
    Silent, // the whole show without music: the load and play messages on standard output
};

// For Stops and Silent: whose words follow the file's name.
enum class Refuser {
    Sdl,     // SDL's loader refuses the file: its own error string
    Program, // SDL loads it, the program refuses what it got: the row's text
    File,    // the program refuses the file before any loader reads it: the row's text, on either SDL
};

struct Row {
    const char *name;
    const char *file; // the file damaged, or "" when the row repaints every image
    std::function<void(const std::string &)> damage; // given the copy's directory
    Outcome outcome;
    Refuser refuser = Refuser::Sdl;
    const char *own_error = ""; // for Refuser::Program and Refuser::File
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

// A FIFO in the file's place: opening it to read waits for a writer, for ever.
std::function<void(const std::string &)> fifo_instead(const char *file)
{
    return [file](const std::string &dir) {
        fs::remove(dir + "/" + file);
        mkfifo((dir + "/" + file).c_str(), 0644);
    };
}

// A unix socket in the file's place, nobody listening on it.
std::function<void(const std::string &)> socket_instead(const char *file)
{
    return [file](const std::string &dir) {
        const std::string path = dir + "/" + file;
        fs::remove(path);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
        close(fd);
    };
}

// The file a symbolic link to `target`.
std::function<void(const std::string &)> link_to(const char *file, const char *target)
{
    return [file, target](const std::string &dir) {
        fs::remove(dir + "/" + file);
        fs::create_symlink(target, dir + "/" + file);
    };
}

// A symbolic link to a link back to it.
std::function<void(const std::string &)> symlink_loop(const char *file)
{
    return [file](const std::string &dir) {
        fs::remove(dir + "/" + file);
        fs::create_symlink(std::string(file) + ".loop", dir + "/" + file);
        fs::create_symlink(file, dir + "/" + file + ".loop");
    };
}

// The file made `bytes` long, with zeros after what it held (a sparse file, which costs no disk).
std::function<void(const std::string &)> grow_to(const char *file, uintmax_t bytes)
{
    return [file, bytes](const std::string &dir) { fs::resize_file(dir + "/" + file, bytes); };
}

// A new picture of w x h pixels in the file's place.
std::function<void(const std::string &)> picture(const char *file, int w, int h)
{
    return [file, w, h](const std::string &dir) { write_file(dir + "/" + file, bmp_image(w, h, 16)); };
}

// A picture of the given size and depth in place of `file`, over the least wave tile, 40x10.
std::function<void(const std::string &)> over_least_tile(const char *file, int w, int h, int bpp)
{
    return [file, w, h, bpp](const std::string &dir) {
        write_file(dir + "/wave1.bsh", bmp_image(40, 10, 16));
        write_file(dir + "/" + file, bmp_image(w, h, bpp));
    };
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
        for (const char *name : show_image_files) {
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
// A second of the mixer's format with a chunk between its fmt and data chunks that claims 0x7FFFFFF0 bytes:
// under what a seek takes, but its end, counted from where its body starts, is past it. The RIFF header's
// length, which SDL does not hold a file to, ends where that chunk starts.
std::vector<uint8_t> chunk_ending_past_int_max()
{
    std::vector<uint8_t> bytes = fmt_of(16);
    constexpr size_t after_fmt = 12 + 8 + 16;
    std::vector<uint8_t> junk;
    wav_tag(junk, "junk");
    put_le(junk, 0x7FFFFFF0u, 4);
    bytes.insert(bytes.begin() + after_fmt, junk.begin(), junk.end());
    put_le32(bytes, 4, static_cast<uint32_t>(after_fmt - 8));
    return bytes;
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
std::vector<uint8_t> claims_2gib()
{
    return wav_claiming(0x80000000u);
}
std::vector<uint8_t> claims_under_2gib()
{
    return wav_claiming(0x7FFFFFFFu);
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
        {"ImageMissing",          "boat.bsh",   remove_file("boat.bsh"), Outcome::Stops,
         Refuser::File, "No such file or directory"},
        {"ImageEmpty",            "car.bsh",    cut("car.bsh", 0),       Outcome::Stops, Refuser::File, "an empty file"},
        {"ImageCutInFileHeader",  "map.bmp",    cut("map.bmp", 10),      Outcome::Stops},
        {"ImageCutInInfoHeader",  "beer.bmp",   cut("beer.bmp", 30),     Outcome::Stops},
        {"ImageCutInColourMasks", "wave2.bsh",  cut("wave2.bsh", bmp_palette_at + 6), Outcome::Stops},
        {"ImageCutInPalette",     "wave1.bsh",  cut_palette("wave1.bsh"), Outcome::Stops},
        {"ImageCutInPixelRows",   "boat.bsh",   cut("boat.bsh", -4000),  Outcome::Stops},
        {"ImageLastByteMissing",  "cartxt.bsh", cut("cartxt.bsh", -1),   Outcome::Stops},
        {"ImageIsText",           "zeppelini.bsh", replace("zeppelini.bsh", text_file), Outcome::Stops},
        {"ImageIsAWavFile",       "boattxt.bsh", replace("boattxt.bsh", short_tune), Outcome::Stops},
        {"ImageIsADirectory",     "boattxt.bsh", dir_instead("boattxt.bsh"), Outcome::Stops,
         Refuser::File, "a directory, not a regular file"},
        {"ImageUnreadable",       "zeppelinitxt.bsh", unreadable("zeppelinitxt.bsh"), Outcome::Stops,
         Refuser::File, "Permission denied", true},
        // Sizes far beyond what the show draws are refused from the header, before SDL makes a surface of it.
        {"ImageHugeWidth",        "wave1.bsh",  claim_size("wave1.bsh", 1 << 30, 48),     Outcome::Stops,
         Refuser::File, "1073741824x48 pixels, over the limit of 4096x4096"},
        {"ImageHugeHeight",       "boat.bsh",   claim_size("boat.bsh", 192, 1 << 30),     Outcome::Stops,
         Refuser::File, "192x1073741824 pixels, over the limit of 4096x4096"},
        {"ImageHugeBoth",         "map.bmp",    claim_size("map.bmp", 1 << 20, 1 << 20),  Outcome::Stops,
         Refuser::File, "1048576x1048576 pixels, over the limit of 4096x4096"},
        // The layer over SDL2 loaded this one, 2 GB of it.
        {"ImageClaims32000Square", "map.bmp",   claim_size("map.bmp", 32000, 32000),      Outcome::Stops,
         Refuser::File, "32000x32000 pixels, over the limit of 4096x4096"},
        {"ImageClaims4097Wide",   "map.bmp",    claim_size("map.bmp", 4097, 192),         Outcome::Stops,
         Refuser::File, "4097x192 pixels, over the limit of 4096x4096"},
        // At the limit, SDL reads it, and finds the pixels missing.
        {"ImageClaimsTheLimit",   "map.bmp",    claim_size("map.bmp", 4096, -4096),       Outcome::Stops},
        {"ImageFileOverTheLimit", "beer.bmp",   grow_to("beer.bmp", 67174401),            Outcome::Stops,
         Refuser::File, "67174401 bytes, over the limit of 67174400"},
        // Whatever the name leads to that is not a regular file is refused without being opened to read.
        {"ImageIsAFifo",          "map.bmp",    fifo_instead("map.bmp"),   Outcome::Stops,
         Refuser::File, "a FIFO, not a regular file"},
        {"ImageIsASocket",        "beer.bmp",   socket_instead("beer.bmp"), Outcome::Stops,
         Refuser::File, "a socket, not a regular file"},
        {"ImageIsADevice",        "car.bsh",    link_to("car.bsh", "/dev/zero"), Outcome::Stops,
         Refuser::File, "a character device, not a regular file"},
        {"ImageIsASymlinkLoop",   "boat.bsh",   symlink_loop("boat.bsh"), Outcome::Stops,
         Refuser::File, "Too many levels of symbolic links"},
        // A wave tile so small that the grid of tiles would run to hundreds of columns or rows.
        {"TileOnePixelWide",      "wave1.bsh",  picture("wave1.bsh", 1, 48),     Outcome::Stops,
         Refuser::Program, "a wave tile of 1x48 pixels, under the least of 40x10"},
        {"TileNarrowerThanTheLeast", "wave1.bsh", picture("wave1.bsh", 39, 48),  Outcome::Stops,
         Refuser::Program, "a wave tile of 39x48 pixels, under the least of 40x10"},
        {"TileLowerThanTheLeast", "wave1.bsh",  picture("wave1.bsh", 1280, 9),  Outcome::Stops,
         Refuser::Program, "a wave tile of 1280x9 pixels, under the least of 40x10"},
        {"TileAtTheLeast",        "wave1.bsh",  picture("wave1.bsh", 40, 10),    Outcome::Runs},
        // The map and the beer are drawn once per tile, 620 times a frame over the least tile: the pixels the
        // screen shows of each, times the tiles, times 8 for a picture converted to the screen's 16 bits, are
        // held to 128 screens (39,321,600). 4096x4096 at 32 bits made the show ten times its length.
        {"SceneMapHugeOverTheLeastTile", "map.bmp", over_least_tile("map.bmp", 4096, 4096, 32), Outcome::Stops,
         Refuser::Program, "4096x4096 pixels drawn 620 times a frame over 40x10 tiles, converted: work of 1523712000, "
         "over the limit of 39321600"},
        {"SceneBeerJustOverTheLimit", "beer.bmp", over_least_tile("beer.bmp", 252, 252, 16), Outcome::Stops,
         Refuser::Program, "252x252 pixels drawn 620 times a frame over 40x10 tiles: work of 39372480, over the limit "
         "of 39321600"},
        {"SceneMapConvertedJustOverTheLimit", "map.bmp", over_least_tile("map.bmp", 89, 90, 24), Outcome::Stops,
         Refuser::Program, "89x90 pixels drawn 620 times a frame over 40x10 tiles, converted: work of 39729600, over "
         "the limit of 39321600"},
        {"SceneMapConvertedAtTheLimit", "map.bmp", over_least_tile("map.bmp", 89, 89, 24), Outcome::Runs},
        {"SceneBeerAtTheLimit",   "beer.bmp",   over_least_tile("beer.bmp", 251, 252, 16), Outcome::Runs},
        // A huge map over the show's own tile is drawn five times a frame.
        {"SceneMapHugeOverTheOwnTile", "map.bmp", picture("map.bmp", 4096, 4096), Outcome::Runs},
        {"ImageNegativeWidth",    "car.bsh",    claim_size("car.bsh", -160, 64),          Outcome::Stops},
        {"ImageZeroWidthTile",    "wave1.bsh",  claim_size("wave1.bsh", 0, 48),           Outcome::Stops},
        {"ImageZeroHeightTile",   "wave1.bsh",  claim_size("wave1.bsh", 640, 0),          Outcome::Stops},
        // SDL 1.2.15 takes a height of -2^31 for a top-down image and loads it with no pixel memory;
        // blitting such a beer read far outside it and crashed.
        {"ImageHeightMinusTwoTo31", "beer.bmp", claim_size("beer.bmp", 128, INT32_MIN), Outcome::Stops,
         Refuser::File, "128x-2147483648 pixels, over the limit of 4096x4096"},
        {"TileHeightMinusTwoTo31", "wave1.bsh", claim_size("wave1.bsh", 640, INT32_MIN), Outcome::Stops,
         Refuser::File, "640x-2147483648 pixels, over the limit of 4096x4096"},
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
        {"MusicMissing",          music,        remove_file(music),      Outcome::Silent,
         Refuser::File, "No such file or directory"},
        {"MusicEmpty",            music,        cut(music, 0),           Outcome::Silent, Refuser::File, "an empty file"},
        {"MusicCutInHeader",      music,        cut(music, 20),          Outcome::Silent},
        {"MusicIsText",           music,        replace(music, text_file), Outcome::Silent},
        {"MusicIsABitmap",        music,        replace(music, small_picture), Outcome::Silent},
        {"MusicIsADirectory",     music,        dir_instead(music),      Outcome::Silent,
         Refuser::File, "a directory, not a regular file"},
        // A FIFO blocked the program in open() for ever, deaf to SIGINT and SIGTERM.
        {"MusicIsAFifo",          music,        fifo_instead(music),     Outcome::Silent,
         Refuser::File, "a FIFO, not a regular file"},
        {"MusicIsASocket",        music,        socket_instead(music),   Outcome::Silent,
         Refuser::File, "a socket, not a regular file"},
        {"MusicIsADevice",        music,        link_to(music, "/dev/zero"), Outcome::Silent,
         Refuser::File, "a character device, not a regular file"},
        {"MusicIsASymlinkLoop",   music,        symlink_loop(music),     Outcome::Silent,
         Refuser::File, "Too many levels of symbolic links"},
        // A tune far longer than the show's is refused by its size, before a byte of it is read.
        {"MusicOverTheLimit",     music,        grow_to(music, (64u << 20) + 1), Outcome::Silent,
         Refuser::File, "67108865 bytes, over the limit of 67108864"},
        {"MusicAtTheLimit",       music,        grow_to(music, 64u << 20), Outcome::Runs},
        {"MusicUnreadable",       music,        unreadable(music),       Outcome::Silent,
         Refuser::File, "Permission denied", true},
        // Data chunks that claim more than the file holds.
        {"MusicHeaderLongerThanData", music,    replace(music, claims_10mib), Outcome::Silent, Refuser::Sdl, "",
         false, "SDL2 plays what there is of a cut data chunk", Outcome::Runs},
        {"MusicCutInData",        music,        cut(music, -100001),     Outcome::Silent, Refuser::Sdl, "",
         false, "SDL2 plays what there is of a cut data chunk", Outcome::Runs},
        // From 2^31 bytes on, the layer's SDL2 loads what there is and the mixer will not play it: refused
        // alike on both; below that, the layer plays what there is.
        {"MusicClaims4GiB",       music,        replace(music, claims_4gib), Outcome::Silent, Refuser::Program,
         "WAV data chunk of 4294967280 bytes, over the 2147483647 a tune may claim"},
        {"MusicClaims2GiB",       music,        replace(music, claims_2gib), Outcome::Silent, Refuser::Program,
         "WAV data chunk of 2147483648 bytes, over the 2147483647 a tune may claim"},
        {"MusicClaimsJustUnder2GiB", music,     replace(music, claims_under_2gib), Outcome::Silent, Refuser::Sdl, "",
         false, "SDL2 plays what there is of a cut data chunk", Outcome::Runs},
        // SDL 1.2.15 reads the format's 16 bytes from however short a fmt chunk, past its memory.
        {"MusicFormatChunkShort", music,        replace(music, short_fmt_chunk), Outcome::Silent,
         Refuser::Program, "WAV format chunk too short: 2 of 16 bytes"},
        {"MusicFormatChunkShortAfterList", music, replace(music, short_fmt_after_list), Outcome::Silent,
         Refuser::Program, "WAV format chunk too short: 8 of 16 bytes"},
        // The boundary: one byte short of what SDL reads, and all of it.
        {"MusicFormatChunk15Bytes", music,      replace(music, fmt_15_bytes), Outcome::Silent,
         Refuser::Program, "WAV format chunk too short: 15 of 16 bytes"},
        {"MusicFormatChunk16Bytes", music,      replace(music, fmt_16_bytes), Outcome::Runs},
        // The chunk's end does not fit the int a seek takes: the check walked the chunks again from the
        // start, for ever, where a seek that far lands at the start of the file.
        {"MusicChunkEndingPastIntMax", music,   replace(music, chunk_ending_past_int_max), Outcome::Silent},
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

// Runs f with the working directory set to dir, so that SDL's messages name files as the program's do. The
// way back is held open: run as unprivileged_id, the test may not be able to reach its own directory by name
// (the tree under root's home at mode 700, or under a mktemp -d directory).
template <typename F> auto in_dir(const std::string &dir, F f)
{
    const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fs::current_path(dir);
    auto result = f();
    if (back < 0 || fchdir(back) != 0) {
        abort();
    }
    close(back);
    return result;
}

// SDL's error for an image it will not load from the file's bytes; empty when it loads it.
std::string image_error(const std::string &dir, const char *file)
{
    return in_dir(dir, [file] {
        SDL_ClearError();
        const std::vector<uint8_t> bytes = read_file(file);
        SDL_Surface *image =
            SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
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
            text += std::string("Unable to load WAV file: music.wav: ") + refusal + "\n";
        } else {
            const std::vector<uint8_t> bytes = read_file("music.wav");
            chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
            if (chunk == nullptr) {
                text += std::string("Unable to load WAV file: music.wav: ") + SDL_GetError() + "\n";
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

// Every entry under dir, a link taken for itself and never followed, so that a loop of links is listed
// like any other entry.
std::vector<fs::path> entries_under(const fs::path &dir)
{
    std::vector<fs::path> all;
    for (const auto &e : fs::directory_iterator(dir)) {
        all.push_back(e.path());
        if (fs::is_directory(e.symlink_status())) {
            const std::vector<fs::path> inside = entries_under(e.path());
            all.insert(all.end(), inside.begin(), inside.end());
        }
    }
    return all;
}

// Every entry under dir: its kind and size, and for a file its contents' hash.
std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> entries;
    for (const fs::path &path : entries_under(dir)) {
        const fs::directory_entry e(path);
        const std::string name = e.path().lexically_relative(dir).string();
        const fs::file_status status = e.symlink_status();
        if (fs::is_symlink(status)) {
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
            continue;
        }
        if (fs::is_directory(status)) {
            entries[name] = "directory";
            continue;
        }
        if (!fs::is_regular_file(status)) {
            entries[name] = "special file";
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
    for (const fs::path &path : entries_under(dir)) {
        if (!fs::is_symlink(fs::symlink_status(path))) {
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        }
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
    if (outcome == Outcome::Stops && refuser == Refuser::File) {
        err = std::string("Unable to load image ") + row.file + ": " + row.own_error + "\n";
    } else if (outcome == Outcome::Stops) {
        const std::string sdl_error = as_run([&] { return image_error(dir, row.file); });
        if (refuser == Refuser::Sdl) {
            ASSERT_NE(sdl_error, "") << "SDL loads " << row.file;
            err = std::string("Unable to load image ") + row.file + ": " + sdl_error + "\n";
        } else {
            ASSERT_EQ(sdl_error, "") << "SDL refuses " << row.file << " itself";
            err = std::string("Unable to load image ") + row.file + ": " + row.own_error + "\n";
        }
    } else if (row.file == std::string(music)) {
        out = as_run([&] { return music_output(dir, refuser != Refuser::Sdl ? row.own_error : nullptr); });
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
std::vector<uint8_t> tune_3_channels()
{
    return wav_file(mix_rate, 16, 3, 1.0);
}
std::vector<uint8_t> tune_6_channels()
{
    return wav_file(mix_rate, 8, 6, 1.0);
}
std::vector<uint8_t> tune_34hz()
{
    return wav_formatted({wav_pcm, 2, 34, 4, 16, {}});
}
std::vector<uint8_t> tune_1400hz()
{
    return wav_file(1400, 16, 2, 1.0);
}
// 8-bit, 8 channels, 16 times the mixer's rate: the most steps SDL 1.2.15's conversion takes for a tune the
// program lets through, eight of its nine (sign, size, two halvings of the channels, four of the rate).
std::vector<uint8_t> tune_most_conversion_steps()
{
    return wav_formatted({wav_pcm, 8, 16 * mix_rate, 8, 8, {}});
}
std::vector<uint8_t> tune_just_past_16_times()
{
    return wav_formatted({wav_pcm, 2, 16 * mix_rate + 1, 4, 16, {}});
}
// Eight channels of 16 bits in blocks of 4 bytes, a quarter of a sample frame, and one block of sound: SDL2
// keeps the block, and the mixer copies it into a buffer of no whole frames.
std::vector<uint8_t> tune_blocks_of_part_frames()
{
    return wav_bytes({wav_pcm, 8, mix_rate, 4, 16, {}}, std::vector<uint8_t>(4, 0x40));
}
// The same blocks of part frames, 8 channels of 8 bits in blocks of 1 byte, laid out two ways that SDL2 reads
// and SDL 1.2.15 does not: the file starting with "WAVE" and its chunks, no RIFF header; and a chunk of odd
// length before the format, followed by its pad byte, so that the fmt chunk starts at the even offset where
// SDL2 looks for it.
std::vector<uint8_t> part_frames_8_bits()
{
    return wav_bytes({wav_pcm, 8, mix_rate, 1, 8, {}}, std::vector<uint8_t>(8, 0x80));
}
std::vector<uint8_t> tune_without_riff_header()
{
    constexpr size_t riff_header = 8;
    std::vector<uint8_t> bytes = part_frames_8_bits();
    bytes.erase(bytes.begin(), bytes.begin() + riff_header);
    return bytes;
}
std::vector<uint8_t> tune_odd_chunk_before_format()
{
    constexpr size_t riff_header = 12;
    std::vector<uint8_t> bytes = part_frames_8_bits();
    std::vector<uint8_t> odd;
    wav_chunk(odd, "note", {'v', 'r', 'k'});
    odd.push_back(0); // the pad byte
    bytes.insert(bytes.begin() + riff_header, odd.begin(), odd.end());
    put_le32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    return bytes;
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
// A FORM file that ends in its header: after "FORM", "8SVX" where its length belongs and nothing more; and
// "FORM", a length and one byte of the form's tag.
std::vector<uint8_t> tune_form_header_cut()
{
    return {'F', 'O', 'R', 'M', '8', 'S', 'V', 'X'};
}
std::vector<uint8_t> tune_form_tag_cut()
{
    return {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A'};
}

// A FLAC file whose one metadata block, the last (the top bit), is 4 bytes of padding (type 1) instead of the
// stream info that holds the format; no audio frames follow.
std::vector<uint8_t> tune_flac_without_streaminfo()
{
    std::vector<uint8_t> out = {'f', 'L', 'a', 'C', 0x80 | 1};
    put_be(out, 4, 3);
    put_be(out, 0, 4);
    return out;
}

// An Ogg Vorbis file of no sound at the given rate, in Hz: the identification header alone on the first
// page, then the comment header and the smallest setup header (one codebook of two 1-bit entries, a floor
// of no partitions, a residue, a mapping and a mode) on the last.
std::vector<uint8_t> tune_ogg(uint32_t rate)
{
    const uint8_t vorbis[] = {'v', 'o', 'r', 'b', 'i', 's'};
    std::vector<uint8_t> ident = {1};
    ident.insert(ident.end(), vorbis, vorbis + sizeof(vorbis));
    put_le(ident, 0, 4); // version
    ident.push_back(1);  // channels
    put_le(ident, rate, 4);
    put_le(ident, 0, 4); // bit rates: top, nominal, bottom
    put_le(ident, 0, 4);
    put_le(ident, 0, 4);
    ident.push_back(0xB8); // block sizes 2^8 and 2^11
    ident.push_back(1);    // framing bit
    std::vector<uint8_t> comment = {3};
    comment.insert(comment.end(), vorbis, vorbis + sizeof(vorbis));
    put_le(comment, 0, 4); // vendor string's length
    put_le(comment, 0, 4); // comments
    comment.push_back(1);  // framing bit
    OggBits setup;
    put_bits(setup, 5, 8);
    for (uint8_t c : vorbis) {
        put_bits(setup, c, 8);
    }
    put_bits(setup, 0, 8);         // codebooks - 1
    put_bits(setup, 0x564342, 24); // codebook sync
    put_bits(setup, 1, 16);        // dimensions
    put_bits(setup, 2, 24);        // entries
    put_bits(setup, 0, 2);         // not ordered, not sparse
    put_bits(setup, 0, 5);         // each entry's length - 1
    put_bits(setup, 0, 5);
    put_bits(setup, 0, 4);  // no lookup table
    put_bits(setup, 0, 6);  // time transforms - 1
    put_bits(setup, 0, 16); // the one, type 0
    put_bits(setup, 0, 6);  // floors - 1
    put_bits(setup, 1, 16); // floor type 1
    put_bits(setup, 0, 5);  // partitions
    put_bits(setup, 0, 2);  // multiplier - 1
    put_bits(setup, 8, 4);  // range bits
    put_bits(setup, 0, 6);  // residues - 1
    put_bits(setup, 0, 16); // residue type 0
    put_bits(setup, 0, 24); // begin
    put_bits(setup, 0, 24); // end
    put_bits(setup, 0, 24); // partition size - 1
    put_bits(setup, 0, 6);  // classifications - 1
    put_bits(setup, 0, 8);  // classification codebook
    put_bits(setup, 0, 4);  // the classification's cascade: no books
    put_bits(setup, 0, 6);  // mappings - 1
    put_bits(setup, 0, 16); // mapping type 0
    put_bits(setup, 0, 4);  // one submap, no coupling, reserved
    put_bits(setup, 0, 24); // the submap's time, floor and residue
    put_bits(setup, 0, 6);  // modes - 1
    put_bits(setup, 0, 1);  // short blocks
    put_bits(setup, 0, 32); // window and transform types
    put_bits(setup, 0, 8);  // mapping
    put_bits(setup, 1, 1);  // framing bit
    std::vector<uint8_t> out;
    ogg_page(out, {ident}, ogg_first_page, 0);
    ogg_page(out, {comment, setup.bytes}, ogg_last_page, 1);
    return out;
}
std::vector<uint8_t> tune_ogg_40hz()
{
    return tune_ogg(40);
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

// A FLAC file: its signature, then its one metadata block, the last (the top bit), STREAMINFO (type 0) of 34
// bytes: blocks of 4096 samples, frame sizes unknown, 22050 Hz, stereo, 16 bits, a second of samples, no MD5
// signature; no audio frames follow.
std::vector<uint8_t> tune_flac()
{
    std::vector<uint8_t> out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    put_be(out, 4096, 2); // smallest block
    put_be(out, 4096, 2); // largest block
    put_be(out, 0, 3);    // smallest frame
    put_be(out, 0, 3);    // largest frame
    // Rate (20 bits), channels - 1 (3 bits), bits - 1 (5 bits), the sample count's top 4 bits.
    put_be(out, static_cast<uint32_t>(mix_rate) << 12 | 1 << 9 | 15 << 4, 4);
    put_be(out, mix_rate, 4); // the sample count's low 32 bits
    out.insert(out.end(), 16, 0);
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
        // The mixer's conversion buffer comes out short for frames other than a power of two bytes.
        {"MusicThreeChannels",    music,        replace(music, tune_3_channels),    Outcome::Silent,
         Refuser::Program, "Tune has 3 channels: the mixer converts only 1, 2, 4 or 8 without writing past its buffer"},
        {"MusicSixChannels",      music,        replace(music, tune_6_channels),    Outcome::Silent,
         Refuser::Program, "Tune has 6 channels: the mixer converts only 1, 2, 4 or 8 without writing past its buffer"},
        {"Music34Hz",             music,        replace(music, tune_34hz),          Outcome::Silent,
         Refuser::Program, "Tune's rate of 34 Hz is more than 16 times off the mixer's 22050 Hz"},
        {"Music1400Hz",           music,        replace(music, tune_1400hz),        Outcome::Runs},
        {"MusicMostConversionSteps", music,     replace(music, tune_most_conversion_steps), Outcome::Runs},
        {"MusicJustPast16Times",  music,        replace(music, tune_just_past_16_times), Outcome::Silent,
         Refuser::Program, "Tune's rate of 352801 Hz is more than 16 times off the mixer's 22050 Hz"},
        // On the layer over SDL2, the mixer copies past its conversion buffer.
        {"MusicBlocksOfPartFrames", music,      replace(music, tune_blocks_of_part_frames), Outcome::Silent,
         Refuser::Program, "WAV blocks of 4 bytes, not 16 for 8 channels of 16 bits"},
        // SDL2 reads these two layouts, and the mixer then copies past its buffer as above; SDL 1.2.15
        // refuses them. Refused alike on both.
        {"MusicWithoutRiffHeader", music,       replace(music, tune_without_riff_header), Outcome::Silent,
         Refuser::Program, "WAV blocks of 1 bytes, not 8 for 8 channels of 8 bits"},
        {"MusicOddChunkBeforeFormat", music,    replace(music, tune_odd_chunk_before_format), Outcome::Silent,
         Refuser::Program, "WAV blocks of 1 bytes, not 8 for 8 channels of 8 bits"},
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
        {"MusicFormHeaderCut",    music,        replace(music, tune_form_header_cut), Outcome::Silent,
         Refuser::Program, "AIFF file ends in its header"},
        {"MusicFormTagCut",       music,        replace(music, tune_form_tag_cut),  Outcome::Silent,
         Refuser::Program, "AIFF file ends in its header"},
        // The mixer's FLAC loader hands SDL a format from the stack when the file has none.
        {"MusicFlac",             music,        replace(music, tune_flac),          Outcome::Silent,
         Refuser::Program, "FLAC files are not played: the mixer's FLAC loader can hand SDL a format it never read"},
        // The mixer's VOC loader writes past its buffer on a damaged file.
        {"MusicVoc",              music,        replace(music, tune_voc),           Outcome::Silent,
         Refuser::Program, "VOC files are not played: the mixer's VOC loader writes past its buffer on damaged ones"},
        // Without its stream info, the mixer's FLAC loader hands SDL a format from the stack: on classic SDL
        // a conversion past its list of steps, on the layer a pointer never set, freed.
        {"MusicFlacWithoutStreamInfo", music,   replace(music, tune_flac_without_streaminfo), Outcome::Silent,
         Refuser::Program, "FLAC files are not played: the mixer's FLAC loader can hand SDL a format it never read"},
        // A mono tune at 40 Hz takes ten steps of SDL 1.2.15's conversion: the tenth is called at address 10.
        {"MusicOgg40Hz",          music,        replace(music, tune_ogg_40hz),      Outcome::Silent,
         Refuser::Program, "Ogg files are not played: SDL 1.2.15 overruns its conversion on rates far off the mixer's"},
    };
    // clang-format on
    return table;
}

INSTANTIATE_TEST_SUITE_P(RefusedTunes, BadData, testing::ValuesIn(refused_tune_rows()),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.name);
                         });

// ---- The header checks' arithmetic: sample sizes, block sizes, AIFF rates, OS/2 bitmap sizes ----

// WAV encodings of plain samples besides PCM: IEEE floats, and the extensible header (here of floats: its
// extra fields are their size, the valid bits, the channel mask and the format's GUID).
constexpr uint32_t wav_float = 3;
constexpr uint32_t wav_extensible = 0xFFFE;
const std::vector<uint8_t> extensible_float = {22, 0, 32,   0, 3,    0, 0, 0,    3, 0,    0,    0,
                                               0,  0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// Stereo 12-bit samples, each in two bytes: in blocks of the 4 bytes a frame takes, and of 2.
std::vector<uint8_t> tune_12_bits()
{
    return wav_formatted({wav_pcm, 2, mix_rate, 4, 12, {}});
}
std::vector<uint8_t> tune_12_bits_blocks_of_2()
{
    return wav_formatted({wav_pcm, 2, mix_rate, 2, 12, {}});
}
// Stereo 32-bit floats in blocks of 4 bytes, half a frame: plain, and in the extensible header. Written as
// PCM, whose byte rate is a block's bytes per frame, then tagged.
constexpr size_t wav_tag_at = 20;
std::vector<uint8_t> tagged(uint32_t tag, const std::vector<uint8_t> &extra)
{
    std::vector<uint8_t> bytes = wav_formatted({wav_pcm, 2, mix_rate, 4, 32, extra});
    bytes[wav_tag_at] = static_cast<uint8_t>(tag);
    bytes[wav_tag_at + 1] = static_cast<uint8_t>(tag >> 8);
    return bytes;
}
std::vector<uint8_t> tune_float_blocks_of_part_frames()
{
    return tagged(wav_float, {});
}
std::vector<uint8_t> tune_extensible_blocks_of_part_frames()
{
    return tagged(wav_extensible, extensible_float);
}

// An AIFF file's rate, an 80-bit float: sign and exponent (biased by 16383), then the mantissa with its top
// bit set, big-endian; in aiff_file's output, where it lies.
constexpr size_t aiff_rate_at = 28;
std::vector<uint8_t> aiff_at(uint32_t hz)
{
    int top = 31;
    while ((hz >> top) == 0) {
        top--;
    }
    std::vector<uint8_t> bytes = aiff_file(18, true);
    const uint32_t exponent = 16383 + static_cast<uint32_t>(top);
    const uint64_t mantissa = static_cast<uint64_t>(hz) << (63 - top);
    bytes[aiff_rate_at] = static_cast<uint8_t>(exponent >> 8);
    bytes[aiff_rate_at + 1] = static_cast<uint8_t>(exponent);
    for (int i = 0; i < 8; i++) {
        bytes[aiff_rate_at + 2 + static_cast<size_t>(i)] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
    }
    return bytes;
}
// Just above the least rate the program takes (22050 / 16 Hz), and far above the most (16 times 22050 Hz).
std::vector<uint8_t> tune_aiff_1400hz()
{
    return aiff_at(1400);
}
std::vector<uint8_t> tune_aiff_400000hz()
{
    return aiff_at(400000);
}

// An OS/2 bitmap: a 12-byte info header whose width and height are 16-bit, then 24-bit rows, bottom first.
constexpr uint32_t bmp_core_header = 12;
std::vector<uint8_t> os2_bitmap(int w, int h)
{
    const uint32_t row = bmp_row_bytes(w, 24);
    const uint32_t offset = bmp_file_header + bmp_core_header;
    std::vector<uint8_t> out = {'B', 'M'};
    put_le(out, offset + row * static_cast<uint32_t>(h), 4);
    put_le(out, 0, 4);
    put_le(out, offset, 4);
    put_le(out, bmp_core_header, 4);
    put_le(out, static_cast<uint32_t>(w), 2);
    put_le(out, static_cast<uint32_t>(h), 2);
    put_le(out, 1, 2);  // planes
    put_le(out, 24, 2); // bits per pixel
    for (int y = 0; y < h; y++) {
        for (uint32_t x = 0; x < row; x++) {
            out.push_back(static_cast<uint8_t>(x * 7 + static_cast<uint32_t>(y)));
        }
    }
    return out;
}
// The image redrawn as an OS/2 bitmap of its own size.
std::function<void(const std::string &)> os2_instead(const char *file)
{
    return [file](const std::string &dir) {
        const std::string path = dir + "/" + file;
        const std::vector<uint8_t> old = read_file(path);
        write_file(path, os2_bitmap(get_le32(old, bmp_width_at), get_le32(old, bmp_height_at)));
    };
}
std::function<void(const std::string &)> os2_picture(const char *file, int w, int h)
{
    return [file, w, h](const std::string &dir) { write_file(dir + "/" + file, os2_bitmap(w, h)); };
}

const std::vector<Row> &header_check_rows()
{
    // clang-format off
    static const std::vector<Row> table = {
        // A sample of 12 bits takes two bytes: blocks of a frame's 4 bytes are SDL's to judge, 2 are not a frame.
        {"Music12BitSamples",     music,        replace(music, tune_12_bits),       Outcome::Silent},
        {"Music12BitBlocksOf2",   music,        replace(music, tune_12_bits_blocks_of_2), Outcome::Silent,
         Refuser::Program, "WAV blocks of 2 bytes, not 4 for 2 channels of 12 bits"},
        // Floats are plain samples too, also in the extensible header.
        {"MusicFloatBlocksOfPartFrames", music, replace(music, tune_float_blocks_of_part_frames), Outcome::Silent,
         Refuser::Program, "WAV blocks of 4 bytes, not 8 for 2 channels of 32 bits"},
        {"MusicExtensibleBlocksOfPartFrames", music, replace(music, tune_extensible_blocks_of_part_frames),
         Outcome::Silent, Refuser::Program, "WAV blocks of 4 bytes, not 8 for 2 channels of 32 bits"},
        // The AIFF rate as the file gives it, not half or twice that.
        {"MusicAiff1400Hz",       music,        replace(music, tune_aiff_1400hz),   Outcome::Runs},
        {"MusicAiff400000Hz",     music,        replace(music, tune_aiff_400000hz), Outcome::Silent,
         Refuser::Program, "Tune's rate of 400000 Hz is more than 16 times off the mixer's 22050 Hz"},
        // An OS/2 header's width and height are 16 bits each, followed by the planes and the bit count.
        {"ImageOs2Header",        "boat.bsh",   os2_instead("boat.bsh"),            Outcome::Runs},
        {"ImageOs2TooWide",       "map.bmp",    os2_picture("map.bmp", 5000, 10),   Outcome::Stops,
         Refuser::File, "5000x10 pixels, over the limit of 4096x4096"},
        {"ImageOs2TooTall",       "beer.bmp",   os2_picture("beer.bmp", 10, 5000),  Outcome::Stops,
         Refuser::File, "10x5000 pixels, over the limit of 4096x4096"},
    };
    // clang-format on
    return table;
}

INSTANTIATE_TEST_SUITE_P(HeaderChecks, BadData, testing::ValuesIn(header_check_rows()),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.name);
                         });

// ---- Files that change or fail under the program (tests/sys_faults.c) ----

struct SysFault {
    const char *name;
    const char *file;
    const char *variable; // the fault's variable, naming the file
    const char *logged;   // the fault's line in its log, once done
    Outcome outcome;      // Stops or Silent
    const char *reason;   // the program's reason after the file's name
};

void PrintTo(const SysFault &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const SysFault sys_faults[] = {
    // A regular file when looked at, a FIFO when opened: the open must not wait for a writer, and what was
    // opened is looked at again.
    {"ImageSwappedForAFifo", "boat.bsh",  "FAULTS_FIFO", "fifo boat.bsh",  Outcome::Stops,  "a FIFO, not a regular file"},
    {"MusicSwappedForAFifo", music,       "FAULTS_FIFO", "fifo music.wav", Outcome::Silent, "a FIFO, not a regular file"},
    // A read that fails part of the way through ends the reading: the file is refused, not read on.
    {"ImageReadError",       "map.bmp",   "FAULTS_EIO",  "eio map.bmp",    Outcome::Stops,  "Input/output error"},
    {"MusicReadError",       music,       "FAULTS_EIO",  "eio music.wav",  Outcome::Silent, "Input/output error"},
};
// clang-format on

class FileFault : public testing::TestWithParam<SysFault> {};

TEST_P(FileFault, RefusedAtOnceWithTheReason)
{
    const SysFault &c = GetParam();
    const std::string dir = copy_data_dir();
    ASSERT_FALSE(dir.empty());
    const std::string logdir = make_temp_dir();
    ASSERT_FALSE(logdir.empty());
    const std::string log = logdir + "/faults.log";
    std::string out = progress;
    std::string err;
    if (c.outcome == Outcome::Stops) {
        err = std::string("Unable to load image ") + c.file + ": " + c.reason + "\n";
    } else {
        out = music_output(dir, c.reason);
    }

    DemoOptions opt;
    opt.dir = dir;
    opt.env["SPY_NODELAY"] = "1";
    opt.env["LD_PRELOAD"] = std::string(SPY_LIB) + ":" + FAULTS_LIB;
    opt.env[c.variable] = c.file;
    opt.env["FAULTS_LOG"] = log;
    // A whole show takes seconds without its waits; a program waiting on the FIFO would wait for ever.
    opt.timeout_s = 60;
    const DemoRun run = run_demo(opt);

    const std::vector<std::string> done = read_lines(log);
    EXPECT_EQ(std::count(done.begin(), done.end(), c.logged), 1) << "the fault was not done";
    EXPECT_FALSE(run.timed_out) << "blocked on " << c.file;
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    if (c.outcome == Outcome::Stops) {
        EXPECT_EQ(run.status, status_images);
        EXPECT_EQ(run.count("flip"), 0);
    } else {
        EXPECT_EQ(run.status, status_show_over);
        EXPECT_EQ(run.count("flip"), show_frames);
    }
    fs::remove_all(logdir);
    remove_copy(dir);
}

INSTANTIATE_TEST_SUITE_P(SysFaults, FileFault, testing::ValuesIn(sys_faults),
                         [](const testing::TestParamInfo<SysFault> &info) { return info.param.name; });

} // namespace

// ---- The scene's work a frame at the limit ----
// The worst data the limit lets through, the least tile under a map and a beer at the most pixels allowed,
// copied or converted: every frame's blits, counted by the spy and cut to the screen, stay within the
// README's bound (128 screens of the map or beer a frame, an eighth of that when converted, and the rest of
// the scene: the tiles, a screen at most, and a sprite per row).
struct SceneWorkCase {
    const char *name;
    int bpp; // the map's and the beer's
    int w;
    int h;
    double most_screens;  // pixels blitted in any frame, in screens
    double least_screens; // and in the busiest frame at least, so that the limit is nearly reached (tiles
                          // cut by the screen's edges count less than the limit reckons them)
};

void PrintTo(const SceneWorkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SceneWork : public testing::TestWithParam<SceneWorkCase> {};

TEST_P(SceneWork, EveryFrameWithinTheBound)
{
    const SceneWorkCase &c = GetParam();
    constexpr double screen = 640.0 * 480.0;
    // Through the map's stage (frames 601 to 901) well into the beer's.
    constexpr int frames_looked_at = 1200;
    const std::string dir = copy_data_dir();
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/wave1.bsh", bmp_image(40, 10, 16));
    write_file(dir + "/map.bmp", bmp_image(c.w, c.h, c.bpp));
    write_file(dir + "/beer.bmp", bmp_image(c.w, c.h, c.bpp));
    DemoOptions opt;
    opt.dir = dir;
    opt.env["SPY_NODELAY"] = "1";
    opt.env["SPY_DRAW"] = "1";
    opt.env["SPY_QUIT_AT"] = std::to_string(frames_looked_at);
    const DemoRun run = run_demo(opt);
    remove_copy(dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    double frame = 0;
    double busiest = 0;
    int flips = 0;
    for (const std::string &line : run.log) {
        int w = 0;
        int h = 0;
        int x = 0;
        int y = 0;
        if (sscanf(line.c_str(), "blit %d %d %d %d", &w, &h, &x, &y) == 4) {
            const int across = std::max(0, std::min(x + w, 640) - std::max(x, 0));
            const int down = std::max(0, std::min(y + h, 480) - std::max(y, 0));
            frame += static_cast<double>(across) * down;
        } else if (line == "flip") {
            busiest = std::max(busiest, frame / screen);
            frame = 0;
            flips++;
        }
    }
    EXPECT_EQ(flips, frames_looked_at + 1);
    EXPECT_LE(busiest, c.most_screens);
    EXPECT_GE(busiest, c.least_screens);
}

INSTANTIATE_TEST_SUITE_P(AtTheLimit, SceneWork,
                         testing::Values(SceneWorkCase{"Copied", 16, 251, 252, 128 + 2, 100},
                                         SceneWorkCase{"Converted", 24, 89, 89, 128 / 8 + 2, 12}),
                         [](const testing::TestParamInfo<SceneWorkCase> &info) { return info.param.name; });
