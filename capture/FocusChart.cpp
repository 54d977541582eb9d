#include "capture/FocusChart.h"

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

// Adds to profile the blurred indicator of [a, b) (pixel units), each pixel
// p getting the mean over [p, p + 1).
void addInterval(std::vector<float> &profile, double a, double b, double sigma)
{
    const int n = int(profile.size());
    const double reach = 9 * sigma + 2;
    const int p0 = std::max(0, int(std::floor(a - reach)));
    const int p1 = std::min(n - 1, int(std::ceil(b + reach)));
    if (p0 > p1)
        return;
    double left0 = rampIntegral(p0 - a, sigma);
    double right0 = rampIntegral(p0 - b, sigma);
    for (int p = p0; p <= p1; ++p) {
        const double left1 = rampIntegral(p + 1 - a, sigma);
        const double right1 = rampIntegral(p + 1 - b, sigma);
        profile[size_t(p)] += float((left1 - left0) - (right1 - right0));
        left0 = left1;
        right0 = right1;
    }
}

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
    const double sigmaX = std::max(0.0, blur) * sx;
    const double sigmaY = std::max(0.0, blur) * sy;

    auto rectTerm = [&](size_t k, const QRectF &r, int amplitude) {
        if (terms.size() <= k)
            terms.resize(k + 1);
        Term &t = terms[k];
        t.amplitude = float(amplitude);
        t.xProfile.assign(size_t(std::max(0, size.width)), 0.0f);
        t.yProfile.assign(size_t(std::max(0, size.height)), 0.0f);
        addInterval(t.xProfile, r.left() * sx, r.right() * sx, sigmaX);
        addInterval(t.yProfile, r.top() * sy, r.bottom() * sy, sigmaY);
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
        addInterval(bars->xProfile, bar.first * sx, bar.second * sx, sigmaX);

    // Rows far into a blurred edge's tails differ from the flat rows by less
    // than a tenth of a grey level; making their weights exactly 0 or 1 lets
    // row() reuse one row for all of them.
    for (Term &t : terms) {
        for (float &w : t.yProfile)
            w = w < 1e-3f ? 0.0f : w > 1 - 1e-3f ? 1.0f : w;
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
        const float *x = terms[k].xProfile.data();
        float *a = acc.data();
        for (int i = 0; i < n; ++i)
            a[i] += w * x[i];
    }
    quint8 *out = cachedRow.data();
    const float *a = acc.data();
    for (int i = 0; i < n; ++i)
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
