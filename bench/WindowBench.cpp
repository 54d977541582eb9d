// The window's work for one frame: redraw (the view's copy of the picture and
// its immediate repaint, the plot's point and replot, the labels), offscreen,
// in a window built from a settings file of each frame size. A run is started
// with a camera that delivers nothing, and the bench hands the window
// pre-made pictures itself, as redraw does with the frames it takes.
// Each call is timed alone; "frame" adds the events the call leaves behind
// (the plot's queued repaint), which the program handles before the next
// frame.

#include "bench/Benches.h"

#include "capture/Capture.h"
#include "shown/ShownPicture.h"
#include "view/CameraView.h"

#include <QApplication>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <opencv2/imgproc.hpp>

namespace {

// Counts the paint events a widget receives, to show that the timed calls
// really paint.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

QImage pictureOf(const cv::Mat &mat, QImage::Format format)
{
    return QImage(mat.data, mat.cols, mat.rows, int(mat.step), format).copy();
}

} // namespace

void benchWindow(Report &report, const BenchOptions &options)
{
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("Lumivex.ini");
    MainWindow::setSettingsFilePath(settingsPath);
    Capture::setCameraFactory([](int) { return std::make_unique<IdleCamera>(); });

    const cv::Size sizes[] = {{640, 480}, {1280, 960}, {2560, 1920}};
    for (const cv::Size &size : sizes) {
        const QString tag = QString("%1x%2").arg(size.width).arg(size.height);
        writeSettings(settingsPath, size.width, size.height, 60);
        auto window = std::make_unique<MainWindow>();
        window->show();
        QApplication::processEvents();
        window->on_pshStart_clicked();
        if (!MainWindowProbe::running(*window)) {
            report.text("window_" + tag, "run did not start");
            continue;
        }

        const cv::Mat bgr = simulatedFrame(size);
        cv::Mat gray, rgb;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        const std::pair<const char *, QImage> pictures[] = {
            {"gray", pictureOf(gray, QImage::Format_Grayscale8)},
            {"color", pictureOf(rgb, QImage::Format_RGB888)},
        };
        const int calls = options.quick ? 10 : (size.width > 2000 ? 40 : 80);
        for (const auto &[mode, picture] : pictures) {
            std::vector<double> callUs, frameUs, copyUs;
            PaintCounter viewPaints(MainWindowProbe::view(*window)->viewport());
            PaintCounter plotPaints(MainWindowProbe::plot(*window));
            for (int k = -5; k < calls; ++k) { // five to warm up
                const double value = 0.5 + 0.1 * (k % 7);
                const qint64 t0 = nowNs();
                // A frame every 1/60 s, so that the time axis scrolls as in a run.
                MainWindowProbe::show(*window, picture, value, 10.0 + k / 60.0);
                const qint64 t1 = nowNs();
                QApplication::processEvents();
                const qint64 t2 = nowNs();
                if (k >= 0) {
                    callUs.push_back((t1 - t0) / 1e3);
                    frameUs.push_back((t2 - t0) / 1e3);
                }
            }
            for (int k = 0; k < calls; ++k) {
                const qint64 t0 = nowNs();
                const QImage copy = picture.copy();
                copyUs.push_back((nowNs() - t0) / 1e3);
            }
            const QString name = tag + "_" + mode;
            report.figure("window_redraw_" + name + "_us", median(callUs), 0);
            report.figure("window_frame_" + name + "_us", median(frameUs), 0);
            report.figure("window_frame_" + name + "_p90_us", percentile(frameUs, 90), 0);
            report.figure("window_picture_copy_" + name + "_us", median(copyUs), 0);
            report.figure("window_view_paints_per_frame_" + name, double(viewPaints.paints) / (calls + 5), 2);
            report.figure("window_plot_paints_per_frame_" + name, double(plotPaints.paints) / (calls + 5), 2);
        }
        window->on_pshStop_clicked();
    }

    Capture::setCameraFactory({});
    MainWindow::setSettingsFilePath(QString());

    // The worker's shown picture of a 1920 x 1080 grey frame at zoom 0.3 (the
    // window's fit zoom in the e2e runs), against the conversion it follows,
    // timed in alternating batches.
    const cv::Mat frame = simulatedFrame({1920, 1080});
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    const QSize frameSize(frame.cols, frame.rows);
    const ShownPart part{frameSize, 0.3, QRect(QPoint(), ShownPart::viewSize(frameSize, 0.3))};
    ShownPictureMaker maker;
    QImage shown;
    cv::Mat converted;
    const std::vector<double> ns = medianNsPerCall(
        {[&] { shown = maker.make(gray, part, &shown).image; },
         [&] { cv::cvtColor(frame, converted, cv::COLOR_BGR2GRAY); }},
        options.quick ? 3 : 7, 0.2);
    report.figure("window_shown_reduction_1080p_zoom_0.3_us", ns[0] / 1e3, 0);
    report.figure("window_shown_reduction_1080p_zoom_0.3_over_cvtcolor", ns[0] / ns[1], 3);
}
