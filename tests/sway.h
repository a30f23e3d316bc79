// The scene's sway offset d of frame n, as the show defines it, for tests that follow its grid.
#ifndef SWAY_H
#define SWAY_H

#include <cmath>

// ctr in single precision, then trunc(10 sin(ctr/10)) and trunc(10 cos(ctr/8) a), computed in double.
inline int sway(int n)
{
    const double t = static_cast<double>(static_cast<float>(n));
    const int a = static_cast<int>(10.0 * std::sin(t / 10.0));
    return static_cast<int>(10.0 * std::cos(t / 8.0) * a);
}

#endif
