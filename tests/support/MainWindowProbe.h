#pragma once

#include "app/MainWindow.h"

class Capture;
class CameraView;
class QCustomPlot;

// The window keeps its worker, recorder, view and plot to itself; this probe
// (a friend of MainWindow) lets the benchmark read the worker's and the
// recorder's counters and watch the view and the plot.
class MainWindowProbe
{
public:
    static Capture *worker(const MainWindow &w) { return w.session->worker(); }
    static Session *session(const MainWindow &w) { return w.session; }
    static CameraView *view(const MainWindow &w) { return w.cameraView; }
    static QCustomPlot *plot(const MainWindow &w) { return w.customPlot; }
    static bool running(const MainWindow &w) { return w.running(); }
    static std::shared_ptr<FrameRecorder> recorder(const MainWindow &w) { return w.session->recordingNow(); }
    // The window's work for one frame with its reading, taken `seconds` into
    // the run.
    static void show(MainWindow &w, const QImage &picture, double value, double seconds = 0)
    {
        CapturedFrame frame;
        frame.picture = picture;
        frame.reading.seconds = seconds;
        frame.reading.reading.reason = Reading::Reason::None;
        frame.reading.reading.value = value;
        frame.cameraFps = 60;
        w.showFrame(frame, {frame.reading});
    }
};
