// A recording held to the tune it should carry, where a path on the way resamples it: the normalised
// cross-correlation of their mono mixes at the recording's best lag.
//
// usage: #include "correlation.h"; mono(stereo) of each, then seek_tune(recording, tune, n) gives the best
// correlation of the tune's first n sample frames within correlation_search_frames of the recording's first
// sound, and the lag it lies at (seek_tune_near: of another sample frame). A stream carried unchanged gives
// 1, a resampled one about 0.98, the tune played backwards (a sound of the same loudness and spectrum) about
// 0.2.
#ifndef CORRELATION_H
#define CORRELATION_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "show.h"

// How far from the recording's first sound the tune's start is sought, in sample frames: 0.2 s.
inline constexpr int correlation_search_frames = show_mix_rate / 5;

// Mono mix of interleaved 16-bit stereo.
inline std::vector<double> mono(const std::vector<int16_t> &stereo)
{
    std::vector<double> m(stereo.size() / 2);
    for (size_t i = 0; i < m.size(); i++) {
        m[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2.0;
    }
    return m;
}

// Normalised cross-correlation of a[from, from + n) with b[0, n); 0 when either is constant.
inline double ncc(const std::vector<double> &a, size_t from, const std::vector<double> &b, size_t n)
{
    double ma = 0;
    double mb = 0;
    for (size_t i = 0; i < n; i++) {
        ma += a[from + i];
        mb += b[i];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (size_t i = 0; i < n; i++) {
        const double x = a[from + i] - ma;
        const double y = b[i] - mb;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

struct Correlation {
    double best = 0; // the highest normalised cross-correlation found
    size_t lag = 0;  // the recording's sample frame where the tune's first one lies
};

// The tune's first n frames sought in a recording within correlation_search_frames of its sample frame at.
inline Correlation seek_tune_near(const std::vector<double> &rec, const std::vector<double> &tune, size_t n,
                                  size_t at)
{
    Correlation c;
    const size_t search = correlation_search_frames;
    const size_t from = at > search ? at - search : 0;
    for (size_t lag = from; lag <= at + search && lag + n <= rec.size(); lag++) {
        const double r = ncc(rec, lag, tune, n);
        if (r > c.best) {
            c.best = r;
            c.lag = lag;
        }
    }
    return c;
}

// The tune's first n frames sought in a recording, within correlation_search_frames of its first sound.
inline Correlation seek_tune(const std::vector<double> &rec, const std::vector<double> &tune, size_t n)
{
    size_t onset = 0;
    while (onset < rec.size() && rec[onset] == 0) {
        onset++;
    }
    return seek_tune_near(rec, tune, n, onset);
}

#endif
