#include "measure/MtfMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

// How the sums stay exact: every luma is an integer from 0 to 255, so summing
// them as integers and converting the total once gives the very double that
// adding them one by one as doubles gives, as long as the partial sums stay
// below 2^53 (an image would need 35 trillion pixels to get there). Area sums
// are 64-bit, so no image size overflows them. The inner loops add into 32-bit
// accumulators over runs of at most runLength pixels (255 * 65536 < 2^32) and
// carry each run into the 64-bit total; they have no branches, so the compiler
// can vectorise them.

namespace {

constexpr std::int64_t runLength = 65536;

// The pixels of an area after clipping, inclusive on both ends.
struct Span
{
    std::int64_t x0 = 0;
    std::int64_t x1 = -1;
    std::int64_t y0 = 0;
    std::int64_t y1 = -1;

    bool isEmpty() const { return x0 > x1 || y0 > y1; }
    std::int64_t columns() const { return x1 - x0 + 1; }
    std::int64_t count() const { return columns() * (y1 - y0 + 1); }
};

Span clip(const MeterArea &area, int imageWidth, int imageHeight)
{
    Span s;
    // Far edges from the unclipped origin, in 64 bits so that x + w cannot wrap.
    s.x1 = std::int64_t(area.x) + area.width - 1;
    s.y1 = std::int64_t(area.y) + area.height - 1;
    if (s.x1 >= imageWidth)
        s.x1 = std::int64_t(imageWidth) - 1;
    if (s.y1 >= imageHeight)
        s.y1 = std::int64_t(imageHeight) - 1;
    s.x0 = area.x < 0 ? 0 : area.x;
    s.y0 = area.y < 0 ? 0 : area.y;
    return s;
}

// The luma of a 24-bit pixel, trunc(((0.504 G + 0.257 R) + 0.098 B) + 16) in
// double precision, with the three products taken from tables: a product of
// the same two doubles is the same double wherever it is computed, so the
// sums below are exactly those of the formula, in its order.
struct LumaTables
{
    double green[256];
    double red[256];
    double blue[256];

    LumaTables()
    {
        for (int v = 0; v < 256; ++v) {
            green[v] = 0.504 * v;
            red[v] = 0.257 * v;
            blue[v] = 0.098 * v;
        }
    }
};

const LumaTables lumaTables;

// The lumas of n consecutive 24-bit pixels into out.
void lumaRow(const quint8 *p, std::int64_t n, quint8 *out)
{
    const LumaTables &t = lumaTables;
    for (std::int64_t i = 0; i < n; ++i, p += 3) {
        const double luma = ((t.green[p[1]] + t.red[p[2]]) + t.blue[p[0]]) + 16.0;
        out[i] = quint8(int(luma) & 0xff);
    }
}

// 24-bit rows are converted to lumas in runs of this many pixels.
constexpr std::int64_t lumaRun = 1024;

// The second pass over the measurement area. For an integer luma v and the
// threshold t, v > t exactly when v > floor(t), and v < t exactly when
// v < ceil(t); pixels equal to t (possible only for an integral t) are in
// neither group.
struct Split
{
    std::uint64_t sumAbove = 0;
    std::uint64_t countAbove = 0;
    std::uint64_t countBelow = 0;
};

// The kernels over a run of at most runLength lumas.
// The sum of a run and how many of its lumas equal `level`.
struct RunSum
{
    std::uint32_t sum = 0;
    std::uint32_t atLevel = 0;
};

inline RunSum runSum(const quint8 *p, std::int64_t n, std::uint32_t level)
{
    RunSum r;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t v = p[i];
        r.sum += v;
        r.atLevel += v == level;
    }
    return r;
}

// runSum that also adds each luma into its column's sum.
inline RunSum runProfile(const quint8 *__restrict p, std::int64_t n, std::uint32_t level,
                         std::uint32_t *__restrict columns)
{
    RunSum r;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t v = p[i];
        r.sum += v;
        r.atLevel += v == level;
        columns[i] += v;
    }
    return r;
}

inline void runSplit(const quint8 *p, std::int64_t n, std::uint32_t floorT, std::uint32_t ceilT,
                     Split &out)
{
    std::uint32_t sumAbove = 0;
    std::uint32_t above = 0;
    std::uint32_t below = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t v = p[i];
        const std::uint32_t isAbove = v > floorT;
        sumAbove += isAbove ? v : 0;
        above += isAbove;
        below += v < ceilT;
    }
    out.sumAbove += sumAbove;
    out.countAbove += above;
    out.countBelow += below;
}

// Calls f(lumas, count, column, row) for the area's pixels in order, in runs
// of at most runLength, column and row counted from the area's first pixel:
// 8-bit rows as they lie, 24-bit rows converted run by run into a buffer on
// the stack.
template<typename F>
void forEachRun(const quint8 *row, std::int64_t stride, bool gray, const Span &s, F f)
{
    const std::int64_t n = s.columns();
    const std::int64_t rows = s.y1 - s.y0 + 1;
    quint8 lumas[lumaRun];
    for (std::int64_t y = 0; y < rows; ++y, row += stride) {
        if (gray) {
            for (std::int64_t start = 0; start < n; start += runLength)
                f(row + start, std::min(n - start, runLength), start, y);
        } else {
            for (std::int64_t start = 0; start < n; start += lumaRun) {
                const std::int64_t count = std::min(n - start, lumaRun);
                lumaRow(row + 3 * start, count, lumas);
                f(lumas, count, start, y);
            }
        }
    }
}

// A column sums at most this many rows in 32 bits; a taller area (no
// camera's) gives no profile of its columns.
constexpr std::int64_t profileRows = 0xffffffffLL / 255;

// The median difference between neighbours of n sums, in `steps`; 0 for
// fewer than two sums.
template<typename T>
double medianStep(const T *sums, std::int64_t n, std::vector<std::uint64_t> &steps)
{
    if (n < 2)
        return 0;
    steps.resize(size_t(n - 1));
    for (std::int64_t i = 0; i + 1 < n; ++i)
        steps[size_t(i)] = sums[i + 1] > sums[i] ? sums[i + 1] - sums[i] : sums[i] - sums[i + 1];
    const auto middle = steps.begin() + (n - 1) / 2;
    std::nth_element(steps.begin(), middle, steps.end());
    return double(*middle);
}

// How often a profile of n sums of `per` lumas each passes from below
// centre - margin to above centre + margin or back (centre and noise as
// lumas; see MtfMeter::measure for the margin).
template<typename T>
int alternations(const T *sums, std::int64_t n, double per, double centre, double noise)
{
    if (n < 2)
        return 0;
    const auto [low, high] = std::minmax_element(sums, sums + n);
    const double range = double(*high - *low) / per;
    const double margin = std::max(MtfMeter::stripeSwing * range, MtfMeter::stripeNoise * noise);
    const double above = (centre + margin) * per;
    const double below = (centre - margin) * per;
    int side = 0;
    int count = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double s = double(sums[i]);
        if (s > above) {
            count += side < 0;
            side = 1;
        } else if (s < below) {
            count += side > 0;
            side = -1;
        }
    }
    return count;
}

} // namespace

int MtfMeter::setImage(const quint8 *data, int width, int height, int bitsPerPixel, int bytesPerLine)
{
    if (!data)
        return -1;
    this->data = data;
    this->width = width;
    this->height = height;
    this->bitsPerPixel = bitsPerPixel;
    this->bytesPerLine = bytesPerLine;
    return 0;
}

void MtfMeter::setWhiteArea(int x, int y, int width, int height)
{
    whiteArea = {x, y, width, height};
}

void MtfMeter::setBlackArea(int x, int y, int width, int height)
{
    blackArea = {x, y, width, height};
}

void MtfMeter::setMeasureArea(int x, int y, int width, int height)
{
    measureArea = {x, y, width, height};
}

int MtfMeter::luma24(quint8 blue, quint8 green, quint8 red)
{
    // Through the same code as the areas' pixels.
    const quint8 pixel[3] = {blue, green, red};
    quint8 luma;
    lumaRow(pixel, 1, &luma);
    return luma;
}

int MtfMeter::compute(double *value) const
{
    const MeterStats m = measure();
    if (m.status != 0)
        return m.status;
    // An empty reference area has no mean, so it gives no value either.
    if (m.whitePixels == 0 || m.blackPixels == 0 || m.measurePixels == 0)
        return 0;
    const double reference = std::fabs(m.meanWhite - m.meanBlack);
    if (reference == 0 || m.contrast == 0)
        return 0;
    if (value)
        *value = m.contrast / reference;
    return 0;
}

MeterStats MtfMeter::measure(const MeterStats *references) const
{
    MeterStats m;
    if (!data)
        return m;
    m.status = -2;
    if (bitsPerPixel != 8 && bitsPerPixel != 24)
        return m;
    m.status = 0;
    const bool gray = bitsPerPixel == 8;
    const std::int64_t bytesPerPixel = gray ? 1 : 3;
    const std::int64_t stride = bytesPerLine > 0 ? bytesPerLine : std::int64_t(width) * bytesPerPixel;

    auto first = [&](const Span &s) {
        return data + s.y0 * stride + s.x0 * bytesPerPixel;
    };
    struct AreaSum
    {
        std::uint64_t total = 0;
        std::uint64_t atLevel = 0;
    };
    auto sum = [&](const Span &s, std::uint32_t level) {
        AreaSum a;
        forEachRun(first(s), stride, gray, s,
                   [&a, level](const quint8 *p, std::int64_t n, std::int64_t, std::int64_t) {
                       const RunSum r = runSum(p, n, level);
                       a.total += r.sum;
                       a.atLevel += r.atLevel;
                   });
        return a;
    };

    if (references) {
        m.blackPixels = references->blackPixels;
        m.meanBlack = references->meanBlack;
        m.blackAtBottom = references->blackAtBottom;
        m.whitePixels = references->whitePixels;
        m.meanWhite = references->meanWhite;
        m.whiteAtTop = references->whiteAtTop;
    } else {
        const Span black = clip(blackArea, width, height);
        if (!black.isEmpty()) {
            const AreaSum a = sum(black, 0);
            m.blackPixels = black.count();
            m.meanBlack = double(a.total) / double(m.blackPixels);
            m.blackAtBottom = qint64(a.atLevel);
        }
        const Span white = clip(whiteArea, width, height);
        if (!white.isEmpty()) {
            const AreaSum a = sum(white, 255);
            m.whitePixels = white.count();
            m.meanWhite = double(a.total) / double(m.whitePixels);
            m.whiteAtTop = qint64(a.atLevel);
        }
    }

    const Span measure = clip(measureArea, width, height);
    if (measure.isEmpty())
        return m;
    // The first pass sums the area by rows and by columns as well.
    const std::int64_t columns = measure.columns();
    const std::int64_t rows = measure.y1 - measure.y0 + 1;
    bool profiles = true;
    try {
        if (columnSums.size() < size_t(columns))
            columnSums.resize(size_t(columns));
        if (rowSums.size() < size_t(rows))
            rowSums.resize(size_t(rows));
        steps.reserve(size_t(std::max(columns, rows)));
    } catch (const std::bad_alloc &) {
        profiles = false; // no room: the area shows no alternations
    }
    std::uint32_t *const columnSum = profiles && rows <= profileRows ? columnSums.data() : nullptr;
    std::uint64_t *const rowSum = profiles ? rowSums.data() : nullptr;
    if (columnSum)
        std::fill_n(columnSum, columns, 0u);
    if (rowSum)
        std::fill_n(rowSum, rows, 0u);
    AreaSum measured;
    forEachRun(first(measure), stride, gray, measure,
               [&](const quint8 *p, std::int64_t n, std::int64_t column, std::int64_t row) {
                   const RunSum r = columnSum ? runProfile(p, n, 255, columnSum + column) : runSum(p, n, 255);
                   measured.total += r.sum;
                   measured.atLevel += r.atLevel;
                   if (rowSum)
                       rowSum[row] += r.sum;
               });
    const std::uint64_t total = measured.total;
    const std::uint64_t count = std::uint64_t(measure.count());
    const double threshold = double(total) / double(count);
    m.measurePixels = qint64(count);
    m.meanMeasure = threshold;

    // threshold lies in 0 ... 255, so both bounds fit the luma range.
    const std::uint32_t floorT = std::uint32_t(std::floor(threshold));
    const std::uint32_t ceilT = std::uint32_t(std::ceil(threshold));
    Split s;
    forEachRun(first(measure), stride, gray, measure,
               [&](const quint8 *p, std::int64_t n, std::int64_t, std::int64_t) { runSplit(p, n, floorT, ceilT, s); });
    // Pixels that are neither above nor below all equal the threshold.
    const std::uint64_t equal = count - s.countAbove - s.countBelow;
    const std::uint64_t sumBelow = total - s.sumAbove - equal * floorT;

    const double meanAbove = s.countAbove ? double(s.sumAbove) / double(s.countAbove) : 0.0;
    const double meanBelow = s.countBelow ? double(sumBelow) / double(s.countBelow) : 0.0;
    m.contrast = std::fabs(meanAbove - meanBelow);
    m.meanAbove = meanAbove;
    m.meanBelow = meanBelow;
    m.measureAtTop = qint64(measured.atLevel);

    // A mean of n pixels has the noise of one over sqrt(n); a median step
    // between two means of Gaussian noise is 0.954 of its deviation.
    if (rowSum) {
        const double pixelsNoise = 0.954 * std::sqrt(double(count));
        const double rowNoise = columnSum ? medianStep(columnSum, columns, steps) / pixelsNoise : 0.0;
        m.alternations = alternations(rowSum, rows, double(columns), threshold, rowNoise);
        if (columnSum) {
            const double columnNoise = medianStep(rowSum, rows, steps) / pixelsNoise;
            m.alternations =
                std::max(m.alternations, alternations(columnSum, columns, double(rows), threshold, columnNoise));
        }
    }
    return m;
}
