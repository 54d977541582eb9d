#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QtGlobal>

#include <opencv2/core/mat.hpp>

#include <array>
#include <utility>
#include <vector>

// The focusing chart that the simulated camera films, and that can be printed
// for a real camera: a white field, a black field, patches of vertical
// black-and-white bars and dark squares turned a little, for slanted-edge
// areas, on a mid-gray ground, laid out under the default areas of a
// 640 x 480 frame: the white, black and first measurement area, and the
// further areas' default places that the reference areas leave free. All
// geometry is in units of that frame; a frame of another size scales it in x
// and y. Grey levels are those of a print (paper white and ink black), not
// the full 0 ... 255.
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
    // The bars fill each bar field from its left edge, barWidth each,
    // alternating dark (the first and the last) and light; the first field
    // lies under the measurement area.
    std::vector<QRectF> barFields;
    double barWidth = 0;
    int darkLevel = 0;
    int lightLevel = 0;

    // Dark squares turned clockwise (as shown) by squareTurn degrees: their
    // sides are edges slanted from the vertical and the horizontal. Each lies
    // on the ground, 16 units or more (three of the strongest blur) from the
    // fields and the bars.
    struct Square
    {
        QPointF centre;
        double side = 0;
    };
    std::vector<Square> squares;
    double squareTurn = 0;
    int squareLevel = 0;

    // The areas the chart is laid out for; each field holds its area with a
    // margin that a defocused edge does not cross.
    QRect whiteArea;
    QRect blackArea;
    QRect measureArea;

    // The light bars of a bar field as intervals [left, right) of x.
    std::vector<std::pair<double, double>> lightBars(const QRectF &barField) const;
    // A square's corners, clockwise as shown from the one that was at the
    // top left before the turn.
    std::array<QPointF, 4> corners(const Square &square) const;
};

// The one chart of the program.
const FocusChart &focusChart();

// Renders a chart at one frame size, defocused by a Gaussian lens blur whose
// standard deviation is given in chart units (0 = sharp). Every pixel is the
// chart integrated over its square, so edges between pixels are smooth at any
// scale. The chart's rectangles make a sum of products of 1-D profiles:
// prepare computes those per size and blur, and a row costs a few operations
// per pixel. Rows with the same vertical weights are the same row, so most of
// a frame is computed once. A turned square is the product of two blurred
// stripes between its opposite sides, each tabulated across its sides; along
// its sides, away from the corners, every pixel is exact (edgePixelMean), so
// the edges' MTF is known. Rows that cross a square add it to the cached row.
//
// A lens that is tilted blurs each part of the picture by its own amount:
// prepare takes one blur per band of columns, the bands splitting the frame's
// width evenly. Each edge is blurred by the blur of the band its place lies
// in (a side of a square by that of its middle), and a horizontal edge in
// each band's columns by that band's; one band is a lens without tilt.
class FocusChartRenderer
{
public:
    explicit FocusChartRenderer(const FocusChart &chart = focusChart());

    void prepare(cv::Size size, double blur);
    void prepare(cv::Size size, const std::vector<double> &bandBlurs);
    // The band of a place x (pixels) across a frame of `width` cut into
    // `bands`: the one blurring edges there.
    static int bandAt(double x, int width, int bands);
    // The grey levels of row y of the prepared picture; valid until the next
    // call of row or prepare.
    const quint8 *row(int y);
    // The whole prepared picture into gray (CV_8UC1; its buffer is reused when
    // it has the size already).
    void render(cv::Mat &gray);

    cv::Size size() const { return frameSize; }

private:
    // One rectangle's contribution: amplitude x xProfile(x) x the y profile
    // of x's band at y. The bands bandBegin ... bandEnd - 1 cover the columns
    // [xBegin, xEnd) outside which xProfile is 0; yProfile holds their
    // weights row by row.
    struct Term
    {
        float amplitude = 0;
        std::vector<float> xProfile;
        std::vector<float> yProfile;
        int xBegin = 0;
        int xEnd = 0;
        int bandBegin = 0;
        int bandEnd = 0;
        size_t weightsAt = 0; // where its weights start in rowWeights
    };

    // The blurred step across one direction of side, averaged over a pixel
    // (edgePixelMean), at the distance s inside the side: tabulated from
    // -reach in steps of perEntry; taken as 0 before and 1 after the table.
    struct Step
    {
        double sigma = 0;
        double larger = 0;  // of |nx| and |ny|: the pixel's square seen across
        double smaller = 0; // the side is a box of one convolved with the other
        double reach = 0;
        double perEntry = 1;
        std::vector<float> values;

        float at(double s) const;
    };
    // The stripe between two opposite sides of a square, blurred: at the
    // distance t along the unit normal (nx, ny) in pixels it is values at
    // (t - start) / perEntry, interpolated linearly; 0 before and after the
    // table, whose last entry is a 0 to spare a bounds check. Exactly 1 from
    // oneFrom to oneTo.
    struct Stripe
    {
        double nx = 0;
        double ny = 0;
        double start = 0;
        double perEntry = 1;
        double oneFrom = 0;
        double oneTo = 0;
        std::vector<float> values;
    };
    // A square's contribution: amplitude x the product of its two stripes,
    // over the pixels [xBegin, xEnd) x [yBegin, yEnd) that its blur reaches.
    struct Patch
    {
        float amplitude = 0;
        std::array<Stripe, 2> stripes;
        int xBegin = 0;
        int xEnd = 0;
        int yBegin = 0;
        int yEnd = 0;
    };
    void prepareSquares(double sx, double sy, const std::vector<double> &bandBlurs);
    // Tabulates the stripe between the side from a to b and the opposite
    // side through c (pixels), blurred by (sigmaX, sigmaY) pixels at the
    // near side and farSigmaX, farSigmaY at the far one, from the steps of
    // those blurs across that direction, shared by the squares; gives how far
    // the blur reaches beyond the sides.
    double prepareStripe(Stripe &stripe, QPointF a, QPointF b, QPointF c, QPointF sigma, QPointF farSigma);
    // The step of a blur across a side with that normal, made if it is new.
    size_t stepFor(double sigma, double larger, double smaller);
    // Adds the squares that cross row y to the row's levels.
    void addSquares(int y, float *levels) const;
    // Rounds a row's levels into bytes, clamped to 0 ... 255.
    static void roundRow(const float *levels, quint8 *out, int n);

    const FocusChart &chart;
    cv::Size frameSize;
    std::vector<Term> terms;
    std::vector<Step> steps; // the first stepCount are this blur's; the rest keep their buffers
    size_t stepCount = 0;
    std::vector<Patch> patches;
    std::vector<float> squareLevels; // a row crossing squares, before rounding
    std::vector<quint8> squareRow;
    std::vector<int> bandStarts; // band j's columns are [bandStarts[j], bandStarts[j + 1])
    std::vector<float> rowWeights; // the weights the cached row was built with, term by term
    std::vector<quint8> cachedRow;
    std::vector<float> accumulator; // a row being summed, before rounding
    bool rowValid = false;
};

// Convenience: renders focusChart() at the size with the blur into gray.
void renderFocusChart(cv::Mat &gray, cv::Size size, double blur = 0);
