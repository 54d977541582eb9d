#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <limits>
#include <vector>

namespace cv::hal {
struct DFT1D;
}

// What the measurement of one edge area found. Filled step by step, and a
// refusal keeps what was found before it: the orientation and the contrast
// once the area's profiles are read (from NoEdge on), the angle once the
// edge's line is fitted (BadAngle, LowContrast); the curve and the MTF50 only
// when Measured.
struct EdgeMeasurement
{
    enum class Status {
        Measured,
        NoEdge,      // no single dark-to-light step crosses the area
        BadAngle,    // slanted less than 2 or more than 20 degrees
        LowContrast, // contrast below 20 %
        Clipped,     // more than 0.5 % of the pixels at 0 or 255
        TooSmall     // fewer than 20 pixels across the edge or 40 along it
    };

    Status status = Status::NoEdge;
    // Frequency at which the MTF falls to one half, in cycles per pixel
    // across the edge.
    double mtf50 = std::numeric_limits<double>::quiet_NaN();
    // The edge's turn from the vertical (or horizontal), clockwise as shown.
    double angleDegrees = std::numeric_limits<double>::quiet_NaN();
    bool vertical = true; // the edge runs nearly vertically
    // (light - dark) / (light + dark), the levels being the darkest and the
    // lightest mean of a column (vertical edge) or row (horizontal) of the
    // area.
    double contrast = 0;
    // The MTF across the edge at k * frequencyStep cycles per pixel, from 0
    // to 0.5 inclusive.
    std::vector<double> mtf;
    double frequencyStep = 0;
    double mtfAtQuarterNyquist = std::numeric_limits<double>::quiet_NaN(); // at 0.125 cycles per pixel
};

// Measures the MTF of one slanted edge in an area of an 8-bit grey picture,
// the slanted-edge way: the edge's position in every line of pixels, a
// straight line fitted through them, every pixel projected onto the edge's
// normal into bins of a quarter pixel (the edge spread), its derivative (the
// line spread) under a window, its Fourier transform normalised to 1 at zero
// frequency and corrected for the derivative and the binning. A plain object
// without threads; its buffers grow to the largest area measured and are
// then reused, so a worker keeps one and measures all its edge areas with it.
class EdgeMeter
{
public:
    static constexpr double frequencyStep = 1.0 / 128;

    // Measures the area (clipped to the picture) of a CV_8UC1 picture into
    // result, reusing result's curve buffer.
    void measure(const cv::Mat &grey, const cv::Rect &area, EdgeMeasurement &result);

private:
    // The edge's position in every line across it (sums: of each line's
    // pixels); false when too few lines hold it.
    bool locateEdge(const cv::Mat &lines, const std::vector<std::uint32_t> &sums, double dark,
                    double light, bool darkFirst);
    // One pass of the centroids around the fitted line, then a new fit;
    // false when too few lines hold the edge. spreadWidth: the line spread's
    // standard deviation under the window, in pixels.
    bool centroidPass(int count, int length, double step, double *spreadWidth);
    // Least squares line through the positions of the lines that hold the
    // edge: position = offset + slope * line.
    void fitLine();
    // The edge spread across the fitted line, one value per quarter-pixel bin.
    void binEdgeSpread(const cv::Mat &lines, bool darkFirst);
    // The MTF curve and its MTF50 from the edge spread; false if no crossing.
    bool transform(EdgeMeasurement &result);

    std::vector<std::uint32_t> columnSums;
    std::vector<std::uint32_t> rowSums;
    cv::Mat transposed;           // a horizontal edge's area turned, in its top-left corner
    std::vector<double> position; // of the edge in each line, NaN where none
    double centroidHalfWidth = 0; // of the window the positions were found in
    std::vector<float> derivative; // of each line, pixel to pixel, rising across the edge
    std::vector<float> windowCos; // the centroid window's turn at each pixel of a line
    std::vector<float> windowSin;
    double offset = 0;
    double slope = 0;
    std::vector<std::int32_t> binOf; // the bin of each pixel of a line
    std::vector<std::uint64_t> binTotals; // of each bin: its pixels' count << 32 | their sum
    std::vector<double> spread;   // the binned edge spread
    std::vector<double> weighted; // the windowed line spread, padded with zeros
    std::vector<double> spectrum; // its discrete Fourier transform, complex values in turn
    // The plan of the transform, for transformLength values; made when the
    // length changes (and shared by a copy of the meter, as transposed is).
    cv::Ptr<cv::hal::DFT1D> transformPlan;
    int transformLength = 0;
};

// One measurement with a meter of its own; for one-off use.
EdgeMeasurement measureEdge(const cv::Mat &grey, const cv::Rect &area);
