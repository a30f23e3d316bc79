// Synthesises the show's tune, a looping party polka, as a WAV file in the mixer's format: for its
// generator and for the web page, which makes it in the browser.
//
// Accordion melody on two reeds, oom-pah bass and chords, kick, snare and hi-hat. Every sound is mixed into
// one loop buffer, and whatever rings on past the loop's end is added back at its start, so the file repeats
// without a seam. Everything is plain IEEE arithmetic (own sine and exponential, no libm) and the noise comes
// from a fixed-seed generator, so every run and every compiler writes the same bytes.
#include "music.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "music_tempo.h"
#include "wav_writer.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double ln2 = 0.69314718055994530942;

// Peak level of the written file: -3 dBFS, well clear of clipping.
constexpr double peak_target = 23197.0; // 32768 * 10^(-3/20)

// The part of the loop being mixed, frames mix_first to mix_last - 1, and its mix in full-scale units (about
// -1 to 1) before the final scaling, one entry per sample frame from mix_first on.
long mix_first = 0;
long mix_last = 0;
double *mix_left = nullptr;
double *mix_right = nullptr;

// State of the noise generator (xorshift32) for the drums, and the state every mix starts from.
constexpr uint32_t noise_seed = 0x2545F491u;
uint32_t noise_state = noise_seed;

// The sine of a phase given in whole cycles.
double sine(double cycles)
{
    double p = cycles - static_cast<double>(static_cast<long long>(cycles));
    if (p < 0.0) {
        p += 1.0;
    }
    if (p >= 0.5) {
        p -= 1.0;
    }
    double x = p * 2.0 * pi; // now in [-pi, pi)
    if (x > pi / 2) {
        x = pi - x;
    } else if (x < -pi / 2) {
        x = -pi - x;
    }
    const double x2 = x * x;
    // Taylor series to x^13: off by less than 1e-7 on [-pi/2, pi/2], far below one 16-bit step.
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110 * (1 - x2 / 156))))));
}

// Two doubles side by side: two sines at once where the machine has vector arithmetic, each computed as
// sine() computes it, so that the same bytes come out.
typedef double double2 __attribute__((vector_size(2 * sizeof(double))));

// sine() of two phases of zero or more whole cycles: the same steps, lane by lane, the branches as choices.
double2 sine2(double2 cycles)
{
    // The whole cycles: rounded to the nearest by adding and taking away 2^52, where doubles are whole
    // numbers, then one less where that rounded up. Exact for phases up to 2^51.
    constexpr double whole_numbers = 4503599627370496.0; // 2^52
    double2 whole = (cycles + whole_numbers) - whole_numbers;
    whole = whole > cycles ? whole - 1.0 : whole;
    double2 p = cycles - whole;
    p = p >= 0.5 ? p - 1.0 : p;
    double2 x = p * 2.0 * pi;
    x = x > pi / 2 ? pi - x : (x < -pi / 2 ? -pi - x : x);
    const double2 x2 = x * x;
    return x *
           (1.0 -
            x2 / 6.0 *
                (1.0 - x2 / 20.0 *
                           (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0 * (1.0 - x2 / 156.0))))));
}

// e to the power x: halve x until it is tiny, sum the series, square back.
double expo(double x)
{
    int halvings = 0;
    while (x > 1e-3 || x < -1e-3) {
        x /= 2;
        halvings++;
    }
    double s = 1 + x * (1 + x / 2 * (1 + x / 3 * (1 + x / 4 * (1 + x / 5))));
    for (int i = 0; i < halvings; i++) {
        s *= s;
    }
    return s;
}

// The square root of x >= 1 by Newton's steps, which halve the error and then double its digits.
double root(double x)
{
    double r = x;
    for (int i = 0; i < 40; i++) {
        r = 0.5 * (r + x / r);
    }
    return r;
}

// A white noise sample in [-1, 1).
double noise()
{
    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    return static_cast<double>(noise_state) / 2147483648.0 - 1.0;
}

// Draws the noise a drum sound left out of the part being mixed would have drawn, so that the next one
// hears the same noise as in the whole mix.
void skip_noise(long samples)
{
    for (long i = 0; i < samples; i++) {
        noise();
    }
}

// Frequency in Hz of a MIDI note number (69 is A4, 440 Hz).
double note_hz(int note)
{
    return 440.0 * expo((note - 69) * ln2 / 12.0);
}

// Equal-power panning: the gains of a place from 0 left through 0.5 the middle to 1 right.
struct Pan {
    double left;
    double right;
};
Pan pan_at(double place)
{
    return {sine(0.25 + place / 4), sine(place / 4)};
}

// Whether a frame that may run past the loop falls, wrapped to its start, in the part being mixed.
bool in_part(long frame)
{
    const long at = frame % music_frames;
    return at >= mix_first && at < mix_last;
}

// Whether any of length frames from start, wrapped as in_part, falls in the part being mixed. A sound is
// shorter than the loop, so it wraps once at most.
bool touches(long start, long length)
{
    const long first = start % music_frames;
    const long end = first + length;
    const bool before_wrap = first < mix_last && end > mix_first;
    const bool after_wrap = end > music_frames && mix_first < end - music_frames;
    return before_wrap || after_wrap;
}

// Adds one sample frame at a position that may run past the loop; the overhang wraps to the start. Frames
// outside the part being mixed are left out.
void add(long frame, double value, const Pan &pan)
{
    if (!in_part(frame)) {
        return;
    }
    const size_t at = static_cast<size_t>(frame % music_frames - mix_first);
    mix_left[at] += value * pan.left;
    mix_right[at] += value * pan.right;
}

// Where the parts stand, 0 left to 1 right: the tune left of the middle and the chords that answer it
// right, bass and kick in the middle, the snare a little left and the hi-hat right, against the chords.
constexpr double melody_pan = 0.25;
constexpr double bass_pan = 0.5;
constexpr double chord_pan = 0.78;
constexpr double kick_pan = 0.5;
constexpr double snare_pan = 0.42;
constexpr double hihat_pan = 0.82;

// How a pitched instrument sounds: its harmonics and its envelope. Reeds buzz: their harmonics fall off
// slowly, odd and even alike, far above 4 kHz.
struct Voice {
    double rolloff;   // harmonic k has 1 / (1 + rolloff * (k - 1)) of the fundamental's level
    double even;      // the even harmonics' level against that
    double top_hz;    // the highest harmonic kept: below half the sample rate, so that none folds back
    double detune;    // a second reed this many times higher (0 for none), for the accordion's beat
    double swell;     // how far the bellows' pressure moves level and brightness (0: not at all)
    double attack_s;  // rise from silence to full
    double decay_s;   // time constant of the fall from full towards the sustain level
    double sustain;   // level held while the note is down, relative to full
    double release_s; // straight fall from wherever it is to silence after the note ends
};

// The lead's second reed is tuned 12 cents sharp (2^(12/1200)): a musette beat of 3 to 7 Hz on the tune.
constexpr Voice accordion = {0.25, 0.8, 10000.0, 1.00696, 0.3, 0.012, 0.25, 0.8, 0.05};
constexpr Voice bass_pluck = {1.8, 1.0, 2500.0, 0.0, 0.0, 0.004, 0.28, 0.0, 0.030};
constexpr Voice chord_stab = {0.7, 0.9, 5000.0, 0.0, 0.15, 0.003, 0.06, 0.0, 0.030};

// The bellows' pressure at a frame of the loop, 0 to 1: it swells and eases once every two bars, with the
// phrases, and the loop holds a whole number of swells.
constexpr long bellows_frames = 2L * music_bar_frames;
static_assert(music_frames % bellows_frames == 0, "whole swells to the loop");
double bellows(long frame)
{
    return 0.5 - 0.5 * sine(0.25 + static_cast<double>(frame % bellows_frames) / bellows_frames);
}

// The level of harmonic k (1 the fundamental) against the fundamental's, at the given rolloff.
double harmonic_level(const Voice &v, double rolloff, int k)
{
    return (k % 2 == 0 ? v.even : 1.0) / (1.0 + rolloff * (k - 1));
}

// Plays a note: the reeds' harmonics under an attack, decay, sustain and release envelope that starts and
// ends at 0. More pressure on the bellows makes the note louder and brighter.
void tone(long start, int note, long gate, const Voice &v, double level, double place)
{
    const double hz = note_hz(note);
    const int reeds = v.detune > 0.0 ? 2 : 1;
    const double reed_hz[2] = {hz, hz * v.detune};
    const int below_top = static_cast<int>(v.top_hz / reed_hz[reeds - 1]);
    const int harmonics = below_top < 1 ? 1 : below_top; // the fundamental at least
    // Every note as loud as the next, however many harmonics it has (RMS of the spectrum at mid pressure).
    double power = 0.0;
    for (int k = 1; k <= harmonics; k++) {
        const double a = harmonic_level(v, v.rolloff, k);
        power += a * a;
    }
    const double norm = 1.0 / (root(power) * reeds);

    const long attack = static_cast<long>(v.attack_s * music_rate);
    const long release = static_cast<long>(v.release_s * music_rate);
    if (!touches(start, gate + release)) {
        return;
    }
    const Pan pan = pan_at(place);
    // Every partial's frequency in Hz (harmonic k of reed r at k * reed_hz[r]) in the order they are summed,
    // and its sine at the frame; an even number, for two at a time, the spare one at 0 Hz.
    const int partials = harmonics * reeds;
    std::vector<double> partial_hz(static_cast<size_t>(partials + partials % 2), 0.0);
    std::vector<double> partial_sine(partial_hz.size());
    for (int k = 1; k <= harmonics; k++) {
        for (int r = 0; r < reeds; r++) {
            partial_hz[static_cast<size_t>((k - 1) * reeds + r)] = k * reed_hz[r];
        }
    }
    // A voice without the bellows' swell keeps its harmonics' levels from frame to frame.
    const bool steady = v.swell == 0.0;
    std::vector<double> steady_level(static_cast<size_t>(harmonics) + 1);
    for (int k = 1; k <= harmonics; k++) {
        steady_level[static_cast<size_t>(k)] = harmonic_level(v, v.rolloff, k);
    }

    const double fall = expo(-1.0 / (v.decay_s * music_rate)); // per-frame factor of the decay
    double decaying = 1.0;
    double held = 0.0; // the envelope when the note ended
    for (long i = 0; i < gate + release; i++) {
        double env;
        if (i < attack) {
            const double r = static_cast<double>(i) / attack;
            env = r * r * (3 - 2 * r); // smooth start, no corner
        } else {
            env = v.sustain + (1 - v.sustain) * decaying;
            decaying *= fall;
        }
        if (i < gate) {
            held = env;
        } else {
            env = held * (1.0 - static_cast<double>(i - gate) / release);
        }
        if (!in_part(start + i)) {
            continue;
        }
        // -swell/2 to swell/2; exactly 0 without a swell, which leaves the level and rolloff as they are.
        const double push = steady ? 0.0 : v.swell * (bellows(start + i) - 0.5);
        const double rolloff = v.rolloff * (1.0 - push);
        const double t = static_cast<double>(i) / music_rate;
        for (size_t j = 0; j < partial_hz.size(); j += 2) {
            const double2 sines = sine2(double2{partial_hz[j] * t, partial_hz[j + 1] * t});
            partial_sine[j] = sines[0];
            partial_sine[j + 1] = sines[1];
        }
        double s = 0.0;
        for (int k = 1; k <= harmonics; k++) {
            const double a = steady ? steady_level[static_cast<size_t>(k)] : harmonic_level(v, rolloff, k);
            for (int r = 0; r < reeds; r++) {
                s += a * partial_sine[static_cast<size_t>((k - 1) * reeds + r)];
            }
        }
        add(start + i, s * norm * (1.0 + push) * env * level, pan);
    }
}

// A fade over the last frames of a drum sound, so that every hit ends at silence.
double tail(long i, long length)
{
    const long fade = music_rate / 50;
    return i < length - fade ? 1.0 : static_cast<double>(length - i) / fade;
}

// A short rise over the first frames of a drum sound.
double onset(long i)
{
    const long rise = music_rate / 2000;
    return i < rise ? static_cast<double>(i) / rise : 1.0;
}

// A two-pole resonator that rings noise at one frequency: y = x + c y1 - r^2 y2, with c = 2 r cos(w).
struct Ring {
    double c;  // 2 r cos(w), w the frequency in radians per frame
    double r2; // r squared; r below 1 sets how long it rings
    double y1; // the last output
    double y2; // the one before
};
Ring ring_at(double hz, double r)
{
    return {2.0 * r * sine(0.25 + hz / music_rate), r * r, 0.0, 0.0};
}
double ring(Ring &g, double x)
{
    const double y = x + g.c * g.y1 - g.r2 * g.y2;
    g.y2 = g.y1;
    g.y1 = y;
    return y;
}

// Kick drum: a sine that drops fast in pitch.
void kick(long start, double level)
{
    const long length = music_rate * 35 / 100;
    if (!touches(start, length)) {
        return;
    }
    const Pan pan = pan_at(kick_pan);
    double phase = 0.0;
    for (long i = 0; i < length; i++) {
        const double t = static_cast<double>(i) / music_rate;
        phase += (48.0 + 90.0 * expo(-t / 0.025)) / music_rate;
        add(start + i, level * sine(phase) * expo(-t / 0.2) * onset(i) * tail(i, length), pan);
    }
}

// Snare drum: a crack of bright noise and its rattle, over a body of two low tones.
void snare(long start, double level)
{
    const long length = music_rate * 22 / 100;
    if (!touches(start, length)) {
        skip_noise(length);
        return;
    }
    const Pan pan = pan_at(snare_pan);
    double last = 0.0, soft = 0.0;
    Ring rattle = ring_at(4200.0, 0.85);
    for (long i = 0; i < length; i++) {
        const double t = static_cast<double>(i) / music_rate;
        const double n = noise();
        soft += 0.5 * (n - soft);
        const double crack = 0.5 * (n - last); // the noise without its lows
        last = n;
        const double noise_part = (0.7 * crack + 0.08 * ring(rattle, crack) + 0.35 * soft) * expo(-t / 0.055);
        const double body =
            0.5 * sine(185.0 * t) * expo(-t / 0.035) + 0.25 * sine(330.0 * t) * expo(-t / 0.02);
        add(start + i, level * (noise_part + body) * onset(i) * tail(i, length), pan);
    }
}

// Closed hi-hat: noise without its lows, ringing high up like thin metal, very short.
void hihat(long start, double level)
{
    const long length = music_rate * 6 / 100;
    if (!touches(start, length)) {
        skip_noise(length);
        return;
    }
    const Pan pan = pan_at(hihat_pan);
    double last = 0.0, before = 0.0;
    Ring shimmer = ring_at(8400.0, 0.8);
    for (long i = 0; i < length; i++) {
        const double t = static_cast<double>(i) / music_rate;
        const double n = noise();
        const double hiss = 0.25 * (n - 2.0 * last + before); // second difference: only the highs are left
        before = last;
        last = n;
        const double s = (hiss + 0.12 * ring(shimmer, hiss)) * expo(-t / 0.014);
        add(start + i, level * s * onset(i) * tail(i, length), pan);
    }
}

// The MIDI note of a name such as "F#5" or "Bb3", or -1 when it is not one.
int parse_note(const std::string &name)
{
    static const int semitones[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G above C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') {
        return -1;
    }
    int n = semitones[name[0] - 'A'];
    size_t at = 1;
    if (name[at] == '#') {
        n++;
        at++;
    } else if (name[at] == 'b') {
        n--;
        at++;
    }
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '9') {
        return -1;
    }
    return 12 * (name[at] - '0' + 1) + n;
}

// The words of a line, split at spaces.
std::vector<std::string> words_of(const char *line)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *c = line;; c++) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*c == '\0') {
                return words;
            }
        } else {
            word += *c;
        }
    }
}

// Plays one bar of a part written as "NOTE:STEPS" words ("-" is a rest), each step a sixteenth note.
// Each note is let go gap frames before its length is up, so that repeated notes are heard apart.
// Returns the steps it took, or -1 on a word that is not a note.
int play_bar(int bar, const char *line, const Voice &v, double level, double pan, long gap)
{
    int step = 0;
    for (const std::string &word : words_of(line)) {
        const size_t colon = word.find(':');
        if (colon == std::string::npos || colon + 1 == word.size()) {
            return -1;
        }
        const int steps = std::stoi(word.substr(colon + 1));
        const std::string name = word.substr(0, colon);
        if (name != "-") {
            const int note = parse_note(name);
            if (note < 0) {
                return -1;
            }
            const long start =
                static_cast<long>(bar) * music_bar_frames + static_cast<long>(step) * music_step_frames;
            tone(start, note, static_cast<long>(steps) * music_step_frames - gap, v, level, pan);
        }
        step += steps;
    }
    return step;
}

// The tune, bar by bar: its chords are G C D G, G C D7 G, C G A7 D, G C D7 G.
const char *const melody[music_bars] = {
    "D5:2 B4:2 G4:2 B4:2 D5:4 G5:4",
    "E5:2 D5:2 C5:2 E5:2 G5:6 -:2",
    "F#5:2 E5:2 D5:2 C5:2 A4:2 B4:2 C5:2 A4:2",
    "G4:4 B4:2 D5:2 G5:6 -:2",
    "D5:2 B4:2 G4:2 B4:2 D5:4 G5:4",
    "E5:2 G5:2 C6:4 B5:2 A5:2 G5:4",
    "F#5:2 A5:2 D5:2 F#5:2 E5:2 D5:2 C5:2 A4:2",
    "G4:4 D5:4 G4:4 -:4",
    "G5:2 E5:2 C5:2 E5:2 G5:4 E5:4",
    "D5:2 B4:2 G4:2 B4:2 D5:4 B4:4",
    "C#5:2 E5:2 A5:2 G5:2 E5:2 C#5:2 A4:4",
    "D5:2 F#5:2 A5:4 F#5:2 E5:2 D5:2 C5:2",
    "D5:2 B4:2 G4:2 B4:2 D5:4 G5:4",
    "E5:2 G5:2 C6:4 B5:2 A5:2 G5:4",
    "F#5:2 A5:2 D5:2 F#5:2 A5:2 G5:2 F#5:2 E5:2",
    "G5:4 D5:2 B4:2 G4:4 -:4",
};

// Oom: the bass on every beat, root and fifth in turn, walking into the next phrase.
const char *const bassline[music_bars] = {
    "G2:3 -:1 D2:3 -:1 G2:3 -:1 D2:3 -:1", "C3:3 -:1 G2:3 -:1 C3:3 -:1 G2:3 -:1",
    "D2:3 -:1 A2:3 -:1 D2:3 -:1 A2:3 -:1", "G2:3 -:1 D2:3 -:1 G2:3 -:1 D2:3 -:1",
    "G2:3 -:1 D2:3 -:1 G2:3 -:1 D2:3 -:1", "C3:3 -:1 G2:3 -:1 C3:3 -:1 G2:3 -:1",
    "D2:3 -:1 A2:3 -:1 D2:3 -:1 A2:3 -:1", "G2:3 -:1 D2:3 -:1 G2:2 -:2 A2:2 B2:2",
    "C3:3 -:1 G2:3 -:1 C3:3 -:1 G2:3 -:1", "G2:3 -:1 D2:3 -:1 G2:3 -:1 D2:3 -:1",
    "A2:3 -:1 E2:3 -:1 A2:3 -:1 E2:3 -:1", "D2:3 -:1 A2:3 -:1 D2:2 E2:2 F#2:2 A2:2",
    "G2:3 -:1 D2:3 -:1 G2:3 -:1 D2:3 -:1", "C3:3 -:1 G2:3 -:1 C3:3 -:1 G2:3 -:1",
    "D2:3 -:1 A2:3 -:1 D2:3 -:1 A2:3 -:1", "G2:3 -:1 D2:3 -:1 G2:2 -:2 D2:2 F#2:2",
};

// Pah: the chord on every off-beat, voiced close around middle C.
const char *const chords[music_bars] = {
    "G3 B3 D4", "G3 C4 E4", "F#3 A3 D4", "G3 B3 D4",  "G3 B3 D4", "G3 C4 E4", "F#3 C4 D4", "G3 B3 D4",
    "G3 C4 E4", "G3 B3 D4", "G3 C#4 E4", "F#3 A3 D4", "G3 B3 D4", "G3 C4 E4", "F#3 C4 D4", "G3 B3 D4",
};

// Levels of the parts, in full-scale units before the final scaling.
constexpr double melody_level = 0.42;
constexpr double bass_level = 0.50;
constexpr double chord_level = 0.11; // each of the three notes
constexpr double kick_level = 0.6;
constexpr double snare_level = 0.34;
constexpr double hihat_level = 0.42;

// The beat: four to a bar, four steps each; the chords and the hi-hat come on its off-beat, two steps in.
constexpr int beats_per_bar = 4;
constexpr int steps_per_beat = music_steps_per_bar / beats_per_bar;
constexpr int offbeat = 2;

// How long a chord stab is held, in sample frames: one and a half steps.
constexpr long stab_frames = music_step_frames * 3 / 2;

// How early a melody note is let go, in sample frames (25 ms).
constexpr long melody_gap = music_rate / 40;

// Lays the whole loop into the mix; false on a bar that is not written right.
bool compose()
{
    const long step = music_step_frames;
    for (int bar = 0; bar < music_bars; bar++) {
        const long at = static_cast<long>(bar) * music_bar_frames;
        if (play_bar(bar, melody[bar], accordion, melody_level, melody_pan, melody_gap) !=
                music_steps_per_bar ||
            play_bar(bar, bassline[bar], bass_pluck, bass_level, bass_pan, 0) != music_steps_per_bar) {
            fprintf(stderr, "bar %d does not fill %d steps\n", bar + 1, music_steps_per_bar);
            return false;
        }
        for (int beat = 0; beat < beats_per_bar; beat++) {
            const long on = at + beat * steps_per_beat * step;
            for (const std::string &name : words_of(chords[bar])) {
                const int note = parse_note(name);
                if (note < 0) {
                    fprintf(stderr, "bar %d: %s is not a note\n", bar + 1, name.c_str());
                    return false;
                }
                tone(on + offbeat * step, note, stab_frames, chord_stab, chord_level, chord_pan);
            }
            kick(on, beat % 2 == 0 ? kick_level : kick_level * 0.8);
            hihat(on + offbeat * step, hihat_level);
            hihat(on + (offbeat + 1) * step, hihat_level * 0.4);
        }
        snare(at + 4 * step, snare_level);
        // Every fourth bar ends in a roll into the next phrase; the others keep the backbeat.
        if (bar % 4 == 3) {
            for (int s = 12; s < 16; s++) {
                snare(at + s * step, snare_level * (0.5 + 0.15 * (s - 12)));
            }
        } else {
            snare(at + 12 * step, snare_level);
        }
    }
    return true;
}

} // namespace

bool mix_tune(long first, long last, double *left, double *right)
{
    mix_first = first;
    mix_last = last;
    mix_left = left;
    mix_right = right;
    for (long i = 0; i < last - first; i++) {
        left[i] = 0.0;
        right[i] = 0.0;
    }
    noise_state = noise_seed;
    return compose();
}

std::vector<uint8_t> tune_file(const double *left, const double *right)
{
    double peak = 0.0;
    for (int i = 0; i < music_frames; i++) {
        for (double v : {left[i], right[i]}) {
            peak = v > peak ? v : (-v > peak ? -v : peak);
        }
    }
    const double scale = peak > 0.0 ? peak_target / peak : 0.0;
    const int sample_bytes = music_sample_bits / 8;
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(music_frames) * music_channels * sample_bytes);
    for (int i = 0; i < music_frames; i++) { // frames: left, right
        for (double v : {left[i], right[i]}) {
            const double scaled = v * scale;
            const long s = static_cast<long>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
            put_le(data, static_cast<uint32_t>(static_cast<int16_t>(s)), sample_bytes);
        }
    }
    const WavFormat format = {wav_pcm,           music_channels,
                              music_rate,        static_cast<uint32_t>(music_channels * sample_bytes),
                              music_sample_bits, {}};
    return wav_bytes(format, data);
}

std::vector<uint8_t> make_tune()
{
    std::vector<double> left(music_frames);
    std::vector<double> right(music_frames);
    if (!mix_tune(0, music_frames, left.data(), right.data())) {
        return {};
    }
    return tune_file(left.data(), right.data());
}
