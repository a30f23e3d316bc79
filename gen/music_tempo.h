// The tune's sample format, tempo and length, shared by its generator and its tests.
#ifndef MUSIC_TEMPO_H
#define MUSIC_TEMPO_H

#include "show.h"

// The mixer's own format, so that nothing is converted at load.
constexpr int music_rate = show_mix_rate;                 // sample frames per second
constexpr int music_channels = show_mix_channels;         // stereo, left then right
constexpr int music_sample_bits = show_mix_format & 0xFF; // signed, little-endian: the format's low byte

// Tempo: a sixteenth note lasts this many sample frames (147 beats a minute), sixteen to a 4/4 bar.
constexpr int music_step_frames = 2250;
constexpr int music_steps_per_bar = 16;
constexpr int music_bar_frames = music_step_frames * music_steps_per_bar;

// The loop: this many bars, about 26 seconds.
constexpr int music_bars = 16;
constexpr int music_frames = music_bar_frames * music_bars;

#endif
