// What the video tests share: the show's exact frames and tune, ffmpeg and ffprobe run as child processes.
//
// usage: #include "video_files.h" in a video test built with DATA_DIR and linked with the show's library;
// draw_frames(numbers) gives exact frames, probe / capture / decode_sound run ffprobe and ffmpeg.
#ifndef VIDEO_FILES_H
#define VIDEO_FILES_H

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "draw_demo.h"
#include "offscreen.h"
#include "show.h"

// The show (its frames, show_frames, from show.h), each frame on screen for frame_ms; its screen; the MP4's
// rate; the mixer's format.
constexpr int frame_ms = show_frame_ms;
constexpr int ms_per_s = 1000;
constexpr int show_rate = ms_per_s / frame_ms;
constexpr int mp4_rate = 50;
constexpr int screen_w = show_screen_w;
constexpr int screen_h = show_screen_h;
constexpr int screen_bpp = show_screen_bpp;
constexpr int mix_rate = show_mix_rate;
constexpr int mix_channels = show_mix_channels;
// Sample frames of sound in the whole show: 19.5 s at 22050 Hz.
constexpr int show_samples = show_frames * frame_ms * mix_rate / ms_per_s;

using Frame = std::vector<Uint16>; // 640x480 pixels, 5-6-5, rows packed

inline std::string quoted(const std::string &s)
{
    return "'" + s + "'";
}

// Runs a shell command and collects its standard output: true when it exited with status 0.
inline bool capture(const std::string &cmd, std::string &out)
{
    out.clear();
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return false;
    }
    char buf[1 << 16];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) {
        out.append(buf, n);
    }
    return pclose(p) == 0;
}

// ffprobe's view of a file: one map of fields per stream, and the container's under "format".
struct Probe {
    std::vector<std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> format;
};

inline bool probe(const std::string &file, Probe &p, const std::string &extra = "")
{
    std::string out;
    if (!capture(
            "ffprobe -v error " + extra +
                " -show_entries stream=codec_type,codec_name,width,height,pix_fmt,r_frame_rate,nb_frames,"
                "nb_read_frames,sample_rate,channels,color_space,color_primaries,color_transfer,"
                "color_range:stream_disposition=default,forced:format=duration -of compact " +
                quoted(file),
            out)) {
        return false;
    }
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string kind;
        std::getline(parts, kind, '|');
        for (std::string kv; std::getline(parts, kv, '|');) {
            const size_t eq = kv.find('=');
            fields[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
        }
        if (kind == "stream") {
            p.streams.push_back(fields);
        } else if (kind == "format") {
            p.format = fields;
        }
    }
    return true;
}

// Writes all of `bytes` bytes to fd: false when it fails first.
inline bool write_all(int fd, const Uint8 *p, size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n <= 0) {
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `bytes` bytes from fd: false at an end or error before that.
inline bool read_all(int fd, Uint8 *p, size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = read(fd, p, bytes);
        if (n <= 0) {
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// The frames of the show whose numbers are in `wanted`, drawn by its own code from data/ on the dummy
// driver's 640x480 16-bit screen, as shoot_frames and the recorder draw them. Drawn in a child process, whose
// show starts afresh, as the program's does: the show's statics would carry over from one test to the next.
inline std::map<int, Frame> draw_frames(const std::set<int> &wanted)
{
    std::map<int, Frame> frames;
    const size_t frame_bytes = static_cast<size_t>(screen_w) * screen_h * sizeof(Uint16);
    int fds[2];
    if (wanted.empty() || pipe(fds) != 0) {
        return frames;
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        SDL_Surface *screen = start_offscreen(DATA_DIR);
        bool sent = screen != nullptr;
        for (int n = 0; sent && n <= *wanted.rbegin() && draw_demo(screen) >= 0; n++) {
            for (int y = 0; sent && wanted.count(n) > 0 && y < screen_h; y++) {
                sent = write_all(fds[1], static_cast<Uint8 *>(screen->pixels) + y * screen->pitch,
                                 screen_w * sizeof(Uint16));
            }
        }
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    for (const int n : wanted) {
        Frame f(static_cast<size_t>(screen_w) * screen_h);
        if (!read_all(fds[0], reinterpret_cast<Uint8 *>(f.data()), frame_bytes)) {
            break;
        }
        frames[n] = std::move(f);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        frames.clear();
    }
    return frames;
}

// A 5-6-5 frame as 8-bit RGB, each channel widened by repeating its top bits (full stays full), and
// enlarged `scale` times pixel for pixel.
inline std::vector<std::uint8_t> to_rgb24(const Frame &f, int scale)
{
    std::vector<std::uint8_t> rgb(f.size() * 3 * scale * scale);
    const int w = screen_w * scale;
    for (int y = 0; y < screen_h * scale; y++) {
        for (int x = 0; x < w; x++) {
            const Uint16 p = f[(y / scale) * screen_w + x / scale];
            const int r = p >> 11;
            const int g = (p >> 5) & 0x3F;
            const int b = p & 0x1F;
            std::uint8_t *o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            o[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
            o[1] = static_cast<std::uint8_t>(g << 2 | g >> 4);
            o[2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
        }
    }
    return rgb;
}

// Peak signal-to-noise ratio of b against a, in dB, over all bytes; infinite when they are equal.
inline double psnr(const std::vector<std::uint8_t> &a, const std::string &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        const double d = static_cast<double>(a[i]) - static_cast<std::uint8_t>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// A file's sound decoded by ffmpeg to the mixer's format: 16-bit stereo at 22050 Hz, interleaved. The show's
// tune itself, data/music.wav, is read the same way: the mixer plays its samples as they are.
inline bool decode_sound(const std::string &file, std::vector<std::int16_t> &samples)
{
    std::string out;
    if (!capture("ffmpeg -v error -nostdin -i " + quoted(file) + " -map 0:a -f s16le -ar " +
                     std::to_string(mix_rate) + " -ac " + std::to_string(mix_channels) + " -",
                 out)) {
        return false;
    }
    samples.resize(out.size() / sizeof(std::int16_t));
    memcpy(samples.data(), out.data(), samples.size() * sizeof(std::int16_t));
    return true;
}

#endif
