#pragma once

#include "measure/EdgeMtf.h"
#include "measure/EdgePlace.h"
#include "measure/FrameReading.h"

#include <QVector>

#include <opencv2/core/mat.hpp>

#include <vector>

// Measures found edges with the edge meter, each area first evened out for
// the light's fall-off across it: vignetting (corners 30 % darker) and
// uneven lighting darken the ground towards one side of an edge area, which
// the meter would take for light spread by the lens and read the MTF50 low
// by several per cent. The fall-off is a share of the level, the same on
// both sides of the edge: a plane fitted to each side's pixels away from
// the edge gives it, and the area is divided by it. A plain object; its
// buffers are kept, so the measuring thread keeps one.
class ChartMeter
{
public:
    // One reading per edge in *readings and each edge's curve in *curves
    // (when not null), in the edges' order (both cleared first).
    void measure(const cv::Mat &grey, const QVector<EdgePlace> &edges, QVector<Reading> *readings,
                 QVector<AreaCurve> *curves = nullptr);

    // The edge's area of `grey` (CV_8UC1) into *flat, divided by its
    // fall-off relative to the area's middle (*columnFactors: room for the
    // work). False, *flat untouched, when the fall-off across the area is
    // too small to matter (under 0.2 %) or cannot be fitted: the area is
    // then measured as it is.
    static bool flatten(const cv::Mat &grey, const EdgePlace &edge, cv::Mat *flat,
                        std::vector<float> *columnFactors);

private:
    EdgeMeter meter;
    EdgeMeasurement result;
    cv::Mat flat;
    std::vector<float> columns;
};
