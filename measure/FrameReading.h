#pragma once

#include "measure/EdgeMtf.h"
#include "measure/EdgePlace.h"
#include "measure/Reading.h"

#include <QVector>

// The MTF curve of one edge area, measured on the frame.
struct AreaCurve
{
    int area = 0; // among the frame's measurement areas, the first being 0
    EdgeMeasurement edge;
};

// What one frame read, on the run's clock: one reading per measurement
// area, in the areas' order.
struct TimedReading
{
    double seconds = 0; // since the run's loop started
    // The frame's number in its source (counting measured frames from 0)
    // and its time there: a file's own clock, or a camera's since the start.
    // -1 for a reading that no frame brought (a camera that stopped).
    qint64 frame = -1;
    double sourceSeconds = 0;
    QVector<Reading> readings;
    // The areas it was measured with, as the worker numbered them; 0 for a
    // reading no areas made (no frame came).
    quint64 areas = 0;
    // The edge areas' MTF curves, in the areas' order; empty when no area is
    // an edge area.
    QVector<AreaCurve> curves;
    // While the chart is looked for: the found edges measured, one per
    // reading, in the readings' order (the areas measured); empty, with a
    // single reading that says so, when no chart is found. Empty otherwise.
    QVector<EdgePlace> edges;

    // Area `index`'s reading; a reading without picture where there is none.
    Reading at(int index) const { return readings.value(index, Reading::without(Reading::Reason::NoPicture)); }
};

