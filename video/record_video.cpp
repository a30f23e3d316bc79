// Records the whole show, frame by frame with its tune, through the ffmpeg program: an MP4 to share, a
// lossless Matroska copy, the story as WebVTT subtitles and an animated preview. Run it from data/.
//
// usage: record_video [--scale N | --4k] [--mp4-only] [--times] [--] OUTBASE
//   writes OUTBASE.mp4, OUTBASE.mkv, captions-BASE.vtt and OUTBASE-preview.gif, all or none
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
#include "offscreen.h"
#include "show.h"

namespace {

// The screen's pixels, 5-6-5 as offscreen_screen checks them: their name in ffmpeg.
const char *const screen_pixfmt = "rgb565le";
// One frame as it goes down a pipe: rows packed, in bytes.
constexpr int bits_per_byte = 8;
constexpr size_t row_bytes = static_cast<size_t>(show_screen_w) * show_screen_bpp / bits_per_byte;
constexpr size_t frame_bytes = row_bytes * show_screen_h;

// Time: the show's frames a second, and the units of a WebVTT time.
constexpr int ms_per_s = 1000;
constexpr int s_per_min = 60;
constexpr int min_per_h = 60;
constexpr long ns_per_ms = 1000000;
constexpr int show_rate = ms_per_s / show_frame_ms;
constexpr int show_ms = show_frames * show_frame_ms;
constexpr int line_ms = show_line_frames * show_frame_ms;

// The MP4 shows every second frame: 50 frames a second, the fastest rate video sites and players all take.
constexpr int mp4_rate = 50;
static_assert(show_rate % mp4_rate == 0, "the MP4 keeps whole frames of the show");
constexpr int mp4_keyframe_s = 2;
constexpr int max_scale = 4;
// The master for video sites: the largest frame they all take (3840x2160), the picture in it enlarged by the
// largest whole multiple that fits, centred on black.
constexpr int master_w = 3840;
constexpr int master_h = 2160;
constexpr int master_scale = std::min(master_w / show_screen_w, master_h / show_screen_h);
static_assert(master_scale <= max_scale, "the master is one of the enlargements");
// The MP4's tune ends as a recording does: faded out over its last half second, a cubic curve, so that the
// last note dies away instead of stopping mid-way. The archive keeps the mixer's samples as they are.
constexpr int fade_ms = 500;
const char *const fade_curve = "cub";

// Where the story's captions go: at the top, where the picture has least to say, away from the story line
// the show draws near the bottom. WebVTT's cue setting puts a cue on the first line of the frame; the MP4's
// text box is the top sixth of the frame, room for two lines of its text.
const char *const cue_place = "line:0";
constexpr int text_band_parts = 6;
// The archive's captions are ASS, whose placement players (mpv, VLC) and ffmpeg's burn-in all follow, where
// they put WebVTT's and the MP4's at the bottom: on a canvas of the show's size, centred at the top (ASS
// alignment 8), white with a black outline, in a font a twentieth of the height.
constexpr int ass_top_centre = 8;
constexpr int ass_font_px = 24;
constexpr int ass_outline_px = 2;
constexpr int ass_margin_px = 8;
constexpr int ms_per_cs = 10;

// The mixer's samples in bytes: the format's low byte is its bits.
constexpr int sample_bytes = (show_mix_format & 0xFF) / bits_per_byte;

// Exit status of this tool's own failures (the encoders, the output's directory, a signal); the program's
// statuses for the rest.
constexpr int status_encode = 5;

// The wait on the encoders: a look at them every look_ms; when for stall_looks looks in a row they have
// taken no bytes of the frames and used no processor time and read and written nothing, they are stuck and
// are stopped. Counted in looks, not by the clock, so that a recorder held still (Ctrl-Z) does not find
// them stuck on waking.
constexpr int look_ms = 1000;
constexpr int stall_looks = 30;
// A disk with less than this free (bytes, or no inode free) after an encoder failed is why it failed: its
// writes are buffered by the tens of kilobytes.
constexpr unsigned long long full_disk_bytes = 1 << 20;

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

// The files written: their names, OUTBASE's file name between a prefix and a suffix, in its directory; their
// names in the working directory while being made; and whether the archive's encoder makes them (not with
// --mp4-only). The captions file's name does not start with the video's: mpv loads a subtitle file named as
// the video is, VLC one whose name starts so, and both turn it on unasked.
struct Output {
    const char *prefix;
    const char *suffix;
    const char *part;
    bool archive;
};
const Output outputs[4] = {
    {"",          ".mp4",         "video.mp4",   false},
    {"",          ".mkv",         "video.mkv",   true },
    {"captions-", ".vtt",         "story.vtt",   false},
    {"",          "-preview.gif", "preview.gif", true },
};
enum { out_mp4, out_mkv, out_vtt, out_gif };
static_assert(sizeof(outputs) / sizeof(outputs[0]) == out_gif + 1, "one name per output");
// The other files in the working directory: the sound and the archive's captions, for ffmpeg to read, and
// the older files of the outputs' names, kept there (by this prefix and the part's name) until all are
// placed.
const char *const sound_part = "sound.wav";
const char *const ass_part = "story.ass";
const char *const old_prefix = "old-";
// The working directory's name beside the outputs: this prefix, the recorder's process id, a dash and six
// random characters; a directory of this name whose process is gone is a dead run's.
const char *const work_prefix = ".record-";
const char *const work_random = "XXXXXX";

// Set by SIGINT, SIGTERM or SIGHUP: stop, and leave nothing behind.
volatile sig_atomic_t interrupted = 0;
// The process ids of the encoders running, 0 where none: a signal ends them at once, so that the recorder,
// writing to them or waiting for them to finish, never waits on an encoder whose work is thrown away.
constexpr int max_encoders = 2;
volatile sig_atomic_t encoder_pids[max_encoders] = {};

void on_signal(int)
{
    interrupted = 1;
    for (const pid_t pid : encoder_pids) {
        if (pid > 0) {
            kill(pid, SIGKILL);
        }
    }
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

// h:mm:ss.cc, as ASS writes a time.
std::string ass_time(int ms)
{
    char text[16];
    const int s = ms / ms_per_s;
    snprintf(text, sizeof(text), "%d:%02d:%02d.%02d", s / s_per_min / min_per_h, s / s_per_min % min_per_h,
             s % s_per_min, ms % ms_per_s / ms_per_cs);
    return text;
}

// Story line n's words: the spaces around a line only place it on the screen; a subtitle holds its words.
std::string story_words(int n)
{
    std::string words = demo_text(n);
    words.erase(0, words.find_first_not_of(' '));
    words.erase(words.find_last_not_of(' ') + 1);
    return words;
}

// Every line of the story as one ASS event at the top of the frame, timed as the WebVTT cues are.
bool write_ass(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    fprintf(
        f,
        "[Script Info]\nTitle: %s\nScriptType: v4.00+\nPlayResX: %d\nPlayResY: %d\nWrapStyle: 0\n"
        "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
        "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
        "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,Sans,%d,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,%d,0,%d,"
        "%d,%d,%d,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
        "Effect, Text\n",
        SHOW_TITLE, show_screen_w, show_screen_h, ass_font_px, ass_outline_px, ass_top_centre, ass_margin_px,
        ass_margin_px, ass_margin_px);
    for (int n = 0; n < show_lines; n++) {
        fprintf(f, "Dialogue: 0,%s,%s,Default,,0,0,0,,", ass_time(n * line_ms).c_str(),
                ass_time((n + 1) * line_ms).c_str());
        // A brace would open an override tag.
        for (const char c : story_words(n)) {
            if (c == '{' || c == '}') {
                fputc('\\', f);
            }
            fputc(c, f);
        }
        fputc('\n', f);
    }
    return fclose(f) == 0;
}

// Every line of the story as one cue at the top of the frame, from its first frame's start to its last
// frame's end.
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
        for (const char c : story_words(n)) {
            switch (c) {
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
                fputc(c, f);
            }
        }
        fputc('\n', f);
    }
    return fclose(f) == 0;
}

// Appends a little-endian number of `bytes` bytes.
void put_le(std::vector<Uint8> &to, Uint32 value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        to.push_back(static_cast<Uint8>(value >> (bits_per_byte * i)));
    }
}

// The tune as the mixer plays it: the chunk from its first sample, looping, cut at the end of the show;
// silence without a chunk, as the program then runs silent. A WAV file, which says its own rate and channels:
// the options for raw samples differ between ffmpeg's releases.
bool write_sound(const std::string &path, const Mix_Chunk *music)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const long long bytes =
        static_cast<long long>(show_ms) * show_mix_rate / ms_per_s * show_mix_channels * sample_bytes;
    // RIFF's header, then its "fmt " chunk (integer PCM) and the head of its "data" chunk.
    constexpr Uint32 fmt_bytes = 16;
    constexpr Uint32 wave_format_pcm = 1;
    constexpr Uint32 riff_head_bytes = 4 + 8 + fmt_bytes + 8;
    std::vector<Uint8> head;
    const char *const riff = "RIFF";
    head.insert(head.end(), riff, riff + 4);
    put_le(head, riff_head_bytes + static_cast<Uint32>(bytes), 4);
    const char *const wave_fmt = "WAVEfmt ";
    head.insert(head.end(), wave_fmt, wave_fmt + 8);
    put_le(head, fmt_bytes, 4);
    put_le(head, wave_format_pcm, 2);
    put_le(head, show_mix_channels, 2);
    put_le(head, show_mix_rate, 4);
    put_le(head, show_mix_rate * show_mix_channels * sample_bytes, 4);
    put_le(head, show_mix_channels * sample_bytes, 2);
    put_le(head, sample_bytes * bits_per_byte, 2);
    const char *const data = "data";
    head.insert(head.end(), data, data + 4);
    put_le(head, static_cast<Uint32>(bytes), 4);
    const std::vector<Uint8> silence(static_cast<size_t>(show_mix_rate) * show_mix_channels * sample_bytes,
                                     0);
    const bool silent = music == nullptr || music->alen == 0;
    const Uint8 *loop = silent ? silence.data() : music->abuf;
    const long long loop_bytes = silent ? static_cast<long long>(silence.size()) : music->alen;
    bool ok = fwrite(head.data(), 1, head.size(), f) == head.size();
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
// files, the WebVTT story on a canvas `canvas_w` by `canvas_h` pixels (none for ASS, which has its own).
std::vector<std::string> ffmpeg_inputs(const std::string &dir, int rate, const char *story_part, int canvas_w,
                                       int canvas_h)
{
    std::vector<std::string> cmd;
    append(cmd, "ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pixel_format " +
                    std::string(screen_pixfmt) + " -video_size " + std::to_string(show_screen_w) + "x" +
                    std::to_string(show_screen_h) + " -framerate " + std::to_string(rate) + " -i pipe:0");
    cmd.push_back("-i");
    cmd.push_back(dir + "/" + sound_part);
    if (canvas_w > 0) {
        append(cmd, "-canvas_size " + std::to_string(canvas_w) + "x" + std::to_string(canvas_h));
    }
    cmd.push_back("-i");
    cmd.push_back(dir + "/" + story_part);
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
//
// The master converts to YUV at the show's size and enlarges the planes (chroma 4:4:4 to twice its size,
// which is 4:2:0 at four times: each chroma sample covers a quarter of one of the show's pixels, so nothing
// is averaged), 16 times less converting than the other way round; then centres it on black in the frame.
// x264's fastest preset keeps it faster than the show on two cores, and CRF 10 keeps the pixels' edges (16
// to 23 Mbit/s, well within what the sites take for a 4K upload).
//
// The BT.709 tags go on the frames (setparams), which FFmpeg 7.1 and later take for the stream's over the
// encoder's options, and on the encoder, where FFmpeg 5.1 takes them.
std::vector<std::string> mp4_command(const std::string &dir, int scale, int frame_w, int frame_h)
{
    const bool master = frame_w > show_screen_w * scale || frame_h > show_screen_h * scale;
    const std::string to_yuv =
        "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int";
    const std::string enlarge =
        "scale=iw*" + std::to_string(scale) + ":ih*" + std::to_string(scale) + ":flags=neighbor";
    const std::string tags = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
    std::string chain = "format=rgb24,";
    std::string codec = "-preset veryfast -tune animation -crf 16";
    if (master) {
        chain += to_yuv + ",format=yuv444p," + enlarge + ",format=yuv420p,pad=" + std::to_string(frame_w) +
                 ":" + std::to_string(frame_h) + ":(ow-iw)/2:(oh-ih)/2:black";
        codec = "-preset ultrafast -crf 10";
    } else {
        chain += (scale > 1 ? enlarge + "," : std::string()) + to_yuv + ",format=yuv420p";
    }
    chain += "," + tags;
    std::vector<std::string> cmd = ffmpeg_inputs(dir, mp4_rate, outputs[out_vtt].part, frame_w, frame_h);
    append(cmd, "-map 0:v -map 1:a -map 2:s -vf " + chain + " -c:v libx264 " + codec + " -g " +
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
// exactly; FLAC; the ASS captions as they are), its picture and sound the tracks a player starts with and
// its captions off until asked for, and the preview: its stretches, every preview_step-th frame, on one
// palette made from all of them (the show has far fewer than 256 colours, so none is lost). The Matroska
// file is muxed bit-exact: no random ids in it, so every recording is the same.
std::vector<std::string> archive_command(const std::string &dir)
{
    std::string keep;
    for (const Stretch &s : preview_stretches) {
        keep += std::string(keep.empty() ? "" : "+") + "between(n\\," + std::to_string(s.first) + "\\," +
                std::to_string(s.last) + ")";
    }
    std::vector<std::string> cmd = ffmpeg_inputs(dir, show_rate, ass_part, 0, 0);
    append(cmd, "-filter_complex [0:v]split[mkv][sel];[sel]select=" + keep + ",select=not(mod(n\\," +
                    std::to_string(preview_step) + ")),setpts=N/(" +
                    std::to_string(show_rate / preview_step) +
                    "*TB),split[p][q];[p]palettegen=stats_mode=full[pal];"
                    "[q][pal]paletteuse=dither=none:diff_mode=rectangle[gif]"
                    " -map [mkv] -map 1:a -map 2:s -c:v ffv1 -level 3 -slices 16 -threads 16 -pix_fmt bgr0 "
                    "-c:a flac -c:s copy -disposition:v:0 default -disposition:a:0 default -disposition:s:0 "
                    "0 -max_interleave_delta 0"
                    " -fflags +bitexact -f matroska");
    tag(cmd);
    cmd.push_back(dir + "/" + outputs[out_mkv].part);
    append(cmd, "-map [gif] -f gif");
    cmd.push_back(dir + "/" + outputs[out_gif].part);
    return cmd;
}

// Starts ffmpeg with a pipe on its standard input: its pid, or -1 with errno set; *fd the pipe's writing end.
pid_t start_ffmpeg(const std::vector<std::string> &args, int *fd)
{
    // The frames' pipe, and one on which the child reports why it could not run ffmpeg (closed unwritten
    // when it could); neither stays open in a later child.
    int ends[2];
    int report[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        close(ends[0]);
        close(ends[1]);
        errno = err;
        return -1;
    }
    // One whole frame in the pipe at a time saves half the switches between drawing and encoding.
    fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(frame_bytes));
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own: Ctrl-C stops the recorder, which ends ffmpeg itself. And it dies with
        // the recorder, even by SIGKILL, which the recorder cannot catch; if that came before the death
        // signal was set, the parent is another process already.
        setpgid(0, 0);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(EXIT_FAILURE);
        }
        if (dup2(ends[0], STDIN_FILENO) == STDIN_FILENO) {
            execvp(argv[0], argv.data());
        }
        const int err = errno;
        ssize_t written = write(report[1], &err, sizeof(err));
        static_cast<void>(written);
        _exit(EXIT_FAILURE);
    }
    const int fork_err = errno;
    close(ends[0]);
    close(report[1]);
    int err = pid < 0 ? fork_err : 0;
    ssize_t got = 0;
    while (pid > 0 && (got = read(report[0], &err, sizeof(err))) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (pid < 0 || got > 0) {
        if (pid > 0) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        close(ends[1]);
        errno = err;
        return -1;
    }
    // Written without blocking, so that the recorder can look at an encoder that takes no more.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    *fd = ends[1];
    return pid;
}

// One ffmpeg run: its command, which frames it takes (every `every`-th), its process and its pipe.
struct Encoder {
    std::vector<std::string> args;
    int every;
    pid_t pid;
    int fd;
    int status;
};

// What an encoder has done so far, as the kernel counts it: its processor time (in clock ticks) and the bytes
// it has read and written, added up; 0 where /proc does not tell.
long long work_done(pid_t pid)
{
    long long total = 0;
    char line[512];
    const std::string proc = "/proc/" + std::to_string(pid);
    FILE *f = fopen((proc + "/stat").c_str(), "r");
    if (f != nullptr) {
        const char *end = fgets(line, sizeof(line), f) != nullptr ? strrchr(line, ')') : nullptr;
        unsigned long long user = 0;
        unsigned long long system = 0;
        // After the name: the state, nine numbers, then the time in user and in system mode.
        if (end != nullptr &&
            sscanf(end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) == 2) {
            total += static_cast<long long>(user + system);
        }
        fclose(f);
    }
    f = fopen((proc + "/io").c_str(), "r");
    if (f != nullptr) {
        unsigned long long value = 0;
        while (fgets(line, sizeof(line), f) != nullptr) {
            if (sscanf(line, "rchar: %llu", &value) == 1 || sscanf(line, "wchar: %llu", &value) == 1) {
                total += static_cast<long long>(value);
            }
        }
        fclose(f);
    }
    return total;
}

// The wait on the first n encoders: their work at the last look, and the looks in a row that found no more.
struct Watch {
    long long work;
    int still;
};

// A look at the encoders after look_ms without news from them: whether they are stuck, having done nothing
// for stall_looks looks in a row.
bool stalled(const Encoder *encoders, int n, Watch *watch)
{
    long long work = 0;
    for (int i = 0; i < n; i++) {
        if (encoders[i].pid > 0) {
            work += work_done(encoders[i].pid);
        }
    }
    watch->still = work == watch->work ? watch->still + 1 : 0;
    watch->work = work;
    return watch->still >= stall_looks;
}

// How a frame went to an encoder: all of it, refused (the encoder gone, or a signal came), or not taken
// while the encoders did nothing.
enum Handed { handed, refused, stuck };

// Hands encoder i `n` bytes, waiting while its pipe is full, and as long as the encoders work.
Handed hand_over(const Encoder *encoders, int running, int i, const Uint8 *bytes, size_t n, Watch *watch)
{
    while (n > 0 && !interrupted) {
        const ssize_t done = write(encoders[i].fd, bytes, n);
        if (done > 0) {
            bytes += done;
            n -= static_cast<size_t>(done);
            watch->still = 0;
        } else if (done < 0 && errno == EAGAIN) {
            pollfd room = {encoders[i].fd, POLLOUT, 0};
            if (poll(&room, 1, look_ms) == 0 && stalled(encoders, running, watch)) {
                return stuck;
            }
        } else if (done == 0 || errno != EINTR) {
            return refused;
        }
    }
    return n == 0 ? handed : refused;
}

// Only wakes the wait for the encoders.
void on_child(int)
{
}

// Closes the first n encoders' pipes and waits for them, or ends them at once when their work is to be thrown
// away; ends them too, and sets *stuck, when they do nothing for stall_looks looks in a row. True when every
// one of them finished well.
bool stop_encoders(Encoder *encoders, int n, bool discard, bool *stuck)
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
    // An encoder's end wakes the wait (SIGCHLD, let through only while waiting), and so does a signal that
    // stops the recorder; between them, a look at what they do.
    sigset_t child;
    sigset_t waiting;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &waiting);
    struct sigaction wake = {};
    struct sigaction before = {};
    wake.sa_handler = on_child;
    sigaction(SIGCHLD, &wake, &before);
    const sigset_t blocked = waiting;
    sigdelset(&waiting, SIGCHLD);
    Watch watch = {-1, 0};
    bool gone[max_encoders] = {};
    for (bool waited = false; !waited;) {
        waited = true;
        for (int i = 0; i < n; i++) {
            Encoder &e = encoders[i];
            if (e.pid > 0 && !gone[i]) {
                pid_t got = 0;
                while ((got = waitpid(e.pid, &e.status, WNOHANG)) < 0 && errno == EINTR) {
                }
                // Gone: its id may be another process's from now on.
                gone[i] = got != 0;
                encoder_pids[i] = gone[i] ? 0 : e.pid;
                waited = waited && gone[i];
            }
        }
        const timespec look = {look_ms / ms_per_s, look_ms % ms_per_s * ns_per_ms};
        if (!waited && ppoll(nullptr, 0, &look, &waiting) == 0 && stalled(encoders, n, &watch)) {
            *stuck = true;
            for (int i = 0; i < n; i++) {
                if (encoders[i].pid > 0 && !gone[i]) {
                    kill(encoders[i].pid, SIGKILL);
                }
            }
        }
    }
    sigaction(SIGCHLD, &before, nullptr);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (int i = 0; i < n; i++) {
        const Encoder &e = encoders[i];
        ok = ok && e.pid > 0 && WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0;
    }
    return ok;
}

// Whether the disk that holds `dir` is full: no inode free, or less than full_disk_bytes (counting the
// blocks kept for root where the recorder runs as root).
bool disk_full(const std::string &dir)
{
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) != 0) {
        return false;
    }
    const unsigned long long blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    return (fs.f_files > 0 && fs.f_favail == 0) || blocks * fs.f_frsize < full_disk_bytes;
}

// Removes a working directory with what a run made in it, so that no partial file is left; anything else
// in it keeps it there.
void remove_parts(const std::string &dir)
{
    for (const Output &o : outputs) {
        remove((dir + "/" + o.part).c_str());
        remove((dir + "/" + old_prefix + o.part).c_str());
    }
    remove((dir + "/" + sound_part).c_str());
    remove((dir + "/" + ass_part).c_str());
    rmdir(dir.c_str());
}

// Removes the working directories in `where` that runs killed on the way left behind: those named with the
// id of a process that is gone (or that is this one, which has not made its own yet).
void remove_dead_runs(const std::string &where)
{
    DIR *d = opendir(where.c_str());
    if (d == nullptr) {
        return;
    }
    const size_t prefix_len = strlen(work_prefix);
    std::vector<std::string> dead;
    for (const dirent *e; (e = readdir(d)) != nullptr;) {
        const char *name = e->d_name;
        if (strncmp(name, work_prefix, prefix_len) != 0) {
            continue;
        }
        char *end = nullptr;
        const long pid = strtol(name + prefix_len, &end, 10);
        if (end == name + prefix_len || *end != '-' || strlen(end + 1) != strlen(work_random) || pid <= 0) {
            continue;
        }
        if (pid == getpid() || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            dead.push_back(where + "/" + name);
        }
    }
    closedir(d);
    for (const std::string &dir : dead) {
        remove_parts(dir);
    }
}

// Where an output goes: OUTBASE's file name between the output's prefix and suffix, in OUTBASE's directory.
std::string destination(const std::string &base, const Output &o)
{
    const size_t name = base.rfind('/') + 1;
    return base.substr(0, name) + o.prefix + base.substr(name) + o.suffix;
}

// Puts the finished parts in their places, all or none: true when done; otherwise false with errno set and
// *failed the name that could not be taken, every name as it was before.
bool place_outputs(const std::string &dir, const std::string &base, bool mp4_only, std::string *failed)
{
    std::vector<const Output *> placing;
    for (const Output &o : outputs) {
        if (!mp4_only || !o.archive) {
            placing.push_back(&o);
        }
    }
    // A directory in the way, or a name that cannot be looked up, stops it before anything is replaced.
    for (const Output *o : placing) {
        struct stat st;
        const std::string to = destination(base, *o);
        const int looked = lstat(to.c_str(), &st);
        if ((looked != 0 && errno != ENOENT) || (looked == 0 && S_ISDIR(st.st_mode))) {
            errno = looked == 0 ? EISDIR : errno;
            *failed = to;
            return false;
        }
    }
    // Then one after the other, each older file kept in the working directory until all are in place (a hard
    // link; moved there where the file system has none), and all put back if one cannot be placed.
    struct Placed {
        std::string to;
        std::string old;
        bool had_old;
    };
    std::vector<Placed> placed;
    for (const Output *o : placing) {
        struct stat st;
        Placed p{destination(base, *o), dir + "/" + old_prefix + o->part, false};
        p.had_old = lstat(p.to.c_str(), &st) == 0;
        const bool kept =
            !p.had_old || link(p.to.c_str(), p.old.c_str()) == 0 || rename(p.to.c_str(), p.old.c_str()) == 0;
        if (!kept || rename((dir + "/" + o->part).c_str(), p.to.c_str()) != 0) {
            const int err = errno;
            if (kept && p.had_old) {
                rename(p.old.c_str(), p.to.c_str());
            }
            for (auto q = placed.rbegin(); q != placed.rend(); ++q) {
                if (q->had_old) {
                    rename(q->old.c_str(), q->to.c_str());
                } else {
                    remove(q->to.c_str());
                }
            }
            *failed = p.to;
            errno = err;
            return false;
        }
        placed.push_back(p);
    }
    return true;
}

int usage(FILE *to, int status)
{
    fprintf(to,
            "usage: record_video [--scale N | --4k] [--mp4-only] [--times] [--] OUTBASE\n"
            "  Run from the show's data directory. Writes OUTBASE.mp4 (H.264 and AAC, %d frames a second,\n"
            "  subtitled), OUTBASE.mkv (every frame and sample, lossless), captions-BASE.vtt (the story,\n"
            "  BASE being OUTBASE's file name) and OUTBASE-preview.gif. --scale N (1 to %d) enlarges the\n"
            "  MP4 N times, pixel for pixel; --4k makes it %dx%d, the picture %d times in the middle;\n"
            "  --mp4-only writes the MP4 and the story alone; --times prints where the time went.\n",
            mp4_rate, max_scale, master_w, master_h, master_scale);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const double started = seconds_now();
    int scale = 1;
    bool master = false;
    bool times = false;
    bool mp4_only = false;
    const char *outbase = nullptr;
    // After "--" every argument is OUTBASE, one that starts with "-" too.
    bool options = true;
    for (int i = 1; i < argc; i++) {
        if (options && strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (!options || argv[i][0] != '-') {
            if (outbase != nullptr) {
                return usage(stderr, status_usage);
            }
            outbase = argv[i];
        } else if (strcmp(argv[i], "--help") == 0) {
            return usage(stdout, 0);
        } else if (strcmp(argv[i], "--mp4-only") == 0) {
            mp4_only = true;
        } else if (strcmp(argv[i], "--times") == 0) {
            times = true;
        } else if (strcmp(argv[i], "--4k") == 0) {
            master = true;
        } else if (strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long s = strtol(argv[++i], &end, 10);
            if (*end != '\0' || s < 1 || s > max_scale) {
                return usage(stderr, status_usage);
            }
            scale = static_cast<int>(s);
        } else {
            return usage(stderr, status_usage);
        }
    }
    if (outbase == nullptr || (master && scale != 1)) {
        return usage(stderr, status_usage);
    }
    // The files are named after OUTBASE's last part: a directory alone would give hidden files (".mp4").
    const char *last = strrchr(outbase, '/');
    last = last == nullptr ? outbase : last + 1;
    if (*last == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0) {
        fprintf(
            stderr,
            "Couldn't record to \"%s\": it names no file; give the files' name too, as in \"%s%svorkelz\"\n",
            outbase, outbase, *last == '\0' ? "" : "/");
        return status_usage;
    }
    if (master) {
        scale = master_scale;
    }
    const int frame_w = master ? master_w : show_screen_w * scale;
    const int frame_h = master ? master_h : show_screen_h * scale;

    // Ctrl-C, kill and a closed terminal stop it from here on. Set before SDL starts, which then leaves them
    // alone: its own handlers would only queue a quit event, which nothing here reads.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    signal(SIGPIPE, SIG_IGN);

    // Initialise: off screen and silent, in the program's order (the music, then the images).
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Surface *screen = offscreen_screen();
    if (screen == nullptr) {
        return status_video;
    }
    Mix_Chunk *music = start_sound();
    if (init_demo(screen) != 0) {
        Mix_FreeChunk(music);
        SDL_Quit();
        return status_images;
    }

    // The parts are made in a directory of their own beside the outputs, and renamed into place at the end;
    // what killed runs left there goes first.
    const std::string base = outbase;
    const size_t slash = base.rfind('/');
    const std::string where = slash == std::string::npos ? std::string(".") : base.substr(0, slash);
    remove_dead_runs(where);
    std::string dir = where + "/" + work_prefix + std::to_string(getpid()) + "-" + work_random;
    if (mkdtemp(dir.data()) == nullptr) {
        fprintf(stderr, "Couldn't make a working directory beside %s: %s\n", outbase, strerror(errno));
        Mix_FreeChunk(music);
        SDL_Quit();
        return status_encode;
    }
    const bool written = write_subtitles(dir + "/" + outputs[out_vtt].part) &&
                         write_ass(dir + "/" + ass_part) && write_sound(dir + "/" + sound_part, music);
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
    Encoder encoders[max_encoders] = {
        {mp4_command(dir, scale, frame_w, frame_h), show_rate / mp4_rate, -1, -1, 0},
        {archive_command(dir),             1,                 -1,                        -1,             0                   },
    };
    for (int i = 0; i < running; i++) {
        encoders[i].pid = start_ffmpeg(encoders[i].args, &encoders[i].fd);
        encoder_pids[i] = encoders[i].pid;
        if (encoders[i].pid < 0) {
            fprintf(stderr, "Couldn't start ffmpeg: %s\n", strerror(errno));
            bool stuck_starting = false;
            stop_encoders(encoders, i, true, &stuck_starting);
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
    Handed sent = handed;
    Watch watch = {-1, 0};
    int frames = 0;
    while (sent == handed) {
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
        for (int i = 0; i < running && sent == handed; i++) {
            if (frames % encoders[i].every == 0) {
                sent = hand_over(encoders, running, i, pixels, frame_bytes, &watch);
            }
        }
        drawing += t1 - t0;
        handing += seconds_now() - t1;
        frames += sent == handed ? 1 : 0;
    }
    // SDL's audio thread takes up to a mixer buffer to stop: let it while ffmpeg finishes.
    SDL_Quit();
    const double t2 = seconds_now();
    bool stuck_encoders = sent == stuck;
    const bool encoded = stop_encoders(encoders, running, sent != handed || interrupted, &stuck_encoders);
    const double finishing = seconds_now() - t2;

    if (sent != handed || !encoded || interrupted) {
        if (interrupted) {
            fprintf(stderr, "Interrupted: nothing written\n");
        } else if (stuck_encoders) {
            fprintf(stderr,
                    "Couldn't encode the video: ffmpeg did nothing for %d s, after %d of the frames\n",
                    stall_looks * look_ms / ms_per_s, frames);
        } else if (disk_full(where)) {
            fprintf(
                stderr,
                "Couldn't encode the video: the disk of %s is full (ffmpeg stopped after %d of the frames); "
                "free some space there\n",
                where.c_str(), frames);
        } else {
            fprintf(stderr, "Couldn't encode the video: ffmpeg stopped after %d of the frames\n", frames);
        }
        remove_parts(dir);
        return status_encode;
    }
    const std::string mp4 = dir + "/" + outputs[out_mp4].part;
    const char *unplaced = place_text_track(mp4, frame_w, frame_h / text_band_parts);
    if (unplaced != nullptr) {
        fprintf(stderr, "Couldn't place the MP4's text track: %s\n", unplaced);
        remove_parts(dir);
        return status_encode;
    }
    // The last moment a signal stops it: what follows puts every file in place, all or none.
    if (interrupted) {
        fprintf(stderr, "Interrupted: nothing written\n");
        remove_parts(dir);
        return status_encode;
    }
    std::string failed;
    if (!place_outputs(dir, base, mp4_only, &failed)) {
        fprintf(stderr, "Couldn't write %s: %s\n", failed.c_str(), strerror(errno));
        remove_parts(dir);
        return status_encode;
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
