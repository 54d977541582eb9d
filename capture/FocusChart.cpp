#include "capture/FocusChart.h"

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
    c.barWidth = 8;
    const double barsWidth = 31 * c.barWidth;
    const QRectF measure = around(c.measureArea);
    c.barField = QRectF(measure.center().x() - barsWidth / 2, measure.top(), barsWidth,
                        measure.height());
    c.darkLevel = 25;
    c.lightLevel = 230;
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

    // Adds to profile the blurred indicator of [a, b) (pixel units).
    void addInterval(std::vector<float> &profile, double a, double b)
    {
        const int n = int(profile.size());
        const int leftPixel = int(std::floor(a));
        const int rightPixel = int(std::floor(b));
        const int p0 = std::max(0, leftPixel - half);
        const int p1 = std::min(n - 1, rightPixel + half);
        if (p0 > p1)
            return;
        const size_t left = table(a - leftPixel);
        const size_t right = table(b - rightPixel);
        for (int p = p0; p <= p1; ++p)
            profile[size_t(p)] += float(step(left, p - leftPixel) - step(right, p - rightPixel));
    }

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

} // namespace

std::vector<std::pair<double, double>> FocusChart::lightBars() const
{
    std::vector<std::pair<double, double>> bars;
    const int count = int(std::lround(barField.width() / barWidth));
    for (int k = 1; k < count; k += 2) {
        const double left = barField.left() + k * barWidth;
        bars.emplace_back(left, left + barWidth);
    }
    return bars;
}

const FocusChart &focusChart()
{
    static const FocusChart chart = makeChart();
    return chart;
}

FocusChartRenderer::FocusChartRenderer(const FocusChart &chart) : chart(chart) {}

void FocusChartRenderer::prepare(cv::Size size, double blur)
{
    frameSize = size;
    rowValid = false;
    const double sx = size.width / FocusChart::width;
    const double sy = size.height / FocusChart::height;
    EdgeSteps stepsX(std::max(0.0, blur) * sx);
    EdgeSteps stepsY(std::max(0.0, blur) * sy);

    auto rectTerm = [&](size_t k, const QRectF &r, int amplitude) {
        if (terms.size() <= k)
            terms.resize(k + 1);
        Term &t = terms[k];
        t.amplitude = float(amplitude);
        t.xProfile.assign(size_t(std::max(0, size.width)), 0.0f);
        t.yProfile.assign(size_t(std::max(0, size.height)), 0.0f);
        stepsX.addInterval(t.xProfile, r.left() * sx, r.right() * sx);
        stepsY.addInterval(t.yProfile, r.top() * sy, r.bottom() * sy);
        return &t;
    };
    rectTerm(0, chart.whiteField.rect, chart.whiteField.level - chart.groundLevel);
    rectTerm(1, chart.blackField.rect, chart.blackField.level - chart.groundLevel);
    rectTerm(2, chart.barField, chart.darkLevel - chart.groundLevel);
    // The light bars over the dark bar field: their x profile is the sum of
    // the bars' profiles, their y profile the field's.
    Term *bars = rectTerm(3, chart.barField, chart.lightLevel - chart.darkLevel);
    std::fill(bars->xProfile.begin(), bars->xProfile.end(), 0.0f);
    for (const auto &bar : chart.lightBars())
        stepsX.addInterval(bars->xProfile, bar.first * sx, bar.second * sx);

    // Rows far into a blurred edge's tails differ from the flat rows by less
    // than a tenth of a grey level; making their weights exactly 0 or 1 lets
    // row() reuse one row for all of them. A row adds each term only where
    // its x profile is not 0.
    for (Term &t : terms) {
        for (float &w : t.yProfile)
            w = w < 1e-3f ? 0.0f : w > 1 - 1e-3f ? 1.0f : w;
        const auto nonZero = [](float x) { return x != 0.0f; };
        const auto first = std::find_if(t.xProfile.begin(), t.xProfile.end(), nonZero);
        const auto last = std::find_if(t.xProfile.rbegin(), t.xProfile.rend(), nonZero).base();
        t.xBegin = int(first - t.xProfile.begin());
        t.xEnd = std::max(t.xBegin, int(last - t.xProfile.begin()));
    }
    rowWeights.assign(terms.size(), 0.0f);
    cachedRow.resize(size_t(std::max(0, size.width)));
}

const quint8 *FocusChartRenderer::row(int y)
{
    bool same = rowValid;
    for (size_t k = 0; k < terms.size(); ++k) {
        const float w = terms[k].yProfile[size_t(y)];
        same = same && w == rowWeights[k];
        rowWeights[k] = w;
    }
    if (same)
        return cachedRow.data();

    const int n = frameSize.width;
    const float ground = float(chart.groundLevel);
    std::vector<float> &acc = accumulator;
    acc.assign(size_t(n), ground);
    for (size_t k = 0; k < terms.size(); ++k) {
        const float w = rowWeights[k] * terms[k].amplitude;
        if (w == 0)
            continue;
        const Term &t = terms[k];
        const float *x = t.xProfile.data();
        float *a = acc.data();
        for (int i = t.xBegin; i < t.xEnd; ++i)
            a[i] += w * x[i];
    }
    quint8 *out = cachedRow.data();
    const float *a = acc.data();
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
    rowValid = true;
    return out;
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
