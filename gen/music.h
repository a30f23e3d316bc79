// The show's tune as its generator and the web page make it: mixed whole or in parts, and written as WAV.
#ifndef MUSIC_H
#define MUSIC_H

#include <cstdint>
#include <vector>

// Mixes frames first to last - 1 of the loop into left and right (last - first entries each, in full-scale
// units before the final scaling): every sound's share of those frames, added in the order of the whole
// mix, so that parts laid side by side equal the whole loop mixed at once. False, with a line on stderr,
// on a bar that is not written right.
bool mix_tune(long first, long last, double *left, double *right);

// The WAV file of the whole loop's mix (music_frames entries each), scaled to the tune's peak level.
std::vector<uint8_t> tune_file(const double *left, const double *right);

// The whole tune's WAV file; empty on a bar that is not written right.
std::vector<uint8_t> make_tune();

#endif
