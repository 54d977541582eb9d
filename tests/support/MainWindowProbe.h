#pragma once

#include "app/MainWindow.h"
#include "tests/support/ThreeAreas.h"
#include "plot/TrendPlot.h"
#include "session/SettingsFile.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"

#include <QString>
#include <QVector>

class Capture;
class QCustomPlot;

// The main window as the tests and the benchmark reach it: through its
// public commands and its measuring session, read only, and its parts by
// the object names the window gives them, as a tool that drives the program
// finds them. Each look-up searches the window's children: a hot path takes
// what it needs once.
class MainWindowProbe
{
public:
    static Capture *worker(const MainWindow &w) { return w.measuringSession().worker(); }
    // The session object itself, to watch its events (the benchmark); its
    // state is read through w.measuringSession().
    static Session *session(const MainWindow &w) { return w.findChild<Session *>(); }
    static bool running(const MainWindow &w) { return w.measuringSession().running(); }
    static std::shared_ptr<FrameRecorder> recorder(const MainWindow &w)
    {
        return w.measuringSession().recordingNow();
    }

    static CameraView *view(const MainWindow &w) { return w.findChild<CameraView *>(QStringLiteral("cameraView")); }
    static TrendPlot *trend(const MainWindow &w) { return w.findChild<TrendPlot *>(); }
    static QCustomPlot *plot(const MainWindow &w) { return trend(w)->plot(); }

    // An area's overlay: "whiteRoi", "blackRoi", "measureRoi", or a further
    // measurement area's, "areaRoi2" ... "areaRoi9"; null when there is none.
    static RoiObject *roi(const MainWindow &w, const QString &name)
    {
        return dynamic_cast<RoiObject *>(w.findChild<QWidget *>(name));
    }
    static RoiObject *white(const MainWindow &w) { return roi(w, QStringLiteral("whiteRoi")); }
    static RoiObject *black(const MainWindow &w) { return roi(w, QStringLiteral("blackRoi")); }
    static RoiObject *measure(const MainWindow &w) { return roi(w, QStringLiteral("measureRoi")); }
    // The further measurement areas' overlays, in their order.
    static QVector<RoiObject *> further(const MainWindow &w)
    {
        QVector<RoiObject *> rois;
        while (RoiObject *next = roi(w, QStringLiteral("areaRoi%1").arg(rois.size() + 2)))
            rois.append(next);
        return rois;
    }
    // The three areas as their overlays hold them, in picture pixels.
    static ThreeAreas areas(const MainWindow &w)
    {
        return {white(w)->imageRect(), black(w)->imageRect(), measure(w)->imageRect()};
    }

    // The window's work for one frame with its reading, taken `seconds` into
    // the run, as the session hands it over.
    static void show(MainWindow &w, const QImage &picture, double value, double seconds = 0)
    {
        CapturedFrame frame;
        frame.picture = picture;
        frame.reading.seconds = seconds;
        Reading reading;
        reading.reason = Reading::Reason::None;
        reading.value = value;
        frame.reading.readings = {reading};
        frame.cameraFps = 60;
        w.redraw(frame, {frame.reading});
    }
};
