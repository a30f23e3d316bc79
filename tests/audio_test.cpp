// The soundtrack: the real program on SDL's audio drivers, data/music.wav in the mixer, and its generator.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "bytes.h"
#include "correlation.h"
#include "music.h"
#include "music_tempo.h"
#include "run_demo.h"
#include "show.h"

namespace {

const std::string music_path = std::string(DATA_DIR) + "/music.wav";

// Full scale of a signed 16-bit sample, and the highest peak allowed: -1 dBFS.
constexpr double full_scale = 32768.0;
constexpr double peak_limit_db = -1.0;

// Loudness, as the RMS level in dBFS that the whole tune and each of its bars must keep to: quieter is
// hardly heard under the show, louder leaves no headroom for the drums' peaks.
constexpr double rms_floor_db = -24.0;
constexpr double rms_ceiling_db = -10.0;

// How far either side of the loop's seam the sound's own steps are measured, in sample frames (5 ms).
constexpr int seam_window = music_rate / 200;

// The sample frames of data/music.wav as SDL reads them, one vector per channel.
struct Pcm {
    SDL_AudioSpec audio{};        // rate, sample format and channels as the file gives them
    std::vector<int16_t> samples; // interleaved
    bool loaded = false;
};

Pcm load_wav(const std::string &path)
{
    Pcm pcm;
    Uint8 *buf = nullptr;
    Uint32 len = 0;
    if (SDL_LoadWAV(path.c_str(), &pcm.audio, &buf, &len) == nullptr) {
        return pcm;
    }
    pcm.samples.resize(len / 2);
    memcpy(pcm.samples.data(), buf, pcm.samples.size() * 2);
    SDL_FreeWAV(buf);
    pcm.loaded = true;
    return pcm;
}

std::vector<int> channel(const std::vector<int16_t> &interleaved, int c)
{
    std::vector<int> x;
    for (size_t i = static_cast<size_t>(c); i < interleaved.size(); i += music_channels) {
        x.push_back(interleaved[i]);
    }
    return x;
}

double db(double rms)
{
    return 20.0 * std::log10(rms / full_scale);
}

double rms_of(const std::vector<int16_t> &s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; i++) {
        sum += static_cast<double>(s[i]) * s[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The jump where a looped channel runs from its last frame into its first, and what it is held to: the
// largest step the sound itself takes within seam_window frames either side. A click is a step that
// stands out from the sound around it, whatever that sound is (a drum's hiss steps far more than a bass
// note), so the sound next to the seam is the fair yardstick; a loop cut in a note, or whose tails were
// dropped, jumps by that note's whole amplitude, far beyond its neighbours' steps.
struct Seam {
    int jump;
    int bound;
};

Seam seam_of(const std::vector<int> &x)
{
    const size_t n = x.size();
    int bound = 0;
    for (size_t i = 0; i < static_cast<size_t>(seam_window); i++) {
        bound = std::max(bound, std::abs(x[i + 1] - x[i]));
        bound = std::max(bound, std::abs(x[n - 1 - i] - x[n - 2 - i]));
    }
    return {std::abs(x[0] - x[n - 1]), bound};
}

// A sine loop of the given length: 100 frames a period, amplitude 10000.
std::vector<int> sine_loop(int frames)
{
    std::vector<int> x;
    for (int i = 0; i < frames; i++) {
        x.push_back(static_cast<int>(std::lround(10000.0 * std::sin(2.0 * M_PI * i / 100.0))));
    }
    return x;
}

TEST(Seam, HoldsAWholeCycleLoopAndCatchesACutOne)
{
    const Seam whole = seam_of(sine_loop(2000)); // 20 whole periods
    EXPECT_LE(whole.jump, whole.bound);
    const Seam cut = seam_of(sine_loop(2025)); // ends a quarter period in, at the crest
    EXPECT_GT(cut.jump, cut.bound * 10);
}

// --- data/music.wav ---

TEST(MusicFile, IsInTheMixersOwnFormatAndAWholeNumberOfBars)
{
    const Pcm pcm = load_wav(music_path);
    ASSERT_TRUE(pcm.loaded) << SDL_GetError();
    EXPECT_EQ(pcm.audio.freq, 22050);
    EXPECT_EQ(pcm.audio.format, AUDIO_S16LSB);
    EXPECT_EQ(pcm.audio.channels, 2);
    const long frames = static_cast<long>(pcm.samples.size()) / 2;
    EXPECT_EQ(frames % music_bar_frames, 0) << frames << " frames, bars of " << music_bar_frames;
    EXPECT_EQ(frames, music_frames);
    const double seconds = static_cast<double>(frames) / 22050;
    EXPECT_GE(seconds, 15.0);
    EXPECT_LE(seconds, 30.0);
}

TEST(MusicFile, LoadsIntoTheOpenMixerUnchanged)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16, 2, 4096), 0) << SDL_GetError();
    Mix_Chunk *chunk = Mix_LoadWAV(music_path.c_str());
    ASSERT_NE(chunk, nullptr) << SDL_GetError();
    // Had the mixer converted it (rate, width or channels), the samples in memory would differ from the
    // file's.
    const Pcm pcm = load_wav(music_path);
    ASSERT_TRUE(pcm.loaded);
    ASSERT_EQ(chunk->alen, pcm.samples.size() * 2);
    EXPECT_EQ(memcmp(chunk->abuf, pcm.samples.data(), chunk->alen), 0);
    Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_Quit();
}

TEST(MusicFile, LoopsWithoutAClick)
{
    const Pcm pcm = load_wav(music_path);
    ASSERT_TRUE(pcm.loaded);
    for (int c = 0; c < music_channels; c++) {
        const Seam s = seam_of(channel(pcm.samples, c));
        EXPECT_LE(s.jump, s.bound) << "channel " << c;
    }
}

TEST(MusicFile, PeaksBelowFullScaleAndEveryBarIsSensiblyLoud)
{
    const Pcm pcm = load_wav(music_path);
    ASSERT_TRUE(pcm.loaded);
    int peak = 0;
    for (int16_t s : pcm.samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    EXPECT_LE(db(peak), peak_limit_db) << "peak " << peak;
    const double whole = db(rms_of(pcm.samples, 0, pcm.samples.size()));
    EXPECT_GE(whole, rms_floor_db);
    EXPECT_LE(whole, rms_ceiling_db);
    // A part that stops, or a phrase left out, shows as a bar that falls quiet.
    const size_t bar = static_cast<size_t>(music_bar_frames) * music_channels;
    for (size_t b = 0; b + bar <= pcm.samples.size(); b += bar) {
        const double level = db(rms_of(pcm.samples, b, b + bar));
        EXPECT_GE(level, rms_floor_db) << "bar " << b / bar + 1;
        EXPECT_LE(level, rms_ceiling_db) << "bar " << b / bar + 1;
    }
}

// --- the tune's spectrum ---

// Blocks of the spectrum: 2048 sample frames (93 ms, bins of 10.8 Hz), a Hann window over each.
constexpr size_t block_frames = 2048;

// The power in each bin from 0 to half the sample rate of one block of x from frame `from`, by an
// iterative radix-2 FFT.
std::vector<double> power_spectrum(const std::vector<double> &x, size_t from)
{
    std::vector<std::complex<double>> a(block_frames);
    for (size_t i = 0; i < block_frames; i++) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / block_frames);
        a[i] = x[from + i] * hann;
    }
    for (size_t i = 1, j = 0; i < block_frames; i++) {
        size_t bit = block_frames >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t len = 2; len <= block_frames; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < block_frames; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
    std::vector<double> power(block_frames / 2 + 1);
    for (size_t k = 0; k < power.size(); k++) {
        power[k] = std::norm(a[k]);
    }
    return power;
}

size_t bin_of(double hz)
{
    return static_cast<size_t>(hz * block_frames / music_rate + 0.5);
}

// What the spectrum tells of a signal, block by block over its whole length.
struct Bands {
    double low_db;      // power below 1 kHz, in dB
    double high_db;     // power above 4 kHz, in dB, on the same scale
    double tonal_share; // the share of blocks in which 4 to 8 kHz holds a line far above its noise
};
constexpr double low_top_hz = 1000.0, high_bottom_hz = 4000.0, tonal_top_hz = 8000.0;
constexpr double line_over_noise_db = 20.0; // a harmonic stands this far above the band's median bin

Bands bands_of(const std::vector<double> &x)
{
    double low = 0.0, high = 0.0;
    int blocks = 0, tonal = 0;
    for (size_t from = 0; from + block_frames <= x.size(); from += block_frames) {
        const std::vector<double> p = power_spectrum(x, from);
        for (size_t k = 1; k < p.size(); k++) {
            low += k < bin_of(low_top_hz) ? p[k] : 0.0;
            high += k > bin_of(high_bottom_hz) ? p[k] : 0.0;
        }
        std::vector<double> band(p.begin() + static_cast<long>(bin_of(high_bottom_hz)),
                                 p.begin() + static_cast<long>(bin_of(tonal_top_hz)));
        const double top = *std::max_element(band.begin(), band.end());
        std::nth_element(band.begin(), band.begin() + static_cast<long>(band.size() / 2), band.end());
        const double median = band[band.size() / 2];
        tonal += top > median * std::pow(10.0, line_over_noise_db / 10.0);
        blocks++;
    }
    return {10.0 * std::log10(low), 10.0 * std::log10(high), static_cast<double>(tonal) / blocks};
}

// Both channels summed, as a listener in the middle hears the whole.
std::vector<double> mid_of(const std::vector<int16_t> &interleaved)
{
    std::vector<double> x;
    for (size_t i = 0; i + 1 < interleaved.size(); i += music_channels) {
        x.push_back(0.5 * (interleaved[i] + interleaved[i + 1]));
    }
    return x;
}

// Fixtures of one second: a low tone, a high tone, noise, and harmonics of 440 Hz (like a reed) over noise.
struct SpectrumCase {
    const char *name;
    double (*sample)(int i, uint32_t &rng);
    bool high_over_low; // more power above 4 kHz than below 1 kHz
    bool tonal;         // a line far above the noise between 4 and 8 kHz in every block
};
double white(uint32_t &rng)
{
    rng = rng * 1664525u + 1013904223u;
    return static_cast<double>(rng >> 8) / (1u << 23) - 1.0;
}
double tone_of(double hz, int i)
{
    return std::sin(2.0 * M_PI * hz * i / music_rate);
}
const SpectrumCase spectrum_cases[] = {
    {"LowTone",       [](int i, uint32_t &) { return 8000.0 * tone_of(500.0, i); },  false, false},
    {"HighTone",      [](int i, uint32_t &) { return 8000.0 * tone_of(6000.0, i); }, true,  true },
    {"Noise",         [](int,   uint32_t &rng) { return 8000.0 * white(rng); },      true,  false},
    {"ReedOverNoise",
     [](int i,                  uint32_t &rng) {
         double s = 0.0;
         for (int k = 1; k * 440 < 10000; k++) {
             s += tone_of(440.0 * k, i) / k;
         }
         return 4000.0 * s + 400.0 * white(rng);
     },                                                                false, true },
};
void PrintTo(const SpectrumCase &c, std::ostream *os)
{
    *os << c.name;
}
class Spectrum : public testing::TestWithParam<SpectrumCase> {};

TEST_P(Spectrum, TellsTheBandsAndTheLinesApart)
{
    const SpectrumCase &c = GetParam();
    uint32_t rng = 1;
    std::vector<double> x;
    for (int i = 0; i < music_rate; i++) {
        x.push_back(c.sample(i, rng));
    }
    const Bands b = bands_of(x);
    EXPECT_EQ(b.high_db > b.low_db, c.high_over_low) << b.high_db << " dB high, " << b.low_db << " dB low";
    EXPECT_EQ(b.tonal_share, c.tonal ? 1.0 : 0.0);
}
INSTANTIATE_TEST_SUITE_P(Fixtures, Spectrum, testing::ValuesIn(spectrum_cases),
                         [](const testing::TestParamInfo<SpectrumCase> &info) { return info.param.name; });

// The tune is bright: the band above 4 kHz, where a reed's buzz and the hi-hat's sizzle live, no more than
// 15 dB under the band below 1 kHz (a lead of two or three harmonics over hushed drums stays 20 dB and
// more under); and the lead's harmonics, not just drum noise, reach up there in most of the tune.
constexpr double high_under_low_db = 15.0;
constexpr double tonal_share_floor = 0.5;

TEST(MusicFile, HasItsLeadsHarmonicsAndCrispDrumsAboveFourKilohertz)
{
    const Pcm pcm = load_wav(music_path);
    ASSERT_TRUE(pcm.loaded);
    const Bands b = bands_of(mid_of(pcm.samples));
    EXPECT_GE(b.high_db - b.low_db, -high_under_low_db) << b.high_db << " dB high, " << b.low_db << " dB low";
    EXPECT_GE(b.tonal_share, tonal_share_floor) << "share of blocks with harmonics above 4 kHz";
}

// Stereo that tells the parts apart: what differs between the channels (left minus right) no more than
// 15 dB under what they share (left plus right). Parts all near the middle stay about 20 dB under; a tune
// mixed to the middle has no difference at all.
constexpr double side_under_mid_db = 15.0;

TEST(MusicFile, PlacesItsPartsApartInStereo)
{
    const Pcm pcm = load_wav(music_path);
    ASSERT_TRUE(pcm.loaded);
    double mid = 0.0, side = 0.0;
    for (size_t i = 0; i + 1 < pcm.samples.size(); i += music_channels) {
        const double l = pcm.samples[i], r = pcm.samples[i + 1];
        mid += (l + r) * (l + r);
        side += (l - r) * (l - r);
    }
    EXPECT_GE(10.0 * std::log10(side / mid), -side_under_mid_db)
        << "left minus right against left plus right";
}

TEST(MusicGenerator, ReproducesTheCommittedFileByteForByte)
{
    const std::string dir = make_temp_dir();
    const std::string out = dir + "/music.wav";
    const std::string cmd = std::string("'") + MAKE_MUSIC_EXE + "' '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<uint8_t> made = read_file(out);
    const std::vector<uint8_t> committed = read_file(music_path);
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(made.size(), committed.size());
    EXPECT_TRUE(made == committed) << "regenerate with: make_music data/music.wav";
    std::filesystem::remove_all(dir);
}

// The tune mixed in parts, as the web page's workers mix it, laid side by side: the whole mix, number for
// number, and so the committed file. The cuts fall inside notes and drum hits, on the first and the last
// frame, and where the sounds that ring on past the loop's end wrap to its start.
TEST(MusicGenerator, MixedInPartsIsTheWholeMix)
{
    const std::vector<std::vector<long>> cuts_cases = {
        {    }, // the whole loop at once
        {                 1    }, // the first frame alone
        { music_frames - 1}, // the last frame alone
        {       12345,     12346, 300001}, // one frame inside a note, uneven parts
        {     music_bar_frames,     15 * music_bar_frames + 7}, // a bar, and the end where the overhang comes from
    };
    std::vector<long> sixteenths;
    for (long p = 1; p < 16; p++) {
        sixteenths.push_back(music_frames * p / 16); // the page's parts
    }
    std::vector<std::vector<long>> cases = cuts_cases;
    cases.push_back(sixteenths);

    const std::vector<uint8_t> committed = read_file(music_path);
    ASSERT_FALSE(committed.empty());
    std::vector<double> whole_left(music_frames), whole_right(music_frames);
    ASSERT_TRUE(mix_tune(0, music_frames, whole_left.data(), whole_right.data()));
    for (const std::vector<long> &cuts : cases) {
        std::vector<long> bounds = {0};
        bounds.insert(bounds.end(), cuts.begin(), cuts.end());
        bounds.push_back(music_frames);
        std::vector<double> left(music_frames, -2.0), right(music_frames, -2.0);
        for (size_t i = 0; i + 1 < bounds.size(); i++) {
            ASSERT_TRUE(
                mix_tune(bounds[i], bounds[i + 1], left.data() + bounds[i], right.data() + bounds[i]));
        }
        const auto first_wrong = std::mismatch(left.begin(), left.end(), whole_left.begin()).first;
        EXPECT_EQ(first_wrong - left.begin(), music_frames) << "left differs, " << cuts.size() << " cuts";
        EXPECT_TRUE(right == whole_right) << cuts.size() << " cuts";
        const std::vector<uint8_t> file = tune_file(left.data(), right.data());
        EXPECT_TRUE(file == committed) << cuts.size() << " cuts";
    }
}

// --- the real program on SDL's own audio drivers ---

struct DriverCase {
    const char *name;
    const char *audiodriver;
    bool unwritable_disk_file;         // the disk driver's file inside a directory that does not exist
    std::vector<std::string> messages; // after the progress texts, each with ": ", SDL's error and a newline
    const char *err;                   // standard error, whole
    int status;
    int flips;
};

// Whether standard output is the progress texts and then exactly these messages, each followed by ": ", a
// non-empty error text and a newline.
bool console_is(const std::string &out, const std::vector<std::string> &messages)
{
    const std::string progress = "MoimoiStarting...";
    if (out.compare(0, progress.size(), progress) != 0) {
        return false;
    }
    size_t at = progress.size();
    for (const std::string &m : messages) {
        const std::string head = m + ": ";
        if (out.compare(at, head.size(), head) != 0) {
            return false;
        }
        const size_t newline = out.find('\n', at + head.size());
        if (newline == std::string::npos || newline == at + head.size()) {
            return false;
        }
        at = newline + 1;
    }
    return at == out.size();
}

TEST(Console, MatchesOnlyTheMessagesInTheirOrder)
{
    const std::vector<std::string> load_play = {"Unable to load WAV file", "Unable to play WAV file"};
    EXPECT_TRUE(console_is("MoimoiStarting...", {}));
    EXPECT_TRUE(
        console_is("MoimoiStarting...Unable to load WAV file: x y\nUnable to play WAV file: z\n", load_play));
    EXPECT_FALSE(console_is("MoimoiStarting...\n", {}));
    EXPECT_FALSE(console_is("MoimoiStarting...Unable to load WAV file: x\n", load_play));
    EXPECT_FALSE(
        console_is("MoimoiStarting...Unable to load WAV file: \nUnable to play WAV file: z\n", load_play));
    EXPECT_FALSE(
        console_is("MoimoiStarting...Unable to load WAV file: xUnable to play WAV file: z\n", load_play));
    EXPECT_FALSE(
        console_is("MoimoiStarting...Unable to play WAV file: z\nUnable to load WAV file: x\n", load_play));
    EXPECT_FALSE(
        console_is("Moimoi\nStarting...Unable to load WAV file: x\nUnable to play WAV file: z\n", load_play));
}

// What the program says on standard error when the device refuses: what to do.
const char no_device_advice[] =
    "No sound device to play it on: set SDL_AUDIODRIVER=dummy to watch it silent, or "
    "SDL_AUDIODRIVER=pulse or alsa to pick another output\n";

// The show runs in full to its end (status 255, every frame) unless the device refuses. A tune it cannot
// use is baddata_test's table (MusicMissing and the rows after it).
// clang-format off
const DriverCase driver_cases[] = {
    {"DummyDevicePlays", "dummy", false, {}, "", 255, show_frames},
    {"RefusedDeviceEndsWithStatus1", "disk", true, {"Unable to initialize audio"}, no_device_advice, 1, 0},
};
// clang-format on

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DriverCase &c, std::ostream *os)
{
    *os << c.name;
}

class AudioDriver : public testing::TestWithParam<DriverCase> {};

TEST_P(AudioDriver, PrintsAndEndsAsExpected)
{
    const DriverCase &c = GetParam();
    DemoOptions opt;
    opt.env["SPY_NODELAY"] = "1";
    opt.env["SDL_AUDIODRIVER"] = c.audiodriver;
    std::string scratch;
    if (c.unwritable_disk_file) {
        scratch = make_temp_dir();
        opt.env["SDL_DISKAUDIOFILE"] = scratch + "/no-such-dir/device.raw";
    }
    const DemoRun run = run_demo(opt);
    EXPECT_TRUE(console_is(run.out, c.messages)) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.count("flip"), c.flips);
    // Whatever the case, the mixer asks SDL for 22050 Hz signed 16-bit little-endian stereo (format 0x8010)
    // in buffers of 4096 sample frames, gets just that from a device that opens, and SDL is shut down before
    // the process ends, also when the device is refused: a full-screen mode must not outlive the program.
    std::vector<std::string> calls;
    for (const std::string &line : run.log) {
        if (line != "flip" && line.rfind("delay ", 0) != 0) {
            calls.push_back(line);
        }
    }
    std::vector<std::string> want = {"open_audio 22050 0x8010 2 4096"};
    if (c.status != 1) {
        want.push_back("audio_opened 22050 0x8010 2 4096");
    }
    want.push_back("sdl_quit");
    EXPECT_EQ(calls, want);
    if (!scratch.empty()) {
        std::filesystem::remove_all(scratch);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioDriver, testing::ValuesIn(driver_cases),
                         [](const testing::TestParamInfo<DriverCase> &info) { return info.param.name; });

// What the disk device received, kept from its first sound on, until enough has come; and whether the
// reader has finished.
struct Recording {
    std::vector<int16_t> samples;
    size_t wanted = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
};

// Longest the device may take to deliver a loop and a second of the tune, in seconds: it takes about one;
// only a device that stalls comes near.
constexpr double device_patience_s = 120;

// Reads the device's FIFO: drops the silence before the music starts, keeps the rest until enough has come,
// then hangs up, so that the device's later writes fail (SIGPIPE is ignored) and the show goes on.
void record(const std::string &fifo, Recording *rec)
{
    // Opened for writing too, so that opening never blocks, whatever the program does; and closed on exec,
    // or the program, forked meanwhile, would hold a reader of its own and block on a full pipe at the end.
    int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        rec->done = true;
        return;
    }
    bool sound = false;
    std::vector<int16_t> buf(8192);
    while (!rec->stop && rec->samples.size() < rec->wanted) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buf.data(), buf.size() * 2);
        if (n <= 0) {
            break;
        }
        // The device writes whole sample frames; the pipe hands them on in order.
        for (ssize_t i = 0; i < n / 2; i++) {
            sound = sound || buf[static_cast<size_t>(i)] != 0;
            if (sound && rec->samples.size() < rec->wanted) {
                rec->samples.push_back(buf[static_cast<size_t>(i)]);
            }
        }
    }
    close(fd);
    rec->done = true;
}

// The tune against what the SDL2 layer's device got: the normalised cross-correlation of their mono mixes
// over half a second at the best lag (correlation.h), where a resampled stream gives about 0.98 and the
// tune played backwards about 0.2.
// The layer's disk device runs at SDL2's default 44100 Hz, twice the tune's rate: every second sample frame
// it gets is one at the tune's (measured; a device at another rate fails the correlation, not the count).
constexpr size_t loop_correlation_frames = music_rate / 2;
constexpr size_t compat_disk_ratio = 2;
constexpr double min_loop_correlation = 0.9;
constexpr double max_loop_control = 0.5;

// The mixer plays the file on a loop: what reaches the device is the tune sample for sample, and after
// its last frame the first follows again.
TEST(AudioDriver, DiskDeviceReceivesTheTuneOverAndOver)
{
    const Pcm pcm = load_wav(music_path);
    ASSERT_TRUE(pcm.loaded);
    ASSERT_NE(pcm.samples[0], 0) << "the tune must start with sound to be found in the recording";
    const std::string dir = make_temp_dir();
    const std::string fifo = dir + "/device.raw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    signal(SIGPIPE, SIG_IGN); // inherited by the program

    Recording rec;
    // A loop and a second, at the device's rate.
    const size_t ratio = on_compat() ? compat_disk_ratio : 1;
    rec.wanted = (pcm.samples.size() + static_cast<size_t>(music_rate * music_channels)) * ratio;
    std::thread reader(record, fifo, &rec);
    DemoOptions opt;
    opt.env["SPY_NODELAY"] = "1";
    opt.env["SDL_AUDIODRIVER"] = "disk";
    opt.env["SDL_DISKAUDIOFILE"] = fifo;
    opt.env["SDL_DISKAUDIODELAY"] = "0"; // as fast as the pipe takes it
    // The show is held after its first frame until the recording is complete, so that the mixer's thread
    // does not race the show's end, however the machine shares its time between them.
    const std::string release = dir + "/release";
    opt.env["SPY_HOLD_AT"] = "0";
    opt.env["SPY_RELEASE"] = release;
    DemoChild child = start_demo(opt);
    const double deadline = seconds_now() + device_patience_s;
    while (!rec.done && seconds_now() < deadline) {
        usleep(10000);
    }
    release_hold(release, 0);
    const DemoRun run = finish_demo(child);
    rec.stop = true;
    reader.join();
    std::filesystem::remove_all(dir);

    EXPECT_EQ(run.out, "MoimoiStarting...");
    EXPECT_EQ(run.status, 255) << run.err;
    ASSERT_EQ(rec.samples.size(), rec.wanted) << "the device got less than a loop and a second";
    if (on_compat()) {
        // The layer resamples the stream on its way to the device, so the samples are not the tune's own:
        // held to it by correlation instead, at the start and where the second loop begins, and against
        // the tune played backwards, which the measure must tell apart.
        std::vector<double> got;
        const std::vector<double> device = mono(rec.samples);
        for (size_t i = 0; i < device.size(); i += ratio) {
            got.push_back(device[i]);
        }
        const std::vector<double> tune = mono(pcm.samples);
        const std::vector<double> backwards(tune.rbegin(), tune.rend());
        const Correlation start = seek_tune(got, tune, loop_correlation_frames);
        const Correlation again = seek_tune_near(got, tune, loop_correlation_frames, start.lag + tune.size());
        const Correlation control = seek_tune(got, backwards, loop_correlation_frames);
        RecordProperty("correlation", std::to_string(start.best) + " then " + std::to_string(again.best));
        EXPECT_GT(start.best, min_loop_correlation) << "the device did not get the tune";
        EXPECT_GT(again.best, min_loop_correlation) << "the tune did not start again after its last frame";
        EXPECT_LT(control.best, max_loop_control) << "the measure does not tell the tune from another sound";
        return;
    }
    size_t mismatch = rec.samples.size();
    for (size_t i = 0; i < rec.samples.size(); i++) {
        if (rec.samples[i] != pcm.samples[i % pcm.samples.size()]) {
            mismatch = i;
            break;
        }
    }
    EXPECT_EQ(mismatch, rec.samples.size())
        << "first differing sample frame " << mismatch / 2 << " of a loop of " << pcm.samples.size() / 2;
}

} // namespace
