// The chart finder: on rendered charts as a bench films them (blur that
// follows the field, vignetting, noise, low contrast, clutter, 720p to
// 2160p), the share of edges found, the edges reported that are not there,
// the MTF50 of the found edges against their exact value, their orientation
// and field height; a film of a chart drifting 3 pixels a frame, whose names
// must never move; and its cost at 1920 x 1080 with 28 squares (112 edges)
// in BGR -> grey conversions of the same frame: a full search, the tracked
// pass with the measuring of every edge, and the capture worker's pass with
// finding on.

#include "bench/Benches.h"

#include "capture/Capture.h"
#include "chart/ChartMeter.h"
#include "chart/ChartTracker.h"
#include "tests/support/ChartPicture.h"
#include "tests/support/WorkerRun.h"

#include <QThread>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

namespace {

// The charts of the finder's table, `seeds` noise patterns each.
std::vector<ChartPicture> benchCharts(int seeds)
{
    struct Kind
    {
        cv::Size size;
        int columns, rows;
        double share, contrast, sigmaCentre, sigmaCorner, tilt, noise;
        bool darkOnLight;
    };
    const Kind kinds[] = {
        {{1920, 1080}, 7, 4, 0.45, 4, 1.0, 2.2, 0, 0.01, true},
        {{1920, 1080}, 7, 4, 0.45, 4, 1.3, 1.3, 0.8, 0.01, false},
        {{1280, 720}, 7, 4, 0.45, 1.7, 0.8, 1.6, 0, 0.01, true},
        {{1280, 720}, 7, 4, 0.45, 1.7, 1.0, 2.0, 0, 0.01, false},
        {{1280, 720}, 9, 5, 0.42, 4, 0.9, 1.5, 0, 0.01, true},
        {{1920, 1080}, 7, 4, 0.45, 1.7, 2.0, 2.5, 0, 0.02, true},
        {{3840, 2160}, 7, 4, 0.45, 4, 0.7, 2.5, 0, 0.01, true},
    };
    std::vector<ChartPicture> charts;
    for (const Kind &k : kinds) {
        for (int seed = 1; seed <= seeds; ++seed) {
            ChartPicture c = ChartPicture::grid(k.size, k.columns, k.rows, k.share, true);
            c.contrast = k.contrast;
            c.sigmaCentre = k.sigmaCentre;
            c.sigmaCorner = k.sigmaCorner;
            c.tilt = k.tilt;
            c.noise = k.noise;
            c.darkOnLight = k.darkOnLight;
            c.vignetting = 0.3;
            c.seed = std::uint64_t(seed);
            charts.push_back(c);
        }
    }
    return charts;
}

QString percent(double share)
{
    return QString("%1 %").arg(100 * share, 0, 'f', 3);
}

void accuracy(Report &report, const BenchOptions &options)
{
    int edges = 0, found = 0, falseEdges = 0, checked = 0, wrong = 0;
    double worstField = 0;
    std::vector<double> errors;
    ChartMeter meter;
    for (const ChartPicture &chart : benchCharts(options.quick ? 1 : 3)) {
        const cv::Mat grey = chart.render();
        ChartTracker tracker;
        QVector<EdgePlace> placed;
        tracker.track(grey, 0, &placed);
        QVector<Reading> readings;
        meter.measure(grey, placed, &readings);
        const ChartScore score = ChartScore::of(chart, placed, readings);
        edges += score.edges;
        found += score.found;
        falseEdges += score.falseEdges;
        checked += score.orientationChecked;
        wrong += score.orientationWrong;
        worstField = std::max(worstField, score.worstFieldError);
        errors.insert(errors.end(), score.mtfErrors.begin(), score.mtfErrors.end());
    }
    const double share = edges > 0 ? double(found) / edges : 0;
    const double p95 = percentile(errors, 95);
    const double med = median(errors);
    report.count("chart_edges", quint64(edges));
    report.count("chart_edges_found", quint64(found));
    report.count("chart_false_edges", quint64(falseEdges));
    report.figure("chart_mtf50_error_p95_pct", 100 * p95);
    report.figure("chart_mtf50_error_median_pct", 100 * med);
    report.figure("chart_mtf50_error_worst_pct", 100 * percentile(errors, 100));
    report.count("chart_orientation_checked", quint64(checked));
    report.count("chart_orientation_wrong", quint64(wrong));
    report.figure("chart_field_height_error_worst", worstField, 4);
    report.ratio("ratio_chart_edges_found", share);
    report.goal("chart_edges_found_ge_99pct", share >= 0.99, "found " + percent(share));
    report.goal("chart_false_edges_none", falseEdges == 0, QString("%1 false").arg(falseEdges));
    report.goal("chart_mtf50_error_p95_le_2pct", p95 <= 0.02, "p95 " + percent(p95));
    report.goal("chart_mtf50_error_median_le_0.7pct", med <= 0.007, "median " + percent(med));
    report.goal("chart_orientation_right", checked > 0 && wrong == 0, QString("%1 wrong of %2").arg(wrong).arg(checked));
    report.goal("chart_field_height_within_0.02", worstField <= 0.02, QString("worst %1").arg(worstField, 0, 'f', 4));
}

// 60 frames, the chart drifting 3 pixels a frame while the focus softens:
// a name that lands on another edge than the one it named is a move.
void trackingFilm(Report &report)
{
    ChartPicture base = ChartPicture::grid({2400, 1350}, 10, 6, 0.45, false);
    base.size = {1920, 1080};
    base.vignetting = 0.3;
    base.noise = 0.01;
    ChartTracker tracker;
    std::map<QString, std::pair<double, double>> named; // where each name's edge lies, chart coordinates
    int moves = 0, expected = 0, seen = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const cv::Point2d shift(-60 - 3.0 * frame, -40 - 1.0 * frame);
        ChartPicture chart = base.shifted(shift.x, shift.y);
        chart.sigmaCentre = 1.0 + 0.02 * frame;
        chart.sigmaCorner = chart.sigmaCentre + 0.8;
        chart.seed = std::uint64_t(frame + 1);
        QVector<EdgePlace> edges;
        tracker.track(chart.render(), frame / 30.0, &edges);
        for (const EdgePlace &e : edges) {
            // The edge's middle on the chart itself, which does not drift.
            const std::pair<double, double> at(e.center.x() - shift.x, e.center.y() - shift.y);
            const auto known = named.find(e.name);
            if (known == named.end())
                named[e.name] = at;
            else if (std::hypot(known->second.first - at.first, known->second.second - at.second) > 6)
                ++moves;
        }
        for (const ChartPicture::Edge &t : chart.edges(48)) {
            ++expected;
            for (const EdgePlace &e : edges)
                seen += std::hypot(t.middle.x - e.center.x(), t.middle.y - e.center.y()) < 6;
        }
    }
    const double share = expected > 0 ? double(seen) / expected : 0;
    report.count("chart_film_names", quint64(named.size()));
    report.count("chart_film_name_moves", quint64(moves));
    report.ratio("ratio_chart_film_edges_reported", share);
    report.goal("chart_film_no_name_moves", moves == 0, QString("%1 moves, %2 names").arg(moves).arg(named.size()));
}

// Passes of the capture worker with finding on, each measuring every edge,
// over short intervals of a pre-made frame: its median time per pass.
double workerPassNs(const cv::Mat &bgr, int intervals, int intervalMs)
{
    Capture::setCameraFactory([bgr](int) { return std::make_unique<PremadeCamera>(bgr); });
    WorkerRun run(WorkerRun::Taking::OnWorker);
    run.capture->setFrameFormat(bgr.cols, bgr.rows, 30);
    run.capture->setFinding(true);
    if (!run.start())
        return 0;
    QThread::msleep(300); // warm-up
    std::vector<double> nsPerPass;
    for (int k = 0; k < intervals; ++k) {
        const quint64 e0 = run.capture->emittedFrames();
        const qint64 t0 = nowNs();
        QThread::msleep(quint64(intervalMs));
        const quint64 e1 = run.capture->emittedFrames();
        if (e1 > e0)
            nsPerPass.push_back(double(nowNs() - t0) / double(e1 - e0));
    }
    run.stop();
    return median(nsPerPass);
}

void cost(Report &report, const BenchOptions &options)
{
    ChartPicture chart = ChartPicture::grid({1920, 1080}, 7, 4, 0.45, false);
    chart.vignetting = 0.3;
    chart.noise = 0.01;
    const cv::Mat grey = chart.render();
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    cv::Mat converted(grey.size(), CV_8UC1);

    ChartTracker searching, following;
    ChartMeter meter;
    QVector<EdgePlace> edges, followed;
    QVector<Reading> readings;
    QVector<AreaCurve> curves;
    following.track(grey, 0, &followed);
    report.count("chart_cost_edges", quint64(followed.size()));
    double seconds = 0;
    const auto times = medianNsPerCall(
        {[&] { cv::cvtColor(bgr, converted, cv::COLOR_BGR2GRAY); },
         [&] {
             searching.reset();
             searching.track(grey, 0, &edges);
         },
         [&] { following.track(grey, seconds += 1e-6, &followed); },
         [&] { meter.measure(grey, followed, &readings, &curves); }},
        options.quick ? 5 : 15, options.quick ? 0.02 : 0.1);
    const double conversion = times[0];
    const double search = times[1] / conversion;
    const double follow = times[2] / conversion;
    const double measuring = times[3] / conversion;
    report.figure("cvtcolor_gray_1920x1080_chart_ns_per_frame", conversion, 0);
    report.figure("chart_full_search_1920x1080_ns", times[1], 0);
    report.figure("chart_follow_1920x1080_ns", times[2], 0);
    report.figure("chart_measure_112_edges_ns", times[3], 0);
    report.ratio("ratio_chart_full_search_vs_cvtcolor_1920x1080", search);
    report.ratio("ratio_chart_full_search_and_measure_vs_cvtcolor_1920x1080", search + measuring);
    report.ratio("ratio_chart_follow_vs_cvtcolor_1920x1080", follow);
    report.ratio("ratio_chart_measure_112_edges_vs_cvtcolor_1920x1080", measuring);
    report.ratio("ratio_chart_tracked_pass_vs_cvtcolor_1920x1080", follow + measuring);
    report.goal("chart_full_search_1920x1080_le_12_conversions", search <= 12,
                QString("ratio %1").arg(search, 0, 'f', 3));
    report.goal("chart_tracked_pass_112_edges_1920x1080_le_4_conversions", follow + measuring <= 4,
                QString("ratio %1 (following %2, measuring %3)")
                    .arg(follow + measuring, 0, 'f', 3)
                    .arg(follow, 0, 'f', 3)
                    .arg(measuring, 0, 'f', 3));

    // The whole worker pass (conversion, finding, measuring, hand-off) with
    // finding on, against the 33 ms of a frame at 30 fps.
    const double passNs = workerPassNs(bgr, options.quick ? 4 : 12, options.quick ? 150 : 300);
    report.figure("worker_finding_1920x1080_ns_per_pass", passNs, 0);
    report.ratio("ratio_worker_finding_pass_vs_cvtcolor_1920x1080", passNs / conversion);
    report.ratio("ratio_worker_finding_pass_vs_30fps_period", passNs / (1e9 / 30));
    report.goal("worker_finding_1920x1080_keeps_30fps", passNs > 0 && passNs <= 1e9 / 30,
                QString("pass %1 ms").arg(passNs / 1e6, 0, 'f', 2));
}

} // namespace

void benchChart(Report &report, const BenchOptions &options)
{
    accuracy(report, options);
    trackingFilm(report);
    cost(report, options);
}
