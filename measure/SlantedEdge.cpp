#include "measure/SlantedEdge.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace {

const double pi = 3.14159265358979323846;

double sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
}

// The normal cumulative distribution and its first and second antiderivatives.
double Phi(double t)
{
    return 0.5 * std::erfc(-t / std::sqrt(2.0));
}

double phi(double t)
{
    return std::exp(-0.5 * t * t) / std::sqrt(2 * pi);
}

double Phi1(double t)
{
    return t * Phi(t) + phi(t);
}

double Phi2(double t)
{
    return 0.5 * (t * t + 1) * Phi(t) + 0.5 * t * phi(t);
}

} // namespace

// Over the pixel's square the distance across the edge is across + a u + b v
// with u, v uniform in [-1/2, 1/2]: the mean comes from the step's second
// antiderivative at the trapezoid's four corners. Only the dark side is
// computed directly, where the antiderivatives stay small and their
// differences lose no digits; the light side mirrors it.
double edgePixelMean(double across, double sigma, double nx, double ny)
{
    double a = std::fabs(nx);
    double b = std::fabs(ny);
    if (across > 0)
        return 1 - edgePixelMean(-across, sigma, a, b);
    if (a < b)
        std::swap(a, b);
    const double tiny = 1e-9;
    const bool sharp = sigma < tiny;
    if (a < tiny) // a point sample
        return sharp ? (across < 0 ? 0.0 : 0.5) : Phi(across / sigma);
    const auto f1 = [sigma, sharp](double x) { return sharp ? std::max(x, 0.0) : sigma * Phi1(x / sigma); };
    if (b < tiny) // one box: the edge is parallel to a pixel side
        return (f1(across + a / 2) - f1(across - a / 2)) / a;
    const auto f2 = [sigma, sharp](double x) {
        return sharp ? (x > 0 ? x * x / 2 : 0.0) : sigma * sigma * Phi2(x / sigma);
    };
    const double h1 = (a + b) / 2;
    const double h2 = (a - b) / 2;
    return (f2(across + h1) - f2(across + h2) - f2(across - h2) + f2(across - h1)) / (a * b);
}

std::vector<SlantedEdge::Blur> SlantedEdge::blurs() const
{
    // The lens: the core and its glare. The sharpening adds amount times the
    // lens's spread and takes away amount times that spread blurred again.
    std::vector<Blur> lens{{1 - tailShare, sigma}};
    if (tailShare > 0)
        lens.push_back({tailShare, tailSigma});
    if (sharpenAmount == 0)
        return lens;
    std::vector<Blur> out;
    for (const Blur &b : lens)
        out.push_back({(1 + sharpenAmount) * b.weight, b.sigma});
    for (const Blur &b : lens)
        out.push_back({-sharpenAmount * b.weight, std::hypot(b.sigma, sharpenSigma)});
    return out;
}

cv::Mat SlantedEdge::renderExact() const
{
    // The edge's direction, turned clockwise as shown (y down), and its normal
    // towards the light side when darkFirst.
    const double t = angleDegrees * pi / 180;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const cv::Point2d normal = vertical ? cv::Point2d(c, s) : cv::Point2d(-s, c);
    const double sign = darkFirst ? 1 : -1;
    const std::vector<Blur> spread = blurs();

    cv::Mat out(size, CV_64FC1);
    for (int y = 0; y < size.height; ++y) {
        double *row = out.ptr<double>(y);
        for (int x = 0; x < size.width; ++x) {
            const double across = sign * (normal.x * (x - through.x) + normal.y * (y - through.y));
            double level = 0;
            for (const Blur &b : spread)
                level += b.weight * edgePixelMean(across, b.sigma, normal.x, normal.y);
            row[x] = dark + (light - dark) * level;
        }
    }
    return out;
}

double SlantedEdge::mtf(double f) const
{
    double lens = 0;
    for (const Blur &b : blurs())
        lens += b.weight * std::exp(-2 * pi * pi * b.sigma * b.sigma * f * f);
    return lens * trueMtf(0, angleDegrees, f);
}

double SlantedEdge::mtf50() const
{
    // Sharpening can lift the curve above 1 before it falls, so the first
    // fall below one half is found in steps, then halved down.
    const double step = 1.0 / 1024;
    double hi = step;
    while (hi < 1 && mtf(hi) > 0.5)
        hi += step;
    double lo = hi - step;
    for (int i = 0; i < 60 && hi - lo > 1e-15; ++i) {
        const double mid = (lo + hi) / 2;
        (mtf(mid) > 0.5 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

cv::Mat SlantedEdge::render() const
{
    cv::Mat exact = renderExact();
    if (noise > 0) {
        cv::RNG rng(seed);
        const double spread = noise * (light - dark);
        for (int y = 0; y < exact.rows; ++y) {
            double *row = exact.ptr<double>(y);
            for (int x = 0; x < exact.cols; ++x)
                row[x] += spread * rng.gaussian(1.0);
        }
    }
    cv::Mat out;
    exact.convertTo(out, CV_8UC1); // rounds to the nearest and saturates
    return out;
}

double trueMtf(double sigma, double angleDegrees, double f)
{
    const double t = angleDegrees * pi / 180;
    return std::exp(-2 * pi * pi * sigma * sigma * f * f) * sinc(f * std::cos(t))
           * sinc(f * std::sin(t));
}

double trueMtf50(double sigma, double angleDegrees)
{
    // trueMtf falls monotonically from 1 at 0 to at most sinc(1) = 0 at 1.
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 100 && hi - lo > 1e-15; ++i) {
        const double mid = (lo + hi) / 2;
        (trueMtf(sigma, angleDegrees, mid) > 0.5 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}
