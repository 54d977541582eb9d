#include "tests/support/ChartPicture.h"

#include "measure/SlantedEdge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double degrees = 180.0 / M_PI;

double normalCdf(double t)
{
    return 0.5 * std::erfc(-t / std::sqrt(2.0));
}

double normalLine(double d)
{
    while (d > 90)
        d -= 180;
    while (d <= -90)
        d += 180;
    return d;
}

// Adds a turned square's coverage (0 ... 1, exact over each pixel's square
// where one edge alone is near) into `cover`, keeping the larger of two.
void coverSquare(cv::Mat &cover, const cv::Point2d &centre, double side, double turnDegrees, double sigma)
{
    const double t = turnDegrees / degrees;
    const cv::Point2d e1(std::cos(t), std::sin(t));
    const cv::Point2d e2(-std::sin(t), std::cos(t));
    const double reach = side / std::sqrt(2.0) + 5 * sigma + 2;
    const int x0 = std::max(0, int(centre.x - reach)), x1 = std::min(cover.cols - 1, int(centre.x + reach) + 1);
    const int y0 = std::max(0, int(centre.y - reach)), y1 = std::min(cover.rows - 1, int(centre.y + reach) + 1);
    const double half = side / 2;
    const double far = 5 * sigma + 1.5;
    // The blurred box across u (or v), averaged over the pixel: a rising
    // step at -half and a falling one at +half.
    const auto box = [&](double u, const cv::Point2d &n) {
        if (std::fabs(u) < half - far)
            return 1.0;
        if (std::fabs(u) > half + far)
            return 0.0;
        return edgePixelMean(u + half, sigma, n.x, n.y) - edgePixelMean(u - half, sigma, n.x, n.y);
    };
    for (int y = y0; y <= y1; ++y) {
        double *row = cover.ptr<double>(y);
        for (int x = x0; x <= x1; ++x) {
            const cv::Point2d d(x - centre.x, y - centre.y);
            const double u = d.x * e1.x + d.y * e1.y;
            const double v = d.x * e2.x + d.y * e2.y;
            const double bu = box(u, e1);
            if (bu == 0)
                continue;
            row[x] = std::max(row[x], bu * box(v, e2));
        }
    }
}

} // namespace

double ChartPicture::sigmaAt(const cv::Point2d &at) const
{
    const double h = fieldHeight(QPointF(at.x, at.y), QSize(size.width, size.height));
    const double halfWidth = (size.width - 1) / 2.0;
    const double sigma = sigmaCentre + (sigmaCorner - sigmaCentre) * h * h + tilt * (at.x - halfWidth) / halfWidth;
    return std::clamp(sigma, 0.4, 2.5);
}

bool ChartPicture::inside(const Square &square, double margin) const
{
    const double t = square.turnDegrees / degrees;
    const cv::Point2d e1(std::cos(t), std::sin(t));
    const cv::Point2d e2(-std::sin(t), std::cos(t));
    for (const double a : {-0.5, 0.5}) {
        for (const double b : {-0.5, 0.5}) {
            const cv::Point2d c = square.centre + (e1 * a + e2 * b) * square.side;
            if (c.x < margin || c.y < margin || c.x > size.width - 1 - margin || c.y > size.height - 1 - margin)
                return false;
        }
    }
    return true;
}

std::vector<ChartPicture::Edge> ChartPicture::edges(double margin) const
{
    std::vector<Edge> out;
    const QSize frame(size.width, size.height);
    for (const Square &s : squares) {
        if (!inside(s, margin))
            continue;
        const double t = s.turnDegrees / degrees;
        const cv::Point2d e1(std::cos(t), std::sin(t));
        const cv::Point2d e2(-std::sin(t), std::cos(t));
        const double mtf50 = trueMtf50(sigmaAt(s.centre), s.turnDegrees);
        // Two edges run along e2 (their middles out along e1), two along e1.
        const std::pair<cv::Point2d, double> sides[] = {{e1, s.turnDegrees + 90}, {-e1, s.turnDegrees + 90},
                                                        {e2, s.turnDegrees}, {-e2, s.turnDegrees}};
        for (const auto &[out_, line] : sides) {
            Edge e;
            e.middle = s.centre + out_ * (s.side / 2);
            e.lineDegrees = normalLine(line);
            e.mtf50 = mtf50;
            const QPointF m(e.middle.x, e.middle.y);
            e.field = fieldHeight(m, frame);
            e.orientation = edgeOrientation(m, e.lineDegrees, frame);
            const double radial = std::atan2(m.y() - (size.height - 1) / 2.0, m.x() - (size.width - 1) / 2.0) * degrees;
            const double between = std::fabs(normalLine(e.lineDegrees - radial));
            e.clearlyOriented = e.field > 0.05 && (between <= 35 || between >= 55);
            out.push_back(e);
        }
    }
    return out;
}

cv::Mat ChartPicture::render() const
{
    cv::Mat cover(size, CV_64FC1, cv::Scalar(0));
    for (const Square &s : squares)
        coverSquare(cover, s.centre, s.side, s.turnDegrees, sigmaAt(s.centre));
    for (const Clutter &c : clutter) {
        const double sigma = sigmaAt(c.at);
        switch (c.kind) {
        case ClutterKind::CutSquare:
            coverSquare(cover, c.at, c.size, 11, sigma);
            break;
        case ClutterKind::Dot:
        case ClutterKind::Line: {
            // A dot of radius size; a line 6 pixels wide and size long, 12
            // degrees off the x axis.
            const cv::Point2d along(std::cos(12 / degrees), std::sin(12 / degrees));
            const int reach = int(c.size + 5 * sigma + 4);
            for (int y = std::max(0, int(c.at.y) - reach); y <= std::min(size.height - 1, int(c.at.y) + reach); ++y) {
                double *row = cover.ptr<double>(y);
                for (int x = std::max(0, int(c.at.x) - reach); x <= std::min(size.width - 1, int(c.at.x) + reach); ++x) {
                    const cv::Point2d d(x - c.at.x, y - c.at.y);
                    double level;
                    if (c.kind == ClutterKind::Dot) {
                        level = normalCdf((c.size - std::hypot(d.x, d.y)) / sigma);
                    } else {
                        const double a = std::clamp(d.x * along.x + d.y * along.y, -c.size / 2, c.size / 2);
                        const cv::Point2d off = d - along * a;
                        level = normalCdf((3 - std::hypot(off.x, off.y)) / sigma);
                    }
                    row[x] = std::max(row[x], level);
                }
            }
            break;
        }
        case ClutterKind::Text: {
            // Letters size pixels high, blurred like the rest.
            cv::Mat mask(size, CV_8UC1, cv::Scalar(0));
            const double scale = c.size / 22;
            const int thickness = std::max(2, int(c.size / 9));
            int baseline = 0;
            const cv::Size extent = cv::getTextSize("F8", cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
            cv::putText(mask, "F8", cv::Point(int(c.at.x) - extent.width / 2, int(c.at.y) + extent.height / 2),
                        cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255), thickness, cv::LINE_AA);
            cv::Mat soft;
            mask.convertTo(soft, CV_64F, 1.0 / 255);
            cv::GaussianBlur(soft, soft, cv::Size(0, 0), sigma);
            cover = cv::max(cover, soft);
            break;
        }
        }
    }
    const double base = darkOnLight ? ground : ground / contrast;
    const double mark = darkOnLight ? ground / contrast : ground;
    const double step = std::fabs(mark - base);
    const QSize frame(size.width, size.height);
    cv::RNG rng(seed);
    cv::Mat out(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y) {
        const double *c = cover.ptr<double>(y);
        uchar *o = out.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x) {
            const double h = fieldHeight(QPointF(x, y), frame);
            double level = (base + (mark - base) * c[x]) * (1 - vignetting * h * h);
            if (noise > 0)
                level += noise * step * rng.gaussian(1.0);
            o[x] = cv::saturate_cast<uchar>(level);
        }
    }
    return out;
}

ChartPicture ChartPicture::shifted(double dx, double dy) const
{
    ChartPicture moved = *this;
    for (Square &s : moved.squares)
        s.centre += cv::Point2d(dx, dy);
    for (Clutter &c : moved.clutter)
        c.at += cv::Point2d(dx, dy);
    return moved;
}

ChartPicture ChartPicture::grid(cv::Size size, int columns, int rows, double sideShare, bool withClutter)
{
    ChartPicture chart;
    chart.size = size;
    const double cellW = double(size.width) / columns;
    const double cellH = double(size.height) / rows;
    const double cell = std::min(cellW, cellH);
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c, ++k) {
            Square s;
            // Off the pixel grid by a different fraction each.
            s.centre = {(c + 0.5) * cellW + 0.37 * (k % 5) - 0.8, (r + 0.5) * cellH - 0.29 * (k % 7) + 0.6};
            s.side = sideShare * cell;
            // 3 to 19 degrees, clear of the slants whose tangent is 1/n for
            // n = 3 ... 10 (18.4, 14.0, 11.3, 9.5, 8.1, 7.1, 6.3, 5.7
            // degrees): there the edge meter's quarter-pixel bins fill
            // unevenly and its MTF50 errs by 1 to 10 %, wherever the edge.
            static const double turns[] = {3, 4, 5, 6, 8, 10, 12, 13, 15, 16, 17, 19};
            s.turnDegrees = (k % 3 == 1 ? -1 : 1) * turns[(k * 5) % 12];
            chart.squares.push_back(s);
        }
    }
    if (!withClutter)
        return chart;
    int n = 0;
    for (int r = 1; r < rows; ++r) {
        for (int c = 1; c < columns; ++c, ++n) {
            const ClutterKind kind = n % 3 == 0 ? ClutterKind::Dot : n % 3 == 1 ? ClutterKind::Text : ClutterKind::Line;
            const double extent = kind == ClutterKind::Dot ? 0.16 * cell : kind == ClutterKind::Text ? 0.22 * cell : 0.45 * cell;
            chart.clutter.push_back({kind, {c * cellW, r * cellH}, extent});
        }
    }
    // Squares cut by the border, halfway between two whole ones.
    for (int c = 1; c < columns; c += 2) {
        chart.clutter.push_back({ClutterKind::CutSquare, {c * cellW, 0.0}, sideShare * cell});
        chart.clutter.push_back({ClutterKind::CutSquare, {c * cellW, size.height - 1.0}, sideShare * cell});
    }
    for (int r = 1; r < rows; r += 2) {
        chart.clutter.push_back({ClutterKind::CutSquare, {0.0, r * cellH}, sideShare * cell});
        chart.clutter.push_back({ClutterKind::CutSquare, {size.width - 1.0, r * cellH}, sideShare * cell});
    }
    return chart;
}

ChartScore ChartScore::of(const ChartPicture &chart, const QVector<EdgePlace> &edges, const QVector<Reading> &readings)
{
    ChartScore score;
    const std::vector<ChartPicture::Edge> truth = chart.edges();
    score.edges = int(truth.size());
    std::vector<bool> taken(truth.size(), false);
    for (int i = 0; i < edges.size(); ++i) {
        const EdgePlace &e = edges[i];
        int match = -1;
        double nearest = 6;
        for (size_t t = 0; t < truth.size(); ++t) {
            const double d = std::hypot(truth[t].middle.x - e.center.x(), truth[t].middle.y - e.center.y());
            if (d < nearest && std::fabs(normalLine(truth[t].lineDegrees - e.lineDegrees)) < 4) {
                nearest = d;
                match = int(t);
            }
        }
        const QString at = QStringLiteral("%1 at (%2, %3)").arg(e.name).arg(e.center.x(), 0, 'f', 1).arg(e.center.y(), 0, 'f', 1);
        if (match < 0 || taken[size_t(match)]) {
            ++score.falseEdges;
            score.notes << at + QStringLiteral(": no such edge");
            continue;
        }
        taken[size_t(match)] = true;
        ++score.found;
        const ChartPicture::Edge &t = truth[size_t(match)];
        score.worstFieldError = std::max(score.worstFieldError, std::fabs(e.field - t.field));
        if (t.clearlyOriented) {
            ++score.orientationChecked;
            if (e.orientation != t.orientation) {
                ++score.orientationWrong;
                score.notes << at + QStringLiteral(": %1, truly %2").arg(orientationName(e.orientation), orientationName(t.orientation));
            }
        }
        if (i < readings.size()) {
            const Reading &r = readings[i];
            const double error = r.hasValue() ? std::fabs(r.value - t.mtf50) / t.mtf50 : std::numeric_limits<double>::infinity();
            score.mtfErrors.push_back(error);
            if (error > 0.02)
                score.notes << at + QStringLiteral(": MTF50 %1, truly %2 (%3)").arg(r.value).arg(t.mtf50).arg(r.text());
        }
    }
    for (size_t t = 0; t < truth.size(); ++t) {
        if (!taken[t])
            score.notes << QStringLiteral("missed the edge at (%1, %2)").arg(truth[t].middle.x, 0, 'f', 1).arg(truth[t].middle.y, 0, 'f', 1);
    }
    return score;
}
