/*
 * Relates points to the middle of the frame: how far out they lie as a share of the way to a
 * corner, and whether an edge there runs along the radius or across it.
 */
#include "FieldPlace.h"

#include <cmath>

namespace {

QPointF centreOf(const QSize &frame)
{
    // Pixel centres run from 0 to size - 1.
    return {(frame.width() - 1) / 2.0, (frame.height() - 1) / 2.0};
}

} // namespace

double fieldHeight(const QPointF &point, const QSize &frame)
{
    const QPointF c = centreOf(frame);
    const double corner = std::hypot(c.x(), c.y());
    // A frame of a single pixel has its corner at its centre; dividing would give NaN.
    if (corner <= 0)
        return 0;
    const QPointF d = point - c;
    return std::hypot(d.x(), d.y()) / corner;
}

EdgeOrientation edgeOrientation(const QPointF &middle, double lineDegrees, const QSize &frame)
{
    const QPointF d = middle - centreOf(frame);
    if (std::hypot(d.x(), d.y()) < 1.0)
        return EdgeOrientation::Unknown;
    const double radial = std::atan2(d.y(), d.x());
    const double line = lineDegrees * M_PI / 180.0;
    // Angle between two undirected lines, 0 ... 90 degrees.
    double between = std::fabs(std::remainder(line - radial, M_PI)) * 180.0 / M_PI;
    // With the middle straight right of the centre, radial is 0: a line at -30 gives 30, sagittal,
    // and one at 80 tangential.
    return between <= 45.0 ? EdgeOrientation::Sagittal : EdgeOrientation::Tangential;
}

const char *orientationName(EdgeOrientation orientation)
{
    switch (orientation) {
    case EdgeOrientation::Sagittal:
        return "sagittal";
    case EdgeOrientation::Tangential:
        return "tangential";
    case EdgeOrientation::Unknown:
        break;
    }
    return "";
}
