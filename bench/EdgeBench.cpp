// The slanted-edge measurement: its MTF50 on 240 synthetic edges against
// their exact MTF50; on edges as real lenses and cameras make them (glare,
// sharpening, both) in 128 x 128 areas; its repeatability from frame to
// frame; and its time for one 128 x 128 area against the grey conversion of
// a 1920 x 1080 frame.

#include "bench/Benches.h"

#include "measure/EdgeMtf.h"
#include "measure/Reading.h"
#include "measure/SlantedEdge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <map>

namespace {

// |measured - truth| / truth of every edge, by blur; a refusal counts as
// infinitely wrong.
std::map<double, std::vector<double>> accuracyErrors(int seeds, int *refused)
{
    const double slants[] = {3, 5, 8, 12};
    const double sigmas[] = {0.5, 0.7, 1.0, 1.4, 2.0};
    std::map<double, std::vector<double>> errors;
    EdgeMeter meter;
    EdgeMeasurement m;
    int index = 0;
    for (const double sigma : sigmas) {
        for (const double slant : slants) {
            for (const double sign : {-1.0, 1.0}) {
                for (const bool vertical : {true, false}) {
                    for (int seed = 1; seed <= seeds; ++seed, ++index) {
                        // Levels about 40 and 210, either way round, and the
                        // edge at a different sub-pixel place each time.
                        SlantedEdge e;
                        e.size = {160, 160};
                        e.vertical = vertical;
                        e.angleDegrees = sign * slant;
                        e.sigma = sigma;
                        e.dark = 40 + (index % 5) - 2;
                        e.light = 210 - (index % 7) + 3;
                        e.darkFirst = index % 2 == 0;
                        e.through = {80 + 0.137 * (index % 8), 80 - 0.291 * (index % 5)};
                        e.noise = 0.01;
                        e.seed = std::uint64_t(index + 1);
                        meter.measure(e.render(), cv::Rect(0, 0, 160, 160), m);
                        const double truth = trueMtf50(sigma, e.angleDegrees);
                        const bool measured = m.status == EdgeMeasurement::Status::Measured;
                        *refused += !measured;
                        errors[sigma].push_back(measured ? std::fabs(m.mtf50 - truth) / truth
                                                         : std::numeric_limits<double>::infinity());
                    }
                }
            }
        }
    }
    return errors;
}

// The kinds of edge a real lens and camera make.
enum class Kind { Plain, Glare, Sharpened, Both };

// An edge of that kind drawn at random over the ranges met in practice: core
// blur 0.6 to 1.6 pixels; glare of 6 to 14 pixels holding 3 to 10 % of the
// light; sharpening of amount 0.3 to 0.6 and radius 0.8 to 1.6 pixels; slant
// 4 to 9 degrees either way, both orientations and polarities; noise 0.5 %
// of the step.
SlantedEdge realEdge(Kind kind, cv::RNG &rng)
{
    SlantedEdge e;
    e.size = {128, 128};
    e.vertical = rng.uniform(0, 2) == 0;
    e.darkFirst = rng.uniform(0, 2) == 0;
    e.angleDegrees = (rng.uniform(0, 2) ? 1 : -1) * rng.uniform(4.0, 9.0);
    e.through = {64 + rng.uniform(-2.0, 2.0), 64 + rng.uniform(-2.0, 2.0)};
    e.sigma = rng.uniform(0.6, 1.6);
    e.dark = rng.uniform(35.0, 50.0);
    e.light = rng.uniform(190.0, 215.0);
    if (kind == Kind::Glare || kind == Kind::Both) {
        e.tailShare = rng.uniform(0.03, 0.10);
        e.tailSigma = rng.uniform(6.0, 14.0);
    }
    if (kind == Kind::Sharpened || kind == Kind::Both) {
        e.sharpenAmount = rng.uniform(0.3, 0.6);
        e.sharpenSigma = rng.uniform(0.8, 1.6);
    }
    e.noise = 0.005;
    e.seed = rng.next();
    return e;
}

} // namespace

void benchEdge(Report &report, const BenchOptions &options)
{
    // The accuracy: 4 slants x 2 signs x 2 orientations x 5 blurs x 3 seeds.
    const int seeds = options.quick ? 1 : 3;
    int refused = 0;
    const auto errors = accuracyErrors(seeds, &refused);
    std::vector<double> all;
    for (const auto &[sigma, e] : errors) {
        const QString tag = QString("edge_sigma_%1").arg(sigma, 0, 'f', 1);
        report.figure(tag + "_mtf50_error_p95_pct", 100 * percentile(e, 95));
        report.figure(tag + "_mtf50_error_median_pct", 100 * median(e));
        report.figure(tag + "_mtf50_error_worst_pct", 100 * percentile(e, 100));
        all.insert(all.end(), e.begin(), e.end());
    }
    const auto pct = [](double share) { return QString("%1 %").arg(100 * share, 0, 'f', 3); };
    const double p95 = percentile(all, 95);
    const double med = median(all);
    report.count("edge_accuracy_edges", all.size());
    report.count("edge_accuracy_refused", quint64(refused));
    report.figure("edge_mtf50_error_p95_pct", 100 * p95);
    report.figure("edge_mtf50_error_median_pct", 100 * med);
    report.figure("edge_mtf50_error_worst_pct", 100 * percentile(all, 100));
    report.goal("edge_mtf50_error_p95_le_2pct", p95 <= 0.02, "p95 " + pct(p95));
    report.goal("edge_mtf50_error_median_le_0.5pct", med <= 0.005, "median " + pct(med));
    report.goal("edge_mtf50_error_p95_le_1pct_stretch", p95 <= 0.01, "p95 " + pct(p95));

    // Edges of real lenses in 128 x 128 areas, kind by kind.
    const std::pair<Kind, const char *> kinds[] = {
        {Kind::Plain, "plain"}, {Kind::Glare, "glare"}, {Kind::Sharpened, "sharpened"}, {Kind::Both, "glare_sharpened"}};
    const int perKind = options.quick ? 16 : 80;
    {
        EdgeMeter meter;
        EdgeMeasurement m;
        cv::RNG rng(36);
        for (const auto &[kind, name] : kinds) {
            std::vector<double> kindErrors;
            int warned = 0;
            for (int i = 0; i < perKind; ++i) {
                const SlantedEdge e = realEdge(kind, rng);
                meter.measure(e.render(), cv::Rect(0, 0, 128, 128), m);
                const double truth = e.mtf50();
                const bool measured = m.status == EdgeMeasurement::Status::Measured;
                kindErrors.push_back(measured ? std::fabs(m.mtf50 - truth) / truth
                                              : std::numeric_limits<double>::infinity());
                warned += measured && Reading::ofEdge(m).state() != Reading::State::Valid;
            }
            const QString tag = QString("edge_real_%1").arg(name);
            const double p95Kind = percentile(kindErrors, 95);
            const double medKind = median(kindErrors);
            report.figure(tag + "_mtf50_error_p95_pct", 100 * p95Kind);
            report.figure(tag + "_mtf50_error_median_pct", 100 * medKind);
            report.figure(tag + "_mtf50_error_worst_pct", 100 * percentile(kindErrors, 100));
            report.count(tag + "_warned", quint64(warned));
            const double p95Goal = kind == Kind::Plain ? 0.01 : 0.02;
            report.goal(tag + (kind == Kind::Plain ? "_mtf50_error_p95_le_1pct" : "_mtf50_error_p95_le_2pct"),
                        p95Kind <= p95Goal, "p95 " + pct(p95Kind));
            report.goal(tag + "_mtf50_error_median_le_0.5pct", medKind <= 0.005, "median " + pct(medKind));
        }
    }

    // Repeatability: a still edge of each kind filmed again and again, the
    // frames differing only by noise of 1 % of the step; the MTF50's
    // standard deviation over its mean, the worst of the kinds.
    {
        const int frames = options.quick ? 10 : 40;
        EdgeMeter meter;
        EdgeMeasurement m;
        cv::RNG rng(12233);
        double worst = 0;
        for (const auto &[kind, name] : kinds) {
            SlantedEdge e = realEdge(kind, rng);
            e.noise = 0.01;
            double sum = 0, squares = 0;
            int measured = 0;
            for (int frame = 0; frame < frames; ++frame) {
                e.seed = std::uint64_t(frame + 1);
                meter.measure(e.render(), cv::Rect(0, 0, 128, 128), m);
                if (m.status != EdgeMeasurement::Status::Measured)
                    continue;
                ++measured;
                sum += m.mtf50;
                squares += m.mtf50 * m.mtf50;
            }
            const double mean = measured > 0 ? sum / measured : 0;
            const double spread = measured == frames && mean > 0
                                      ? std::sqrt(std::max(0.0, squares / measured - mean * mean)) / mean
                                      : std::numeric_limits<double>::infinity();
            report.figure(QString("edge_repeat_%1_sd_over_mean_pct").arg(name), 100 * spread);
            worst = std::max(worst, spread);
        }
        report.goal("edge_repeat_sd_over_mean_le_1pct", worst <= 0.01, "worst " + pct(worst));
    }

    // The time: one 128 x 128 edge area of a 1920 x 1080 grey frame against
    // the conversion of the simulated camera's frame to grey.
    const cv::Size frameSize(1920, 1080);
    const cv::Rect area(896, 476, 128, 128);
    SlantedEdge e;
    e.size = area.size();
    e.through = {64.3, 63.8};
    e.angleDegrees = 5.2;
    e.noise = 0.01;
    cv::Mat grey(frameSize, CV_8UC1, cv::Scalar(120));
    e.render().copyTo(grey(area));
    const cv::Mat bgr = simulatedFrame(frameSize);
    cv::Mat converted(frameSize, CV_8UC1);
    EdgeMeter meter;
    EdgeMeasurement m;
    const auto times = medianNsPerCall({[&] { meter.measure(grey, area, m); },
                                        [&] { cv::cvtColor(bgr, converted, cv::COLOR_BGR2GRAY); }},
                                       options.quick ? 5 : 21, options.quick ? 0.01 : 0.04);
    report.figure("edge_128x128_ns_per_area", times[0], 0);
    report.figure("cvtcolor_gray_1920x1080_ns_per_frame", times[1], 0);
    const double ratio = 5 * times[0] / times[1];
    report.ratio("ratio_5_edge_areas_vs_cvtcolor_1920x1080", ratio);
    report.goal("5_edge_areas_vs_cvtcolor_1920x1080_le_0.6", ratio <= 0.6,
                QString("ratio %1").arg(ratio, 0, 'f', 3));
}
