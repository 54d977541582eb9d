// The meter against the obvious library route: cv::mean over the white and
// black areas, a comparison mask per side of the threshold over the
// measurement area and masked means with cv::mean(src, mask). For 24-bit
// images the library route first makes the luma image of each area (and only
// of the areas) with cv::transform and the meter's BT.601 studio-range
// coefficients. Both routes must give the same value, which is printed.
// The meter does more than the route: its first pass over the measurement
// area also sums its columns and rows, whose alternations tell bars from a
// border (MeterStats::alternations); its times include that.

#include "bench/Benches.h"

#include "capture/FocusChart.h"
#include "measure/MtfMeter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

struct Case
{
    const char *name;
    cv::Size frame;
    QRect white;
    QRect black;
    QRect measure;
    bool color;
};

cv::Rect toCv(const QRect &r)
{
    return cv::Rect(r.left(), r.top(), r.width(), r.height());
}

// The meter's value computed with OpenCV's primitives. Its buffers persist
// from call to call, so like the meter it allocates nothing once warm.
class OpenCvRoute
{
public:
    // Returns whether a value was found (the meter's rule: both contrasts
    // non-zero) and writes it.
    bool compute(const cv::Mat &image, const Case &c, double *value)
    {
        const cv::Mat white = luma(image, toCv(c.white), whiteLuma);
        const cv::Mat black = luma(image, toCv(c.black), blackLuma);
        const double reference = std::fabs(cv::mean(white)[0] - cv::mean(black)[0]);
        if (reference == 0)
            return false;
        const cv::Mat measure = luma(image, toCv(c.measure), measureLuma);
        const double threshold = cv::mean(measure)[0];
        // cv::compare against a fractional scalar compares exactly (it rounds
        // the bound the right way for 8-bit data).
        cv::compare(measure, threshold, above, cv::CMP_GT);
        cv::compare(measure, threshold, below, cv::CMP_LT);
        // cv::mean gives 0 for an empty mask, as the meter does.
        const double contrast = std::fabs(cv::mean(measure, above)[0] - cv::mean(measure, below)[0]);
        if (contrast == 0)
            return false;
        *value = contrast / reference;
        return true;
    }

    // The luma image of one area: the area itself for 8-bit images; for
    // 24-bit ones cv::transform with 0.098 B + 0.504 G + 0.257 R + 16. It
    // rounds to the nearest integer where the meter truncates, so the offset
    // is 16 - 0.4995: the exact sums are multiples of 0.001, and float
    // rounding stays far below the 0.0005 margin.
    cv::Mat luma(const cv::Mat &image, const cv::Rect &area, cv::Mat &buffer) const
    {
        const cv::Mat roi = image(area);
        if (image.channels() == 1)
            return roi;
        cv::transform(roi, buffer, lumaMatrix);
        return buffer;
    }

private:
    const cv::Matx14d lumaMatrix{0.098, 0.504, 0.257, 16.0 - 0.4995};
    cv::Mat whiteLuma, blackLuma, measureLuma;
    cv::Mat above, below;
};

// Pixels of a 24-bit area where the two routes' lumas differ.
qint64 lumaMismatches(const cv::Mat &image, const cv::Rect &area, const OpenCvRoute &route)
{
    cv::Mat buffer;
    const cv::Mat luma = route.luma(image, area, buffer);
    qint64 mismatches = 0;
    for (int y = 0; y < area.height; ++y) {
        const cv::Vec3b *src = image.ptr<cv::Vec3b>(area.y + y) + area.x;
        const quint8 *l = luma.ptr<quint8>(y);
        for (int x = 0; x < area.width; ++x)
            mismatches += MtfMeter::luma24(src[x][0], src[x][1], src[x][2]) != l[x];
    }
    return mismatches;
}

} // namespace

void benchMeter(Report &report, const BenchOptions &options)
{
    // The default cases measure the window's default areas, those the chart
    // is laid out for. The 1000 x 1000 case films the chart at 1280 x 1024,
    // its reference areas scaled with the chart (2 x 2.133).
    const FocusChart &chart = focusChart();
    const Case cases[] = {
        {"8bit_default", {640, 480}, chart.whiteArea, chart.blackArea, chart.measureArea, false},
        {"24bit_default", {640, 480}, chart.whiteArea, chart.blackArea, chart.measureArea, true},
        {"8bit_1000x1000", {1280, 1024}, QRect(120, 96, 400, 320), QRect(760, 96, 400, 320),
         QRect(140, 12, 1000, 1000), false},
        {"24bit_1000x1000", {1280, 1024}, QRect(120, 96, 400, 320), QRect(760, 96, 400, 320),
         QRect(140, 12, 1000, 1000), true},
    };
    const int batches = options.quick ? 5 : 21;
    const double batchSeconds = options.quick ? 0.01 : 0.04;

    report.text("opencv_24bit_luma_route", "cv::transform on the area ROIs, 0.098 B + 0.504 G + 0.257 R + (16 - 0.4995), rounded");
    report.count("opencv_threads", quint64(cv::getNumThreads()));

    double worst = 0;
    for (const Case &c : cases) {
        const cv::Mat bgr = simulatedFrame(c.frame);
        cv::Mat image;
        if (c.color)
            image = bgr;
        else
            cv::cvtColor(bgr, image, cv::COLOR_BGR2GRAY);

        MtfMeter meter;
        meter.setImage(image.data, image.cols, image.rows, c.color ? 24 : 8);
        meter.setWhiteArea(c.white.x(), c.white.y(), c.white.width(), c.white.height());
        meter.setBlackArea(c.black.x(), c.black.y(), c.black.width(), c.black.height());
        meter.setMeasureArea(c.measure.x(), c.measure.y(), c.measure.width(), c.measure.height());
        OpenCvRoute route;

        double meterValue = -1;
        double routeValue = -1;
        meter.compute(&meterValue);
        route.compute(image, c, &routeValue);
        const QString name = QString::fromLatin1(c.name);
        report.figure("meter_" + name + "_value", meterValue, 9);
        report.figure("opencv_" + name + "_value", routeValue, 9);
        report.text("values_match_" + name,
                    std::fabs(meterValue - routeValue) <= 1e-12 * std::fabs(meterValue) ? "yes" : "NO");
        if (c.color) {
            qint64 mismatches = 0;
            for (const QRect &area : {c.white, c.black, c.measure})
                mismatches += lumaMismatches(image, toCv(area), route);
            report.count("opencv_" + name + "_luma_mismatch_px", quint64(mismatches));
        }

        double sink = 0;
        const auto times = medianNsPerCall(
            {[&] { meter.compute(&sink); }, [&] { route.compute(image, c, &sink); }}, batches,
            batchSeconds);
        const double pixels = double(c.white.width()) * c.white.height()
                              + double(c.black.width()) * c.black.height()
                              + double(c.measure.width()) * c.measure.height();
        report.figure("meter_" + name + "_ns_per_px", times[0] / pixels);
        report.figure("opencv_" + name + "_ns_per_px", times[1] / pixels);
        const double ratio = times[0] / times[1];
        report.ratio("ratio_meter_vs_opencv_" + name, ratio);
        worst = std::max(worst, ratio);
    }
    report.goal("meter_vs_opencv_le_1.0", worst <= 1.0,
                QString("worst ratio %1").arg(worst, 0, 'f', 3));
}
