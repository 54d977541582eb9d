#pragma once

#include "measure/Areas.h"
#include "measure/EdgeMtf.h"
#include "measure/FrameReading.h"
#include "measure/MtfMeter.h"

#include <QImage>

#include <opencv2/core/mat.hpp>

// Measures every area of a frame, each by its kind: the contrast areas
// against White and Black (whose sums are taken once, with the first
// contrast area, and shared), the edge areas' MTF50 with their curves. Its
// meters keep their buffers from frame to frame, so one thread keeps one
// FrameMeter: the capture loop, or whoever measures a still picture.
class FrameMeter
{
public:
    // Measures `areas` (each standing as it is, see on()) on an 8-bit grey
    // picture: one reading per measurement area in *readings, and, when
    // curves is not null, a copy of each edge area's curve in *curves (both
    // cleared first). Without measurement areas a single reading says so.
    void measure(const cv::Mat &gray, const AreaSet &areas, QVector<Reading> *readings,
                 QVector<AreaCurve> *curves = nullptr);

    // What the capture loop measures on `picture`, one of the pictures it
    // shows (grey, or colour in RGB888), with these areas: for a picture
    // that stays on screen after its run, measured again when its areas
    // move. One reading per measurement area, in their order; the edge
    // areas' curves in *curves when it is not null.
    static QVector<Reading> measurePicture(const QImage &picture, const AreaSet &areas,
                                           QVector<AreaCurve> *curves = nullptr);

private:
    MtfMeter contrast;
    EdgeMeter edge;
    EdgeMeasurement edgeResult;
};
