// Records the whole show, frame by frame with its tune, through the ffmpeg program: an MP4 to share, a
// lossless Matroska copy, the story as WebVTT subtitles and an animated preview. Run it from data/.
//
// usage: record_video [--scale N] [--mp4-only] [--times] OUTBASE
//   writes OUTBASE.mp4, OUTBASE.mkv, OUTBASE.vtt and OUTBASE-preview.gif, each only once all are complete
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "draw_demo.h"
#include "driver.h"
#include "mp4_text.h"
#include "show.h"

extern char **environ;

namespace {

// The screen's pixels: the 5-6-5 channel masks the frames are sent with, and their name in ffmpeg.
constexpr Uint32 red_mask = 0xF800;
constexpr Uint32 green_mask = 0x07E0;
constexpr Uint32 blue_mask = 0x001F;
const char *const screen_pixfmt = "rgb565le";
// One frame as it goes down a pipe: rows packed, in bytes.
constexpr int bits_per_byte = 8;
constexpr size_t row_bytes = static_cast<size_t>(show_screen_w) * show_screen_bpp / bits_per_byte;
constexpr size_t frame_bytes = row_bytes * show_screen_h;

// Time: the show's frames a second, and the units of a WebVTT time.
constexpr int ms_per_s = 1000;
constexpr int s_per_min = 60;
constexpr int min_per_h = 60;
constexpr int show_rate = ms_per_s / show_frame_ms;
constexpr int show_ms = show_frames * show_frame_ms;
constexpr int line_ms = show_line_frames * show_frame_ms;

// The MP4 shows every second frame: 50 frames a second, the fastest rate video sites and players all take.
constexpr int mp4_rate = 50;
static_assert(show_rate % mp4_rate == 0, "the MP4 keeps whole frames of the show");
constexpr int mp4_keyframe_s = 2;
constexpr int max_scale = 4;
// The MP4's tune ends as a recording does: faded out over its last half second, a cubic curve, so that the
// last note dies away instead of stopping mid-way. The archive keeps the mixer's samples as they are.
constexpr int fade_ms = 500;
const char *const fade_curve = "cub";

// Where the story's captions go: at the top, where the picture has least to say, away from the story line
// the show draws near the bottom. WebVTT's cue setting puts a cue on the first line of the frame; the MP4's
// text box is the top sixth of the frame, room for two lines of its text.
const char *const cue_place = "line:0";
constexpr int text_band_parts = 6;

// The mixer's samples in bytes: the format's low byte is its bits.
constexpr int sample_bytes = (show_mix_format & 0xFF) / bits_per_byte;

// Exit status of this tool's own failures (the encoders, the output's directory, a signal); the program's
// statuses for the rest.
constexpr int status_encode = 5;

// The preview: one stretch of each stage, in frames of the show, shown at every preview_step-th frame.
struct Stretch {
    int first;
    int last;
};
const Stretch preview_stretches[3] = {
    {300,  399 },
    {700,  799 },
    {1450, 1549},
};
constexpr int preview_step = 4;

// The files written, by suffix after OUTBASE, their names in the working directory while being made, and
// whether the archive's encoder makes them (not with --mp4-only).
struct Output {
    const char *suffix;
    const char *part;
    bool archive;
};
const Output outputs[4] = {
    {".mp4",         "video.mp4",   false},
    {".mkv",         "video.mkv",   true },
    {".vtt",         "story.vtt",   false},
    {"-preview.gif", "preview.gif", true },
};
enum { out_mp4, out_mkv, out_vtt, out_gif };
static_assert(sizeof(outputs) / sizeof(outputs[0]) == out_gif + 1, "one name per output");
const char *const sound_part = "sound.raw";

// Set by SIGINT, SIGTERM or SIGHUP: stop, and leave nothing behind.
volatile sig_atomic_t interrupted = 0;

void on_signal(int)
{
    interrupted = 1;
}

double seconds_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// hh:mm:ss.mmm, as WebVTT writes a time.
std::string vtt_time(int ms)
{
    char text[16];
    const int s = ms / ms_per_s;
    snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", s / s_per_min / min_per_h, s / s_per_min % min_per_h,
             s % s_per_min, ms % ms_per_s);
    return text;
}

// Every line of the story as one cue at the top of the frame, from its first frame's start to its last
// frame's end, without the spaces around it.
bool write_subtitles(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    fprintf(f, "WEBVTT\n");
    for (int n = 0; n < show_lines; n++) {
        const int start_ms = n * line_ms;
        fprintf(f, "\n%d\n%s --> %s %s\n", n + 1, vtt_time(start_ms).c_str(),
                vtt_time(start_ms + line_ms).c_str(), cue_place);
        // The spaces around a line only place it on the screen; a subtitle holds its words.
        const char *c = demo_text(n);
        const char *end = c + strlen(c);
        while (*c == ' ') {
            c++;
        }
        while (end > c && end[-1] == ' ') {
            end--;
        }
        for (; c < end; c++) {
            switch (*c) {
            case '&':
                fputs("&amp;", f);
                break;
            case '<':
                fputs("&lt;", f);
                break;
            case '>':
                fputs("&gt;", f);
                break;
            default:
                fputc(*c, f);
            }
        }
        fputc('\n', f);
    }
    return fclose(f) == 0;
}

// The tune as the mixer plays it: the chunk from its first sample, looping, cut at the end of the show;
// silence without a chunk, as the program then runs silent.
bool write_sound(const std::string &path, const Mix_Chunk *music)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const long long bytes =
        static_cast<long long>(show_ms) * show_mix_rate / ms_per_s * show_mix_channels * sample_bytes;
    const std::vector<Uint8> silence(static_cast<size_t>(show_mix_rate) * show_mix_channels * sample_bytes,
                                     0);
    const bool silent = music == nullptr || music->alen == 0;
    const Uint8 *loop = silent ? silence.data() : music->abuf;
    const long long loop_bytes = silent ? static_cast<long long>(silence.size()) : music->alen;
    bool ok = true;
    for (long long done = 0; ok && done < bytes;) {
        const long long n = bytes - done < loop_bytes ? bytes - done : loop_bytes;
        ok = fwrite(loop, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
        done += n;
    }
    return fclose(f) == 0 && ok;
}

// Starts the mixer and loads the tune as the program does, with its messages: the chunk, or null to run
// silent. The samples go to ffmpeg as they are, so the mixer must run in the show's own format.
Mix_Chunk *start_sound()
{
    if (!open_mixer()) {
        return nullptr;
    }
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    if (Mix_QuerySpec(&rate, &format, &channels) == 0 || rate != show_mix_rate || format != AUDIO_S16LSB ||
        channels != show_mix_channels) {
        fprintf(stderr, "Couldn't open the mixer at %d Hz, 16-bit stereo\n", show_mix_rate);
        SDL_Quit();
        exit(status_audio);
    }
    Mix_Chunk *music = load_music();
    if (music == nullptr) {
        // The program hands the mixer the missing chunk all the same, and the mixer refuses it.
        play_music(music);
    }
    // The chunk holds the samples the mixer would play; the device itself is not needed to make them.
    return music;
}

// Adds the words of `words`, split at single spaces, to a command.
void append(std::vector<std::string> &cmd, const std::string &words)
{
    for (size_t at = 0; at <= words.size();) {
        const size_t space = std::min(words.find(' ', at), words.size());
        cmd.push_back(words.substr(at, space - at));
        at = space + 1;
    }
}

// The start of an ffmpeg command: frames at `rate` on standard input, the sound and the story from their
// files, the story on a canvas of the frames' size enlarged `scale` times.
std::vector<std::string> ffmpeg_inputs(const std::string &dir, int rate, int scale)
{
    std::vector<std::string> cmd;
    append(cmd, "ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pixel_format " +
                    std::string(screen_pixfmt) + " -video_size " + std::to_string(show_screen_w) + "x" +
                    std::to_string(show_screen_h) + " -framerate " + std::to_string(rate) + " -i pipe:0");
    append(cmd, "-f s16le -sample_rate " + std::to_string(show_mix_rate) + " -channels " +
                    std::to_string(show_mix_channels) + " -i");
    cmd.push_back(dir + "/" + sound_part);
    append(cmd, "-canvas_size " + std::to_string(show_screen_w * scale) + "x" +
                    std::to_string(show_screen_h * scale) + " -i");
    cmd.push_back(dir + "/" + outputs[out_vtt].part);
    return cmd;
}

// The title, and the story's language.
void tag(std::vector<std::string> &cmd)
{
    append(cmd, "-metadata:s:s:0 language=eng -metadata");
    cmd.push_back("title=" SHOW_TITLE);
}

// The MP4 to share, from every second frame: widened to 8 bits a channel first (ffmpeg's converter to YUV
// would take 5-bit white for 248), enlarged whole pixels, then to BT.709 YUV with the chroma averaged over
// each 2x2 block. CRF 16 keeps the text's edges; the animation tuning suits flat colours. The tune fades out
// at the end. The text track is placed once the file is written (place_text_track).
std::vector<std::string> mp4_command(const std::string &dir, int scale)
{
    std::string chain = "format=rgb24,";
    if (scale > 1) {
        chain += "scale=iw*" + std::to_string(scale) + ":ih*" + std::to_string(scale) + ":flags=neighbor,";
    }
    chain += "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,"
             "format=yuv420p";
    std::vector<std::string> cmd = ffmpeg_inputs(dir, mp4_rate, scale);
    append(cmd, "-map 0:v -map 1:a -map 2:s -vf " + chain +
                    " -c:v libx264 -preset veryfast -tune animation -crf 16 -g " +
                    std::to_string(mp4_rate * mp4_keyframe_s) +
                    " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv"
                    " -af afade=t=out:st=" +
                    std::to_string(show_ms - fade_ms) + "ms:d=" + std::to_string(fade_ms) + "ms:curve=" +
                    fade_curve + " -c:a aac -b:a 128k -c:s mov_text -movflags +faststart -f mp4");
    tag(cmd);
    cmd.push_back(dir + "/" + outputs[out_mp4].part);
    return cmd;
}

// The lossless copy of every frame, sample and line (FFV1 on 8-bit RGB, which holds the 5-6-5 pixels
// exactly; FLAC; the WebVTT file's cues as they are, placing included), and the preview: its stretches, every
// preview_step-th frame, on one palette made from all of them (the show has far fewer than 256 colours, so
// none is lost). The Matroska file is muxed bit-exact: no random ids in it, so every recording is the same.
std::vector<std::string> archive_command(const std::string &dir)
{
    std::string keep;
    for (const Stretch &s : preview_stretches) {
        keep += std::string(keep.empty() ? "" : "+") + "between(n\\," + std::to_string(s.first) + "\\," +
                std::to_string(s.last) + ")";
    }
    std::vector<std::string> cmd = ffmpeg_inputs(dir, show_rate, 1);
    append(cmd, "-filter_complex [0:v]split[mkv][sel];[sel]select=" + keep + ",select=not(mod(n\\," +
                    std::to_string(preview_step) + ")),setpts=N/(" +
                    std::to_string(show_rate / preview_step) +
                    "*TB),split[p][q];[p]palettegen=stats_mode=full[pal];"
                    "[q][pal]paletteuse=dither=none:diff_mode=rectangle[gif]"
                    " -map [mkv] -map 1:a -map 2:s -c:v ffv1 -level 3 -slices 16 -threads 16 -pix_fmt bgr0 "
                    "-c:a flac -c:s copy"
                    " -fflags +bitexact -f matroska");
    tag(cmd);
    cmd.push_back(dir + "/" + outputs[out_mkv].part);
    append(cmd, "-map [gif] -f gif");
    cmd.push_back(dir + "/" + outputs[out_gif].part);
    return cmd;
}

// Starts ffmpeg with a pipe on its standard input: its pid, or -1; *fd the pipe's writing end.
pid_t start_ffmpeg(const std::vector<std::string> &args, int *fd)
{
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    // One whole frame in the pipe at a time saves half the switches between drawing and encoding.
    fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(frame_bytes));
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    // A process group of its own: Ctrl-C stops the recorder, which ends ffmpeg itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    if (err != 0) {
        close(ends[1]);
        errno = err;
        return -1;
    }
    *fd = ends[1];
    return pid;
}

bool write_all(int fd, const Uint8 *bytes, size_t n)
{
    while (n > 0 && !interrupted) {
        const ssize_t done = write(fd, bytes, n);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return n == 0;
}

// One ffmpeg run: its command, which frames it takes (every `every`-th), its process and its pipe.
struct Encoder {
    std::vector<std::string> args;
    int every;
    pid_t pid;
    int fd;
    int status;
};

// Closes the first n encoders' pipes and waits for them, or ends them at once when their work is to be thrown
// away: true when every one of them finished well.
bool stop_encoders(Encoder *encoders, int n, bool discard)
{
    bool ok = true;
    for (int i = 0; i < n; i++) {
        if (encoders[i].fd >= 0) {
            close(encoders[i].fd);
        }
        if (discard && encoders[i].pid > 0) {
            kill(encoders[i].pid, SIGKILL);
        }
    }
    for (int i = 0; i < n; i++) {
        Encoder &e = encoders[i];
        if (e.pid > 0) {
            while (waitpid(e.pid, &e.status, 0) < 0 && errno == EINTR) {
            }
        }
        ok = ok && e.pid > 0 && WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0;
    }
    return ok;
}

// Removes what a failed or interrupted run made, so that no partial file is left.
void remove_parts(const std::string &dir)
{
    for (const Output &o : outputs) {
        remove((dir + "/" + o.part).c_str());
    }
    remove((dir + "/" + sound_part).c_str());
    rmdir(dir.c_str());
}

int usage(FILE *to, int status)
{
    fprintf(to,
            "usage: record_video [--scale N] [--mp4-only] [--times] OUTBASE\n"
            "  Run from the show's data directory. Writes OUTBASE.mp4 (H.264 and AAC, %d frames a second,\n"
            "  subtitled), OUTBASE.mkv (every frame and sample, lossless), OUTBASE.vtt (the story) and\n"
            "  OUTBASE-preview.gif. --scale N (1 to %d) enlarges the MP4 N times, pixel for pixel;\n"
            "  --mp4-only writes the MP4 and the story alone; --times prints where the time went.\n",
            mp4_rate, max_scale);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const double started = seconds_now();
    int scale = 1;
    bool times = false;
    bool mp4_only = false;
    const char *outbase = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            return usage(stdout, 0);
        } else if (strcmp(argv[i], "--mp4-only") == 0) {
            mp4_only = true;
        } else if (strcmp(argv[i], "--times") == 0) {
            times = true;
        } else if (strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long s = strtol(argv[++i], &end, 10);
            if (*end != '\0' || s < 1 || s > max_scale) {
                return usage(stderr, status_usage);
            }
            scale = static_cast<int>(s);
        } else if (argv[i][0] != '-' && outbase == nullptr) {
            outbase = argv[i];
        } else {
            return usage(stderr, status_usage);
        }
    }
    if (outbase == nullptr) {
        return usage(stderr, status_usage);
    }

    // Ctrl-C, kill and a closed terminal stop it from here on. Set before SDL starts, which then leaves them
    // alone: its own handlers would only queue a quit event, which nothing here reads.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    signal(SIGPIPE, SIG_IGN);

    // Initialise: off screen and silent, in the program's order (the music, then the images).
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Surface *screen = open_screen(0);
    if (screen->format->Rmask != red_mask || screen->format->Gmask != green_mask ||
        screen->format->Bmask != blue_mask) {
        fprintf(stderr, "Couldn't set a %dx%d %d-bit 5-6-5 video mode: %s\n", show_screen_w, show_screen_h,
                show_screen_bpp, SDL_GetError());
        SDL_Quit();
        return status_video;
    }
    Mix_Chunk *music = start_sound();
    if (init_demo(screen) != 0) {
        Mix_FreeChunk(music);
        SDL_Quit();
        return status_images;
    }

    // The parts are made in a directory of their own beside the outputs, and renamed into place at the end.
    const std::string base = outbase;
    const size_t slash = base.rfind('/');
    std::string dir =
        (slash == std::string::npos ? std::string(".") : base.substr(0, slash)) + "/.record-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        fprintf(stderr, "Couldn't make a working directory beside %s: %s\n", outbase, strerror(errno));
        Mix_FreeChunk(music);
        SDL_Quit();
        return status_encode;
    }
    const bool written =
        write_subtitles(dir + "/" + outputs[out_vtt].part) && write_sound(dir + "/" + sound_part, music);
    // Its samples are in the file now.
    Mix_FreeChunk(music);
    if (!written) {
        fprintf(stderr, "Couldn't write in %s: %s\n", dir.c_str(), strerror(errno));
        remove_parts(dir);
        SDL_Quit();
        return status_encode;
    }
    // Two encoders side by side, each on its own cores: the MP4 from every second frame, the copy from all.
    const int running = mp4_only ? 1 : 2;
    Encoder encoders[2] = {
        {mp4_command(dir, scale), show_rate / mp4_rate, -1, -1,  0},
        {archive_command(dir),               1,  -1,       -1,      0},
    };
    for (int i = 0; i < running; i++) {
        encoders[i].pid = start_ffmpeg(encoders[i].args, &encoders[i].fd);
        if (encoders[i].pid < 0) {
            fprintf(stderr, "Couldn't start ffmpeg: %s\n", strerror(errno));
            stop_encoders(encoders, i, true);
            remove_parts(dir);
            SDL_Quit();
            return status_encode;
        }
    }

    // Main loop: draw each frame and hand it over, as fast as the encoders take them.
    const double looping = seconds_now();
    double drawing = 0;
    double handing = 0;
    std::vector<Uint8> copy(frame_bytes);
    bool sent = true;
    int frames = 0;
    while (sent) {
        const double t0 = seconds_now();
        if (draw_demo(screen) < 0) {
            break;
        }
        const double t1 = seconds_now();
        const Uint8 *pixels = static_cast<const Uint8 *>(screen->pixels);
        if (screen->pitch != static_cast<int>(row_bytes)) {
            for (int y = 0; y < show_screen_h; y++) {
                memcpy(copy.data() + y * row_bytes, pixels + y * screen->pitch, row_bytes);
            }
            pixels = copy.data();
        }
        for (int i = 0; i < running; i++) {
            if (frames % encoders[i].every == 0) {
                sent = sent && write_all(encoders[i].fd, pixels, frame_bytes);
            }
        }
        drawing += t1 - t0;
        handing += seconds_now() - t1;
        frames += sent ? 1 : 0;
    }
    // SDL's audio thread takes up to a mixer buffer to stop: let it while ffmpeg finishes.
    SDL_Quit();
    const double t2 = seconds_now();
    const bool encoded = stop_encoders(encoders, running, !sent || interrupted);
    const double finishing = seconds_now() - t2;

    if (!sent || !encoded || interrupted) {
        if (interrupted) {
            fprintf(stderr, "Interrupted: nothing written\n");
        } else {
            fprintf(stderr, "Couldn't encode the video: ffmpeg stopped after %d of the frames\n", frames);
        }
        remove_parts(dir);
        return status_encode;
    }
    const std::string mp4 = dir + "/" + outputs[out_mp4].part;
    const char *unplaced =
        place_text_track(mp4, show_screen_w * scale, show_screen_h * scale / text_band_parts);
    if (unplaced != nullptr) {
        fprintf(stderr, "Couldn't place the MP4's text track: %s\n", unplaced);
        remove_parts(dir);
        return status_encode;
    }
    for (const Output &o : outputs) {
        if (mp4_only && o.archive) {
            continue;
        }
        const std::string to = base + o.suffix;
        if (rename((dir + "/" + o.part).c_str(), to.c_str()) != 0) {
            fprintf(stderr, "Couldn't write %s: %s\n", to.c_str(), strerror(errno));
            remove_parts(dir);
            return status_encode;
        }
    }
    remove_parts(dir);
    if (times) {
        fprintf(stderr,
                "%d frames in %.2f s: start-up %.2f s, drawing %.2f s, handing to ffmpeg %.2f s, ffmpeg "
                "finishing %.2f s\n",
                frames, seconds_now() - started, looping - started, drawing, handing, finishing);
    }
    return 0;
}
