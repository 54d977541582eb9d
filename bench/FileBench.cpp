// Played films. A 1920 x 1080, 60 fps sweep of the simulated camera is
// stored twice: as raw 8-bit grey in AVI (decoding costs next to nothing)
// and as Motion-JPEG written by the program's own recorder. Each is played
// once, end to end, by the window (Loop off, offscreen), and the process's
// CPU time over the play is divided by the frames shown. The goal: at most
// four BGR -> gray conversions of such a frame plus the decoder's own time,
// both measured on the same film in the same run. The decoder's own time is
// VideoDecoder::decode alone (demuxing and decoding, no conversion into the
// delivered frame).
//
// Figures besides: the file source read unpaced (decoding, and converting
// a colour film, into the frames it delivers, as a program measuring a
// recorded film reads it), how many of its frames come in one channel, its
// minor page faults per frame once its buffers exist, where a shown frame's
// time goes beyond the decoder, and the time opening a 7680 x 4320 PNG
// takes: FileCamera::openFile alone and the window's play call, which holds
// the GUI thread.

#include "bench/Benches.h"

#include "capture/FileCamera.h"
#include "capture/FrameRecorder.h"
#include "capture/VideoDecoder.h"
#include "view/CameraView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <qcustomplot.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

namespace {

constexpr int filmFps = 60;

qint64 minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The window's settings for playing a film at 1920 x 1080, looping or not.
void writeFilmSettings(const QString &path, bool loop)
{
    writeSettings(path, 1920, 1080, filmFps);
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup("SYSTEM");
    settings.setValue("VIDEO_LOOP", loop ? 1 : 0);
    settings.endGroup();
}

// A sweep of the simulated camera, stored as raw grey and by the recorder.
bool writeFilms(const QString &grayPath, const QString &mjpgPath, cv::Size size, int frames)
{
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    camera.open(0);
    camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width);
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
    camera.set(cv::CAP_PROP_FPS, filmFps);
    cv::VideoWriter gray(grayPath.toStdString(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('Y', '8', '0', '0'), filmFps,
                         size, false);
    FrameRecorder recorder(mjpgPath, QSize(size.width, size.height), filmFps);
    if (!gray.isOpened() || !recorder.open())
        return false;
    cv::Mat frame;
    cv::Mat grayFrame;
    for (int i = 0; i < frames; ++i) {
        camera >> frame;
        cv::cvtColor(frame, grayFrame, cv::COLOR_BGR2GRAY);
        gray.write(grayFrame);
        // The simulated camera renders faster than the recorder encodes,
        // and a full queue drops frames: each frame waits until at most one
        // is queued or being encoded, so that one of the queue's (at least
        // two) buffers is free for it and the film holds every frame.
        while (recorder.measured() - recorder.dropped() - recorder.frames() > 1 && recorder.failure().isEmpty())
            QThread::msleep(1);
        recorder.write(frame);
    }
    recorder.close();
    return recorder.failure().isEmpty() && recorder.dropped() == 0 && recorder.frames() == frames;
}

struct DecoderCost
{
    qint64 frames = 0;
    double cpuNsPerFrame = 0;
};

// The decoder alone: every frame of the film decoded, none converted. The
// lowest CPU time per frame of `runs` passes.
DecoderCost decoderAlone(const QString &path, int runs)
{
    DecoderCost best;
    for (int r = 0; r < runs; ++r) {
        VideoDecoder decoder;
        if (!decoder.open(QFile::encodeName(path).toStdString()))
            return {};
        const qint64 cpu0 = processCpuNs();
        qint64 frames = 0;
        while (decoder.decode())
            ++frames;
        const double perFrame = frames ? double(processCpuNs() - cpu0) / double(frames) : 0;
        if (r == 0 || perFrame < best.cpuNsPerFrame)
            best = {frames, perFrame};
    }
    return best;
}

// The file source read unpaced into one matrix, as a measuring program
// reads it: CPU time (decoding and conversion into the delivered frame)
// and minor page faults per frame, the faults counted once its two buffers
// exist (from the third frame on). The CPU time per frame, 0 if the file
// does not open.
double fileSourceUnpaced(Report &report, const QString &tag, const QString &path)
{
    FileCamera file(path, false, FileCamera::Pacing::Unpaced);
    if (!file.openFile()) {
        report.text(tag + "file_source", file.error());
        return 0;
    }
    cv::Mat frame;
    qint64 frames = 0;
    quint64 greyFrames = 0;
    qint64 faults0 = 0;
    const qint64 cpu0 = processCpuNs();
    while (file.read(frame)) {
        greyFrames += frame.channels() == 1 ? 1 : 0;
        if (++frames == 2)
            faults0 = minorFaults();
    }
    const double cpuNs = double(processCpuNs() - cpu0) / double(std::max<qint64>(frames, 1));
    report.figure(tag + "file_source_unpaced_cpu_per_frame_ms", cpuNs / 1e6, 3);
    report.figure(tag + "file_source_page_faults_per_frame",
                  double(minorFaults() - faults0) / double(std::max<qint64>(frames - 2, 1)), 2);
    // Frames delivered in one channel: stored grey, or without colour.
    report.count(tag + "file_source_grey_frames", greyFrames);
    return cpuNs;
}

// Counts the frames the window paints: a replot after a new picture.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(MainWindow &window) : view(MainWindowProbe::view(window))
    {
        connect(MainWindowProbe::plot(window), &QCustomPlot::afterReplot, this, [this] {
            const qint64 key = view->image().cacheKey();
            if (key != lastKey && !view->image().isNull())
                ++painted;
            lastKey = key;
        });
    }

    quint64 painted = 0;

private:
    CameraView *view; // looked up once: the count runs per frame
    qint64 lastKey = 0;
};

struct Play
{
    quint64 shown = 0;
    qint64 cpuNs = 0;
    qint64 guiCpuNs = 0; // the GUI thread's share: the window's work
    double seconds = 0;
    bool ended = false;
};

// The window plays the film once, as the operator does with Loop off.
Play playInWindow(const QString &settingsPath, const QString &path, int frames)
{
    writeFilmSettings(settingsPath, false);
    MainWindow window;
    window.show();
    QApplication::processEvents();
    PaintCounter counter(window);
    Play play;
    QElapsedTimer clock;
    clock.start();
    const qint64 cpu0 = processCpuNs();
    const qint64 guiCpu0 = threadCpuNs();
    if (!window.playVideoFile(path))
        return play;
    const qint64 limitMs = qint64(frames) * 1000 / filmFps + 10000;
    while (MainWindowProbe::running(window) && clock.elapsed() < limitMs)
        wait(20);
    play.cpuNs = processCpuNs() - cpu0;
    play.guiCpuNs = threadCpuNs() - guiCpu0;
    play.seconds = clock.elapsed() / 1e3;
    play.ended = !MainWindowProbe::running(window);
    play.shown = counter.painted;
    return play;
}

void benchFilm(Report &report, const QString &tag, const QString &settingsPath, const QString &path, int frames,
               const ConversionCost &conversion, bool quick)
{
    const DecoderCost decoder = decoderAlone(path, quick ? 1 : 3);
    report.count(tag + "frames_in_file", quint64(decoder.frames));
    report.figure(tag + "decoder_cpu_per_frame_ms", decoder.cpuNsPerFrame / 1e6, 3);
    const double fileSourceNs = fileSourceUnpaced(report, tag, path);

    const Play play = playInWindow(settingsPath, path, frames);
    report.count(tag + "frames_shown", play.shown);
    report.figure(tag + "play_seconds", play.seconds, 2);
    if (!play.ended || play.shown == 0) {
        report.goal(tag + "cpu_per_frame_le_4_cvtcolor_plus_decoder", false,
                    play.ended ? QString("no frame shown") : QString("the play did not end"));
        return;
    }
    const double perFrameNs = double(play.cpuNs) / double(play.shown);
    const double budgetNs = 4 * conversion.cpuNs + decoder.cpuNsPerFrame;
    const double conversions = (perFrameNs - decoder.cpuNsPerFrame) / conversion.cpuNs;
    report.figure(tag + "process_cpu_per_shown_frame_ms", perFrameNs / 1e6, 3);
    report.figure(tag + "gui_thread_cpu_per_shown_frame_ms", double(play.guiCpuNs) / double(play.shown) / 1e6, 3);
    report.figure(tag + "budget_per_frame_ms", budgetNs / 1e6, 3);
    report.ratio(tag + "cpu_beyond_decoder_over_cvtcolor_cpu", conversions);
    // Where the CPU time of a shown frame goes, in conversions: the file
    // source's making of the delivered frame from the decoded one (measured
    // unpaced), the GUI thread (the window), and the rest (the worker's
    // conversion into the picture shown, the meter, the hand-off).
    const double guiNs = double(play.guiCpuNs) / double(play.shown);
    const double sourceNs = std::max(0.0, fileSourceNs - decoder.cpuNsPerFrame);
    report.text(tag + "split_beyond_decoder",
                QString("file source %1, window's GUI thread %2, worker and the rest %3 conversions")
                    .arg(sourceNs / conversion.cpuNs, 0, 'f', 2)
                    .arg(guiNs / conversion.cpuNs, 0, 'f', 2)
                    .arg((perFrameNs - decoder.cpuNsPerFrame - sourceNs - guiNs) / conversion.cpuNs, 0, 'f', 2));
    report.goal(tag + "cpu_per_frame_le_4_cvtcolor_plus_decoder", perFrameNs <= budgetNs,
                QString("%1 ms a shown frame = decoder %2 ms + %3 conversions of %4 ms; %5 with the file "
                        "source's conversion into its frame counted as decoding; %6 of %7 frames shown")
                    .arg(perFrameNs / 1e6, 0, 'f', 3)
                    .arg(decoder.cpuNsPerFrame / 1e6, 0, 'f', 3)
                    .arg(conversions, 0, 'f', 2)
                    .arg(conversion.cpuNs / 1e6, 0, 'f', 3)
                    .arg((perFrameNs - fileSourceNs) / conversion.cpuNs, 0, 'f', 2)
                    .arg(play.shown)
                    .arg(frames));
}

// A 7680 x 4320 PNG: how long opening it takes, and how long the window's
// play call holds the GUI thread.
void benchLargePicture(Report &report, const QString &dir, const QString &settingsPath, bool quick)
{
    const QString path = dir + "/large.png";
    if (!cv::imwrite(path.toStdString(), simulatedFrame(cv::Size(7680, 4320)))) {
        report.text("files_7680x4320_png", "cannot be written");
        return;
    }
    std::vector<double> openMs;
    for (int k = 0; k < (quick ? 1 : 3); ++k) {
        QElapsedTimer clock;
        clock.start();
        FileCamera file(path, true);
        file.openFile();
        openMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    report.figure("files_7680x4320_png_open_ms", median(openMs), 1);

    writeFilmSettings(settingsPath, true);
    MainWindow window;
    window.show();
    QApplication::processEvents();
    PaintCounter counter(window);
    QElapsedTimer clock;
    clock.start();
    window.playVideoFile(path);
    const double playMs = clock.nsecsElapsed() / 1e6;
    report.figure("files_7680x4320_png_window_play_call_ms", playMs, 1);
    // The picture is decoded on the run's thread: the window only reads
    // its header.
    report.goal("files_7680x4320_png_play_call_le_tenth_of_open", playMs <= median(openMs) / 10,
                QString("%1 ms on the GUI thread, %2 ms to open and decode")
                    .arg(playMs, 0, 'f', 1)
                    .arg(median(openMs), 0, 'f', 1));
    while (counter.painted == 0 && clock.elapsed() < 20000)
        wait(10);
    report.figure("files_7680x4320_png_first_frame_shown_ms", clock.nsecsElapsed() / 1e6, 1);
    window.on_pshStop_clicked();
}

} // namespace

void benchFiles(Report &report, const BenchOptions &options)
{
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("Lumivex.ini");
    MainWindow::setSettingsFilePath(settingsPath);
    const cv::Size size(1920, 1080);
    const int frames = options.quick ? 60 : 300;
    const QString grayPath = dir.filePath("gray.avi");
    const QString mjpgPath = dir.filePath("recorded.avi");
    if (!writeFilms(grayPath, mjpgPath, size, frames)) {
        report.text("files", "the films cannot be written");
        MainWindow::setSettingsFilePath(QString());
        return;
    }
    const ConversionCost conversion = bgrToGrayCost(size, options.quick);
    report.figure("files_1080p_cvtcolor_bgr2gray_cpu_ms", conversion.cpuNs / 1e6, 3);
    benchFilm(report, "files_gray_raw_1080p60_", settingsPath, grayPath, frames, conversion, options.quick);
    benchFilm(report, "files_recorder_mjpg_1080p60_", settingsPath, mjpgPath, frames, conversion, options.quick);
    benchLargePicture(report, dir.path(), settingsPath, options.quick);
    MainWindow::setSettingsFilePath(QString());
}
