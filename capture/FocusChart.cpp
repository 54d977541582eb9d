#include "capture/FocusChart.h"

#include "measure/Areas.h"
#include "measure/SlantedEdge.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

FocusChart makeChart()
{
    FocusChart c;
    c.groundLevel = 128;
    c.whiteArea = QRect(60, 45, 200, 150);
    c.blackArea = QRect(380, 45, 200, 150);
    c.measureArea = QRect(220, 285, 200, 150);
    // Each field reaches 20 units beyond its area, more than three standard
    // deviations of the strongest blur the simulated lens applies.
    const double margin = 20;
    auto around = [margin](const QRect &area) {
        return QRectF(area).adjusted(-margin, -margin, margin, margin);
    };
    c.whiteField = {around(c.whiteArea), 230};
    c.blackField = {around(c.blackArea), 25};
    // 31 bars of 8 units centred under the measurement area, dark at both
    // ends; the area's edges fall on bar edges, so it holds 25 whole bars.
    // The field reaches down to the chart's edge, under the bottom middle's
    // default place too.
    c.barWidth = 8;
    const double barsWidth = 31 * c.barWidth;
    const QRectF measure = around(c.measureArea);
    c.barFields.push_back(
        QRectF(measure.center().x() - barsWidth / 2, measure.top(), barsWidth, FocusChart::height - measure.top()));
    // 21 bars under each bottom corner's default place (3 and 4), reaching
    // two bars beyond it on the left, so that its edges fall on bar edges.
    // The other default places lie on or beside the white and black fields,
    // where the reference areas leave no room for bars.
    for (const int place : {3, 4}) {
        const QRect corner = MeasureArea::defaultPlace(place, QSize(int(FocusChart::width), int(FocusChart::height)));
        c.barFields.push_back(QRectF(corner.left() - 2 * c.barWidth, corner.top() - margin, 21 * c.barWidth,
                                     FocusChart::height - corner.top() + margin));
    }
    c.darkLevel = 25;
    c.lightLevel = 230;
    // Squares in ink: one at the centre between the white and the black
    // field, one on each side beside the bars, between a reference field and
    // a corner's bars.
    c.squareTurn = 5;
    c.squareLevel = c.darkLevel;
    c.squares = {{QPointF(320, 120), 44}, {QPointF(98, 282.5), 90}, {QPointF(542, 282.5), 90}};
    return c;
}

// Integral of the normal CDF Phi(t / sigma) for t from -inf to d.
double rampIntegral(double d, double sigma)
{
    if (sigma < 1e-6)
        return d > 0 ? d : 0;
    const double u = d / sigma;
    if (u < -9)
        return 0;
    if (u > 9)
        return d;
    const double phi = std::exp(-0.5 * u * u) / std::sqrt(2 * M_PI);
    const double cdf = 0.5 * std::erfc(-u / std::sqrt(2.0));
    return sigma * (u * cdf + phi);
}

// The blurred unit step at an edge e averaged over each pixel p, the mean
// over [p, p + 1) of Phi((x - e) / sigma): 0 far left of the edge, 1 far
// right. It depends on e only through its fraction, so a chart whose edges
// fall at the same fraction of a pixel (all of them, at sizes that scale the
// chart by whole numbers) computes one table for all its edges.
class EdgeSteps
{
public:
    explicit EdgeSteps(double sigma) : sigma(sigma), half(int(std::ceil(9 * sigma)) + 2) {}

    // Adds to profile the blurred indicator of [a, b) (pixel units), its
    // right edge blurred by rightSteps' blur.
    void addInterval(std::vector<float> &profile, double a, double b, EdgeSteps &rightSteps)
    {
        const int n = int(profile.size());
        const int leftPixel = int(std::floor(a));
        const int rightPixel = int(std::floor(b));
        const int p0 = std::max(0, leftPixel - half);
        const int p1 = std::min(n - 1, rightPixel + rightSteps.half);
        if (p0 > p1)
            return;
        const size_t left = table(a - leftPixel);
        const size_t right = rightSteps.table(b - rightPixel);
        for (int p = p0; p <= p1; ++p)
            profile[size_t(p)] += float(step(left, p - leftPixel) - rightSteps.step(right, p - rightPixel));
    }
    void addInterval(std::vector<float> &profile, double a, double b) { addInterval(profile, a, b, *this); }

private:
    // The step of the table at pixel j from its edge's whole pixel.
    double step(size_t table, int j) const
    {
        return j < -half ? 0.0 : j > half ? 1.0 : tables[table].second[size_t(j + half)];
    }

    // The table for edges at this fraction of a pixel: pixels -half ... half.
    size_t table(double fraction)
    {
        for (size_t k = 0; k < tables.size(); ++k) {
            if (tables[k].first == fraction)
                return k;
        }
        // ramp[i] = R(i - half - fraction): the step over pixel j is
        // ramp[j + half + 1] - ramp[j + half].
        std::vector<double> ramp(size_t(2 * half + 2));
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = rampIntegral(double(int(i) - half) - fraction, sigma);
        std::vector<double> steps(size_t(2 * half + 1));
        for (size_t j = 0; j < steps.size(); ++j)
            steps[j] = ramp[j + 1] - ramp[j];
        tables.emplace_back(fraction, std::move(steps));
        return tables.size() - 1;
    }

    double sigma;
    int half;
    std::vector<std::pair<double, std::vector<double>>> tables;
};

// A walk along a row through a stripe's table: at pixel x its index is
// first + x * per, clamped to [0, last]; the entry after last is 0.
struct TableWalk
{
    const float *values = nullptr;
    double first = 0;
    double per = 0;
    float last = 0;
};

// Adds amplitude times the stripes' values (those given; a missing one is 1)
// to levels[from ... to). In float from the piece's first pixel on: the
// index's error stays far below an entry.
void addPiece(float *levels, int from, int to, float amplitude, const TableWalk *a, const TableWalk *b)
{
    if (!a && !b) {
        for (int x = from; x < to; ++x)
            levels[x] += amplitude;
        return;
    }
    const TableWalk one{nullptr, 0, 0, 0};
    const TableWalk &p = a ? *a : *b;
    const TableWalk &q = a && b ? *b : one;
    const float pFirst = float(p.first + from * p.per);
    const float qFirst = float(q.first + from * q.per);
    const float pPer = float(p.per);
    const float qPer = float(q.per);
    int x = from;
#if CV_SIMD128
    // Four pixels at a time; the tables are read with gathers.
    const cv::v_float32x4 lane(0, 1, 2, 3);
    const cv::v_float32x4 zero = cv::v_setzero_f32();
    const auto at4 = [&](const TableWalk &w, float first, float per, const cv::v_float32x4 &dx) {
        const cv::v_float32x4 i =
            cv::v_min(cv::v_max(cv::v_setall_f32(first) + dx * cv::v_setall_f32(per), zero), cv::v_setall_f32(w.last));
        const cv::v_int32x4 k = cv::v_trunc(i);
        const cv::v_float32x4 low = cv::v_lut(w.values, k);
        const cv::v_float32x4 high = cv::v_lut(w.values + 1, k);
        return low + (i - cv::v_cvt_f32(k)) * (high - low);
    };
    const cv::v_float32x4 scale = cv::v_setall_f32(amplitude);
    for (; x + 4 <= to; x += 4) {
        const cv::v_float32x4 dx = cv::v_setall_f32(float(x - from)) + lane;
        cv::v_float32x4 v = scale * at4(p, pFirst, pPer, dx);
        if (q.values)
            v = v * at4(q, qFirst, qPer, dx);
        cv::v_store(levels + x, cv::v_load(levels + x) + v);
    }
#endif
    const auto at = [](const TableWalk &w, float first, float per, float dx) {
        const float i = std::min(std::max(first + dx * per, 0.0f), w.last);
        const int k = int(i);
        return w.values[k] + (i - float(k)) * (w.values[k + 1] - w.values[k]);
    };
    for (; x < to; ++x) {
        const float dx = float(x - from);
        float v = amplitude * at(p, pFirst, pPer, dx);
        if (q.values)
            v *= at(q, qFirst, qPer, dx);
        levels[x] += v;
    }
}

} // namespace

std::vector<std::pair<double, double>> FocusChart::lightBars(const QRectF &barField) const
{
    std::vector<std::pair<double, double>> bars;
    const int count = int(std::lround(barField.width() / barWidth));
    for (int k = 1; k < count; k += 2) {
        const double left = barField.left() + k * barWidth;
        bars.emplace_back(left, left + barWidth);
    }
    return bars;
}

std::array<QPointF, 4> FocusChart::corners(const Square &square) const
{
    const double turn = squareTurn * M_PI / 180;
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    const double h = square.side / 2;
    const QPointF unturned[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    std::array<QPointF, 4> out;
    for (size_t k = 0; k < out.size(); ++k) {
        const QPointF &p = unturned[k];
        out[k] = square.centre + QPointF(p.x() * c - p.y() * s, p.x() * s + p.y() * c);
    }
    return out;
}

const FocusChart &focusChart()
{
    static const FocusChart chart = makeChart();
    return chart;
}

FocusChartRenderer::FocusChartRenderer(const FocusChart &chart) : chart(chart) {}

void FocusChartRenderer::prepare(cv::Size size, double blur)
{
    prepare(size, std::vector<double>{blur});
}

int FocusChartRenderer::bandAt(double x, int width, int bands)
{
    if (bands <= 1 || width <= 0)
        return 0;
    return std::clamp(int(std::floor(x * bands / width)), 0, bands - 1);
}

void FocusChartRenderer::prepare(cv::Size size, const std::vector<double> &bandBlurs)
{
    frameSize = size;
    rowValid = false;
    const int width = std::max(0, size.width);
    const int bands = std::max(1, int(bandBlurs.size()));
    const auto blurOf = [&bandBlurs](int band) { return bandBlurs.empty() ? 0.0 : std::max(0.0, bandBlurs[size_t(band)]); };
    const double sx = size.width / FocusChart::width;
    const double sy = size.height / FocusChart::height;
    std::vector<EdgeSteps> stepsX;
    std::vector<EdgeSteps> stepsY;
    for (int j = 0; j < bands; ++j) {
        stepsX.emplace_back(blurOf(j) * sx);
        stepsY.emplace_back(blurOf(j) * sy);
    }
    const auto band = [&](double x) { return bandAt(x, width, bands); };
    bandStarts.assign(size_t(bands) + 1, width);
    for (int i = width - 1; i >= 0; --i)
        bandStarts[size_t(band(i + 0.5))] = i;
    for (int j = bands - 1; j >= 0; --j)
        bandStarts[size_t(j)] = std::min(bandStarts[size_t(j)], bandStarts[size_t(j) + 1]);
    bandStarts[0] = 0;
    // An interval across x, each of its edges blurred by its own band's blur.
    const auto addAcross = [&](std::vector<float> &profile, double a, double b) {
        stepsX[size_t(band(a))].addInterval(profile, a, b, stepsX[size_t(band(b))]);
    };

    // Each rectangle of the chart a term; the light bars over a dark bar
    // field one more, whose x profile is the sum of the bars' profiles.
    std::vector<QRectF> rects;
    const auto addTerm = [&](const QRectF &r, int amplitude) -> Term & {
        const size_t k = rects.size();
        rects.push_back(r);
        if (terms.size() <= k)
            terms.resize(k + 1);
        Term &t = terms[k];
        t.amplitude = float(amplitude);
        t.xProfile.assign(size_t(width), 0.0f);
        return t;
    };
    addAcross(addTerm(chart.whiteField.rect, chart.whiteField.level - chart.groundLevel).xProfile,
              chart.whiteField.rect.left() * sx, chart.whiteField.rect.right() * sx);
    addAcross(addTerm(chart.blackField.rect, chart.blackField.level - chart.groundLevel).xProfile,
              chart.blackField.rect.left() * sx, chart.blackField.rect.right() * sx);
    for (const QRectF &field : chart.barFields) {
        addAcross(addTerm(field, chart.darkLevel - chart.groundLevel).xProfile, field.left() * sx, field.right() * sx);
        Term &bars = addTerm(field, chart.lightLevel - chart.darkLevel);
        for (const auto &bar : chart.lightBars(field))
            addAcross(bars.xProfile, bar.first * sx, bar.second * sx);
    }
    terms.resize(rects.size());

    // Rows far into a blurred edge's tails differ from the flat rows by less
    // than a tenth of a grey level; making their weights exactly 0 or 1 lets
    // row() reuse one row for all of them. A row adds each term only where
    // its x profile is not 0, and each band of those columns with its own
    // weight.
    size_t weights = 0;
    std::vector<float> column;
    for (size_t k = 0; k < terms.size(); ++k) {
        Term &t = terms[k];
        const auto nonZero = [](float x) { return x != 0.0f; };
        const auto first = std::find_if(t.xProfile.begin(), t.xProfile.end(), nonZero);
        const auto last = std::find_if(t.xProfile.rbegin(), t.xProfile.rend(), nonZero).base();
        t.xBegin = int(first - t.xProfile.begin());
        t.xEnd = std::max(t.xBegin, int(last - t.xProfile.begin()));
        t.bandBegin = band(t.xBegin + 0.5);
        t.bandEnd = t.xEnd > t.xBegin ? band(t.xEnd - 0.5) + 1 : t.bandBegin + 1;
        t.weightsAt = weights;
        const size_t perRow = size_t(t.bandEnd - t.bandBegin);
        weights += perRow;
        const size_t height = size_t(std::max(0, size.height));
        t.yProfile.assign(height * perRow, 0.0f);
        for (size_t j = 0; j < perRow; ++j) {
            column.assign(height, 0.0f);
            stepsY[size_t(t.bandBegin) + j].addInterval(column, rects[k].top() * sy, rects[k].bottom() * sy);
            for (size_t y = 0; y < height; ++y) {
                const float w = column[y];
                t.yProfile[y * perRow + j] = w < 1e-3f ? 0.0f : w > 1 - 1e-3f ? 1.0f : w;
            }
        }
    }
    rowWeights.assign(weights, 0.0f);
    cachedRow.resize(size_t(width));
    std::vector<double> blurs(static_cast<size_t>(bands));
    for (int j = 0; j < bands; ++j)
        blurs[size_t(j)] = blurOf(j);
    prepareSquares(sx, sy, blurs);
}

void FocusChartRenderer::prepareSquares(double sx, double sy, const std::vector<double> &bandBlurs)
{
    stepCount = 0;
    patches.resize(chart.squares.size());
    const int bands = int(bandBlurs.size());
    // The blur in pixels, along x and y, of the band a side's middle lies in.
    const auto sigmaAt = [&](QPointF a, QPointF b) {
        const double blur = bandBlurs[size_t(bandAt((a.x() + b.x()) / 2, frameSize.width, bands))];
        return QPointF(blur * sx, blur * sy);
    };
    for (size_t i = 0; i < patches.size(); ++i) {
        std::array<QPointF, 4> c = chart.corners(chart.squares[i]);
        for (QPointF &p : c)
            p = QPointF(p.x() * sx, p.y() * sy);
        Patch &patch = patches[i];
        patch.amplitude = float(chart.squareLevel - chart.groundLevel);
        const double reach = std::max(prepareStripe(patch.stripes[0], c[0], c[1], c[3], sigmaAt(c[0], c[1]), sigmaAt(c[3], c[2])),
                                      prepareStripe(patch.stripes[1], c[1], c[2], c[0], sigmaAt(c[1], c[2]), sigmaAt(c[0], c[3])));
        const auto [left, right] = std::minmax({c[0].x(), c[1].x(), c[2].x(), c[3].x()});
        const auto [top, bottom] = std::minmax({c[0].y(), c[1].y(), c[2].y(), c[3].y()});
        patch.xBegin = std::clamp(int(std::floor(left - reach)), 0, frameSize.width);
        patch.xEnd = std::clamp(int(std::ceil(right + reach)), 0, frameSize.width);
        patch.yBegin = std::clamp(int(std::floor(top - reach)), 0, frameSize.height);
        patch.yEnd = std::clamp(int(std::ceil(bottom + reach)), 0, frameSize.height);
    }
}

size_t FocusChartRenderer::stepFor(double sigma, double larger, double smaller)
{
    const auto same = [&](const Step &s) {
        return std::fabs(s.sigma - sigma) < 1e-9 && std::fabs(s.larger - larger) < 1e-9
               && std::fabs(s.smaller - smaller) < 1e-9;
    };
    const auto found = std::find_if(steps.begin(), steps.begin() + std::ptrdiff_t(stepCount), same);
    if (found != steps.begin() + std::ptrdiff_t(stepCount))
        return size_t(found - steps.begin());
    if (stepCount == steps.size())
        steps.emplace_back();
    Step &s = steps[stepCount];
    s.sigma = sigma;
    s.larger = larger;
    s.smaller = smaller;
    // 4.3 blurs and the pixel's own extent from the side, the step is
    // within 1e-5 of 0 or 1, a thousandth of a grey level. Linear
    // interpolation errs by perEntry^2 / 8
    // times the step's curvature, at most 0.242 / sigma^2 (the Gaussian's)
    // and 1 / (larger smaller) (the pixel's trapezoid): 5e-5 of the step,
    // and as much again where the stripe's table is interpolated from the
    // step's. A hundredth of a grey level in all.
    s.reach = 4.3 * sigma + (larger + smaller) / 2 + 0.5;
    const double curvature = std::min(sigma > 0 ? 0.242 / (sigma * sigma) : HUGE_VAL,
                                      smaller > 0 ? 1 / (larger * smaller) : HUGE_VAL);
    s.perEntry = std::max(1.0 / 512, std::sqrt(4e-4 / curvature));
    s.values.resize(size_t(std::ceil(2 * s.reach / s.perEntry)) + 1);
    for (size_t j = 0; j < s.values.size(); ++j)
        s.values[j] = float(edgePixelMean(-s.reach + double(j) * s.perEntry, sigma, larger, smaller));
    return stepCount++;
}

double FocusChartRenderer::prepareStripe(Stripe &stripe, QPointF a, QPointF b, QPointF c, QPointF sigma,
                                         QPointF farSigma)
{
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    double nx = -d.y() / length;
    double ny = d.x() / length;
    if (nx * (c.x() - a.x()) + ny * (c.y() - a.y()) < 0) {
        nx = -nx;
        ny = -ny;
    }
    const double near = nx * a.x() + ny * a.y();
    const double far = nx * c.x() + ny * c.y();

    // The blur across the sides is the Gaussian seen along their normal.
    const double larger = std::max(std::fabs(nx), std::fabs(ny));
    const double smaller = std::min(std::fabs(nx), std::fabs(ny));
    const size_t nearIndex = stepFor(std::hypot(sigma.x() * nx, sigma.y() * ny), larger, smaller);
    const size_t farIndex = stepFor(std::hypot(farSigma.x() * nx, farSigma.y() * ny), larger, smaller);
    const Step &nearStep = steps[nearIndex];
    const Step &farStep = steps[farIndex];

    stripe.nx = nx;
    stripe.ny = ny;
    stripe.perEntry = std::min(nearStep.perEntry, farStep.perEntry);
    stripe.start = near - nearStep.reach;
    stripe.oneFrom = near + nearStep.reach;
    stripe.oneTo = far - farStep.reach;
    // The near side's entries fall on its step's own where the steps are
    // tabulated alike; the far side's are interpolated, and only where it
    // is not yet 1.
    const size_t entries =
        size_t(std::ceil((far - near + nearStep.reach + farStep.reach) / stripe.perEntry)) + 2;
    stripe.values.resize(entries);
    const size_t nearEntries = nearStep.values.size();
    const bool nearAligned = nearStep.perEntry == stripe.perEntry;
    for (size_t j = 0; j + 1 < entries; ++j) {
        if (nearAligned)
            stripe.values[j] = j < nearEntries ? nearStep.values[j] : 1.0f;
        else
            stripe.values[j] = nearStep.at(stripe.start + double(j) * stripe.perEntry - near);
    }
    const size_t farFrom = size_t(std::max(0.0, (stripe.oneTo - stripe.start) / stripe.perEntry));
    for (size_t j = farFrom; j + 1 < entries; ++j)
        stripe.values[j] += farStep.at(far - (stripe.start + double(j) * stripe.perEntry)) - 1;
    stripe.values.back() = 0;
    return std::max(nearStep.reach, farStep.reach);
}

float FocusChartRenderer::Step::at(double s) const
{
    const double i = (s + reach) / perEntry;
    if (!(i > 0))
        return 0;
    if (i >= double(values.size() - 1))
        return 1;
    const size_t k = size_t(i);
    return values[k] + float(i - double(k)) * (values[k + 1] - values[k]);
}

void FocusChartRenderer::addSquares(int y, float *levels) const
{
    for (const Patch &patch : patches) {
        if (y < patch.yBegin || y >= patch.yEnd)
            continue;
        // Each stripe along this row: its table index at pixel x is first +
        // x * per, its distance along the normal base + x * nx; its table
        // covers the pixels [seenBegin, seenEnd), and it is 1 in [oneBegin,
        // oneEnd).
        std::array<TableWalk, 2> walks;
        std::array<int, 2> oneBegin;
        std::array<int, 2> oneEnd;
        int begin = patch.xBegin;
        int end = patch.xEnd;
        for (size_t k = 0; k < 2; ++k) {
            const Stripe &s = patch.stripes[k];
            const double base = s.nx * 0.5 + s.ny * (y + 0.5);
            const double last = double(s.values.size() - 2);
            walks[k] = {s.values.data(), (base - s.start) / s.perEntry, s.nx / s.perEntry, float(last)};
            // x where base + nx x runs from lo to hi; all x or none when the
            // normal is vertical.
            const auto span = [&](double lo, double hi) {
                if (s.nx == 0)
                    return base >= lo && base <= hi ? std::pair(-1e9, 1e9) : std::pair(1.0, 0.0);
                const double x0 = (lo - base) / s.nx;
                const double x1 = (hi - base) / s.nx;
                return std::pair(std::max(-1e9, std::min(x0, x1)), std::min(1e9, std::max(x0, x1)));
            };
            const auto seen = span(s.start, s.start + last * s.perEntry);
            begin = std::max(begin, int(std::floor(seen.first)));
            end = std::min(end, int(std::ceil(seen.second)) + 1);
            const auto inside = span(s.oneFrom, s.oneTo);
            oneBegin[k] = int(std::ceil(inside.first));
            oneEnd[k] = std::max(oneBegin[k], int(std::floor(inside.second)) + 1);
        }
        if (begin >= end)
            continue;

        // Pieces of the span, cut where a stripe starts or stops being 1:
        // each multiplies only the stripes that are not 1 in it.
        std::array<int, 6> cuts = {begin, end, oneBegin[0], oneEnd[0], oneBegin[1], oneEnd[1]};
        for (int &c : cuts)
            c = std::clamp(c, begin, end);
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const int from = cuts[i];
            const int to = cuts[i + 1];
            if (from == to)
                continue;
            const bool one0 = from >= oneBegin[0] && from < oneEnd[0];
            const bool one1 = from >= oneBegin[1] && from < oneEnd[1];
            addPiece(levels, from, to, patch.amplitude, one0 ? nullptr : &walks[0], one1 ? nullptr : &walks[1]);
        }
    }
}

const quint8 *FocusChartRenderer::row(int y)
{
    bool same = rowValid;
    for (const Term &t : terms) {
        const size_t perRow = size_t(t.bandEnd - t.bandBegin);
        const float *w = t.yProfile.data() + size_t(y) * perRow;
        float *kept = rowWeights.data() + t.weightsAt;
        for (size_t j = 0; j < perRow; ++j) {
            same = same && w[j] == kept[j];
            kept[j] = w[j];
        }
    }
    const int n = frameSize.width;
    if (!same) {
        const float ground = float(chart.groundLevel);
        std::vector<float> &acc = accumulator;
        acc.assign(size_t(n), ground);
        for (const Term &t : terms) {
            for (int j = t.bandBegin; j < t.bandEnd; ++j) {
                const float w = rowWeights[t.weightsAt + size_t(j - t.bandBegin)] * t.amplitude;
                if (w == 0)
                    continue;
                const float *x = t.xProfile.data();
                float *a = acc.data();
                const int end = std::min(t.xEnd, bandStarts[size_t(j) + 1]);
                for (int i = std::max(t.xBegin, bandStarts[size_t(j)]); i < end; ++i)
                    a[i] += w * x[i];
            }
        }
        roundRow(acc.data(), cachedRow.data(), n);
        rowValid = true;
    }

    // The cached row's levels are still in the accumulator: a row that
    // crosses squares is the cached row with the squares' spans redone from
    // a copy of those levels.
    const auto crosses = [y](const Patch &p) { return y >= p.yBegin && y < p.yEnd; };
    if (std::none_of(patches.begin(), patches.end(), crosses))
        return cachedRow.data();
    squareLevels.resize(size_t(n));
    squareRow.assign(cachedRow.begin(), cachedRow.end());
    for (const Patch &p : patches) {
        if (crosses(p))
            std::copy(accumulator.begin() + p.xBegin, accumulator.begin() + p.xEnd, squareLevels.begin() + p.xBegin);
    }
    addSquares(y, squareLevels.data());
    for (const Patch &p : patches) {
        if (crosses(p))
            roundRow(squareLevels.data() + p.xBegin, squareRow.data() + p.xBegin, p.xEnd - p.xBegin);
    }
    return squareRow.data();
}

void FocusChartRenderer::roundRow(const float *a, quint8 *out, int n)
{
    int i = 0;
#if CV_SIMD128
    // Clamped to 0 ... 255 and rounded up from a half, 16 at a time; the
    // compiler leaves the float to byte conversion scalar.
    const cv::v_float32x4 low = cv::v_setzero_f32();
    const cv::v_float32x4 high = cv::v_setall_f32(255.0f);
    const cv::v_float32x4 half = cv::v_setall_f32(0.5f);
    const auto level = [&](int k) { return cv::v_trunc(cv::v_min(cv::v_max(cv::v_load(a + k), low), high) + half); };
    for (; i + 16 <= n; i += 16)
        cv::v_store(out + i, cv::v_pack_u(cv::v_pack(level(i), level(i + 4)), cv::v_pack(level(i + 8), level(i + 12))));
#endif
    for (; i < n; ++i)
        out[i] = quint8(std::min(255.0f, std::max(0.0f, a[i])) + 0.5f);
}

void FocusChartRenderer::render(cv::Mat &gray)
{
    gray.create(frameSize, CV_8UC1);
    for (int y = 0; y < frameSize.height; ++y)
        std::memcpy(gray.ptr(y), row(y), size_t(frameSize.width));
}

void renderFocusChart(cv::Mat &gray, cv::Size size, double blur)
{
    FocusChartRenderer renderer;
    renderer.prepare(size, blur);
    renderer.render(gray);
}
