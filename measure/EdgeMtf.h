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
        TooSmall,    // fewer than 20 pixels across the edge or 40 along it
        TwoEdges,    // a second edge beside the one found, along it
        Corner,      // an edge ends inside the area, another leaves it there
        Bars         // three or more edges in turn dark and light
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
    // Measured, but the edge spread still climbs towards a border of the
    // area: the area cuts off the light a lens spreads far (its glare), and
    // the MTF50 reads high.
    bool tailCut = false;
};

// Measures the MTF of one slanted edge in an area of an 8-bit grey picture,
// the slanted-edge way: the edge's position in every line of pixels, a
// straight line fitted through them, every pixel projected onto the edge's
// normal into bins of a quarter pixel (the edge spread), its derivative (the
// line spread) over the whole width of the area, its Fourier transform
// normalised to 1 at zero frequency and corrected for the derivative and the
// binning. Near the edge the line spread is taken as it is, under a window;
// the rest, where a lens's glare spreads faint light over tens of pixels, is
// averaged over spans that widen with the distance and its transform
// filtered down to the glare's own low frequencies: the MTF is normalised
// with all the light, without the noise of the far pixels. A plain object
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
    // The edge spread across the fitted line, one value per quarter-pixel bin
    // near the edge, and one per pixel of the lines over their whole length;
    // skipClipped leaves out the pixels at 0 and 255, whose level is lost.
    void binEdgeSpread(const cv::Mat &lines, bool darkFirst, bool skipClipped);

    // The reading of the spread and the profiles, in EdgeSpread.cpp.
    // The sum of the coarse edge spread's bins from..to, which may lie
    // beyond its ends.
    double coarseSum(int from, int to) const;
    // Whether a profile across the area crosses bars: turns up and down by
    // half its range or more, three times or more.
    static bool crossesBars(const std::vector<std::uint32_t> &profile);
    // Whether an area through which no edge runs holds a corner, from its
    // profiles' steps along and across the edge.
    static bool turnsCorner(double stepAlong, double stepAcross);
    // Whether the coarse edge spread holds a second edge beside the main one.
    bool secondEdge() const;
    // Whether the coarse edge spread still climbs towards either end.
    bool spreadCutOff() const;
    // The line spread beyond flat pixels from the edge, per coarse bin
    // (farSpread), averaged over spans that widen with the distance.
    void farLineSpread(double flat);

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
    std::vector<double> fineBefore; // its prefix sums from its first filled bin
    // The edge spread a pixel to a bin over the lines' whole length: each
    // line's pixels added at their offset from the line's edge position
    // rounded to a pixel, in sums and counts (counts as steps, summed
    // later); then each bin's mean from the dark side to the light side, and
    // their prefix sums.
    std::vector<std::uint32_t> coarseSums;
    std::vector<std::int32_t> coarseSteps;
    std::vector<std::uint32_t> coarseLost; // clipped pixels left out, when they are
    std::vector<std::uint16_t> coarseNarrow; // sums of up to 257 lines at a time
    std::vector<double> coarse;
    std::vector<double> coarseBefore; // of the bins before each
    int coarseBins = 0;
    double coarseCentre = 0;   // the bin of the edge, from the dark side
    double coarseSpacing = 1;  // pixels across the edge from bin to bin
    std::vector<double> weighted; // the windowed line spread, folded (see transform)
    std::vector<double> farSpread; // the line spread far out, per coarse bin
    std::vector<double> farRow;   // the glare's line spread, folded likewise
    std::vector<double> spectrum; // their discrete Fourier transforms, complex values in turn
    std::vector<double> farSpectrum;
    std::vector<double> filter;   // the far spread's filter at each frequency
    // The plan of the transform, for transformLength values; made when the
    // length changes (and shared by a copy of the meter, as transposed is).
    cv::Ptr<cv::hal::DFT1D> transformPlan;
    int transformLength = 0;
};

// One measurement with a meter of its own; for one-off use.
EdgeMeasurement measureEdge(const cv::Mat &grey, const cv::Rect &area);
