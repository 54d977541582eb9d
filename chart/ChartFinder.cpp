#include "chart/ChartFinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// A pixel is dark below this share of its surroundings' mean level, light
// above its inverse: squares only 1.7 times darker than the ground clear it
// with room for noise, the ground's own shading does not.
constexpr double darkShare = 0.85;
// The corners of a square lie within this many degrees of a right angle.
constexpr double maxCornerTurn = 15;
// An outline's points lie on the fitted sides within this mean distance (in
// pixels of the half-size frame): rounded shapes and text do not.
constexpr double maxMeanOffSide = 0.9;

double norm(const cv::Point2d &p)
{
    return std::hypot(p.x, p.y);
}

// Distance of p from the line through a along the unit direction d.
double offLine(const cv::Point2d &p, const cv::Point2d &a, const cv::Point2d &d)
{
    const cv::Point2d r = p - a;
    return std::fabs(r.x * d.y - r.y * d.x);
}

struct Line
{
    cv::Point2d at;
    cv::Point2d along; // unit
};

bool intersect(const Line &l, const Line &m, cv::Point2d *p)
{
    const double det = l.along.x * m.along.y - l.along.y * m.along.x;
    if (std::fabs(det) < 1e-6)
        return false;
    const cv::Point2d r = m.at - l.at;
    const double t = (r.x * m.along.y - r.y * m.along.x) / det;
    *p = l.at + l.along * t;
    return true;
}

// The level of `grey` at a sub-pixel place, bilinear; -1 outside.
float levelAt(const cv::Mat &grey, double x, double y)
{
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= grey.cols || y0 + 1 >= grey.rows)
        return -1;
    const float fx = float(x - x0);
    const float fy = float(y - y0);
    const uchar *r0 = grey.ptr<uchar>(y0) + x0;
    const uchar *r1 = grey.ptr<uchar>(y0 + 1) + x0;
    return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
}

// How far across a side its crossings are looked for, each way: the blur of
// a bench lens (sigma up to 2.5 pixels) and the outline's own error.
constexpr int crossingReach = 8;

// The straight line through the crossings (total least squares), again
// without those more than a pixel off it: a speck of dust or noise that
// crossed halfway does not tilt the side.
bool fitCrossings(const std::vector<cv::Point2f> &points, Line *line)
{
    const auto fit = [&](const Line *previous, Line *out) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (const cv::Point2f &p : points) {
            if (previous && offLine(p, previous->at, previous->along) > 1)
                continue;
            n += 1;
            sx += p.x;
            sy += p.y;
            sxx += double(p.x) * p.x;
            sxy += double(p.x) * p.y;
            syy += double(p.y) * p.y;
        }
        if (n < 4)
            return false;
        const cv::Point2d mean(sx / n, sy / n);
        const double cxx = sxx / n - mean.x * mean.x;
        const double cxy = sxy / n - mean.x * mean.y;
        const double cyy = syy / n - mean.y * mean.y;
        // The direction of largest spread.
        const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
        *out = {mean, cv::Point2d(std::cos(angle), std::sin(angle))};
        return true;
    };
    Line first;
    return fit(nullptr, &first) && fit(&first, line);
}

// Whether every corner lies inside the frame, clear of its border: a corner
// blurred away just outside leaves an outline that does not touch it.
bool wholeIn(const ChartSquare &square, const cv::Size &frame)
{
    for (const cv::Point2d &c : square.corners) {
        if (c.x < 1 || c.y < 1 || c.x > frame.width - 2 || c.y > frame.height - 2)
            return false;
    }
    return true;
}

} // namespace

bool ChartFinder::refine(const cv::Mat &grey, ChartSquare *square)
{
    const cv::Point2d centre = square->centre();
    std::array<Line, 4> lines;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = square->corners[size_t(i)];
        const cv::Point2d b = square->corners[size_t((i + 1) % 4)];
        const double length = norm(b - a);
        const cv::Point2d d = (b - a) / length;
        cv::Point2d n(-d.y, d.x);
        if ((a - centre).dot(n) < 0)
            n = -n; // outwards
        sidePoints.clear();
        // A crossing every 2.5 pixels along the side's middle 60 %.
        const int samples = std::max(8, int(0.6 * length / 2.5));
        for (int k = 0; k < samples; ++k) {
            const cv::Point2d p = a + (b - a) * (0.2 + 0.6 * (k + 0.5) / samples);
            // The profile from inside the square outwards.
            profile.resize(2 * crossingReach + 1);
            bool inside = true;
            for (int j = -crossingReach; j <= crossingReach && inside; ++j) {
                const cv::Point2d q = p + n * double(j);
                profile[size_t(j + crossingReach)] = levelAt(grey, q.x, q.y);
                inside = profile[size_t(j + crossingReach)] >= 0;
            }
            if (!inside)
                continue;
            const float in = (profile[0] + profile[1] + profile[2]) / 3;
            const float out = (profile[profile.size() - 1] + profile[profile.size() - 2] + profile[profile.size() - 3]) / 3;
            const float half = (in + out) / 2;
            if (std::fabs(out - in) < 6)
                continue;
            // The crossing nearest the outline's side.
            double best = crossingReach + 1;
            for (size_t j = 0; j + 1 < profile.size(); ++j) {
                const float u = profile[j] - half;
                const float v = profile[j + 1] - half;
                if ((u < 0) == (v < 0) || u == v)
                    continue;
                const double at = double(j) - crossingReach + double(u / (u - v));
                if (std::fabs(at) < std::fabs(best))
                    best = at;
            }
            if (std::fabs(best) <= crossingReach) {
                const cv::Point2d c = p + n * best;
                sidePoints.emplace_back(float(c.x), float(c.y));
            }
        }
        if (sidePoints.size() < size_t(samples / 2) || !fitCrossings(sidePoints, &lines[size_t(i)]))
            return false;
    }
    std::array<cv::Point2d, 4> corners;
    for (int i = 0; i < 4; ++i) {
        if (!intersect(lines[size_t((i + 3) % 4)], lines[size_t(i)], &corners[size_t(i)]))
            return false;
        // The refined corner stays near the outline's.
        if (norm(corners[size_t(i)] - square->corners[size_t(i)]) > crossingReach)
            return false;
    }
    square->corners = corners;
    return true;
}

bool ChartFinder::squareOf(const std::vector<cv::Point> &contour, ChartSquare *square)
{
    const double halfMin = minSide / 2;
    const cv::Rect box = cv::boundingRect(contour);
    if (box.width < halfMin * 0.9 || box.height < halfMin * 0.9)
        return false;
    const double perimeter = cv::arcLength(contour, true);
    cv::approxPolyDP(contour, polygon, 0.02 * perimeter, true);
    if (polygon.size() != 4 || !cv::isContourConvex(polygon))
        return false;

    // Each side fitted as a straight line through the outline's points
    // along its middle, away from the rounded corners.
    std::array<Line, 4> lines;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = polygon[size_t(i)];
        const cv::Point2d b = polygon[size_t((i + 1) % 4)];
        const double length = norm(b - a);
        if (length < halfMin * 0.9)
            return false;
        const cv::Point2d d = (b - a) / length;
        sidePoints.clear();
        for (const cv::Point &p : contour) {
            const cv::Point2d r = cv::Point2d(p) - a;
            const double t = (r.x * d.x + r.y * d.y) / length;
            if (t > 0.15 && t < 0.85 && offLine(p, a, d) < 3)
                sidePoints.emplace_back(float(p.x), float(p.y));
        }
        if (sidePoints.size() < 8)
            return false;
        cv::Vec4f fit;
        cv::fitLine(sidePoints, fit, cv::DIST_L2, 0, 0.01, 0.01);
        lines[size_t(i)] = {cv::Point2d(fit[2], fit[3]), cv::Point2d(fit[0], fit[1])};
    }
    for (int i = 0; i < 4; ++i) {
        // Corner i joins side i - 1 and side i.
        const Line &before = lines[size_t((i + 3) % 4)];
        const Line &after = lines[size_t(i)];
        const double turn = std::fabs(before.along.x * after.along.x + before.along.y * after.along.y);
        if (turn > std::sin(maxCornerTurn * M_PI / 180))
            return false;
        if (!intersect(before, after, &square->corners[size_t(i)]))
            return false;
    }
    const double shortest = square->shortestSide();
    if (shortest < halfMin || square->longestSide() > maxAspect * shortest)
        return false;
    // The outline follows the four sides: a dot, a blob or a letter does not.
    double offSum = 0;
    for (const cv::Point &p : contour) {
        double off = offLine(p, lines[0].at, lines[0].along);
        for (int i = 1; i < 4; ++i)
            off = std::min(off, offLine(p, lines[size_t(i)].at, lines[size_t(i)].along));
        offSum += off;
    }
    return offSum / double(contour.size()) <= maxMeanOffSide;
}

void ChartFinder::squaresIn(const cv::Mat &grey, const cv::Mat &bin, const cv::Point &origin, bool darkOnLight,
                            std::vector<ChartSquare> *squares)
{
    cv::findContours(bin, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    const cv::Rect inside(1, 1, bin.cols - 2, bin.rows - 2);
    for (size_t i = 0; i < contours.size(); ++i) {
        // Outer outlines only (holes are a ring's inside), and none that
        // touches the border: cut off, it is no whole square.
        if (hierarchy[i][3] >= 0)
            continue;
        const cv::Rect box = cv::boundingRect(contours[i]);
        if ((box & inside) != box)
            continue;
        ChartSquare square;
        if (!squareOf(contours[i], &square))
            continue;
        // Pixel p of the half-size picture covers frame pixels 2p and 2p + 1.
        for (cv::Point2d &c : square.corners)
            c = cv::Point2d(origin) + c * 2 + cv::Point2d(0.5, 0.5);
        square.darkOnLight = darkOnLight;
        if (!refine(grey, &square) || !wholeIn(square, grey.size()))
            continue;
        square.normalise();
        squares->push_back(square);
    }
}

void ChartFinder::find(const cv::Mat &grey, std::vector<ChartSquare> *squares)
{
    squares->clear();
    if (grey.empty() || grey.type() != CV_8UC1 || grey.cols < 8 || grey.rows < 8)
        return;
    cv::resize(grey, half, cv::Size(grey.cols / 2, grey.rows / 2), 0, 0, cv::INTER_AREA);
    // The surroundings: wider than the largest square one expects, so that
    // the levels near a square's sides are those of both sides.
    const int window = std::max(31, (half.cols / 6) | 1);
    cv::blur(half, mean, cv::Size(window, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    mean.convertTo(bound, CV_8U, darkShare);
    cv::compare(half, bound, binary, cv::CMP_LT);
    squaresIn(grey, binary, cv::Point(0, 0), true, squares);
    mean.convertTo(bound, CV_8U, 1 / darkShare);
    cv::compare(half, bound, binary, cv::CMP_GT);
    squaresIn(grey, binary, cv::Point(0, 0), false, squares);
}

bool ChartFinder::follow(const cv::Mat &grey, const ChartSquare &was, double reach, ChartSquare *now)
{
    if (grey.empty() || grey.type() != CV_8UC1)
        return false;
    // A drift of a few pixels keeps each side within the reach of its
    // crossings: the sides are fitted again where they were, and the
    // surroundings are searched only when that fails.
    ChartSquare moved = was;
    const double side = was.shortestSide();
    if (refine(grey, &moved) && wholeIn(moved, grey.size())
        && std::fabs(moved.shortestSide() - side) < 0.1 * side && norm(moved.centre() - was.centre()) <= reach) {
        moved.normalise();
        *now = moved;
        return true;
    }
    double left = was.corners[0].x, right = left, top = was.corners[0].y, bottom = top;
    for (const cv::Point2d &c : was.corners) {
        left = std::min(left, c.x);
        right = std::max(right, c.x);
        top = std::min(top, c.y);
        bottom = std::max(bottom, c.y);
    }
    // An even origin keeps the half-size grid the full search's.
    const int x0 = std::max(0, int(std::floor(left - reach)) & ~1);
    const int y0 = std::max(0, int(std::floor(top - reach)) & ~1);
    const int x1 = std::min(grey.cols, int(std::ceil(right + reach)) + 1);
    const int y1 = std::min(grey.rows, int(std::ceil(bottom + reach)) + 1);
    const cv::Rect around(x0, y0, (x1 - x0) & ~1, (y1 - y0) & ~1);
    if (around.width < minSide || around.height < minSide)
        return false;
    cv::resize(grey(around), half, cv::Size(around.width / 2, around.height / 2), 0, 0, cv::INTER_AREA);
    // Around one square the levels split in two: its own and the ground's.
    cv::threshold(half, binary, 0, 255,
                  (was.darkOnLight ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY) | cv::THRESH_OTSU);
    std::vector<ChartSquare> found;
    squaresIn(grey, binary, around.tl(), was.darkOnLight, &found);
    const cv::Point2d centre = was.centre();
    bool any = false;
    double nearest = reach + 1;
    for (const ChartSquare &s : found) {
        const double moved = norm(s.centre() - centre);
        if (moved < nearest && std::fabs(s.shortestSide() - side) < 0.25 * side) {
            nearest = moved;
            *now = s;
            any = true;
        }
    }
    return any;
}
