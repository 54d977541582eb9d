#pragma once

#include <QRect>
#include <QRectF>
#include <QtGlobal>

#include <opencv2/core/mat.hpp>

#include <utility>
#include <vector>

// The focusing chart that the simulated camera films, and that can be printed
// for a real camera: a white field, a black field and a pattern of vertical
// black-and-white bars on a mid-gray ground, laid out under the default areas
// of a 640 x 480 frame. All geometry is in units of that frame; a frame of
// another size scales it in x and y. Grey levels are those of a print (paper
// white and ink black), not the full 0 ... 255.
struct FocusChart
{
    struct Field
    {
        QRectF rect;
        int level = 0;
    };

    static constexpr double width = 640;
    static constexpr double height = 480;

    int groundLevel = 0;
    Field whiteField;
    Field blackField;
    // The bars fill barField from its left edge, barWidth each, alternating
    // dark (the first) and light.
    QRectF barField;
    double barWidth = 0;
    int darkLevel = 0;
    int lightLevel = 0;

    // The areas the chart is laid out for; each field holds its area with a
    // margin that a defocused edge does not cross.
    QRect whiteArea;
    QRect blackArea;
    QRect measureArea;

    // The light bars as intervals [left, right) of x.
    std::vector<std::pair<double, double>> lightBars() const;
};

// The one chart of the program.
const FocusChart &focusChart();

// Renders a chart at one frame size, defocused by a Gaussian lens blur whose
// standard deviation is given in chart units (0 = sharp). Every pixel is the
// chart integrated over its square, so edges between pixels are smooth at any
// scale. The chart is a sum of rectangles, so the blurred picture is a sum of
// products of 1-D profiles: prepare computes those per size and blur, and a row
// costs a few operations per pixel. Rows with the same vertical weights are
// the same row, so most of a frame is computed once.
class FocusChartRenderer
{
public:
    explicit FocusChartRenderer(const FocusChart &chart = focusChart());

    void prepare(cv::Size size, double blur);
    // The grey levels of row y of the prepared picture; valid until the next
    // call of row or prepare.
    const quint8 *row(int y);
    // The whole prepared picture into gray (CV_8UC1; its buffer is reused when
    // it has the size already).
    void render(cv::Mat &gray);

    cv::Size size() const { return frameSize; }

private:
    // One rectangle's contribution: amplitude x xProfile(x) x yProfile(y).
    struct Term
    {
        float amplitude = 0;
        std::vector<float> xProfile;
        std::vector<float> yProfile;
        int xBegin = 0; // xProfile is 0 outside [xBegin, xEnd)
        int xEnd = 0;
    };

    const FocusChart &chart;
    cv::Size frameSize;
    std::vector<Term> terms;
    std::vector<float> rowWeights; // the weights the cached row was built with
    std::vector<quint8> cachedRow;
    std::vector<float> accumulator; // a row being summed, before rounding
    bool rowValid = false;
};

// Convenience: renders focusChart() at the size with the blur into gray.
void renderFocusChart(cv::Mat &gray, cv::Size size, double blur = 0);
