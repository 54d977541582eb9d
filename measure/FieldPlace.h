#pragma once

#include <QPointF>
#include <QSize>

// Where a point lies in the lens's field: its distance from the picture's
// centre divided by the centre-to-corner distance (0 at the centre, 1 in a
// corner). Zones and field plots are drawn against it.
double fieldHeight(const QPointF &point, const QSize &frame);

// How an edge lies against the radius through its middle: sagittal when the
// edge line runs along the radius (within 45 degrees), tangential when it runs
// across it, as the lines of a lens datasheet.
enum class EdgeOrientation { Unknown, Sagittal, Tangential };

// The orientation of an edge through `middle` whose line runs at
// `lineDegrees` (0 along the picture's x axis, growing towards +y), on a
// frame of `frame`. Unknown at the very centre, where no radius exists.
EdgeOrientation edgeOrientation(const QPointF &middle, double lineDegrees, const QSize &frame);

// "sagittal", "tangential" or an empty string.
const char *orientationName(EdgeOrientation orientation);
