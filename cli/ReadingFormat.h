#pragma once

#include "capture/FrameHandoff.h"
#include "measure/Areas.h"

#include <QByteArray>
#include <QSize>
#include <QVector>

// The lines lumivex-measure prints for each reading.
namespace ReadingFormat {

// One JSON object on one line (without its newline): frame, seconds and one
// entry per measurement area, in the areas' order. Numbers read back as the
// same double; a missing value, best or frame is null, never NaN.
// An edge area's entry adds mtf50_lp_mm, its value in line pairs per mm on
// the sensor (null where the pixel pitch, in micrometres, is 0: not known),
// and mtf_nyquist_4, its MTF at 0.125 cycles per pixel.
// With `curves`, an edge area with a value adds its whole MTF curve:
// `curve`, the MTF at every `curve_step` cycles per pixel from 0 to 0.5.
// Every entry adds `rect`, [x, y, w, h] in frame pixels: a settings' area
// as it lies on a frame of `frame` (an empty size: as it was set). A reading
// of found edges (TimedReading::edges) names each entry by its edge and adds
// `center` [x, y] (the middle of the measured edge, frame pixels),
// `orientation` ("sagittal" or "tangential") and `field` (the field height);
// a frame where no chart was found has a single entry without them.
QByteArray jsonLine(const TimedReading &reading, const QVector<double> &bests, const AreaSet &areas,
                    double pixelPitchUm, bool curves = false, const QSize &frame = QSize());

// A line of the window's readings CSV, headed by ReadingLog::csvHeader with
// the further areas' columnNames: every area's reading, at the reading's
// time in its source, from `source`.
QByteArray csvLine(const TimedReading &reading, const QVector<double> &bests, const QString &source);

// A string as a JSON string literal, quotes included.
QByteArray jsonString(const QString &text);

} // namespace ReadingFormat
