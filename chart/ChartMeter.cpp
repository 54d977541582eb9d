#include "chart/ChartMeter.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Pixels nearer the edge than this carry its blur and are left out of the
// fit of the levels.
constexpr double edgeBand = 8;
// A fall-off smaller than this share across the area is left as it is.
constexpr double negligible = 0.002;

// Least-squares plane level = a + b X + c Y through one side's pixels.
struct PlaneSums
{
    std::array<double, 9> s{}; // n, X, Y, XX, XY, YY, I, XI, YI

    void add(double x, double y, double v)
    {
        s[0] += 1;
        s[1] += x;
        s[2] += y;
        s[3] += x * x;
        s[4] += x * y;
        s[5] += y * y;
        s[6] += v;
        s[7] += x * v;
        s[8] += y * v;
    }
    bool solve(double *a, double *b, double *c) const
    {
        const cv::Matx33d m(s[0], s[1], s[2], s[1], s[3], s[4], s[2], s[4], s[5]);
        const cv::Vec3d r(s[6], s[7], s[8]);
        if (s[0] < 30 || std::fabs(cv::determinant(m)) < 1e-9)
            return false;
        const cv::Vec3d p = m.solve(r, cv::DECOMP_LU);
        *a = p[0];
        *b = p[1];
        *c = p[2];
        return *a > 1;
    }
};

} // namespace

bool ChartMeter::flatten(const cv::Mat &grey, const EdgePlace &edge, cv::Mat *flat, std::vector<float> *columnFactors)
{
    const cv::Rect r = cv::Rect(edge.rect.x(), edge.rect.y(), edge.rect.width(), edge.rect.height())
                       & cv::Rect(0, 0, grey.cols, grey.rows);
    if (r.width < 8 || r.height < 8)
        return false;
    const double xc = r.x + (r.width - 1) / 2.0;
    const double yc = r.y + (r.height - 1) / 2.0;
    const double line = edge.lineDegrees * M_PI / 180;
    const double nx = -std::sin(line);
    const double ny = std::cos(line);
    // Every other pixel of every other line is plenty for three numbers a side.
    std::array<PlaneSums, 2> sides;
    for (int y = r.y; y < r.y + r.height; y += 2) {
        const uchar *row = grey.ptr<uchar>(y);
        const double Y = y - yc;
        const double across0 = (r.x - edge.center.x()) * nx + (y - edge.center.y()) * ny;
        for (int x = r.x; x < r.x + r.width; x += 2) {
            const double across = across0 + (x - r.x) * nx;
            if (std::fabs(across) >= edgeBand)
                sides[across > 0].add(x - xc, Y, row[x]);
        }
    }
    // The fall-off relative to the level, from both sides, each weighted by
    // how well it is known (its level squared times its pixels).
    double gx = 0, gy = 0, weight = 0;
    for (const PlaneSums &side : sides) {
        double a, b, c;
        if (!side.solve(&a, &b, &c))
            continue;
        const double w = a * a * side.s[0];
        gx += w * b / a;
        gy += w * c / a;
        weight += w;
    }
    if (weight <= 0)
        return false;
    gx /= weight;
    gy /= weight;
    if (std::fabs(gx) * r.width / 2 + std::fabs(gy) * r.height / 2 < negligible)
        return false;
    // 1 / ((1 + gx X)(1 + gy Y)) differs from 1 / (1 + gx X + gy Y) by
    // gx gy X Y, a hundredth of a per cent across an area: the division
    // becomes a column's factor times a line's.
    flat->create(r.height, r.width, CV_8UC1);
    columnFactors->resize(size_t(r.width));
    float *column = columnFactors->data();
    for (int x = 0; x < r.width; ++x)
        column[x] = float(1 / (1 + gx * (r.x + x - xc)));
    for (int y = 0; y < r.height; ++y) {
        const uchar *in = grey.ptr<uchar>(r.y + y) + r.x;
        uchar *out = flat->ptr<uchar>(y);
        const float line = float(1 / (1 + gy * (r.y + y - yc)));
        for (int x = 0; x < r.width; ++x)
            out[x] = uchar(std::min(255.0f, float(in[x]) * column[x] * line + 0.5f));
    }
    return true;
}

void ChartMeter::measure(const cv::Mat &grey, const QVector<EdgePlace> &edges, QVector<Reading> *readings,
                         QVector<AreaCurve> *curves)
{
    readings->clear();
    readings->reserve(edges.size());
    if (curves) {
        curves->clear();
        curves->reserve(edges.size());
    }
    for (int i = 0; i < edges.size(); ++i) {
        const QRect &r = edges[i].rect;
        if (flatten(grey, edges[i], &flat, &columns))
            meter.measure(flat, cv::Rect(0, 0, flat.cols, flat.rows), result);
        else
            meter.measure(grey, cv::Rect(r.x(), r.y(), r.width(), r.height()), result);
        readings->append(Reading::ofEdge(result));
        if (curves)
            curves->append({i, result});
    }
}
