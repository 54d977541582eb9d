// The program as the operator runs it: a window built from a settings file
// (1280 x 960 at 60 fps, camera 0), Start, and the simulated camera filming
// in real time for ten seconds, once with the window idle and once with its
// thread stalled for 1 s every 2 s; then the large formats, 1920 x 1080 at
// 60 fps and 3840 x 2160 at 30 fps, with the window idle, and 1920 x 1080
// at 60 fps again while recording every frame to a film (frames recorded
// against frames measured), and with the whole field measured: nine contrast
// areas, then five edge areas.
//
// CPU per frame at 1920 x 1080: the process's CPU time over the run divided
// by the frames shown, split into the camera, the worker and the GUI thread,
// against one cv::cvtColor BGR -> gray of such a frame timed in the same run
// (its CPU time, its wall time given too). The goal is the program's own
// part: the process without the simulated camera's rendering (a real
// camera's pixels cost the process only their copy, or their decoding),
// which is timed inside its reads.
//
// The worker's pass at 1920 x 1080 with the field measured: its thread's CPU
// time from the camera's read to the frame's hand-off, against the
// conversion to grey inside the same pass and against one timed alone after
// the run (see workerPassCost for which the goal takes, and why).
//
// The MJPG runs (their own section): a camera that sends MJPG, played from
// JPEGs of the simulated chart recorded once (quality 92), at 3840 x 2160
// 30 fps and 1920 x 1080 60 fps, its frames handed over undecoded as OpenCV's
// V4L2 backend does, so the worker decodes them as for a real camera. CPU
// per frame against one TurboJPEG grey decode of the same frames, timed
// after the run.
//
// How the figures are taken:
// - capture time: the camera stamps its frame number into the frame's first
//   pixels and notes when its read returned (the MJPG camera: each recorded
//   frame's index, in blocks that survive the compression, which names the
//   newest delivery of that frame);
// - painted: the view repaints the picture synchronously inside redraw,
//   before the plot's replot, so at the plot's afterReplot the stamp read
//   back from the view's own copy names the frame now on screen;
// - frames pending: frameReady reaches the window's session as a queued
//   call (QEvent::MetaCall on the session), which hands the frame to the
//   window; pending = frames in the hand-off that are neither taken nor
//   replaced, sampled at each delivery and, in the stalled run, every
//   millisecond by a watcher thread, which matters while the GUI thread
//   sleeps (the other runs are spared its CPU time);
// - catch-up after a stall: from the stall's end until a frame at least as
//   new as the newest one delivered by then is painted;
// - where a skipped frame's time went: a second, direct connection to
//   frameReady notes on the worker thread when each notified frame went, so the
//   road of the frame before each gap splits into the worker's pass, the wait
//   in the GUI's queue and redraw, each in wall and thread CPU time.

#include "bench/Benches.h"
#include "measure/FrameMeter.h"

#include "capture/Capture.h"
#include "capture/FrameRecorder.h"
#include "capture/JpegDecoder.h"
#include "view/CameraView.h"

#include <QApplication>
#include <QEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcustomplot.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

// One run: the format asked for, and what it is called in the report.
struct RunFormat
{
    int width;
    int height;
    int fps;
    const char *tag;
    bool stalled;
    bool recording = false; // from the first frame, beside the settings
    QVariantMap settings{}; // further keys of the settings file, "GROUP/KEY"

    double periodMs() const { return 1000.0 / fps; }
};

struct Stall
{
    qint64 endNs = 0;
    qint64 newestFrame = -1; // the newest frame delivered when the stall ended
    qint64 caughtUpNs = -1;  // when a frame at least that new was painted
};

// The road of one frame after the camera's read, in nowNs() and in the CPU
// time of the thread concerned; -1 where the frame never got.
struct FrameRoad
{
    // Worker thread, when frameReady is emitted (just after the window's
    // queued call is posted).
    std::atomic<qint64> emitNs{-1};
    std::atomic<qint64> emitCpuNs{-1};
    // Worker thread: the pass's own conversion to grey and JPEG decode
    // (CPU time).
    std::atomic<qint64> conversionCpuNs{-1};
    std::atomic<qint64> decodeCpuNs{-1};
    // GUI thread: the queued call delivered, the picture painted.
    qint64 deliverNs = -1;
    qint64 deliverCpuNs = -1;
    qint64 paintNs = -1;
    qint64 paintCpuNs = -1;
};

// Watches one run of a window: frame events emitted and delivered, pictures
// painted, stalls. Lives on the GUI thread; its watcher thread and the direct
// connection on the worker thread touch only the atomics.
class RunObserver : public QObject
{
public:
    // `frameOf`: the delivered frame a picture shows, -1 if it cannot say.
    using FrameOf = std::function<qint64(const QImage &)>;

    RunObserver(MainWindow &window, std::shared_ptr<DeliveryLog> log, FrameOf frameOf)
        : roads(new FrameRoad[size_t(log->capacity)]),
          session(MainWindowProbe::session(window)),
          view(MainWindowProbe::view(window)),
          log(std::move(log)),
          frameOf(std::move(frameOf))
    {
        session->installEventFilter(this);
        connect(MainWindowProbe::plot(window), &QCustomPlot::afterReplot, this,
                &RunObserver::painted);
    }

    ~RunObserver() override { stopWatching(); }

    // From Start on; the watcher thread too when the GUI thread will sleep.
    void startWatching(Capture *capture, bool whileStalled)
    {
        worker = capture;
        frames = capture->handoff();
        connect(capture, &Capture::frameReady, this, [this, capture] { emitted(*capture); }, Qt::DirectConnection);
        if (whileStalled)
            watcher = std::thread([this] { watch(); });
    }

    // Before Stop deletes the worker.
    void stopWatching()
    {
        worker = nullptr;
        if (!watcher.joinable())
            return;
        stopWatcher = true;
        watcher.join();
    }

    void stallEnded() { stalls.push_back({nowNs(), log->delivered.load() - 1, -1}); }

    quint64 delivered() const { return deliveredEvents; }
    qint64 maxPending() const { return std::max(maxPendingAtDelivery, maxPendingWatched.load()); }
    const FrameRoad &road(qint64 frame) const { return roads[size_t(frame)]; }

    std::vector<double> delaysMs;
    std::vector<Stall> stalls;
    quint64 paintedFrames = 0;
    quint64 outOfOrder = 0;
    quint64 unreadable = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Capture *capture = worker.load();
        if (watched == session && event->type() == QEvent::MetaCall && capture) {
            maxPendingAtDelivery = std::max(maxPendingAtDelivery, pendingFrames());
            // The frame is known once painted, within this delivery.
            lastDeliverNs = nowNs();
            lastDeliverCpuNs = threadCpuNs();
            ++deliveredEvents;
        }
        return false;
    }

private:
    // Frames published and neither taken nor replaced yet.
    qint64 pendingFrames() const
    {
        return qint64(frames->counts().pending());
    }

    // On the worker thread, as it notifies: the loop publishes each frame
    // right after reading it, so the camera's newest frame is the one.
    void emitted(const Capture &capture)
    {
        const qint64 frame = log->delivered.load() - 1;
        if (frame >= 0 && frame < log->capacity) {
            roads[size_t(frame)].emitNs = nowNs();
            roads[size_t(frame)].emitCpuNs = threadCpuNs();
            roads[size_t(frame)].conversionCpuNs = capture.grayConversionCpuNs();
            roads[size_t(frame)].decodeCpuNs = capture.jpegDecodeCpuNs();
        }
    }

    void painted()
    {
        const qint64 t = nowNs();
        const qint64 frame = frameOf(view->image());
        if (frame < 0) {
            ++unreadable;
            return;
        }
        if (frame == lastPainted)
            return; // a replot without a new frame
        if (frame < lastPainted)
            ++outOfOrder;
        lastPainted = frame;
        ++paintedFrames;
        if (frame < log->capacity) {
            delaysMs.push_back((t - log->captureNs[size_t(frame)].load()) / 1e6);
            roads[size_t(frame)].deliverNs = lastDeliverNs;
            roads[size_t(frame)].deliverCpuNs = lastDeliverCpuNs;
            roads[size_t(frame)].paintNs = t;
            roads[size_t(frame)].paintCpuNs = threadCpuNs();
        }
        for (Stall &s : stalls) {
            if (s.caughtUpNs < 0 && frame >= s.newestFrame)
                s.caughtUpNs = t;
        }
    }

    // A consistent sample: delivered read twice around emitted, both
    // counters only grow.
    void watch()
    {
        while (!stopWatcher) {
            const qint64 pending = pendingFrames();
            if (pending > maxPendingWatched)
                maxPendingWatched = pending;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::unique_ptr<FrameRoad[]> roads;
    // The window's session and picture, looked up once: the hooks run per frame.
    Session *session;
    CameraView *view;
    std::shared_ptr<DeliveryLog> log;
    FrameOf frameOf;
    std::atomic<Capture *> worker{nullptr};
    std::shared_ptr<FrameHandoff> frames;
    std::atomic<quint64> deliveredEvents{0};
    std::atomic<qint64> maxPendingWatched{0}; // written by the watcher only
    qint64 maxPendingAtDelivery = 0;
    qint64 lastDeliverNs = -1;
    qint64 lastDeliverCpuNs = -1;
    qint64 lastPainted = -1;
    std::thread watcher;
    std::atomic<bool> stopWatcher{false};
};

// Why frames were skipped. A frame is skipped when it is read while the
// previous emitted frame p is still pending: either it came early (less than
// 3/4 of a period after p, as a camera delivers when it catches up after a
// late read) or p took long to reach the screen.
struct SkipAnalysis
{
    int afterShortInterval = 0;
    int afterSlowPaint = 0;
    QStringList gaps; // one line per gap, the first ones
};

QString ms(qint64 fromNs, qint64 toNs)
{
    return fromNs < 0 || toNs < 0 ? QString("?") : QString::number((toNs - fromNs) / 1e6, 'f', 1);
}

SkipAnalysis analyseSkips(const DeliveryLog &log, const RunObserver &observer, double periodMs)
{
    SkipAnalysis a;
    const qint64 frames = std::min(log.delivered.load(), log.capacity);
    qint64 p = -1;      // the last painted frame so far
    qint64 before = -1; // the one painted before p
    for (qint64 n = 0; n < frames; ++n) {
        if (observer.road(n).paintNs >= 0) {
            before = p;
            p = n;
            continue;
        }
        if (p < 0 || p != n - 1)
            continue; // each gap once, at its first skipped frame
        qint64 end = n;
        while (end < frames && observer.road(end).paintNs < 0)
            ++end;
        const FrameRoad &r = observer.road(p);
        const qint64 captured = log.captureNs[size_t(p)];
        const double intervalMs = (log.captureNs[size_t(n)] - captured) / 1e6;
        if (intervalMs < 0.75 * periodMs)
            ++a.afterShortInterval;
        else
            ++a.afterSlowPaint;
        if (a.gaps.size() >= 12)
            continue;
        // The GUI thread's CPU time between the previous paint and p's
        // delivery: work it did for other events while p waited.
        const qint64 previousPaintCpu = before >= 0 ? observer.road(before).paintCpuNs : -1;
        a.gaps << QString("at %1 s, %2 skipped: next read %3 ms after p's; p painted %4 ms after "
                          "capture = worker %5 (cpu %6) + queue %7 (gui cpu %8) + redraw %9 (cpu %10)")
                      .arg((log.captureNs[size_t(n)] - log.captureNs[0]) / 1e9, 0, 'f', 3)
                      .arg(end - n)
                      .arg(intervalMs, 0, 'f', 1)
                      .arg(ms(captured, r.paintNs))
                      .arg(ms(captured, r.emitNs))
                      .arg(ms(log.captureCpuNs[size_t(p)], r.emitCpuNs))
                      .arg(ms(r.emitNs, r.deliverNs))
                      .arg(ms(previousPaintCpu, r.deliverCpuNs))
                      .arg(ms(r.deliverNs, r.paintNs))
                      .arg(ms(r.deliverCpuNs, r.paintCpuNs));
    }
    return a;
}

// What a run leaves for the figures that compare runs.
struct RunResult
{
    quint64 shown = 0;
    qint64 processCpuNs = 0; // from Start to the end of the drain
    qint64 cameraCpuNs = 0;  // of that, inside the camera's reads
    qint64 guiCpuNs = 0;     // the GUI thread's
    double workerPassCpuMs = -1; // the median of a frame's worker pass, not stalled
    // The median of the pass's own conversion to grey, and of each pass over
    // its own conversion; not stalled.
    double workerConversionCpuMs = -1;
    double workerPassOverConversion = -1;
    double workerDecodeCpuMs = -1; // the median of a frame's JPEG decode in the pass
    double shownPercent = 0;
};

// With a recording, the camera is the recorded MJPG camera playing it;
// otherwise the simulated camera.
RunResult runOnce(Report &report, const QString &settingsPath, const RunFormat &format, int seconds,
                  std::shared_ptr<const MjpgRecording> recording = nullptr)
{
    const QString tag = QString::fromLatin1(format.tag);
    const bool stalled = format.stalled;
    const int frameRate = format.fps;
    const double periodMs = format.periodMs();
    RunResult result;
    auto log = std::make_shared<DeliveryLog>(qint64(seconds + 5) * frameRate * 2);
    log->hold = true; // no frames until the observer watches
    RunObserver::FrameOf frameOf = LoggingCamera::stampOf;
    if (recording) {
        Capture::setCameraFactory([log, recording](int) {
            return std::make_unique<RecordedMjpgCamera>(recording, log);
        });
        frameOf = [log, count = int(recording->size())](const QImage &picture) {
            return RecordedMjpgCamera::deliveryOf(picture, *log, count);
        };
    } else {
        Capture::setCameraFactory([log](int) {
            return std::make_unique<LoggingCamera>(SimulatedCamera::Pacing::RealTime, log);
        });
    }
    writeSettings(settingsPath, format.width, format.height, frameRate, format.settings);

    MainWindow window;
    window.show();
    QApplication::processEvents();
    // As the operator watches a large frame: the whole picture in the window.
    window.on_pshFit_clicked();
    QApplication::processEvents();
    report.figure(tag + "zoom", MainWindowProbe::view(window)->scaleX(), 1);
    RunObserver observer(window, log, frameOf);

    if (format.recording)
        window.startRecording(QFileInfo(settingsPath).dir().filePath(tag + "film.avi"));
    else
        window.on_pshStart_clicked();
    Capture *capture = MainWindowProbe::worker(window);
    if (!MainWindowProbe::running(window) || !capture) {
        report.text(tag + "run", "did not start");
        Capture::setCameraFactory({});
        return result;
    }
    observer.startWatching(capture, stalled);
    const qint64 cpuAtStart = processCpuNs();
    const qint64 guiCpuAtStart = threadCpuNs();
    const qint64 cameraCpuAtStart = log->cameraCpuNs.load();
    log->hold = false;
    const qint64 runEnd = nowNs() + qint64(seconds) * 1000000000;

    QTimer stallTimer;
    stallTimer.setTimerType(Qt::PreciseTimer);
    const auto stall = [&] {
        // Only stalls after which frames still come count.
        if (nowNs() + 1400000000 > runEnd)
            return;
        QThread::msleep(1000);
        observer.stallEnded();
    };
    QObject::connect(&stallTimer, &QTimer::timeout, stall);
    if (stalled) {
        QTimer::singleShot(500, &stallTimer, [&] {
            stallTimer.start(2000);
            stall();
        });
    }
    wait(seconds * 1000);
    stallTimer.stop();

    // Let the pipeline drain, then read the counters while they stand still.
    log->hold = true;
    wait(300);
    result.processCpuNs = processCpuNs() - cpuAtStart;
    result.cameraCpuNs = log->cameraCpuNs.load() - cameraCpuAtStart;
    result.guiCpuNs = threadCpuNs() - guiCpuAtStart;
    observer.stopWatching();
    const quint64 emitted = capture->emittedFrames();
    const quint64 skipped = capture->skippedFrames();
    const quint64 delivered = observer.delivered();
    const std::shared_ptr<FrameRecorder> recorder = MainWindowProbe::recorder(window);
    window.on_pshStop_clicked();
    Capture::setCameraFactory({});
    if (format.recording && !recorder)
        report.text(tag + "recording", "did not start");
    if (recorder) {
        // Stop has closed the film: what it holds against what was measured.
        report.count(tag + "frames_measured_while_recording", quint64(recorder->measured()));
        report.count(tag + "frames_recorded", quint64(recorder->frames()));
        report.count(tag + "frames_dropped_by_recording", quint64(recorder->dropped()));
        report.figure(tag + "recorded_percent",
                      recorder->measured() ? 100.0 * double(recorder->frames()) / double(recorder->measured()) : 0, 2);
        if (!recorder->failure().isEmpty())
            report.text(tag + "recording_failure", recorder->failure());
        QFile::remove(recorder->path());
    }

    const quint64 captured = emitted + skipped;
    const double shownPercent = captured ? 100.0 * double(observer.paintedFrames) / double(captured) : 0;
    report.figure(tag + "camera_fps", double(log->delivered.load()) / seconds, 1);
    report.count(tag + "frames_captured", captured);
    report.count(tag + "camera_frames_delivered", quint64(log->delivered.load()));
    report.count(tag + "frames_emitted", emitted);
    report.count(tag + "frame_events_delivered", delivered);
    report.count(tag + "frames_shown", observer.paintedFrames);
    report.count(tag + "frames_skipped", skipped);
    report.figure(tag + "shown_percent", shownPercent, 2);
    report.count(tag + "shown_out_of_order", observer.outOfOrder);
    report.count(tag + "shown_unreadable_stamp", observer.unreadable);
    const double medianMs = median(observer.delaysMs);
    const double p99Ms = percentile(observer.delaysMs, 99);
    report.figure(tag + "delay_median_ms", medianMs, 2);
    report.figure(tag + "delay_p99_ms", p99Ms, 2);
    report.figure(tag + "delay_median_periods", medianMs / periodMs, 2);
    report.figure(tag + "delay_p99_periods", p99Ms / periodMs, 2);
    report.count(tag + "max_frame_events_pending", quint64(observer.maxPending()));
    if (recording)
        report.count(tag + "frames_handed_over_compressed", quint64(log->compressedFrames.load()));
    result.shown = observer.paintedFrames;
    result.shownPercent = shownPercent;

    if (!stalled) {
        // Where a frame's CPU time goes after the camera's read: the worker's
        // pass up to its notification, and the window's redraw.
        std::vector<double> workerCpuMs, conversionCpuMs, overConversion, decodeCpuMs, redrawCpuMs;
        const qint64 frames = std::min(log->delivered.load(), log->capacity);
        for (qint64 n = 0; n < frames; ++n) {
            const FrameRoad &r = observer.road(n);
            const qint64 read = log->captureCpuNs[size_t(n)];
            if (read >= 0 && r.emitCpuNs >= 0) {
                const double passNs = double(r.emitCpuNs - read);
                workerCpuMs.push_back(passNs / 1e6);
                if (r.conversionCpuNs > 0) {
                    conversionCpuMs.push_back(double(r.conversionCpuNs) / 1e6);
                    overConversion.push_back(passNs / double(r.conversionCpuNs));
                }
                if (r.decodeCpuNs > 0)
                    decodeCpuMs.push_back(double(r.decodeCpuNs) / 1e6);
            }
            if (r.deliverCpuNs >= 0 && r.paintCpuNs >= 0)
                redrawCpuMs.push_back((r.paintCpuNs - r.deliverCpuNs) / 1e6);
        }
        result.workerPassCpuMs = median(workerCpuMs);
        report.figure(tag + "worker_pass_cpu_median_ms", result.workerPassCpuMs, 3);
        if (!overConversion.empty()) {
            result.workerConversionCpuMs = median(conversionCpuMs);
            result.workerPassOverConversion = median(overConversion);
            report.figure(tag + "worker_pass_cvtcolor_cpu_median_ms", result.workerConversionCpuMs, 3);
        }
        if (!decodeCpuMs.empty()) {
            result.workerDecodeCpuMs = median(decodeCpuMs);
            report.figure(tag + "worker_pass_jpeg_decode_cpu_median_ms", result.workerDecodeCpuMs, 3);
        }
        report.figure(tag + "redraw_cpu_median_ms", median(redrawCpuMs), 3);
        const SkipAnalysis skips = analyseSkips(*log, observer, periodMs);
        report.count(tag + "skip_gaps_after_short_frame_interval", quint64(skips.afterShortInterval));
        report.count(tag + "skip_gaps_after_slow_paint", quint64(skips.afterSlowPaint));
        for (int i = 0; i < skips.gaps.size(); ++i)
            report.text(tag + "skip_gap_" + QString::number(i + 1), skips.gaps[i]);
        report.goal(tag + "shown_ge_99_percent", shownPercent >= 99.0,
                    QString("%1 %").arg(shownPercent, 0, 'f', 2));
        report.goal(tag + "delay_p99_le_2_periods", p99Ms / periodMs <= 2.0,
                    QString("%1 periods").arg(p99Ms / periodMs, 0, 'f', 2));
        return result;
    }

    std::vector<double> catchUp;
    for (const Stall &s : observer.stalls)
        catchUp.push_back(s.caughtUpNs < 0 ? 1e9 : (s.caughtUpNs - s.endNs) / 1e6 / periodMs);
    const double worstCatchUp = catchUp.empty() ? -1 : *std::max_element(catchUp.begin(), catchUp.end());
    report.count(tag + "stalls", observer.stalls.size());
    QStringList each;
    for (double c : catchUp)
        each << QString::number(c, 'f', 2);
    report.text(tag + "catchup_periods_each", each.join(' '));
    report.figure(tag + "catchup_max_periods", worstCatchUp, 2);
    report.goal("e2e_stalled_max_pending_le_1", observer.maxPending() <= 1,
                QString("%1 pending at most").arg(observer.maxPending()));
    report.goal("e2e_stalled_catchup_le_2_periods", !catchUp.empty() && worstCatchUp <= 2.0,
                QString("worst %1 periods over %2 stalls").arg(worstCatchUp, 0, 'f', 2).arg(catchUp.size()));
    return result;
}

// The process's CPU time per shown frame and its split: the camera's reads,
// the GUI thread, and the rest (the worker). Gives the process's.
double cpuSplit(Report &report, const QString &tag, const RunResult &run)
{
    const double shown = double(run.shown);
    const double perFrameNs = double(run.processCpuNs) / shown;
    const double cameraNs = double(run.cameraCpuNs) / shown;
    const double guiNs = double(run.guiCpuNs) / shown;
    report.figure(tag + "process_cpu_per_shown_frame_ms", perFrameNs / 1e6, 3);
    report.figure(tag + "camera_cpu_per_shown_frame_ms", cameraNs / 1e6, 3);
    report.figure(tag + "worker_cpu_per_shown_frame_ms", (perFrameNs - cameraNs - guiNs) / 1e6, 3);
    report.figure(tag + "gui_thread_cpu_per_shown_frame_ms", guiNs / 1e6, 3);
    return perFrameNs;
}

// The process's CPU time per shown frame against one BGR -> gray
// conversion of a frame of the run's size, timed right after it: its wall
// time, and the CPU time the process spends on it (OpenCV converts a large
// frame on several threads).
void cpuPerFrame(Report &report, const RunFormat &format, const RunResult &run, bool quick, double most,
                 std::optional<double> guiMost = std::nullopt)
{
    const QString tag = QString::fromLatin1(format.tag);
    if (run.shown == 0)
        return;
    const ConversionCost conversion = bgrToGrayCost(cv::Size(format.width, format.height), quick);
    const double convertNs = conversion.wallNs;
    const double convertCpuNs = conversion.cpuNs;

    report.figure(tag + "cvtcolor_bgr2gray_ms", convertNs / 1e6, 3);
    report.figure(tag + "cvtcolor_bgr2gray_cpu_ms", convertCpuNs / 1e6, 3);
    const double perFrameNs = cpuSplit(report, tag, run);
    const double ownNs = perFrameNs - double(run.cameraCpuNs) / double(run.shown);
    report.figure(tag + "program_cpu_per_shown_frame_ms", ownNs / 1e6, 3);
    report.ratio(tag + "process_cpu_per_frame_over_cvtcolor", perFrameNs / convertNs);
    report.ratio(tag + "process_cpu_per_frame_over_cvtcolor_cpu", perFrameNs / convertCpuNs);
    report.ratio(tag + "program_cpu_per_frame_over_cvtcolor", ownNs / convertNs);
    report.ratio(tag + "program_cpu_per_frame_over_cvtcolor_cpu", ownNs / convertCpuNs);
    // The program's own cost, without the simulated camera's rendering,
    // which a real camera does not ask of the process. CPU time against CPU
    // time: OpenCV may spread one conversion over several cores, which
    // shortens its wall time but not its cost. The unit is the conversion
    // as it costs in the run, the worker's own, for the reasons
    // workerPassCost gives; the ratios to the quiet conversion stay above.
    const double inRunNs = run.workerConversionCpuMs * 1e6;
    const double inRunRatio = inRunNs > 0 ? ownNs / inRunNs : -1;
    report.ratio(tag + "program_cpu_per_frame_over_its_own_cvtcolor_cpu", inRunRatio);
    if (guiMost) {
        const double guiRatio = inRunNs > 0 ? double(run.guiCpuNs) / double(run.shown) / inRunNs : -1;
        report.ratio(tag + "gui_thread_cpu_per_frame_over_its_own_cvtcolor_cpu", guiRatio);
        report.goal(tag + "gui_thread_cpu_per_frame_le_" + QString::number(*guiMost) + "_cvtcolor_in_run",
                    guiRatio > 0 && guiRatio <= *guiMost,
                    QString("%1 of the run's conversions").arg(guiRatio, 0, 'f', 2));
    }
    report.goal(tag + "program_cpu_per_frame_le_" + QString::number(most) + "_cvtcolor_in_run",
                inRunRatio > 0 && inRunRatio <= most,
                QString("%1 of the run's conversions (median %2 ms); %3 of a quiet one; with the camera's "
                        "rendering %4 of a quiet one")
                    .arg(inRunRatio, 0, 'f', 2)
                    .arg(run.workerConversionCpuMs, 0, 'f', 3)
                    .arg(ownNs / convertCpuNs, 0, 'f', 2)
                    .arg(perFrameNs / convertCpuNs, 0, 'f', 2));
}

// The process's CPU time per shown frame of a recorded MJPG run against one
// TurboJPEG grey decode of its frames, timed right after it (wall and CPU
// time, which agree: it runs on one thread); OpenCV's decoding to BGR with
// the grey conversion after it, the way without compressed frames, too.
void decodeCost(Report &report, const RunFormat &format, const RunResult &run, const MjpgRecording &recording,
                bool quick)
{
    const QString tag = QString::fromLatin1(format.tag);
    if (run.shown == 0)
        return;
    double bytes = 0;
    for (const cv::Mat &jpeg : recording)
        bytes += double(jpeg.total());
    report.figure(tag + "jpeg_kb_mean", bytes / double(recording.size()) / 1024, 0);

    JpegDecoder decoder;
    cv::Mat gray(format.height, format.width, CV_8UC1);
    cv::Mat bgr;
    cv::Mat grayOfBgr;
    size_t next = 0;
    bool decoded = true;
    const auto decodeGray = [&] {
        decoded = decoder.decode(recording[next++ % recording.size()], JpegDecoder::Pixels::Gray, gray) == 0
                  && decoded;
    };
    const auto openCvWay = [&] {
        cv::imdecode(recording[next++ % recording.size()], cv::IMREAD_COLOR, &bgr);
        cv::cvtColor(bgr, grayOfBgr, cv::COLOR_BGR2GRAY);
    };
    const std::vector<double> ns = medianNsPerCall({decodeGray, openCvWay}, quick ? 3 : 5, 0.3);
    const int decodes = quick ? 10 : 40;
    const qint64 cpu0 = processCpuNs();
    for (int k = 0; k < decodes; ++k)
        decodeGray();
    const double decodeCpuNs = double(processCpuNs() - cpu0) / decodes;
    if (!decoded)
        report.text(tag + "turbojpeg_gray_decode", "failed");
    report.figure(tag + "turbojpeg_gray_decode_ms", ns[0] / 1e6, 3);
    report.figure(tag + "turbojpeg_gray_decode_cpu_ms", decodeCpuNs / 1e6, 3);
    report.figure(tag + "opencv_imdecode_then_gray_ms", ns[1] / 1e6, 3);
    const double perFrameNs = cpuSplit(report, tag, run);
    report.ratio(tag + "process_cpu_per_frame_over_gray_decode", perFrameNs / decodeCpuNs);
    // The unit as in workerPassCost: the decode as it costs in the run, the
    // worker's own, timed alone within its pass; the decode timed back to
    // back here is the cheapest a decode gets, and its ratio stays above.
    const double inRunNs = run.workerDecodeCpuMs * 1e6;
    const double inRunRatio = inRunNs > 0 ? perFrameNs / inRunNs : -1;
    report.ratio(tag + "process_cpu_per_frame_over_its_own_gray_decode", inRunRatio);
    report.ratio(tag + "worker_decode_cpu_in_run_over_quiet", inRunNs / decodeCpuNs);
    report.goal(tag + "process_cpu_per_frame_le_1_5_gray_decodes_in_run", inRunRatio > 0 && inRunRatio <= 1.5,
                QString("%1 of the run's decodes (median %2 ms); %3 decodes of %4 ms timed alone after the run")
                    .arg(inRunRatio, 0, 'f', 2)
                    .arg(run.workerDecodeCpuMs, 0, 'f', 2)
                    .arg(perFrameNs / decodeCpuNs, 0, 'f', 2)
                    .arg(decodeCpuNs / 1e6, 0, 'f', 2));
}

// How many of the areas (all of `kind`) give a value on the simulated
// camera's frame of `frame`, the reference areas at their defaults.
int areasWithValue(const QSize &frame, const QVector<QRect> &rects, AreaKind kind)
{
    const FocusChart &chart = focusChart();
    AreaSet set;
    set.white.rect = scaledArea(chart.whiteArea, QSize(640, 480), frame);
    set.black.rect = scaledArea(chart.blackArea, QSize(640, 480), frame);
    for (const QRect &r : rects) {
        MeasureArea m;
        m.kind = kind;
        m.place.rect = r;
        set.measures << m;
    }
    cv::Mat gray;
    cv::cvtColor(simulatedFrame(cv::Size(frame.width(), frame.height())), gray, cv::COLOR_BGR2GRAY);
    // Borrows gray's pixels while it is measured.
    const QImage picture(gray.data, gray.cols, gray.rows, int(gray.step), QImage::Format_Grayscale8);
    int measuring = 0;
    for (const Reading &r : FrameMeter::measurePicture(picture, set))
        measuring += r.hasValue();
    return measuring;
}

// The worker's pass of a run (its thread's CPU time from the camera's read
// to the frame's hand-off, median) in BGR -> gray conversions at the run's
// size, two ways, and its goal of at most `most` conversions when given.
//
// The unit. A conversion timed alone, back to back on an otherwise quiet
// thread after the run, is the cheapest a conversion ever gets: its caches
// and its core stay its own from call to call. In the run the worker's
// conversion comes once a period, after the loop slept and the camera
// rendered the frame, beside the window and whatever else the machine runs;
// timed in the pass itself (Capture::grayConversionCpuNs) it costs 1.2 to
// 1.5 times the quiet one, and the meters slow alike. Against the quiet
// conversion the pass is charged with the run's conditions as if they were
// its own work: with meters and hand-off costing nothing it would still
// stand at that factor. Against its own conversion, frame by frame (the
// median of each pass over the conversion inside it), both sides see the
// same conditions, and the ratio is what the pass adds to the one step it
// cannot do without, which is what the goal weighs; it takes the goal. The
// quiet ratio is printed beside it, and the run's conversion against the
// quiet one says how far the two stand apart.
void workerPassCost(Report &report, const RunFormat &format, const RunResult &run, bool quick,
                    std::optional<double> most = std::nullopt)
{
    const QString tag = QString::fromLatin1(format.tag);
    const ConversionCost conversion = bgrToGrayCost(cv::Size(format.width, format.height), quick);
    const double quietRatio = run.workerPassCpuMs * 1e6 / conversion.cpuNs;
    const double inRunRatio = run.workerPassOverConversion;
    report.figure(tag + "cvtcolor_bgr2gray_cpu_ms", conversion.cpuNs / 1e6, 3);
    report.ratio(tag + "worker_pass_cpu_over_cvtcolor_cpu", quietRatio);
    report.ratio(tag + "worker_pass_cpu_over_its_own_cvtcolor_cpu", inRunRatio);
    report.ratio(tag + "worker_cvtcolor_cpu_in_run_over_quiet", run.workerConversionCpuMs * 1e6 / conversion.cpuNs);
    if (most)
        report.goal(tag + "worker_pass_le_" + QString::number(*most) + "_cvtcolor_in_run",
                    run.workerPassCpuMs > 0 && inRunRatio > 0 && inRunRatio <= *most,
                    QString("%1 of its own conversions (median %2 ms); %3 of a quiet conversion of %4 ms")
                        .arg(inRunRatio, 0, 'f', 2)
                        .arg(run.workerConversionCpuMs, 0, 'f', 3)
                        .arg(quietRatio, 0, 'f', 2)
                        .arg(conversion.cpuNs / 1e6, 0, 'f', 3));
}

} // namespace

void benchEndToEnd(Report &report, const BenchOptions &options)
{
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("Lumivex.ini");
    MainWindow::setSettingsFilePath(settingsPath);
    const int seconds = options.quick ? 5 : 10;
    report.count("e2e_seconds", quint64(seconds));
    runOnce(report, settingsPath, {1280, 960, 60, "e2e_idle_", false}, seconds);
    runOnce(report, settingsPath, {1280, 960, 60, "e2e_stalled_", true}, seconds);
    const RunFormat fullHd{1920, 1080, 60, "e2e_1080p60_", false};
    const RunResult fullHdRun = runOnce(report, settingsPath, fullHd, seconds);
    cpuPerFrame(report, fullHd, fullHdRun, options.quick, 2.5, 1.0);
    // The field at 1080p60: nine contrast areas of 200 x 150 (the measurement
    // area's and the further default places' centres), then five edge areas
    // of 128 x 128 across the sides of the chart's squares.
    const QSize fullHdSize(fullHd.width, fullHd.height);
    RunFormat field{1920, 1080, 60, "e2e_1080p60_9_areas_", false};
    const QVector<QRect> nine = nineAreas(fullHdSize, QSize(200, 150));
    field.settings = areaSettings(nine, QStringLiteral("contrast"));
    report.count("e2e_1080p60_9_areas_with_a_value", quint64(areasWithValue(fullHdSize, nine, AreaKind::Contrast)));
    const RunResult fieldRun = runOnce(report, settingsPath, field, seconds);
    cpuPerFrame(report, field, fieldRun, options.quick, 3.0);
    workerPassCost(report, field, fieldRun, options.quick);
    RunFormat edges{1920, 1080, 60, "e2e_1080p60_5_edge_areas_", false};
    const QVector<QRect> five = edgeAreas(fullHdSize, 5);
    edges.settings = areaSettings(five, QStringLiteral("edge"));
    report.count("e2e_1080p60_5_edge_areas_placed", quint64(five.size()));
    report.count("e2e_1080p60_5_edge_areas_with_a_value", quint64(areasWithValue(fullHdSize, five, AreaKind::Edge)));
    const RunResult edgeRun = runOnce(report, settingsPath, edges, seconds);
    workerPassCost(report, edges, edgeRun, options.quick, 1.45);
    // The same while recording: the film is encoded beside the measurement.
    runOnce(report, settingsPath, {1920, 1080, 60, "e2e_1080p60_recording_", false, true}, seconds);
    runOnce(report, settingsPath, {3840, 2160, 30, "e2e_2160p30_", false}, seconds);
    MainWindow::setSettingsFilePath(QString());
}

void benchMjpg(Report &report, const BenchOptions &options)
{
    // Enough frames that no picture lags a recording's length behind, at a
    // quality such cameras send.
    constexpr int recordedFrames = 32;
    constexpr int quality = 92;
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("Lumivex.ini");
    MainWindow::setSettingsFilePath(settingsPath);
    const int seconds = options.quick ? 5 : 10;
    report.count("mjpg_seconds", quint64(seconds));
    report.count("mjpg_jpeg_quality", quint64(quality));
    for (const RunFormat &format : {RunFormat{3840, 2160, 30, "mjpg_2160p30_", false},
                                    RunFormat{1920, 1080, 60, "mjpg_1080p60_", false}}) {
        const auto recording = RecordedMjpgCamera::record(cv::Size(format.width, format.height), recordedFrames, quality);
        const RunResult run = runOnce(report, settingsPath, format, seconds, recording);
        decodeCost(report, format, run, *recording, options.quick);
    }
    MainWindow::setSettingsFilePath(QString());
}

double shownPercentAt1080p30(Report &report, const char *tag, const QVariantMap &settings, int seconds)
{
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("Lumivex.ini");
    MainWindow::setSettingsFilePath(settingsPath);
    RunFormat format{1920, 1080, 30, tag, false};
    format.settings = settings;
    const RunResult run = runOnce(report, settingsPath, format, seconds);
    MainWindow::setSettingsFilePath(QString());
    return run.shownPercent;
}
