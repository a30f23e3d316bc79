// The recorder's files, made once by the test command's recording steps: the lossless copy frame by frame and
// sample by sample, the MP4's streams, pictures and sound, the subtitles, and the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "frame_hash.h"
#include "video_files.h"

namespace {

// The recordings: everything at the show's size, an MP4 alone at twice its size, and the master for video
// sites; the captions files beside them.
const std::string base = VIDEO_DIR "/vorkelz";
const std::string base2x = VIDEO_DIR "/vorkelz-2x";
const std::string base4k = VIDEO_DIR "/vorkelz-4k";
const std::string captions = VIDEO_DIR "/captions-vorkelz.vtt";
const std::string captions2x = VIDEO_DIR "/captions-vorkelz-2x.vtt";
const std::string captions4k = VIDEO_DIR "/captions-vorkelz-4k.vtt";

// The recordings' files and the CTest fixture step that makes each (tests/CMakeLists.txt).
struct Recording {
    std::string file;
    const char *made_by;
};
const Recording recordings[] = {
    {base + ".mp4",         "video_record"   },
    {base + ".mkv",         "video_record"   },
    {captions,              "video_record"   },
    {base + "-preview.gif", "video_record"   },
    {base2x + ".mp4",       "video_record_2x"},
    {captions2x,            "video_record_2x"},
    {base4k + ".mp4",       "video_record_4k"},
    {captions4k,            "video_record_4k"},
};

// Before the first test: run by hand without the recordings CTest makes first, the program stops at once,
// naming the missing file and the step that makes it, where each test would fail on its own.
class RecordingsThere : public testing::Environment {
  public:
    void SetUp() override
    {
        for (const Recording &r : recordings) {
            if (!std::filesystem::exists(r.file)) {
                fprintf(
                    stderr,
                    "Couldn't find the recording %s: CTest's step %s makes it before these tests; from the "
                    "build directory run ctest -R video_record, then this again (or ctest -R NAME, which "
                    "records first)\n",
                    r.file.c_str(), r.made_by);
                fflush(stderr);
                std::exit(2);
            }
        }
    }
};
testing::Environment *const recordings_there = testing::AddGlobalTestEnvironment(new RecordingsThere);

// Frames unlike the program's named one by one before the rest are only counted.
constexpr int mismatches_listed = 10;

// Frames of the MP4 checked against the exact ones; its tolerance in seconds (one of its frames).
const int checked_frames[] = {300, 750, 1500};
constexpr double mp4_frame_s = 1.0 / mp4_rate;
constexpr double show_s = static_cast<double>(show_frames) * frame_ms / ms_per_s;

// Story lines last 50 frames; the preview: three stretches of 100 frames, every 4th one, at 25 a second.
constexpr int line_frames = show_line_frames;
constexpr int line_ms = line_frames * frame_ms;
constexpr int preview_stretch_first[] = {300, 700, 1450};
constexpr int preview_stretch_frames = 100;
constexpr int preview_step = 4;
constexpr long preview_max_bytes = 2L * 1024 * 1024;

// Sound alignment against data/music.wav: windows of a quarter second, one every second from time 0 up to the
// last second (where the MP4 fades out), each searched 100 ms either way for its best match.
constexpr int window_samples = mix_rate / 4;
constexpr int window_every = mix_rate;
constexpr int search_samples = mix_rate / 10;
constexpr int sync_windows = show_samples / window_every;
const std::string tune_file = DATA_DIR "/music.wav";

// The MP4's ending: its last tenth of a second must be this far under the tune there, in dB; a stretch well
// before it as loud as the tune, within half a dB either way (AAC's own loss is a few hundredths of one).
constexpr int tail_samples = mix_rate / 10;
constexpr double tail_under_db = 30.0;
constexpr int before_first = 17 * mix_rate;
constexpr int before_samples = mix_rate;
constexpr double before_db = 0.5;

long file_size(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

// Frames of a video with the given indices, decoded by ffmpeg to `pixfmt` (YUV read as the BT.709 it is
// tagged with), concatenated.
bool decode_frames(const std::string &file, const std::vector<int> &indices, const std::string &pixfmt,
                   std::string &out)
{
    std::string pick;
    for (int i : indices) {
        pick += (pick.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(i) + ")";
    }
    return capture(
        "ffmpeg -v error -nostdin -i " + quoted(file) + " -vf \"select='" + pick +
            "',scale=in_color_matrix=bt709:in_range=tv:flags=bicubic+accurate_rnd+full_chroma_int\" "
            "-fps_mode passthrough -f rawvideo -pix_fmt " +
            pixfmt + " -",
        out);
}

TEST(Archive, EveryFrameIsTheProgramsOwn)
{
    Golden golden;
    ASSERT_TRUE(read_golden(FRAME_HASHES, golden)) << FRAME_HASHES;
    Probe p;
    ASSERT_TRUE(probe(base + ".mkv", p));
    ASSERT_EQ(p.streams.size(), 3u);
    EXPECT_EQ(p.streams[0]["codec_name"], "ffv1");
    EXPECT_EQ(p.streams[0]["r_frame_rate"], std::to_string(show_rate) + "/1");
    EXPECT_EQ(p.streams[1]["codec_name"], "flac");
    EXPECT_EQ(p.streams[2]["codec_name"], "ass");

    // Decoded to 8-bit RGB (ffmpeg dithers on the way to 5-6-5 pixels), one frame at a time: each channel
    // must be a widened 5- or 6-bit value, which packed again gives the screen's pixels.
    FILE *in = popen(("ffmpeg -v error -nostdin -i " + quoted(base + ".mkv") +
                      " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -")
                         .c_str(),
                     "r");
    ASSERT_NE(in, nullptr);
    std::vector<std::uint8_t> rgb(static_cast<size_t>(screen_w) * screen_h * 3);
    Frame f(static_cast<size_t>(screen_w) * screen_h);
    int n = 0;
    int wrong = 0;
    while (fread(rgb.data(), 1, rgb.size(), in) == rgb.size()) {
        for (size_t i = 0; i < f.size(); i++) {
            f[i] = static_cast<Uint16>((rgb[3 * i] >> 3) << 11 | (rgb[3 * i + 1] >> 2) << 5 |
                                       rgb[3 * i + 2] >> 3);
        }
        const std::uint64_t h = hash_rows(reinterpret_cast<const unsigned char *>(f.data()), screen_w,
                                          screen_h, screen_w * pixel_bytes);
        const bool widened = to_rgb24(f, 1) == rgb;
        if (n >= static_cast<int>(golden.frames.size()) || h != golden.frames[n] || !widened) {
            if (++wrong <= mismatches_listed) {
                ADD_FAILURE() << "frame " << n << " is not the program's" << (widened ? "" : " (not 5-6-5)");
            }
        }
        n++;
    }
    EXPECT_EQ(pclose(in), 0);
    EXPECT_EQ(n, show_frames);
    EXPECT_EQ(wrong, 0) << "frames unlike the program's";
}

// The tune's first samples, one for each of the show's, decoded from data/music.wav: the tune outlasts the
// show, so the mixer's loop never comes round within it.
std::vector<std::int16_t> tune_samples()
{
    std::vector<std::int16_t> tune;
    if (decode_sound(tune_file, tune) && tune.size() >= static_cast<size_t>(show_samples) * mix_channels) {
        tune.resize(static_cast<size_t>(show_samples) * mix_channels);
    }
    return tune;
}

TEST(Archive, SoundIsTheTuneSampleForSample)
{
    const std::vector<std::int16_t> tune = tune_samples();
    ASSERT_EQ(tune.size(), static_cast<size_t>(show_samples) * mix_channels);
    std::vector<std::int16_t> sound;
    ASSERT_TRUE(decode_sound(base + ".mkv", sound));
    ASSERT_EQ(sound.size(), tune.size());
    const auto diff = std::mismatch(tune.begin(), tune.end(), sound.begin());
    EXPECT_TRUE(diff.first == tune.end()) << "first differing sample at " << (diff.first - tune.begin());
}

struct Mp4Case {
    const char *name;
    std::string file;
    int scale; // of the show's pixels
    int w;     // the frame's size in pixels, the picture in its middle
    int h;
    double min_psnr; // dB, of its pictures against the exact ones
    int left() const
    {
        return (w - screen_w * scale) / 2;
    }
    int top() const
    {
        return (h - screen_h * scale) / 2;
    }
};

// At the show's size, 4:2:0 chroma alone, even coded without loss, holds the alternate-column text to 31.9 to
// 33.2 dB, and the encoder takes about 0.1 dB more (32.2 to 33.5 measured); a neighbouring frame of the show,
// or 5-bit white read as 248, stays below 30. At twice the size every chroma sample covers whole pixels
// (37.8 to 39.2 dB measured); an enlargement by blurring (bilinear) reaches 29 dB even before encoding. The
// master at four times: 41.8 dB coded without loss (the 8-bit YUV and the decoder's chroma interpolation),
// 40.6 to 41 measured; its picture one pixel of the show off, or blurred, stays far below.
const Mp4Case mp4_cases[] = {
    {"1x", base + ".mp4",   1, screen_w,     screen_h,     30.0},
    {"2x", base2x + ".mp4", 2, screen_w * 2, screen_h * 2, 36.0},
    {"4k", base4k + ".mp4", 4, 3840,         2160,         40.0},
};
// The master's black around the picture: no channel above this, decoded, from one of the show's pixels off
// the picture's edge (next to it the decoder's interpolated chroma and the coder's ringing spill over).
constexpr int border_max = 8;

TEST(Mp4, StreamsSizeRateAndLength)
{
    for (const Mp4Case &c : mp4_cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        ASSERT_TRUE(probe(c.file, p));
        ASSERT_EQ(p.streams.size(), 3u);
        std::map<std::string, std::string> &v = p.streams[0];
        EXPECT_EQ(v["codec_type"], "video");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["width"], std::to_string(c.w));
        EXPECT_EQ(v["height"], std::to_string(c.h));
        EXPECT_EQ(v["r_frame_rate"], std::to_string(mp4_rate) + "/1");
        EXPECT_EQ(v["nb_frames"], std::to_string(show_frames * mp4_rate / show_rate));
        for (const char *tag : {"color_space", "color_primaries", "color_transfer"}) {
            EXPECT_EQ(v[tag], "bt709") << tag;
        }
        EXPECT_EQ(v["color_range"], "tv");
        EXPECT_EQ(p.streams[1]["codec_type"], "audio");
        EXPECT_EQ(p.streams[1]["codec_name"], "aac");
        EXPECT_EQ(p.streams[1]["sample_rate"], std::to_string(mix_rate));
        EXPECT_EQ(p.streams[1]["channels"], std::to_string(mix_channels));
        EXPECT_EQ(p.streams[2]["codec_type"], "subtitle");
        EXPECT_EQ(p.streams[2]["codec_name"], "mov_text");
        EXPECT_NEAR(std::stod(p.format["duration"]), show_s, mp4_frame_s);

        // Fast start: the index (moov) ahead of the media (mdat), so that a player starts before the end.
        std::ifstream in(c.file, std::ios::binary);
        std::vector<std::string> boxes;
        for (unsigned char head[8]; in.read(reinterpret_cast<char *>(head), sizeof(head));) {
            const std::uint32_t size =
                static_cast<std::uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
            boxes.emplace_back(reinterpret_cast<char *>(head) + 4, 4);
            if (size < sizeof(head)) {
                break;
            }
            in.seekg(size - sizeof(head), std::ios::cur);
        }
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        EXPECT_TRUE(moov != boxes.end() && mdat != boxes.end() && moov < mdat) << "moov after mdat";
    }
}

TEST(Mp4, FramesCloseToTheExactOnes)
{
    const std::map<int, Frame> exact =
        draw_frames(std::set<int>(std::begin(checked_frames), std::end(checked_frames)));
    ASSERT_EQ(exact.size(), std::size(checked_frames));
    std::vector<int> indices;
    for (int n : checked_frames) {
        indices.push_back(n * mp4_rate / show_rate);
    }
    for (const Mp4Case &c : mp4_cases) {
        SCOPED_TRACE(c.name);
        std::string decoded;
        ASSERT_TRUE(decode_frames(c.file, indices, "rgb24", decoded));
        const size_t frame_bytes = static_cast<size_t>(c.w) * c.h * 3;
        ASSERT_EQ(decoded.size(), frame_bytes * std::size(checked_frames));
        const size_t row_bytes = static_cast<size_t>(screen_w) * c.scale * 3;
        for (size_t i = 0; i < std::size(checked_frames); i++) {
            // The picture, cut out of the frame, and what lies around it from one of the show's pixels off.
            const std::string frame = decoded.substr(i * frame_bytes, frame_bytes);
            std::string picture;
            int border = 0;
            const int pw = screen_w * c.scale;
            const int ph = screen_h * c.scale;
            for (int y = 0; y < c.h; y++) {
                const size_t row = static_cast<size_t>(y) * c.w * 3;
                if (y >= c.top() && y < c.top() + ph) {
                    picture += frame.substr(row + static_cast<size_t>(c.left()) * 3, row_bytes);
                }
                const bool near_rows = y >= c.top() - c.scale && y < c.top() + ph + c.scale;
                for (int x = 0; x < c.w; x++) {
                    if (near_rows && x >= c.left() - c.scale && x < c.left() + pw + c.scale) {
                        continue;
                    }
                    for (int k = 0; k < 3; k++) {
                        border = std::max(
                            border, static_cast<int>(static_cast<std::uint8_t>(frame[row + x * 3 + k])));
                    }
                }
            }
            const double db = psnr(to_rgb24(exact.at(checked_frames[i]), c.scale), picture);
            EXPECT_GE(db, c.min_psnr) << "frame " << checked_frames[i];
            EXPECT_LE(border, border_max)
                << "frame " << checked_frames[i] << ": not black around the picture";
            printf("%s: frame %d at %.2f dB\n", c.name, checked_frames[i], db);
        }
    }
}

// Left and right summed, with search_samples of silence on either side.
std::vector<double> mono(const std::vector<std::int16_t> &s)
{
    std::vector<double> m(s.size() / mix_channels + 2 * search_samples, 0.0);
    for (size_t i = 0; i < s.size() / mix_channels; i++) {
        m[i + search_samples] = static_cast<double>(s[i * mix_channels]) + s[i * mix_channels + 1];
    }
    return m;
}

// Level of sample frames [first, first + n) of a sound in dB, against full scale of the mono sum.
double level_db(const std::vector<std::int16_t> &s, long first, long n)
{
    const std::vector<double> m = mono(s);
    double sum = 0;
    for (long i = first; i < first + n; i++) {
        sum += m[i + search_samples] * m[i + search_samples];
    }
    return 10 * std::log10(sum / static_cast<double>(n) + 1e-9) - 20 * std::log10(2 * 32768.0);
}

// The lag in sample frames at which `sound` best matches the tune's window at `start`, by normalised
// cross-correlation, and that correlation; both mono, as mono() pads them.
int best_lag(const std::vector<double> &tune, const std::vector<double> &sound, long start,
             double *correlation)
{
    const double *x = tune.data() + search_samples + start;
    double xx = 0;
    for (int i = 0; i < window_samples; i++) {
        xx += x[i] * x[i];
    }
    *correlation = -2;
    int lag_found = 0;
    for (int lag = -search_samples; lag <= search_samples; lag++) {
        const double *y = sound.data() + search_samples + start + lag;
        double xy = 0;
        double yy = 0;
        for (int i = 0; i < window_samples; i++) {
            xy += x[i] * y[i];
            yy += y[i] * y[i];
        }
        const double r = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (r > *correlation) {
            *correlation = r;
            lag_found = lag;
        }
    }
    return lag_found;
}

// Each file's sound against the tune: the offset found in every window, at most max_lag samples either way,
// and a clear match. The lossless copy holds the tune without any offset; the MP4s' AAC, whose encoder delay
// the file's edit list takes back, within 1 ms.
struct SyncCase {
    const char *name;
    std::string file;
    int max_lag;            // samples
    double min_correlation; // of the best match
};
const SyncCase sync_cases[] = {
    {"lossless copy", base + ".mkv",   0,               1.0 - 1e-12},
    {"1x MP4",        base + ".mp4",   mix_rate / 1000, 0.95       },
    {"2x MP4",        base2x + ".mp4", mix_rate / 1000, 0.95       },
    {"4k MP4",        base4k + ".mp4", mix_rate / 1000, 0.95       },
};

TEST(Sound, InSyncWithTheTuneFromStartToEnd)
{
    const std::vector<std::int16_t> tune = tune_samples();
    ASSERT_EQ(tune.size(), static_cast<size_t>(show_samples) * mix_channels);
    const std::vector<double> tune_mono = mono(tune);
    for (const SyncCase &c : sync_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> sound;
        ASSERT_TRUE(decode_sound(c.file, sound));
        EXPECT_NEAR(static_cast<double>(sound.size() / mix_channels), show_samples, mix_rate * mp4_frame_s);
        const std::vector<double> sound_mono = mono(sound);
        int worst = 0;
        for (int w = 0; w < sync_windows; w++) {
            const long start = static_cast<long>(w) * window_every;
            double r = 0;
            const int lag = best_lag(tune_mono, sound_mono, start, &r);
            EXPECT_LE(std::abs(lag), c.max_lag) << "window at " << start;
            EXPECT_GE(r, c.min_correlation) << "window at " << start;
            worst = std::max(worst, std::abs(lag));
        }
        printf("%s: %d windows, largest offset %d samples (%.3f ms)\n", c.name, sync_windows, worst,
               worst * static_cast<double>(ms_per_s) / mix_rate);
    }
}

TEST(Mp4, TuneFadesOutAtTheEndOnly)
{
    const std::vector<std::int16_t> tune = tune_samples();
    ASSERT_EQ(tune.size(), static_cast<size_t>(show_samples) * mix_channels);
    const double tune_tail = level_db(tune, show_samples - tail_samples, tail_samples);
    const double tune_before = level_db(tune, before_first, before_samples);
    for (const Mp4Case &c : mp4_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> sound;
        ASSERT_TRUE(decode_sound(c.file, sound));
        const double tail = level_db(sound, show_samples - tail_samples, tail_samples);
        const double before = level_db(sound, before_first, before_samples);
        EXPECT_LE(tail, tune_tail - tail_under_db)
            << "the last tenth of a second against the tune's " << tune_tail;
        EXPECT_NEAR(before, tune_before, before_db) << "a second before the last";
        printf("%s: last 0.1 s at %.1f dB (the tune's %.1f dB), 17 to 18 s at %.2f dB (%.2f dB)\n", c.name,
               tail, tune_tail, before, tune_before);
    }
}

// WebVTT cues: start and end in milliseconds, the settings after the times, and the text.
struct Cue {
    int start_ms;
    int end_ms;
    std::string settings;
    std::string text;
};

int vtt_ms(const std::string &t)
{
    int h = 0;
    int m = 0;
    int s = 0;
    int ms = 0;
    if (sscanf(t.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) == 4) {
        return ((h * 60 + m) * 60 + s) * 1000 + ms;
    }
    // The hours may be left out.
    if (sscanf(t.c_str(), "%d:%d.%d", &m, &s, &ms) == 3) {
        return (m * 60 + s) * 1000 + ms;
    }
    return -1;
}

std::vector<Cue> parse_vtt(const std::string &text)
{
    std::vector<Cue> cues;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos) {
            continue;
        }
        const std::string end = line.substr(arrow + 5);
        const size_t space = end.find(' ');
        Cue c{vtt_ms(line.substr(0, arrow)), vtt_ms(end.substr(0, space)),
              space == std::string::npos ? "" : end.substr(space + 1), ""};
        for (std::string t; std::getline(in, t) && !t.empty();) {
            c.text += (c.text.empty() ? "" : "\n") + t;
        }
        cues.push_back(c);
    }
    return cues;
}

// Whether a cue's settings put it at the top of the frame: its line setting the first line (0) or a
// position within the top tenth.
bool cue_at_top(const std::string &settings)
{
    std::istringstream words(settings);
    for (std::string w; words >> w;) {
        if (w.rfind("line:", 0) != 0) {
            continue;
        }
        const std::string value = w.substr(5, w.find(',') - 5);
        char *end = nullptr;
        const double v = strtod(value.c_str(), &end);
        return (*end == '\0' && v == 0) || (std::string(end) == "%" && v >= 0 && v <= 10);
    }
    return false;
}

TEST(Subtitles, OneCuePerStoryLineFromItsFirstFrameToItsLast)
{
    struct Source {
        const char *name;
        std::string command; // prints WebVTT
        bool placed; // whether the cue settings come through (ffmpeg's mov_text and ASS readers have none)
    };
    const std::string to_vtt = " -map 0:s -f webvtt -";
    const Source sources[] = {
        {"the .vtt file",          "cat " + quoted(captions),                                         true },
        {"the MP4's text track",   "ffmpeg -v error -nostdin -i " + quoted(base + ".mp4") + to_vtt,   false},
        {"the lossless copy's",    "ffmpeg -v error -nostdin -i " + quoted(base + ".mkv") + to_vtt,   false},
        {"the 2x MP4's",           "ffmpeg -v error -nostdin -i " + quoted(base2x + ".mp4") + to_vtt, false},
        {"the 2x MP4's .vtt file", "cat " + quoted(captions2x),                                       true },
        {"the 4k MP4's",           "ffmpeg -v error -nostdin -i " + quoted(base4k + ".mp4") + to_vtt, false},
        {"the 4k MP4's .vtt file", "cat " + quoted(captions4k),                                       true },
    };
    int lines = 0;
    while (demo_text(lines)[0] != '\0') {
        lines++;
    }
    ASSERT_EQ(lines * line_frames, show_frames);
    for (const Source &s : sources) {
        SCOPED_TRACE(s.name);
        std::string out;
        ASSERT_TRUE(capture(s.command, out));
        EXPECT_EQ(out.rfind("WEBVTT", 0), 0u);
        const std::vector<Cue> cues = parse_vtt(out);
        ASSERT_EQ(cues.size(), static_cast<size_t>(lines));
        for (int n = 0; n < lines; n++) {
            EXPECT_EQ(cues[n].start_ms, n * line_ms) << "cue " << n;
            EXPECT_EQ(cues[n].end_ms, (n + 1) * line_ms) << "cue " << n;
            // The line's words, without the spaces that place it on the screen.
            const std::string line = demo_text(n);
            const size_t first = line.find_first_not_of(' ');
            ASSERT_NE(first, std::string::npos) << "line " << n << " has no words";
            EXPECT_EQ(cues[n].text, line.substr(first, line.find_last_not_of(' ') + 1 - first))
                << "cue " << n;
            if (s.placed) {
                EXPECT_TRUE(cue_at_top(cues[n].settings))
                    << "cue " << n << " placed by '" << cues[n].settings << "'";
            }
        }
    }
}

TEST(Subtitles, OffUnlessAskedFor)
{
    // The story is drawn in the picture: a player shows the text track only when its viewer turns it on, and
    // starts with the archive's picture and sound.
    for (const std::string &file : {base + ".mp4", base2x + ".mp4", base4k + ".mp4", base + ".mkv"}) {
        SCOPED_TRACE(file);
        Probe p;
        ASSERT_TRUE(probe(file, p));
        int subtitles = 0;
        for (std::map<std::string, std::string> &s : p.streams) {
            if (s["codec_type"] == "subtitle") {
                subtitles++;
                EXPECT_EQ(s["disposition:default"], "0");
                EXPECT_EQ(s["disposition:forced"], "0");
            } else if (file == base + ".mkv") {
                EXPECT_EQ(s["disposition:default"], "1") << s["codec_type"];
            }
        }
        EXPECT_EQ(subtitles, 1);
    }
}

// Captions drawn onto a frame in the middle of story line 10, against the same frame without them: in the
// top fifth of the frame, none over the story line the show draws from y 434 (its wobble and shadow take it
// from 431 to 445), in the frame's rows.
constexpr double caption_at_s = 5.25;
constexpr int story_top = 428;
constexpr int story_bottom = 448;
constexpr int caption_band_parts = 5;
constexpr int caption_threshold = 32; // a channel's change that counts as the caption's

struct Captioned {
    const char *name;
    std::string file;
    int scale;
    int w;
    int h;
    int top; // of the picture in the frame
};
const Captioned captioned_cases[] = {
    {"1x MP4",        base + ".mp4",   1, screen_w,     screen_h,     0  },
    {"2x MP4",        base2x + ".mp4", 2, screen_w * 2, screen_h * 2, 0  },
    {"4k MP4",        base4k + ".mp4", 4, 3840,         2160,         120},
    {"lossless copy", base + ".mkv",   1, screen_w,     screen_h,     0  },
};

// Where the caption lies: compares two 8-bit RGB frames of a case, and adds failures for a caption missing,
// reaching below the top band or over the story line.
void expect_caption_on_top(const Captioned &c, const std::string &plain, const std::string &captioned)
{
    ASSERT_EQ(plain.size(), static_cast<size_t>(c.w) * c.h * 3);
    ASSERT_EQ(captioned.size(), plain.size());
    int lowest = -1;
    int changed = 0;
    int over_story = 0;
    for (int y = 0; y < c.h; y++) {
        for (int x = 0; x < c.w * 3; x++) {
            const size_t i = static_cast<size_t>(y) * c.w * 3 + x;
            if (std::abs(static_cast<std::uint8_t>(plain[i]) - static_cast<std::uint8_t>(captioned[i])) >
                caption_threshold) {
                changed++;
                lowest = y;
                over_story += y >= c.top + story_top * c.scale && y < c.top + story_bottom * c.scale ? 1 : 0;
            }
        }
    }
    EXPECT_GT(changed, 0) << "no caption drawn";
    EXPECT_LT(lowest, c.h / caption_band_parts) << "the caption reaches down to row " << lowest;
    EXPECT_EQ(over_story, 0) << "caption pixels over the story line";
    printf("%s: caption in rows down to %d of %d\n", c.name, lowest, c.h);
}

// Burnt in by ffmpeg's subtitles filter (libass), which reads the file's text track as players do; seeking
// with the file's own times, which the filter goes by.
TEST(Subtitles, BurntInTheyLieInTheTopBandClearOfTheStory)
{
    for (const Captioned &c : captioned_cases) {
        SCOPED_TRACE(c.name);
        std::string plain;
        std::string captioned;
        const std::string head = "ffmpeg -v error -nostdin -copyts -ss " + std::to_string(caption_at_s) +
                                 " -i " + quoted(c.file) + " -vf ";
        const std::string tail = " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
        ASSERT_TRUE(capture(head + "null" + tail, plain));
        ASSERT_TRUE(capture(head + "\"subtitles=filename=" + quoted(c.file) + "\"" + tail, captioned));
        expect_caption_on_top(c, plain, captioned);
    }
}

// A frame as mpv shows it, captions and all (its encoding mode draws them as its window would), with the
// captions files beside the videos as they are written, and no configuration but the options given.
bool mpv_frame(const std::string &file, const std::string &options, std::string &rgb)
{
    // A file of this call's own: the tests that call it may run side by side.
    std::string made = (std::filesystem::temp_directory_path() / "mpv-frame-XXXXXX").string();
    const int fd = mkstemp(made.data());
    if (fd < 0) {
        return false;
    }
    close(fd);
    const std::string shot = made;
    std::string out;
    const bool ok =
        capture("mpv --no-config --really-quiet --no-audio --start=" + std::to_string(caption_at_s) +
                    " --frames=1 --vf=format=fmt=rgb24 --of=rawvideo --ovc=rawvideo " + options +
                    " --o=" + quoted(shot) + " " + quoted(file) + " 2>&1",
                out);
    std::ifstream in(shot, std::ios::binary);
    rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    remove(shot.c_str());
    return ok && out.empty();
}

TEST(Subtitles, MpvShowsNoneUnaskedAndTheArchivesOnTopWhenTurnedOn)
{
    if (system("mpv --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mpv is not installed";
    }
    // Unasked: the frame as with captions turned off, whatever lies beside the file.
    for (const Captioned &c : captioned_cases) {
        SCOPED_TRACE(c.name);
        std::string off;
        std::string unasked;
        ASSERT_TRUE(mpv_frame(c.file, "--sid=no", off));
        ASSERT_TRUE(mpv_frame(c.file, "", unasked));
        ASSERT_EQ(off.size(), static_cast<size_t>(c.w) * c.h * 3);
        EXPECT_TRUE(off == unasked) << "mpv shows a caption nobody asked for";
    }
    // Turned on, the archive's ASS track lies at the top (mpv puts WebVTT and the MP4's text at the bottom,
    // whatever they say).
    const Captioned &archive = captioned_cases[std::size(captioned_cases) - 1];
    std::string off;
    std::string on;
    ASSERT_TRUE(mpv_frame(archive.file, "--sid=no", off));
    ASSERT_TRUE(mpv_frame(archive.file, "--sid=1", on));
    expect_caption_on_top(archive, off, on);
}

// VLC, as the user nobody (it refuses to run as root), in a directory of its own that holds a copy of a
// video with its captions file beside it: the last frame it shows from 5.0 to 5.3 s, in story line 10, as
// its stream output draws it (captions and all, as its window would, into a lossless H.264 stream, which
// ffmpeg decodes); the selected tracks only. Its muxer holds the whole stream until VLC closes it, so a VLC
// that dies on the way (a crash, the kernel's OOM killer on a crowded machine) leaves an empty file: such a
// run is made again, a few times at most, and the messages of each, kept in a log beside it, are shown
// when none gave a stream. What a stream shows is never tried again.
constexpr int vlc_tries = 3;

testing::AssertionResult vlc_frame(const std::string &dir, const std::string &video,
                                   const std::string &options, size_t frame_bytes, std::string &rgb)
{
    const std::string stream = dir + "/vlc.ts";
    const std::string log = dir + "/vlc.log";
    std::string said;
    for (int t = 1; t <= vlc_tries; t++) {
        std::string out;
        const bool shown = capture(
            "cd " + quoted(dir) + " && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=" +
                quoted(dir) + " cvlc --no-audio --no-sout-all --start-time=5.0 --stop-time=5.3 " + options +
                " " + quoted(video) +
                " --sout '#transcode{vcodec=h264,venc=x264{qp=0,profile=high444},soverlay}:std{access=file,"
                "mux=ts,dst=" +
                stream + "}' vlc://quit 2>" + quoted(log),
            out);
        const bool decoded = capture("ffmpeg -v error -nostdin -i " + quoted(stream) +
                                         " -f rawvideo -pix_fmt rgb24 - 2>>" + quoted(log),
                                     rgb);
        remove(stream.c_str());
        if (shown && decoded) {
            remove(log.c_str());
            if (rgb.size() >= frame_bytes) {
                rgb.erase(0, rgb.size() - frame_bytes);
            }
            return testing::AssertionSuccess();
        }
        std::ifstream in(log, std::ios::binary);
        said += "try " + std::to_string(t) + (shown ? "" : ", VLC failed") + (decoded ? "" : ", no stream") +
                ":\n" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        remove(log.c_str());
    }
    return testing::AssertionFailure() << "VLC " << options << " " << video << " gave no stream:\n" << said;
}

// A directory for VLC, who runs as nobody, holding copies of the MP4, the archive and the captions file:
// under the system's temporary directory, which nobody can enter wherever the tree lies (root's home at mode
// 700, a mktemp -d directory), of the test's own, and removed however the test ends; null if it could not be
// made.
using VlcDir = std::unique_ptr<std::string, void (*)(std::string *)>;

VlcDir vlc_copies()
{
    VlcDir none(nullptr, [](std::string *) {});
    std::string dir = (std::filesystem::temp_directory_path() / "vlc-test-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        return none;
    }
    VlcDir made(new std::string(dir), [](std::string *d) {
        std::filesystem::remove_all(*d);
        delete d;
    });
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    for (const std::string &file :
         {captioned_cases[0].file, captioned_cases[std::size(captioned_cases) - 1].file,
          std::string(captions)}) {
        std::filesystem::copy_file(file, dir + "/" + std::filesystem::path(file).filename().string());
    }
    return made;
}

TEST(Subtitles, VlcShowsNoneUnaskedAndTheArchivesOnTopWhenTurnedOn)
{
    if (system("command -v cvlc >/dev/null") != 0) {
        GTEST_SKIP() << "VLC is not installed";
    }
    const VlcDir vlc_dir = vlc_copies();
    ASSERT_NE(vlc_dir, nullptr);
    const std::string &dir = *vlc_dir;
    const Captioned &mp4 = captioned_cases[0];
    const Captioned &archive = captioned_cases[std::size(captioned_cases) - 1];
    const size_t frame_bytes = static_cast<size_t>(screen_w) * screen_h * 3;
    // Captions off: none of the file's and no file's loaded by name (--no-spu alone leaves those on).
    const std::string no_captions = "--no-spu --no-sub-autodetect-file";
    // Unasked: the frame as with captions turned off, the captions file lying beside the MP4.
    for (const Captioned *c : {&mp4, &archive}) {
        SCOPED_TRACE(c->name);
        const std::string video = std::filesystem::path(c->file).filename().string();
        std::string off;
        std::string unasked;
        ASSERT_TRUE(vlc_frame(dir, video, no_captions, frame_bytes, off));
        ASSERT_TRUE(vlc_frame(dir, video, "", frame_bytes, unasked));
        ASSERT_EQ(off.size(), frame_bytes);
        EXPECT_TRUE(off == unasked) << "VLC shows a caption nobody asked for";
    }
    // Turned on, the archive's captions lie at the top.
    std::string off;
    std::string on;
    const std::string video = std::filesystem::path(archive.file).filename().string();
    ASSERT_TRUE(vlc_frame(dir, video, no_captions, frame_bytes, off));
    ASSERT_TRUE(vlc_frame(dir, video, "--sub-track=0", frame_bytes, on));
    expect_caption_on_top(archive, off, on);
}

// Where a player drew the captions, from a frame with them and the same frame without: "top" all within the
// top fifth, "bottom" all in the lower half, "none" when nothing changed, else "elsewhere"; and whether any
// lies over the story line.
struct Placement {
    std::string where;
    bool over_story = false;
};

Placement placement(const Captioned &c, const std::string &plain, const std::string &captioned)
{
    Placement p;
    int highest = c.h;
    int lowest = -1;
    for (int y = 0; y < c.h && plain.size() == captioned.size(); y++) {
        for (int x = 0; x < c.w * 3; x++) {
            const size_t i = static_cast<size_t>(y) * c.w * 3 + x;
            if (i < plain.size() && std::abs(static_cast<std::uint8_t>(plain[i]) -
                                             static_cast<std::uint8_t>(captioned[i])) > caption_threshold) {
                highest = std::min(highest, y);
                lowest = y;
                p.over_story =
                    p.over_story || (y >= c.top + story_top * c.scale && y < c.top + story_bottom * c.scale);
            }
        }
    }
    p.where = lowest < 0                          ? "none"
              : lowest < c.h / caption_band_parts ? "top"
              : highest >= c.h / 2                ? "bottom"
                                                  : "elsewhere";
    return p;
}

// The README's table of where each player draws each file's captions: a row per file ("| `name`... |"),
// its cells under the players' names in the heading, as "file|player" -> the cell's text.
std::map<std::string, std::string> readme_caption_table()
{
    std::ifstream in(DATA_DIR "/../README.md");
    std::map<std::string, std::string> table;
    std::vector<std::string> players;
    auto cells = [](const std::string &line) {
        std::vector<std::string> out;
        std::stringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            out.push_back(cell);
        }
        return out;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| captions |", 0) == 0) {
            players = cells(line);
        } else if (!players.empty() && line.rfind("| `", 0) == 0) {
            const std::vector<std::string> row = cells(line);
            const std::string file = row[0].substr(1, row[0].find('`', 1) - 1);
            for (size_t i = 1; i < row.size() && i < players.size(); i++) {
                table[file + "|" + players[i]] = row[i];
            }
        } else if (!players.empty() && line.rfind("|---", 0) != 0) {
            players.clear();
        }
    }
    return table;
}

// The README's word on each file's captions in mpv and VLC, against the frame each draws with them turned on
// (and with its captions file given) and off, in story line 10: top, bottom (and over the story line where it
// says so), or not shown at all.
TEST(Subtitles, TheReadmeSaysWhereMpvAndVlcDrawThem)
{
    const std::map<std::string, std::string> table = readme_caption_table();
    ASSERT_FALSE(table.empty()) << "the README has no table of where the captions appear";
    if (system("mpv --version >/dev/null 2>&1") != 0 || system("command -v cvlc >/dev/null") != 0) {
        GTEST_SKIP() << "mpv or VLC is not installed";
    }
    const Captioned &mp4 = captioned_cases[0];
    const Captioned &archive = captioned_cases[std::size(captioned_cases) - 1];
    const VlcDir vlc_dir = vlc_copies();
    ASSERT_NE(vlc_dir, nullptr);
    const std::string &dir = *vlc_dir;
    const std::string vtt = std::filesystem::path(captions).filename().string();
    const size_t frame_bytes = static_cast<size_t>(screen_w) * screen_h * 3;
    struct Shown {
        const char *row;    // the file the README's row names
        const Captioned *c; // the video played
        const char *mpv_on; // mpv's options that turn the captions on
        const char *vlc_on; // VLC's, or null: the captions file given
    };
    const std::string mpv_vtt = "--sid=2 --sub-file=" + quoted(captions);
    // clang-format off
    const Shown shown[] = {
        {"vorkelz.mkv",          &archive, "--sid=1",       "--sub-track=0"},
        {"vorkelz.mp4",          &mp4,     "--sid=1",       "--sub-track=0"},
        {"captions-vorkelz.vtt", &mp4,     mpv_vtt.c_str(), nullptr},
    };
    // clang-format on
    const std::string vlc_vtt = "--sub-file=" + vtt;
    for (const Shown &s : shown) {
        SCOPED_TRACE(s.row);
        const std::string video = std::filesystem::path(s.c->file).filename().string();
        for (const char *player : {"mpv 0.35", "VLC 3.0"}) {
            SCOPED_TRACE(player);
            const auto said = table.find(std::string(s.row) + "|" + player);
            ASSERT_NE(said, table.end()) << "the README's table has no cell for it";
            std::string off;
            std::string on;
            if (player[0] == 'm') {
                ASSERT_TRUE(mpv_frame(s.c->file, "--sid=no", off));
                ASSERT_TRUE(mpv_frame(s.c->file, s.mpv_on, on));
            } else {
                ASSERT_TRUE(vlc_frame(dir, video, "--no-spu --no-sub-autodetect-file", frame_bytes, off));
                ASSERT_TRUE(vlc_frame(dir, video, s.vlc_on != nullptr ? s.vlc_on : vlc_vtt, frame_bytes, on));
            }
            const Placement p = placement(*s.c, off, on);
            const std::string first = said->second.substr(0, said->second.find_first_of(" ,"));
            const std::string expected = first == "not" ? "none" : first;
            EXPECT_EQ(p.where, expected) << "the README says \"" << said->second << "\"";
            if (said->second.find("over the story line") != std::string::npos) {
                EXPECT_TRUE(p.over_story) << "the README says \"" << said->second << "\"";
            }
        }
    }
}

TEST(Preview, ShowsTheThreeStagesFrameForFrame)
{
    const std::string gif = base + "-preview.gif";
    const long bytes = file_size(gif);
    EXPECT_GT(bytes, 0);
    EXPECT_LE(bytes, preview_max_bytes);
    Probe p;
    ASSERT_TRUE(probe(gif, p, "-count_frames"));
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_EQ(p.streams[0]["width"], std::to_string(screen_w));
    EXPECT_EQ(p.streams[0]["height"], std::to_string(screen_h));
    EXPECT_EQ(p.streams[0]["r_frame_rate"], std::to_string(show_rate / preview_step) + "/1");

    std::vector<int> shown;
    for (int first : preview_stretch_first) {
        for (int n = first; n < first + preview_stretch_frames; n += preview_step) {
            shown.push_back(n);
        }
    }
    EXPECT_EQ(p.streams[0]["nb_read_frames"], std::to_string(shown.size()));
    const std::map<int, Frame> exact = draw_frames(std::set<int>(shown.begin(), shown.end()));
    std::string decoded;
    ASSERT_TRUE(capture("ffmpeg -v error -nostdin -i " + quoted(gif) +
                            " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -",
                        decoded));
    const size_t frame_bytes = static_cast<size_t>(screen_w) * screen_h * 3;
    ASSERT_EQ(decoded.size(), frame_bytes * shown.size());
    for (size_t i = 0; i < shown.size(); i++) {
        const std::vector<std::uint8_t> want = to_rgb24(exact.at(shown[i]), 1);
        EXPECT_EQ(memcmp(decoded.data() + i * frame_bytes, want.data(), frame_bytes), 0)
            << "preview frame " << i << " is not frame " << shown[i] << " of the show";
    }
}

} // namespace
