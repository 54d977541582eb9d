#pragma once

#include "bench/BenchSupport.h"

// The six parts of the benchmark; each prints its figures into the report
// and adds its ratios and goals. All run on the GUI thread of the program's
// QApplication.

// The meter against the same work done with OpenCV's primitives.
void benchMeter(Report &report, const BenchOptions &options);
// One pass of the capture loop against cv::cvtColor alone.
void benchWorker(Report &report, const BenchOptions &options);
// The window's work for one frame (redraw), offscreen.
void benchWindow(Report &report, const BenchOptions &options);
// The simulated camera at 60 fps through the window, idle and stalled.
void benchEndToEnd(Report &report, const BenchOptions &options);
// Recorded MJPG frames at 3840 x 2160 30 fps and 1920 x 1080 60 fps through
// the window, against one TurboJPEG grey decode.
void benchMjpg(Report &report, const BenchOptions &options);
// An hour's worth of frames through the worker and the window: memory.
void benchSoak(Report &report, const BenchOptions &options);
// The slanted-edge MTF50 against its exact value, and its time per area.
void benchEdge(Report &report, const BenchOptions &options);
// Films played through the window: CPU per frame against the decoder's own,
// and the time a large picture takes to open.
void benchFiles(Report &report, const BenchOptions &options);
// lumivex-measure on a film against decoding it alone.
void benchMeasure(Report &report, const BenchOptions &options);
// The chart finder: edges found and measured on rendered charts, a drifting
// film's names, and its cost in BGR -> grey conversions.
void benchChart(Report &report, const BenchOptions &options);
// The station's link: the command channel's round trip and subscription,
// records through a broker outage, verdict to delivery, and the window's
// frames with the broker down or hung.
void benchStation(Report &report, const BenchOptions &options);
// The simulated camera at 1920 x 1080 30 fps through the window with further
// settings keys ("GROUP/KEY"), as the e2e section runs it and with its
// goals (frames shown, delay); gives the percentage shown.
double shownPercentAt1080p30(Report &report, const char *tag, const QVariantMap &settings, int seconds);
// A unit's test: Enter to verdict, the MTF50's noise and the verdict's
// repeatability, and records kept through a server's outage.
void benchRecords(Report &report, const BenchOptions &options);
