#pragma once

#include "app/MainWindow.h"

class Capture;
class CameraView;
class QCustomPlot;

// The window keeps its worker, view and plot to itself; this probe (a friend
// of MainWindow) lets the benchmark read the worker's counters and watch the
// view and the plot.
class MainWindowProbe
{
public:
    static Capture *worker(const MainWindow &w) { return w.capture; }
    static CameraView *view(const MainWindow &w) { return w.cameraView; }
    static QCustomPlot *plot(const MainWindow &w) { return w.customPlot; }
    static bool running(const MainWindow &w) { return w.captureThread.isRunning(); }
};
