#pragma once

#include "measure/FieldPlace.h"

#include <QPointF>
#include <QRect>
#include <QString>

// Where a found edge lies and how: what a chart finder hands to the meter and
// to the outputs with each reading. Plain data, frame pixels.
struct EdgePlace
{
    QString name;       // the tracked name ("E1", "E2", ...); never another edge's
    QRect rect;         // the edge area measured, corners inclusive
    QPointF center;     // the middle of the edge's measured stretch
    // The edge line's direction: 0 along the picture's x axis, growing towards
    // +y, in -90 ... 90 (as edgeOrientation takes it).
    double lineDegrees = 0;
    double field = 0;   // fieldHeight of center
    EdgeOrientation orientation = EdgeOrientation::Unknown;
};

#include "measure/Areas.h"

#include <QVector>

// The areas that measure `edges`: one edge area each, named by the edge, in
// their order; no White or Black (an edge area needs neither).
AreaSet edgeAreaSet(const QVector<EdgePlace> &edges);
