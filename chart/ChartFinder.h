#pragma once

#include "chart/ChartSquare.h"

#include <opencv2/core/mat.hpp>

#include <vector>

// Finds a chart's slanted squares in a grey frame: dark on light and light on
// dark, whole inside the picture, with sides of minSide pixels and longer,
// under the blur, vignetting, noise and low contrast of a real bench. Round
// dots, text, lines and squares cut by the picture's border are left out.
// The search runs on the frame at half size against the local mean level
// (so that vignetting and a chart lit unevenly do not matter); each square's
// sides are then fitted as straight lines through its outline. A plain
// object without threads: its buffers are kept from frame to frame, so one
// thread keeps one finder.
class ChartFinder
{
public:
    // Shorter sides are not looked for: an edge area clear of the corners
    // would not hold the 40 pixels along the edge that the edge meter needs.
    static constexpr double minSide = 50;
    // The longest side over the shortest, at most: squares seen at an angle
    // still count, bars and lines do not.
    static constexpr double maxAspect = 1.6;

    // Every square of the CV_8UC1 frame, into *squares (cleared first), each
    // normalised (ChartSquare::normalise).
    void find(const cv::Mat &grey, std::vector<ChartSquare> *squares);
    // Looks for `was` again near where it was, after a drift of a few pixels
    // (up to `reach`): its sides are fitted again where they were, or else
    // its surroundings alone are searched. False when it is not there whole
    // (gone, cut by the border, hidden).
    bool follow(const cv::Mat &grey, const ChartSquare &was, double reach, ChartSquare *now);

private:
    // The squares whose outlines are the outer contours of `binary` (made from
    // the frame `grey` at half size, its pixel (0, 0) at `origin` of the
    // frame), refined on the frame and appended to *squares; none touching
    // the binary's border.
    void squaresIn(const cv::Mat &grey, const cv::Mat &binary, const cv::Point &origin, bool darkOnLight,
                   std::vector<ChartSquare> *squares);
    // The square a contour outlines, if it does.
    bool squareOf(const std::vector<cv::Point> &contour, ChartSquare *square);
    // Each side of `square` fitted again on the frame itself, through the
    // places where the level crosses halfway between the square's and the
    // ground's along the side: the half-size outline gives the slant to a
    // degree or so, this to a tenth. False when a side shows no such step.
    bool refine(const cv::Mat &grey, ChartSquare *square);

    cv::Mat half;   // the frame (or the searched part) at half size
    cv::Mat mean;   // its local mean
    cv::Mat bound;  // the mean scaled to a threshold
    cv::Mat binary; // dark (or light) pixels
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    std::vector<cv::Point> polygon;
    std::vector<cv::Point2f> sidePoints;
    std::vector<float> profile;
};
