#include "measure/EdgeMtf.h"

#include "measure/EdgeSpread.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Status = EdgeMeasurement::Status;
using EdgeSpread::binsPerPixel;
using EdgeSpread::maxFarPixels;
using EdgeSpread::spanDifference;

const double pi = 3.14159265358979323846;
const double notANumber = std::numeric_limits<double>::quiet_NaN();

const int minAcross = 20;
const int minAlong = 40;
const double maxClippedShare = 0.005;
const double minContrast = 0.2;
const double minAngle = 2;
const double maxAngle = 20;
// A step of fewer grey levels than this is no edge, whatever its contrast.
const double minStep = 4;
// Half the width of the window in which a line's edge position is found, at
// first: room for a line spread of a Gaussian blur up to about 2 pixels. It
// doubles for wider ones. The stretch across the edge that is binned is 4/3
// of it on either side.
const double minCentroidHalfWidth = 12;
const double spreadPerCentroid = 4.0 / 3;
// A line spread this many times its window's limit after the window's first
// pass is too wide for the window whatever the second pass finds.
const double hopelessSpread = 1.25;
// The line spread's window, in units of the edge's 10-90 % rise (2.56 sigma
// for a Gaussian blur): flat over 1.4 rises on either side, so that it leaves
// the spread itself untouched, then a cosine taper of 0.7 rises over to the
// far spread beyond it. At least a pixel each.
const double flatPerRise = 1.4;
const double taperPerRise = 0.7;
const double minFlat = 1;
const double minTaper = 1;
// A dip of the line spread below this share of its peak, and below this
// share of the step per pixel (well beyond the noise of the spread averaged
// over a pixel), up to this many rises and pixels from the edge, is the
// edge's own (its sharpening's).
const double lobeShare = 0.02;
const double lobeFloor = 0.005;
const double lobeScanPerRise = 3;
const double lobeScanExtra = 2;
// The far spread is filtered by a Gaussian of a rise (at least a pixel):
// at the MTF50 of a Gaussian blur it passes about 1 % of the far spread's
// noise, and all of a glare of 6 pixels or more below a tenth of that.
const double glareFilterPerRise = 1;
const double minGlareFilter = 1;

double sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
}

// 1 / (sinc(2 f d) sinc(f d)) at f = j * frequencyStep, j up to 1 cycle per
// pixel: undoes the central difference's response and the bin's box, d the
// bin width.
const std::array<double, size_t(1.0 / EdgeMeter::frequencyStep) + 1> binCorrection = [] {
    std::array<double, size_t(1.0 / EdgeMeter::frequencyStep) + 1> out{};
    const double d = 1.0 / binsPerPixel;
    for (size_t j = 0; j < out.size(); ++j) {
        const double f = double(j) * EdgeMeter::frequencyStep;
        out[j] = 1 / (sinc(2 * f * d) * sinc(f * d));
    }
    return out;
}();

// The extremes of a profile of sums of count pixels each, as means.
struct Extremes
{
    double low = 0;
    double high = 0;
    int lowAt = 0;
    int highAt = 0;
};

Extremes extremes(const std::vector<std::uint32_t> &sums, int count)
{
    const auto [lo, hi] = std::minmax_element(sums.begin(), sums.end());
    Extremes e;
    e.low = double(*lo) / count;
    e.high = double(*hi) / count;
    e.lowAt = int(lo - sums.begin());
    e.highAt = int(hi - sums.begin());
    return e;
}

} // namespace

void EdgeMeter::measure(const cv::Mat &grey, const cv::Rect &area, EdgeMeasurement &result)
{
    result.status = Status::NoEdge;
    result.mtf50 = notANumber;
    result.angleDegrees = notANumber;
    result.vertical = true;
    result.contrast = 0;
    result.mtf.clear();
    result.frequencyStep = frequencyStep;
    result.mtfAtQuarterNyquist = notANumber;
    result.tailCut = false;
    if (grey.type() != CV_8UC1)
        return;

    const cv::Rect r = area & cv::Rect(0, 0, grey.cols, grey.rows);
    if (std::min(r.width, r.height) < minAcross || std::max(r.width, r.height) < minAlong) {
        result.status = Status::TooSmall;
        return;
    }
    const cv::Mat roi = grey(r);

    // One pass over the area: the sum of every column and every row, and the
    // clipped pixels (0 and 255 are the two values that step to 1 or below
    // when 1 is added in 8 bits).
    const int width = r.width;
    columnSums.assign(size_t(width), 0);
    rowSums.assign(size_t(r.height), 0);
    std::uint32_t clipped = 0;
    std::uint32_t *__restrict columnSum = columnSums.data();
    for (int y = 0; y < r.height; ++y) {
        const std::uint8_t *__restrict p = roi.ptr<std::uint8_t>(y);
        std::uint32_t sum = 0;
        std::uint32_t rowClipped = 0;
        for (int x = 0; x < width; ++x) {
            sum += p[x];
            columnSum[x] += p[x];
            rowClipped += std::uint8_t(p[x] + 1) <= 1;
        }
        rowSums[size_t(y)] = sum;
        clipped += rowClipped;
    }
    if (clipped > maxClippedShare * double(r.area())) {
        result.status = Status::Clipped;
        return;
    }

    // The edge runs along the axis whose profile across it changes most.
    const Extremes columns = extremes(columnSums, r.height);
    const Extremes rows = extremes(rowSums, r.width);
    const bool vertical = columns.high - columns.low >= rows.high - rows.low;
    result.vertical = vertical;
    const int across = vertical ? r.width : r.height;
    const int along = vertical ? r.height : r.width;
    if (across < minAcross || along < minAlong) {
        result.status = Status::TooSmall;
        return;
    }
    const Extremes &profile = vertical ? columns : rows;
    const double dark = profile.low;
    const double light = profile.high;
    const bool darkFirst = profile.lowAt < profile.highAt;
    result.contrast = light + dark > 0 ? (light - dark) / (light + dark) : 0;
    if (light - dark < minStep)
        return;
    if (crossesBars(vertical ? columnSums : rowSums)) {
        result.status = Status::Bars;
        return;
    }

    // Lines of pixels across the edge: the rows of a vertical edge, the
    // columns of a horizontal one (turned into rows here).
    cv::Mat lines = roi;
    if (!vertical) {
        // Into a corner of a buffer that only grows, so that areas of
        // different sizes in turn cost no allocation once it is large enough.
        if (transposed.rows < r.width || transposed.cols < r.height)
            transposed.create(std::max(transposed.rows, r.width), std::max(transposed.cols, r.height), CV_8UC1);
        lines = transposed(cv::Rect(0, 0, r.height, r.width));
        cv::transpose(roi, lines);
    }
    if (!locateEdge(lines, vertical ? rowSums : columnSums, dark, light, darkFirst)) {
        // No edge runs through the area; one that steps along it as much as
        // across it turns a corner inside it.
        const Extremes &other = vertical ? rows : columns;
        if (turnsCorner(other.high - other.low, light - dark))
            result.status = Status::Corner;
        return;
    }

    const double turn = std::atan(slope) * 180 / pi;
    result.angleDegrees = vertical ? -turn : turn;
    const double slant = std::fabs(turn);
    if (slant < minAngle || slant > maxAngle) {
        result.status = Status::BadAngle;
        return;
    }
    if (result.contrast < minContrast) {
        result.status = Status::LowContrast;
        return;
    }

    binEdgeSpread(lines, darkFirst, clipped > 0);
    if (secondEdge()) {
        result.status = Status::TwoEdges;
        return;
    }
    if (transform(result)) {
        result.status = Status::Measured;
        result.tailCut = spreadCutOff();
    }
}

bool EdgeMeter::locateEdge(const cv::Mat &lines, const std::vector<std::uint32_t> &sums, double dark,
                           double light, bool darkFirst)
{
    const int count = lines.rows;
    const int length = lines.cols;
    const double step = light - dark;
    position.resize(size_t(count));

    // First guess from each line's sum: as many pixels at the dark level as
    // make it up, the rest light.
    for (int v = 0; v < count; ++v) {
        const double darkPixels = std::clamp((light * length - sums[size_t(v)]) / step, 0.0, double(length));
        position[size_t(v)] = (darkFirst ? darkPixels : length - darkPixels) - 0.5;
    }
    fitLine();

    // The derivative of every line, the dark-to-light step counted upwards,
    // is taken once for all the passes below.
    const int differences = length - 1;
    derivative.resize(size_t(count) * size_t(differences));
    const int sign = darkFirst ? 1 : -1;
    for (int v = 0; v < count; ++v) {
        const std::uint8_t *__restrict p = lines.ptr<std::uint8_t>(v);
        float *__restrict d = derivative.data() + size_t(v) * size_t(differences);
        for (int x = 0; x < differences; ++x)
            d[x] = float(sign * (int(p[x + 1]) - int(p[x])));
    }

    // Then twice the centroid of each line's derivative under a Hamming
    // window centred on the fitted line, and a new fit. The window doubles
    // while the line spread is too wide for it (its spread under the window
    // above a sixth of the half width, about a Gaussian blur of 2.5 pixels at
    // first) or while too few lines hold the whole step, as long as it fits
    // in a line. The second pass moves the spread under the window by a
    // percent or two at most, so a window whose first pass finds the spread
    // well beyond its limit is widened at once, without the second.
    const double guessOffset = offset;
    const double guessSlope = slope;
    for (centroidHalfWidth = minCentroidHalfWidth;; centroidHalfWidth *= 2) {
        const double widestSpread = centroidHalfWidth / 6;
        const bool widest = 4 * centroidHalfWidth > length;
        offset = guessOffset;
        slope = guessSlope;
        bool held = true;
        double spreadWidth = 0;
        for (int pass = 0; pass < 2 && held; ++pass) {
            held = centroidPass(count, length, step, &spreadWidth);
            if (!widest && spreadWidth > hopelessSpread * widestSpread)
                break;
        }
        if (held && spreadWidth <= widestSpread)
            return true;
        if (widest)
            return held;
    }
}

bool EdgeMeter::centroidPass(int count, int length, double step, double *spreadWidth)
{
    const double half = centroidHalfWidth;

    // The window at pixel x of a line centred at c is
    // 0.54 + 0.46 cos(a(x + 0.5) - a(c)), a(t) = pi t / half, and its cosine
    // splits into cos a(x + 0.5) cos a(c) + sin a(x + 0.5) sin a(c): one table
    // of the cosine and the sine at every pixel serves every line of the
    // pass, which leaves the loop over a line's pixels free of any chain
    // from pixel to pixel. The tables turn by a(1) from pixel to pixel.
    const double turn = pi / half;
    const double turnRe = std::cos(turn);
    const double turnIm = std::sin(turn);
    windowCos.resize(size_t(length));
    windowSin.resize(size_t(length));
    double re = std::cos(turn / 2);
    double im = std::sin(turn / 2);
    for (int x = 0; x < length; ++x) {
        windowCos[size_t(x)] = float(re);
        windowSin[size_t(x)] = float(im);
        const double next = re * turnRe - im * turnIm;
        im = re * turnIm + im * turnRe;
        re = next;
    }
    const float *__restrict cosAt = windowCos.data();
    const float *__restrict sinAt = windowSin.data();

    // The centre moves by slope from line to line, so a(c) turns by
    // a(slope).
    const double lineTurnRe = std::cos(turn * slope);
    const double lineTurnIm = std::sin(turn * slope);
    double centreRe = std::cos(turn * offset);
    double centreIm = std::sin(turn * offset);
    int found = 0;
    double variance = 0;
    for (int v = 0; v < count; ++v) {
        const float *__restrict d = derivative.data() + size_t(v) * size_t(length - 1);
        const double centre = offset + slope * v;
        const int first = std::max(0, int(std::ceil(centre - half - 0.5)));
        const int last = std::min(length - 2, int(std::floor(centre + half - 0.5)));
        // The sums in single precision, four pixels at a time: their
        // rounding moves a centroid by a few millionths of a pixel.
        const float cosine = float(0.46 * centreRe);
        const float sine = float(0.46 * centreIm);
        const float shift = float(0.5 - centre);
        float sum = 0;
        float moment = 0;
        float second = 0;
#pragma omp simd reduction(+ : sum, moment, second)
        for (int x = first; x <= last; ++x) {
            const float at = float(x) + shift;
            const float weighted = (0.54f + cosine * cosAt[x] + sine * sinAt[x]) * d[x];
            sum += weighted;
            moment += weighted * at;
            second += weighted * at * at;
        }
        const bool holds = sum >= 0.5 * step;
        position[size_t(v)] = holds ? centre + double(moment) / sum : notANumber;
        if (holds) {
            ++found;
            variance += double(second) / sum - (double(moment) / sum) * (double(moment) / sum);
        }
        const double next = centreRe * lineTurnRe - centreIm * lineTurnIm;
        centreIm = centreRe * lineTurnIm + centreIm * lineTurnRe;
        centreRe = next;
    }
    if (found < (count + 1) / 2)
        return false;
    *spreadWidth = std::sqrt(std::max(0.0, variance / found));
    fitLine();
    return true;
}

void EdgeMeter::fitLine()
{
    double n = 0, sv = 0, svv = 0, sp = 0, svp = 0;
    for (size_t v = 0; v < position.size(); ++v) {
        const double p = position[v];
        if (std::isnan(p))
            continue;
        n += 1;
        sv += v;
        svv += double(v) * v;
        sp += p;
        svp += v * p;
    }
    const double denominator = n * svv - sv * sv;
    slope = denominator > 0 ? (n * svp - sv * sp) / denominator : 0;
    offset = n > 0 ? (sp - slope * sv) / n : 0;
}

void EdgeMeter::binEdgeSpread(const cv::Mat &lines, bool darkFirst, bool skipClipped)
{
    const double half = spreadPerCentroid * centroidHalfWidth;
    const int bins = int(2 * half * binsPerPixel);
    // Each bin holds its pixels' count in its upper 32 bits and their sum in
    // the lower, so that a pixel is added to it in one step.
    binTotals.assign(size_t(bins), 0);
    const std::uint64_t onePixel = std::uint64_t(1) << 32;
    const double cosine = 1 / std::sqrt(1 + slope * slope);
    const double sign = darkFirst ? 1 : -1;
    // Bin of pixel x in line v: (x - centre) across the edge, in bins, from
    // the first bin at -half. It only grows (or only falls) along a line, so
    // the pixels that fall into bins are those between the first and the
    // last that do.
    const double perPixel = sign * cosine * binsPerPixel;
    const int length = lines.cols;
    binOf.resize(size_t(length));
    std::int32_t *__restrict binAt = binOf.data();
    std::uint64_t *__restrict totals = binTotals.data();
    for (int v = 0; v < lines.rows; ++v) {
        const std::uint8_t *__restrict p = lines.ptr<std::uint8_t>(v);
        const double centre = offset + slope * v;
        const double base = half * binsPerPixel - centre * perPixel;
        const auto inside = [&](int x) {
            const double at = base + x * perPixel;
            return at >= 0 && at < bins;
        };
        int first = std::max(0, int(std::ceil(centre - half / cosine)));
        int last = std::min(length - 1, int(std::floor(centre + half / cosine)));
        while (first <= last && !inside(first))
            ++first;
        while (last >= first && !inside(last))
            --last;
        // The bins first, in a loop that runs vectorised, then the pixels
        // into them.
        for (int x = first; x <= last; ++x)
            binAt[x] = std::int32_t(base + x * perPixel);
        if (skipClipped) {
            for (int x = first; x <= last; ++x)
                totals[binAt[x]] += std::uint8_t(p[x] + 1) > 1 ? onePixel + p[x] : 0;
        } else {
            for (int x = first; x <= last; ++x)
                totals[binAt[x]] += onePixel + p[x];
        }
    }

    // Empty bins take the line between their filled neighbours; the ends
    // beyond the outermost filled bins stay out (NaN).
    spread.assign(size_t(bins), notANumber);
    int previous = -1;
    for (int k = 0; k < bins; ++k) {
        const std::uint32_t count = std::uint32_t(binTotals[size_t(k)] >> 32);
        if (count == 0)
            continue;
        spread[size_t(k)] = double(std::uint32_t(binTotals[size_t(k)])) / count;
        if (previous >= 0) {
            for (int j = previous + 1; j < k; ++j)
                spread[size_t(j)] = spread[size_t(previous)]
                                    + (spread[size_t(k)] - spread[size_t(previous)]) * (j - previous) / (k - previous);
        }
        previous = k;
    }

    // The whole lines, a pixel to a bin: each line's pixels are added at
    // their offset from its edge position rounded to a whole pixel, a shift
    // that leaves the loop over a line's pixels a plain vectorised sum.
    // Rounding places a pixel up to half a pixel off, which blurs this
    // spread by a pixel: it only serves far from the edge, where the spread
    // is smooth.
    const int count = lines.rows;
    const long firstShift = long(std::floor(offset + 0.5));
    const long lastShift = long(std::floor(offset + slope * (count - 1) + 0.5));
    const int lowShift = int(std::min(firstShift, lastShift));
    const int highShift = int(std::max(firstShift, lastShift));
    coarseBins = length + highShift - lowShift;
    coarseSums.assign(size_t(coarseBins), 0);
    coarseSteps.assign(size_t(coarseBins) + 1, 0);
    coarseLost.assign(skipClipped ? size_t(coarseBins) : 0, 0);
    coarseNarrow.assign(skipClipped ? 0 : size_t(coarseBins), 0);
    int narrowLines = 0;
    for (int v = 0; v < count; ++v) {
        const std::uint8_t *__restrict p = lines.ptr<std::uint8_t>(v);
        const int base = highShift - int(std::floor(offset + slope * v + 0.5));
        std::uint32_t *__restrict sums = coarseSums.data() + base;
        if (skipClipped) {
            std::uint32_t *__restrict lost = coarseLost.data() + base;
            for (int x = 0; x < length; ++x) {
                const bool valid = std::uint8_t(p[x] + 1) > 1;
                sums[x] += valid ? p[x] : 0;
                lost[x] += !valid;
            }
        } else {
            // In 16 bits, emptied into the sums every 257 lines, before they
            // could overflow.
            std::uint16_t *__restrict narrow = coarseNarrow.data() + base;
            for (int x = 0; x < length; ++x)
                narrow[x] = std::uint16_t(narrow[x] + p[x]);
            if (++narrowLines == 257 || v == count - 1) {
                for (int j = 0; j < coarseBins; ++j) {
                    coarseSums[size_t(j)] += coarseNarrow[size_t(j)];
                    coarseNarrow[size_t(j)] = 0;
                }
                narrowLines = 0;
            }
        }
        ++coarseSteps[size_t(base)];
        --coarseSteps[size_t(base + length)];
    }
    // Bin j holds the pixels at x - round(centre) = j - highShift; from the
    // dark side to the light side, that is j itself or the bins in reverse.
    coarseSpacing = cosine;
    coarseCentre = darkFirst ? highShift : coarseBins - 1 - highShift;
    // The bins that at least half the lines reach; those at the ends that
    // fewer reach (the slant's corners) would only bring their noise.
    for (int j = 1; j < coarseBins; ++j)
        coarseSteps[size_t(j)] += coarseSteps[size_t(j - 1)];
    int reachedFirst = 0;
    while (2 * coarseSteps[size_t(reachedFirst)] < count)
        ++reachedFirst;
    int reachedLast = coarseBins - 1;
    while (2 * coarseSteps[size_t(reachedLast)] < count)
        --reachedLast;
    for (size_t j = 0; j < coarseLost.size(); ++j)
        coarseSteps[j] -= std::int32_t(coarseLost[j]);

    // Each of their means from the dark side to the light side (a bin whose
    // pixels were all left out takes its neighbour's), and their prefix
    // sums, so that any span's sum is two look-ups.
    const int kept = reachedLast - reachedFirst + 1;
    coarseCentre -= darkFirst ? reachedFirst : coarseBins - 1 - reachedLast;
    coarse.resize(size_t(kept));
    for (int i = 0; i < kept; ++i) {
        const size_t j = size_t(darkFirst ? reachedFirst + i : reachedLast - i);
        const std::int32_t n = coarseSteps[j];
        coarse[size_t(i)] = n > 0 ? double(coarseSums[j]) / n : notANumber;
    }
    coarseBins = kept;
    for (int i = 1; i < kept; ++i) {
        if (std::isnan(coarse[size_t(i)]))
            coarse[size_t(i)] = coarse[size_t(i - 1)];
    }
    for (int i = kept - 2; i >= 0; --i) {
        if (std::isnan(coarse[size_t(i)]))
            coarse[size_t(i)] = coarse[size_t(i + 1)];
    }
    coarseBefore.resize(size_t(kept) + 1);
    coarseBefore[0] = 0;
    for (int i = 0; i < kept; ++i)
        coarseBefore[size_t(i) + 1] = coarseBefore[size_t(i)] + coarse[size_t(i)];
}

bool EdgeMeter::transform(EdgeMeasurement &result)
{
    const int bins = int(spread.size());
    const int centre = bins / 2; // the first bin past the fitted edge
    int firstBin = centre;
    while (firstBin > 0 && !std::isnan(spread[size_t(firstBin - 1)]))
        --firstBin;
    int lastBin = centre;
    while (lastBin + 1 < bins && !std::isnan(spread[size_t(lastBin + 1)]))
        ++lastBin;
    if (std::isnan(spread[size_t(centre)]) || lastBin - firstBin < 4 * binsPerPixel)
        return false;
    const auto positionOf = [centre](double k) { return (k - centre + 0.5) / binsPerPixel; };

    // The rise from 10 % to 90 % of the step, to size the stretch that holds
    // the edge's own spread.
    double low = 0, high = 0;
    for (int k = 0; k < binsPerPixel; ++k) {
        low += spread[size_t(firstBin + k)];
        high += spread[size_t(lastBin - k)];
    }
    low /= binsPerPixel;
    high /= binsPerPixel;
    const double at10 = low + 0.1 * (high - low);
    const double at90 = low + 0.9 * (high - low);
    int k10 = centre;
    while (k10 > firstBin && spread[size_t(k10)] > at10)
        --k10;
    int k90 = centre;
    while (k90 < lastBin && spread[size_t(k90)] < at90)
        ++k90;
    const double rise = positionOf(k90) - positionOf(k10);
    double flat = std::max(minFlat, flatPerRise * rise);
    double taper = std::max(minTaper, taperPerRise * rise);

    // A sharpened edge's dip on either side of it reaches farther than its
    // rise says: the window's flat part takes in every pixel where the line
    // spread, averaged over a pixel, still dips below lobeShare of its peak.
    double peak = 0;
    for (int k = std::max(k10, firstBin + 1); k <= std::min(k90, lastBin - 1); ++k)
        peak = std::max(peak, 0.5 * (spread[size_t(k + 1)] - spread[size_t(k - 1)]));
    const auto pixelSpread = [&](int k) {
        double after = 0, before = 0;
        for (int j = 1; j <= binsPerPixel; ++j) {
            after += spread[size_t(k + j)];
            before += spread[size_t(k - j)];
        }
        return (after - before) / (binsPerPixel * (binsPerPixel + 1));
    };
    const double dip = -std::max(lobeShare * peak, lobeFloor * (high - low) / binsPerPixel);
    const int scan = int(binsPerPixel * (lobeScanPerRise * rise + lobeScanExtra));
    for (const int side : {-1, 1}) {
        for (int j = int(binsPerPixel * flat); j <= scan; ++j) {
            const int k = side < 0 ? centre - 1 - j : centre + j;
            if (k - binsPerPixel < firstBin || k + binsPerPixel > lastBin)
                break;
            if (pixelSpread(k) < dip)
                flat = std::max(flat, std::fabs(positionOf(k)) + 0.5);
        }
    }
    const double room = std::min(positionOf(centre) - positionOf(firstBin + 1),
                                 positionOf(lastBin - 1) - positionOf(centre));
    if (flat + taper > room) {
        const double shrink = room / (flat + taper);
        flat *= shrink;
        taper *= shrink;
    }

    // The line spread from one end of the area to the other in two rows: near
    // the edge under a Tukey window, flat over its own spread and tapering
    // off beyond it; and the rest, beyond the quarter-pixel bins the pixel
    // bins' spread. The far row's noise is filtered out of the transform
    // below, not cut off, so that its light stays in. Each row is folded
    // onto `length` bins: its discrete Fourier transform at
    // k / (length * binWidth) cycles per pixel, the multiples of
    // frequencyStep, is that of the whole spread however long, as each of
    // those turns a whole number of times over `length` bins. Where the
    // spread starts only turns the phase, the same in both rows.
    const int length = int(std::lround(binsPerPixel / frequencyStep));
    weighted.assign(size_t(length), 0);
    farRow.assign(size_t(length), 0);
    const int kFirst = int(std::floor(centre - binsPerPixel * coarseCentre * coarseSpacing));
    const int kLast = int(std::ceil(centre + binsPerPixel * (coarseBins - 1 - coarseCentre) * coarseSpacing));
    // Beyond the flat part the spread is averaged: the difference of the
    // edge spread's means over 2h bins on either side, h growing with the
    // distance so that the inner span just reaches back to the flat part,
    // up to maxFarPixels; from the quarter-pixel bins as far as they reach,
    // then from the pixel bins, whose rounding reaches a pixel farther. So
    // the far row holds no part of the edge's own spread, and its light
    // (the sum the MTF is normalised by) rests on means of many pixels.
    farLineSpread(flat);
    const double coarsePerBin = 1.0 / (binsPerPixel * coarseSpacing); // pixel bins per quarter-pixel bin
    // The quarter-pixel spread's prefix sums, for its means over spans.
    fineBefore.resize(size_t(lastBin - firstBin) + 2);
    fineBefore[0] = 0;
    for (int k = firstBin; k <= lastBin; ++k)
        fineBefore[size_t(k - firstBin) + 1] = fineBefore[size_t(k - firstBin)] + spread[size_t(k)];
    const auto fineSum = [&](int from, int to) {
        return fineBefore[size_t(to - firstBin) + 1] - fineBefore[size_t(from - firstBin)];
    };
    // Under the window the far row holds the glare as it runs on from
    // either side: a straight line between the spread's slopes over the
    // 4 + 4 pixels beyond the window's ends; the near row holds the rest.
    // So the window cuts no part of the glare, whose cut-off edges would
    // show at the MTF50's frequencies.
    const double end = flat + taper;
    const auto coarseAt = [&](double x) { return int(std::lround(coarseCentre + x / coarseSpacing)); };
    const auto coarseMean = [&](double from, double to) {
        const int a = coarseAt(from), b = coarseAt(to);
        return coarseSum(a, b) / (b - a + 1);
    };
    const double glareRight = (coarseMean(end + 4, end + 8) - coarseMean(end, end + 4)) / (4 * binsPerPixel);
    const double glareLeft = (coarseMean(-end - 4, -end) - coarseMean(-end - 8, -end - 4)) / (4 * binsPerPixel);
    double nearTotal = 0;
    double farTotal = 0;
    // The quarter-pixel bins outwards from the edge, as long as the spans
    // the far spread needs are filled.
    const int kLow = std::max(kFirst, firstBin + 1);
    const int kHigh = std::min(kLast, lastBin - 1);
    const auto fine = [&](int k) {
        const double x = positionOf(k);
        const double at = std::fabs(x);
        double glare = 0;
        if (at < end) {
            const double w = at <= flat ? 1 : 0.5 * (1 + std::cos(pi * (at - flat) / taper));
            glare = glareLeft + (glareRight - glareLeft) * (x + end) / (2 * end);
            const double value = w * (0.5 * (spread[size_t(k + 1)] - spread[size_t(k - 1)]) - glare);
            weighted[size_t((k - kFirst) % length)] += value;
            nearTotal += value;
        } else {
            const int h = std::min(int(binsPerPixel * (at - flat) / 2), maxFarPixels * binsPerPixel);
            if (k - 2 * h < firstBin || k + 2 * h > lastBin)
                return false;
            glare = spanDifference[size_t(h)] * (fineSum(k, k + 2 * h) - fineSum(k - 2 * h, k));
        }
        farRow[size_t((k - kFirst) % length)] += glare;
        farTotal += glare;
        return true;
    };
    int rightEnd = centre - 1;
    while (rightEnd < kHigh && fine(rightEnd + 1))
        ++rightEnd;
    int leftEnd = centre;
    while (leftEnd > kLow && fine(leftEnd - 1))
        --leftEnd;
    // Beyond them the pixel bins, each at its nearest quarter-pixel bin (the
    // far row is filtered far below the frequencies where that would
    // show), with the share of its pixel that lies beyond the quarter-pixel
    // bins.
    const double rightFrom = positionOf(rightEnd) + 0.5 / binsPerPixel;
    const double leftTo = positionOf(leftEnd) - 0.5 / binsPerPixel;
    for (int i = 0; i < coarseBins; ++i) {
        const double x = (i - coarseCentre) * coarseSpacing;
        const double share = std::clamp((x + 0.5 * coarseSpacing - rightFrom) / coarseSpacing, 0.0, 1.0)
                             + std::clamp((leftTo - x + 0.5 * coarseSpacing) / coarseSpacing, 0.0, 1.0);
        const int k = int(std::floor(centre + binsPerPixel * x));
        if (share == 0 || k < kFirst || k > kLast)
            continue;
        const double glare = std::min(share, 1.0) * farSpread[size_t(i)] / coarsePerBin;
        farRow[size_t((k - kFirst) % length)] += glare;
        farTotal += glare;
    }
    const double total = nearTotal + farTotal;
    if (total <= 0)
        return false;

    // The transforms at j * frequencyStep: the far row's under a Gaussian
    // filter of glareFilterPerRise rises, which passes the glare's own low
    // frequencies and hardly any of its noise at the MTF50's; normalised and
    // corrected for the central difference and the bins. The transform's
    // plan is made once.
    if (transformLength != length) {
        transformPlan = cv::hal::DFT1D::create(length, 1, CV_64F,
                                               CV_HAL_DFT_REAL_OUTPUT | CV_HAL_DFT_COMPLEX_OUTPUT);
        transformLength = length;
    }
    spectrum.resize(size_t(length) + 2); // length / 2 + 1 complex values
    farSpectrum.resize(size_t(length) + 2);
    transformPlan->apply(reinterpret_cast<const uchar *>(weighted.data()),
                         reinterpret_cast<uchar *>(spectrum.data()));
    transformPlan->apply(reinterpret_cast<const uchar *>(farRow.data()),
                         reinterpret_cast<uchar *>(farSpectrum.data()));
    // The filter at j, exp(-a j^2), by its ratio from j - 1 to j,
    // exp(-a (2j - 1)), which itself steps by exp(-2a).
    const double filterSigma = std::max(minGlareFilter, glareFilterPerRise * rise);
    const double a = 2 * pi * pi * filterSigma * filterSigma * frequencyStep * frequencyStep;
    filter.resize(size_t(1.0 / frequencyStep) + 1);
    filter[0] = 1;
    double ratio = std::exp(-a);
    const double ratioStep = std::exp(-2 * a);
    for (size_t j = 1; j < filter.size(); ++j, ratio *= ratioStep)
        filter[j] = filter[j - 1] > 1e-300 ? filter[j - 1] * ratio : 0;
    const double overTotal = 1 / total;
    const auto mtfAt = [&](int j) {
        const double *n = &spectrum[2 * size_t(j)];
        const double *f = &farSpectrum[2 * size_t(j)];
        const double g = filter[size_t(j)];
        const double re = n[0] + g * f[0];
        const double im = n[1] + g * f[1];
        return std::sqrt(re * re + im * im) * overTotal * binCorrection[size_t(j)];
    };

    const int points = int(std::lround(0.5 / frequencyStep)) + 1;
    result.mtf.resize(size_t(points));
    for (int j = 0; j < points; ++j)
        result.mtf[size_t(j)] = mtfAt(j);
    result.mtfAtQuarterNyquist = result.mtf[size_t(std::lround(0.125 / frequencyStep))];

    // The first fall below one half, interpolated linearly; past 0.5 cycles
    // per pixel the curve is followed further without keeping it.
    double before = 1;
    for (int j = 1; j * frequencyStep <= 1.0; ++j) {
        const double now = j < points ? result.mtf[size_t(j)] : mtfAt(j);
        if (now < 0.5) {
            result.mtf50 = (j - 1 + (before - 0.5) / (before - now)) * frequencyStep;
            return true;
        }
        before = now;
    }
    result.mtf.clear();
    result.mtfAtQuarterNyquist = notANumber;
    return false;
}

EdgeMeasurement measureEdge(const cv::Mat &grey, const cv::Rect &area)
{
    EdgeMeter meter;
    EdgeMeasurement result;
    meter.measure(grey, area, result);
    return result;
}
