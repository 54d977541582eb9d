// The edge meter's reading of its pixel-bin edge spread and its area's
// profiles: whether they hold bars, a corner or a second edge, whether the
// spread is cut off by the area's border, and the line spread far from the
// edge, where a lens's glare lies.

#include "measure/EdgeMtf.h"

#include "measure/EdgeSpread.h"

#include <algorithm>
#include <cmath>

namespace {

using EdgeSpread::binsPerPixel;
using EdgeSpread::maxFarPixels;
using EdgeSpread::spanDifference;

// A profile across the area that steps this many times, in turn up and down
// by half its range or more, crosses bars.
const int barsEdges = 3;
// An area where no edge runs through, whose profile along the edge steps by
// this share of the step across it, holds a corner.
const double cornerShare = 1.0 / 3;
// Beside the main edge, a second rise of the edge spread (per pixel) of this
// share of the main one's, with a fall between them to half its height, or
// a fall of this share, is a second edge; a sharpened edge's dips stay well
// below it.
const double secondRiseShare = 0.25;
const double secondFallShare = 0.3;
// An edge spread whose climb towards the area's border leaves this share of
// the step beyond it, on either side, is cut off there: the MTF50 reads high
// by about two thirds of it. A climb that hardly dies away is taken to die
// away by this ratio from quarter to quarter of a side.
const double cutShare = 0.01;
const double maxCutRatio = 0.8;

} // namespace

double EdgeMeter::coarseSum(int from, int to) const
{
    // Beyond its ends the spread stays at its last level.
    const int last = coarseBins - 1;
    const int below = std::max(0, std::min(to, -1) - from + 1);
    const int above = std::max(0, to - std::max(from, last + 1) + 1);
    const int a = std::max(from, 0);
    const int b = std::min(to, last);
    const double inside = a <= b ? coarseBefore[size_t(b) + 1] - coarseBefore[size_t(a)] : 0.0;
    return inside + below * coarse[0] + above * coarse[size_t(last)];
}

bool EdgeMeter::crossesBars(const std::vector<std::uint32_t> &profile)
{
    const auto [lo, hi] = std::minmax_element(profile.begin(), profile.end());
    const double swing = 0.5 * (double(*hi) - double(*lo));
    // Each turn of the profile by the swing or more is an edge.
    int edges = 0;
    int direction = 0;
    double turnLow = profile[0];
    double turnHigh = profile[0];
    for (const std::uint32_t p : profile) {
        const double v = p;
        turnLow = std::min(turnLow, v);
        turnHigh = std::max(turnHigh, v);
        if (direction <= 0 && v - turnLow >= swing) {
            ++edges;
            direction = 1;
            turnHigh = v;
        } else if (direction >= 0 && turnHigh - v >= swing) {
            ++edges;
            direction = -1;
            turnLow = v;
        }
    }
    return edges >= barsEdges;
}

bool EdgeMeter::turnsCorner(double stepAlong, double stepAcross)
{
    return stepAlong >= cornerShare * stepAcross;
}

bool EdgeMeter::secondEdge() const
{
    // The edge spread's rise per pixel, over four pixel bins.
    const auto rise = [this](int i) { return 0.25 * (coarse[size_t(i + 2)] - coarse[size_t(i - 2)]); };
    if (coarseBins < 5)
        return false;
    int main = 2;
    for (int i = 2; i < coarseBins - 2; ++i) {
        if (rise(i) > rise(main))
            main = i;
    }
    const double peak = rise(main);
    for (const int side : {-1, 1}) {
        double lowest = peak;
        for (int i = main + side; i >= 2 && i < coarseBins - 2; i += side) {
            const double r = rise(i);
            lowest = std::min(lowest, r);
            if (r <= -secondFallShare * peak || (r >= secondRiseShare * peak && lowest <= 0.5 * r))
                return true;
        }
    }
    return false;
}

bool EdgeMeter::spreadCutOff() const
{
    // The mean of the bins from a to b pixel bins away from the edge (to the
    // light side when positive).
    const auto mean = [this](double a, double b) {
        const int from = int(std::lround(coarseCentre + std::min(a, b)));
        const int to = int(std::lround(coarseCentre + std::max(a, b)));
        return coarseSum(from, to) / (to - from + 1);
    };
    const double lightSide = coarseBins - 1 - coarseCentre;
    const double darkSide = coarseCentre;
    const double step = mean(0.75 * lightSide, lightSide) - mean(-darkSide, -0.75 * darkSide);
    if (step <= 0)
        return false;
    // On each side, the spread's climb towards the edge over the second,
    // third and last quarter of the side; a climb that dies away as it
    // does there, geometrically, leaves this much light beyond the area.
    const auto beyond = [&](double side, double sign) {
        const double q1 = sign * mean(sign * 0.25 * side, sign * 0.5 * side);
        const double q2 = sign * mean(sign * 0.5 * side, sign * 0.75 * side);
        const double q3 = sign * mean(sign * 0.75 * side, sign * side);
        const double first = q2 - q1;
        const double last = q3 - q2;
        if (last <= 0)
            return 0.0;
        const double ratio = first > last ? last / first : maxCutRatio;
        const double capped = std::min(ratio, maxCutRatio);
        return last * capped / (1 - capped);
    };
    return std::max(beyond(lightSide, 1), beyond(darkSide, -1)) > cutShare * step;
}

void EdgeMeter::farLineSpread(double flat)
{
    const double coarsePerBin = 1.0 / (binsPerPixel * coarseSpacing); // pixel bins per quarter-pixel bin
    farSpread.assign(size_t(coarseBins), 0);
    for (int i = 0; i < coarseBins; ++i) {
        const double beyond = std::fabs(i - coarseCentre) * coarseSpacing - flat;
        if (beyond < 0)
            continue;
        const int h = std::clamp(int((beyond / coarseSpacing - 1) / 2), 1, maxFarPixels);
        const double difference = i - 2 * h >= 0 && i + 2 * h < coarseBins
                                      ? coarseBefore[size_t(i + 2 * h) + 1] + coarseBefore[size_t(i - 2 * h)]
                                            - 2 * coarseBefore[size_t(i)] - coarse[size_t(i)]
                                      : coarseSum(i, i + 2 * h) - coarseSum(i - 2 * h, i);
        farSpread[size_t(i)] = coarsePerBin * spanDifference[size_t(h)] * difference;
    }
}
