#include "chart/ChartSquare.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double degrees = 180.0 / M_PI;

// What an edge area keeps clear of: the corners' blur (a bench lens's
// sigma of up to 2.5 pixels) along the edge, and room across it for the
// edge spread on both sides at the area's ends.
constexpr double cornerClearance = 6;
constexpr double minAcrossMargin = 12;
// A short side (down to about 55 pixels at 20 degrees) gets what is left:
// the least the edge meter takes.
constexpr double tightClearance = 3;
constexpr double tightMargin = 8;
constexpr double maxAcrossMargin = 20;
// The edge meter needs 40 pixels along the edge; more lines steady its
// MTF50, and past this they only cost.
constexpr double minHalfAlong = 20;
constexpr double maxHalfAlong = 64;
// The edge meter takes edges 2 to 20 degrees off the axes; the outline's
// slant is known to a tenth of a degree or so, and the meter has the last
// word.
constexpr double minSlant = 1.8;
constexpr double maxSlant = 20.2;

double length(const cv::Point2d &p)
{
    return std::hypot(p.x, p.y);
}

} // namespace

cv::Point2d ChartSquare::centre() const
{
    return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25;
}

double ChartSquare::shortestSide() const
{
    double shortest = length(corners[1] - corners[0]);
    for (int i = 1; i < sides; ++i)
        shortest = std::min(shortest, length(corners[(i + 1) % sides] - corners[i]));
    return shortest;
}

double ChartSquare::longestSide() const
{
    double longest = 0;
    for (int i = 0; i < sides; ++i)
        longest = std::max(longest, length(corners[(i + 1) % sides] - corners[i]));
    return longest;
}

std::pair<cv::Point2d, cv::Point2d> ChartSquare::side(Facing facing) const
{
    return {corners[facing], corners[(facing + 1) % sides]};
}

void ChartSquare::normalise()
{
    const cv::Point2d c = centre();
    // Growing angle runs clockwise as shown (y grows downwards).
    std::sort(corners.begin(), corners.end(), [&](const cv::Point2d &a, const cv::Point2d &b) {
        return std::atan2(a.y - c.y, a.x - c.x) < std::atan2(b.y - c.y, b.x - c.x);
    });
    // The side whose middle lies highest above the centre, for its length,
    // faces up.
    int up = 0;
    double best = 2;
    for (int i = 0; i < sides; ++i) {
        const cv::Point2d m = (corners[i] + corners[(i + 1) % sides]) * 0.5 - c;
        const double rise = m.y / std::max(1e-9, length(m));
        if (rise < best) {
            best = rise;
            up = i;
        }
    }
    std::rotate(corners.begin(), corners.begin() + up, corners.end());
}

bool ChartSquare::edgeArea(Facing facing, const cv::Size &frame, EdgePlace *place) const
{
    const auto [a, b] = side(facing);
    const double sideLength = length(b - a);
    if (sideLength <= 0)
        return false;
    const cv::Point2d along = (b - a) / sideLength;
    const cv::Point2d middle = (a + b) * 0.5;
    double line = std::atan2(along.y, along.x) * degrees;
    if (line > 90)
        line -= 180;
    else if (line <= -90)
        line += 180;
    const double off = std::fmod(std::fabs(line), 90.0);
    const double slantDegrees = std::min(off, 90 - off);
    if (slantDegrees < minSlant || slantDegrees > maxSlant)
        return false;
    const double slant = slantDegrees / degrees;
    // The area's far corners along the edge stay `clearance` short of the
    // square's corners: halfAlong / cos + acrossMargin * sin <= side / 2 - clearance.
    const auto halfAlongFor = [&](double clearance, double margin) {
        return std::min(maxHalfAlong, std::cos(slant) * (sideLength / 2 - clearance - margin * std::sin(slant)));
    };
    double acrossMargin = std::clamp(0.15 * sideLength, minAcrossMargin, maxAcrossMargin);
    double halfAlong = halfAlongFor(cornerClearance, acrossMargin);
    if (halfAlong < minHalfAlong) {
        acrossMargin = tightMargin;
        halfAlong = halfAlongFor(tightClearance, tightMargin);
    }
    if (halfAlong < minHalfAlong)
        return false;
    const double halfAcross = halfAlong * std::tan(slant) + acrossMargin;
    const bool vertical = std::fabs(along.y) > std::fabs(along.x);
    const double halfW = vertical ? halfAcross : halfAlong;
    const double halfH = vertical ? halfAlong : halfAcross;
    const int left = int(std::lround(middle.x - halfW));
    const int right = int(std::lround(middle.x + halfW));
    const int top = int(std::lround(middle.y - halfH));
    const int bottom = int(std::lround(middle.y + halfH));
    if (left < 0 || top < 0 || right >= frame.width || bottom >= frame.height)
        return false;
    const QSize size(frame.width, frame.height);
    const QPointF centre(middle.x, middle.y);
    place->rect = QRect(QPoint(left, top), QPoint(right, bottom));
    place->center = centre;
    place->lineDegrees = line;
    place->field = fieldHeight(centre, size);
    place->orientation = edgeOrientation(centre, line, size);
    return true;
}
