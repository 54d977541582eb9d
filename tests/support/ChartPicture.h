#pragma once

#include "measure/EdgePlace.h"
#include "measure/FieldPlace.h"
#include "measure/Reading.h"

#include <QStringList>
#include <QVector>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

// A chart of slanted squares as a bench camera films it, with the exact
// MTF50 of every square's edges: each square blurred by a Gaussian whose
// width follows the field (a tilted and curved focal surface), every pixel
// the blurred square integrated over the pixel's own square (as SlantedEdge
// does for one edge), the picture then darkened towards the corners
// (vignetting) and noise added. Clutter that holds no square's edge can be
// laid between the squares: round dots, text, lines, and squares cut by the
// picture's border. What the finder must find is `edges()`.
struct ChartPicture
{
    struct Square
    {
        cv::Point2d centre;
        double side = 100;
        double turnDegrees = 8; // clockwise as shown; its edges lie this far off the axes
    };
    enum class ClutterKind { Dot, Text, Line, CutSquare };
    struct Clutter
    {
        ClutterKind kind = ClutterKind::Dot;
        cv::Point2d at;
        double size = 40; // a dot's radius, a line's length, a cut square's side
    };
    // One edge of a square, as the truth a measurement is checked against.
    struct Edge
    {
        cv::Point2d middle;
        double lineDegrees = 0; // as EdgePlace's
        double mtf50 = 0;       // cycles per pixel, exact
        double field = 0;
        EdgeOrientation orientation = EdgeOrientation::Unknown;
        // The edge lies within 35 degrees of the radius or of its normal:
        // its orientation is plainly one or the other.
        bool clearlyOriented = false;
    };

    cv::Size size{1920, 1080};
    std::vector<Square> squares;
    std::vector<Clutter> clutter;
    bool darkOnLight = true;
    double ground = 200;     // the ground's level at the centre
    double contrast = 4;     // the lighter over the darker level
    double vignetting = 0;   // the corners' share darker than the centre
    // The blur: sigma at the centre, at the corners, and a tilt that adds
    // tilt * x / (half the width) (negative on the left).
    double sigmaCentre = 1.0;
    double sigmaCorner = 1.8;
    double tilt = 0;
    double noise = 0;        // Gaussian, standard deviation as a share of the step between the levels at the centre
    std::uint64_t seed = 1;

    // A grid of columns x rows squares filling the picture, each of
    // sideShare of its cell, turned by 3 to 19 degrees either way (clear of
    // the slants the edge meter reads poorly, see grid()); with
    // clutter, a dot, a word or a line between every four squares and
    // squares cut by each border.
    static ChartPicture grid(cv::Size size, int columns, int rows, double sideShare, bool clutter);

    // The blur of a square centred at `at`.
    double sigmaAt(const cv::Point2d &at) const;
    // Every edge of every square that lies whole inside the picture, at
    // least `margin` pixels from its border; four a square, in the squares'
    // order.
    std::vector<Edge> edges(double margin = 0) const;
    // Whether the square lies whole inside the picture, `margin` pixels clear
    // of its border.
    bool inside(const Square &square, double margin = 0) const;
    // The picture, CV_8UC1.
    cv::Mat render() const;
    // The same chart moved by (dx, dy), squares and clutter alike.
    ChartPicture shifted(double dx, double dy) const;
};

// How the edges found on a chart compare with its truth: each found edge is
// matched to the true edge whose middle lies within 6 pixels and whose line
// runs within 4 degrees of its own; one found twice, or not there at all,
// is a false edge.
struct ChartScore
{
    int edges = 0;       // true edges
    int found = 0;       // true edges found
    int falseEdges = 0;
    // |MTF50 - truth| / truth of each found edge; infinite for one that
    // read no value.
    std::vector<double> mtfErrors;
    int orientationChecked = 0; // found edges plainly sagittal or tangential
    int orientationWrong = 0;
    double worstFieldError = 0;
    QStringList notes; // what went wrong, edge by edge

    // `readings` in the order of `edges`; without them, MTF50 is not scored.
    static ChartScore of(const ChartPicture &chart, const QVector<EdgePlace> &edges,
                         const QVector<Reading> &readings = {});
    double foundShare() const { return edges > 0 ? double(found) / edges : 1.0; }
};
