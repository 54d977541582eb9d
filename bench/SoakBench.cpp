// An hour's frames at 60 fps (216,000) through the program as it runs: the
// real window, offscreen, at its default 640 x 480, and the real worker fed
// by the simulated camera unpaced, so the hour passes in minutes. The window
// shows what it can and the worker skips the rest, as it would for a slow
// display. Resident memory is read at the start (window built, no run), after
// a warm-up and at the end; the growth that counts is from warm-up to end.

#include "bench/Benches.h"

#include "capture/Capture.h"

#include <QApplication>
#include <QTemporaryDir>

namespace {

// Runs the GUI's events until the camera has delivered `frames`, or the time
// is up; false if it was.
bool waitForFrames(const DeliveryLog &log, qint64 frames, qint64 deadlineNs)
{
    while (log.delivered.load() < frames) {
        if (nowNs() > deadlineNs)
            return false;
        wait(50);
    }
    return true;
}

} // namespace

void benchSoak(Report &report, const BenchOptions &options)
{
    const qint64 total = options.quick ? 20000 : 216000;
    const qint64 warmUp = options.quick ? 2000 : 10000;
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("Lumivex.ini");
    MainWindow::setSettingsFilePath(settingsPath);
    writeSettings(settingsPath, 640, 480, 60);
    auto log = std::make_shared<DeliveryLog>(1);
    log->limit = total;
    Capture::setCameraFactory([log](int) {
        return std::make_unique<LoggingCamera>(SimulatedCamera::Pacing::Unpaced, log);
    });

    report.text("soak_setup", "real window offscreen, 640x480, simulated camera unpaced");
    {
        MainWindow window;
        window.show();
        wait(200);
        const qint64 rssStart = residentKb();
        const qint64 start = nowNs();
        const qint64 deadline = start + qint64(600) * 1000000000;
        window.on_pshStart_clicked();
        Capture *capture = MainWindowProbe::worker(window);
        if (!MainWindowProbe::running(window) || !capture) {
            report.text("soak_run", "did not start");
        } else {
            const bool warmed = waitForFrames(*log, warmUp, deadline);
            const qint64 rssWarm = residentKb();
            const bool finished = warmed && waitForFrames(*log, total, deadline);
            wait(300); // the last frames drain
            const qint64 rssEnd = residentKb();
            const double seconds = (nowNs() - start) / 1e9;
            const quint64 emitted = capture->emittedFrames();
            const quint64 skipped = capture->skippedFrames();
            window.on_pshStop_clicked();

            report.count("soak_frames_captured", emitted + skipped);
            report.count("soak_frames_shown", emitted);
            report.count("soak_frames_skipped", skipped);
            report.figure("soak_seconds", seconds, 1);
            report.figure("soak_rss_start_mb", rssStart / 1024.0, 2);
            report.figure("soak_rss_after_warmup_mb", rssWarm / 1024.0, 2);
            report.figure("soak_rss_end_mb", rssEnd / 1024.0, 2);
            const double growthMb = (rssEnd - rssWarm) / 1024.0;
            report.figure("soak_rss_growth_mb", growthMb, 2);
            report.figure("soak_rss_growth_from_start_mb", (rssEnd - rssStart) / 1024.0, 2);
            report.goal("soak_rss_growth_lt_5_mb", finished && growthMb < 5.0,
                        finished ? QString("%1 MB from warm-up to end").arg(growthMb, 0, 'f', 2)
                                 : QString("did not finish in time"));
        }
    }
    Capture::setCameraFactory({});
    MainWindow::setSettingsFilePath(QString());
}
