// One pass of the real capture loop (read, conversions, meter, hand-off)
// against cv::cvtColor BGR2GRAY alone on the same frame, the floor of any
// pass. The camera hands out one pre-made frame without copying (the frame
// matrix shares its buffer), so a pass costs the worker's own work only. The
// receiver is connected directly on the worker thread and takes each frame
// from the hand-off at once, so no frame is skipped; passes are counted over short intervals
// and the median interval gives the time per pass.

#include "bench/Benches.h"
#include "measure/FrameMeter.h"

#include "capture/Capture.h"
#include "capture/FocusChart.h"
#include "tests/support/WorkerRun.h"

#include <QThread>

#include <opencv2/imgproc.hpp>

namespace {

struct PassFigures
{
    double nsPerPass = 0;
    quint64 emitted = 0;
    quint64 skipped = 0;
};

PassFigures runWorker(const cv::Mat &frame, int mode, int intervals, int intervalMs, const AreaSet *areas = nullptr)
{
    Capture::setCameraFactory([frame](int) { return std::make_unique<PremadeCamera>(frame); });
    WorkerRun run(WorkerRun::Taking::OnWorker);
    Capture *capture = run.capture;
    capture->setDisplayMode(mode);
    capture->setFrameFormat(frame.cols, frame.rows, 60);
    const FocusChart &chart = focusChart();
    if (areas)
        capture->setAreas(*areas);
    else
        capture->setAreas(chart.whiteArea, chart.blackArea, chart.measureArea);
    PassFigures figures;
    if (!run.start())
        return figures;

    QThread::msleep(200); // warm-up
    std::vector<double> nsPerPass;
    for (int k = 0; k < intervals; ++k) {
        const quint64 e0 = capture->emittedFrames();
        const qint64 t0 = nowNs();
        QThread::msleep(quint64(intervalMs));
        const quint64 e1 = capture->emittedFrames();
        const qint64 t1 = nowNs();
        if (e1 > e0)
            nsPerPass.push_back(double(t1 - t0) / double(e1 - e0));
    }
    run.stop();
    figures.nsPerPass = median(nsPerPass);
    figures.emitted = capture->emittedFrames();
    figures.skipped = capture->skippedFrames();
    return figures;
}

} // namespace

void benchWorker(Report &report, const BenchOptions &options)
{
    const cv::Size sizes[] = {{640, 480}, {1280, 960}, {2560, 1920}};
    const int intervals = options.quick ? 4 : 12;
    const int intervalMs = options.quick ? 100 : 200;
    const int batches = options.quick ? 3 : 9;
    const double batchSeconds = options.quick ? 0.02 : 0.05;

    report.text("worker_camera", "pre-made frame shared without copy");
    const FocusChart &chart = focusChart();
    const auto corner = [](const QRect &area) { return QString("%1,%2").arg(area.x()).arg(area.y()); };
    report.text("worker_areas", QString("white %1 black %2 measure %3, %4x%5 each")
                                    .arg(corner(chart.whiteArea), corner(chart.blackArea), corner(chart.measureArea))
                                    .arg(chart.measureArea.width())
                                    .arg(chart.measureArea.height()));
    double grayGoalRatio = -1;
    for (const cv::Size &size : sizes) {
        const QString tag = QString("%1x%2").arg(size.width).arg(size.height);
        const cv::Mat frame = simulatedFrame(size);
        cv::Mat gray(size, CV_8UC1);
        const auto convert = [&] { cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY); };

        // The floor is timed before and after the worker runs and the two
        // medians averaged, so that a change of load in between weighs on
        // both sides alike.
        std::vector<double> floorTimes = {medianNsPerCall({convert}, batches, batchSeconds)[0]};
        const PassFigures grayPass = runWorker(frame, Capture::Gray, intervals, intervalMs);
        const PassFigures colorPass = runWorker(frame, Capture::Color, intervals, intervalMs);
        floorTimes.push_back(medianNsPerCall({convert}, batches, batchSeconds)[0]);
        const double floorNs = (floorTimes[0] + floorTimes[1]) / 2;

        report.figure("cvtcolor_gray_" + tag + "_ns_per_frame", floorNs, 0);
        report.figure("worker_gray_" + tag + "_passes_per_s", 1e9 / grayPass.nsPerPass, 0);
        report.figure("worker_gray_" + tag + "_ns_per_pass", grayPass.nsPerPass, 0);
        report.figure("worker_color_" + tag + "_passes_per_s", 1e9 / colorPass.nsPerPass, 0);
        report.figure("worker_color_" + tag + "_ns_per_pass", colorPass.nsPerPass, 0);
        report.count("worker_gray_" + tag + "_skipped", grayPass.skipped);
        report.count("worker_color_" + tag + "_skipped", colorPass.skipped);
        const double grayRatio = grayPass.nsPerPass / floorNs;
        report.ratio("ratio_worker_gray_vs_cvtcolor_" + tag, grayRatio);
        report.ratio("ratio_worker_color_vs_cvtcolor_" + tag, colorPass.nsPerPass / floorNs);
        if (size == cv::Size(1280, 960))
            grayGoalRatio = grayRatio;
    }
    report.goal("worker_gray_1280x960_vs_cvtcolor_le_1.3", grayGoalRatio >= 0 && grayGoalRatio <= 1.3,
                QString("ratio %1").arg(grayGoalRatio, 0, 'f', 3));

    // The field: nine contrast areas of 200 x 150 at 1920 x 1080 (the
    // measurement area's and the further default places' centres), against
    // one such area at the measurement area's; the reference areas at their
    // defaults. Gray, as the measurement always is.
    const cv::Size fullHd(1920, 1080);
    const QSize frameSize(fullHd.width, fullHd.height);
    const cv::Mat frame = simulatedFrame(fullHd);
    cv::Mat gray(fullHd, CV_8UC1);
    const auto convert = [&] { cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY); };
    const QVector<QRect> nine = nineAreas(frameSize, QSize(200, 150));
    const auto areasOf = [&](int count) {
        AreaSet set;
        set.white.rect = scaledArea(chart.whiteArea, QSize(640, 480), frameSize);
        set.black.rect = scaledArea(chart.blackArea, QSize(640, 480), frameSize);
        for (int i = 0; i < count; ++i) {
            MeasureArea m;
            m.place.rect = nine[i];
            set.measures << m;
        }
        return set;
    };
    const AreaSet one = areasOf(1), all = areasOf(9);
    std::vector<double> floorTimes = {medianNsPerCall({convert}, batches, batchSeconds)[0]};
    const PassFigures onePass = runWorker(frame, Capture::Gray, intervals, intervalMs, &one);
    const PassFigures ninePass = runWorker(frame, Capture::Gray, intervals, intervalMs, &all);
    floorTimes.push_back(medianNsPerCall({convert}, batches, batchSeconds)[0]);
    const double floorNs = (floorTimes[0] + floorTimes[1]) / 2;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    const QImage picture(gray.data, gray.cols, gray.rows, int(gray.step), QImage::Format_Grayscale8);
    int measuring = 0;
    for (const Reading &r : FrameMeter::measurePicture(picture, all))
        measuring += r.hasValue();
    report.figure("cvtcolor_gray_1920x1080_ns_per_frame", floorNs, 0);
    report.figure("worker_gray_1920x1080_1_area_200x150_ns_per_pass", onePass.nsPerPass, 0);
    report.figure("worker_gray_1920x1080_9_areas_200x150_ns_per_pass", ninePass.nsPerPass, 0);
    report.count("worker_gray_1920x1080_9_areas_with_a_value", quint64(measuring));
    report.count("worker_gray_1920x1080_9_areas_skipped", ninePass.skipped);
    const double oneRatio = onePass.nsPerPass / floorNs;
    const double nineRatio = ninePass.nsPerPass / floorNs;
    report.ratio("ratio_worker_gray_1920x1080_1_area_vs_cvtcolor", oneRatio);
    report.ratio("ratio_worker_gray_1920x1080_9_areas_vs_cvtcolor", nineRatio);
    report.goal("worker_gray_1920x1080_9_areas_200x150_vs_cvtcolor_le_1.5", nineRatio > 0 && nineRatio <= 1.5,
                QString("ratio %1 (one area %2)").arg(nineRatio, 0, 'f', 3).arg(oneRatio, 0, 'f', 3));

    // Five edge areas of 128 x 128 across the sides of the chart's squares,
    // the pass the end-to-end run's edge goal counts, here without the
    // camera's rendering beside it.
    AreaSet edges = areasOf(0);
    for (const QRect &r : edgeAreas(frameSize, 5)) {
        MeasureArea m;
        m.kind = AreaKind::Edge;
        m.place.rect = r;
        edges.measures << m;
    }
    const double edgeFloorBefore = medianNsPerCall({convert}, batches, batchSeconds)[0];
    const PassFigures edgePass = runWorker(frame, Capture::Gray, intervals, intervalMs, &edges);
    const double edgeFloorNs = (edgeFloorBefore + medianNsPerCall({convert}, batches, batchSeconds)[0]) / 2;
    report.figure("worker_gray_1920x1080_5_edge_areas_128x128_ns_per_pass", edgePass.nsPerPass, 0);
    report.ratio("ratio_worker_gray_1920x1080_5_edge_areas_vs_cvtcolor", edgePass.nsPerPass / edgeFloorNs);
}
