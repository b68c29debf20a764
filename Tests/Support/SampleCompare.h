#pragma once

// Bit-level comparison of samples: a NaN equals the same NaN, -0.0 differs from +0.0.

#include <cstring>

inline bool sameBits (float a, float b)   { return std::memcmp (&a, &b, sizeof a) == 0; }
inline bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// The first of the first `frames` frames in which either channel of two stereo buffers differs,
// or `frames` when none does.
template <typename Buffer>
int firstFrameDiffering (const Buffer& a, const Buffer& b, int frames)
{
    int i = 0;
    while (i < frames && sameBits (a.getSample (0, i), b.getSample (0, i)) && sameBits (a.getSample (1, i), b.getSample (1, i)))
        ++i;
    return i;
}
