#pragma once

// What the edge meter's main path (EdgeMtf.cpp) and its reading of the
// binned edge spread (EdgeSpread.cpp) share: the binning and the spans the
// far line spread is averaged over.

#include <array>
#include <cstddef>

namespace EdgeSpread {

inline constexpr int binsPerPixel = 4;
// The widest span, in pixel bins on either side, over which the far spread
// is averaged.
inline constexpr int maxFarPixels = 4;

// The difference of the means of two spans of 2h + 1 bins whose centres lie
// 2h bins apart, per bin, is their sums' difference times this, for every h
// the far spread's spans take.
inline const std::array<double, maxFarPixels * binsPerPixel + 1> spanDifference = [] {
    std::array<double, maxFarPixels * binsPerPixel + 1> out{};
    for (std::size_t h = 1; h < out.size(); ++h)
        out[h] = 1.0 / double((2 * h + 1) * 2 * h);
    return out;
}();

} // namespace EdgeSpread
