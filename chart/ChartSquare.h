#pragma once

#include "measure/EdgePlace.h"

#include <opencv2/core/types.hpp>

#include <array>

// One slanted square (or near-square quadrilateral) of a chart as the finder
// saw it, in frame pixels.
struct ChartSquare
{
    // Corners in turn around the square, sub-pixel.
    std::array<cv::Point2d, 4> corners;
    bool darkOnLight = true; // a dark square on light ground, else light on dark

    cv::Point2d centre() const;
    // The length of the shortest and the longest side.
    double shortestSide() const;
    double longestSide() const;

    // Which way a side faces: its outward normal points up, right, down or
    // left in the picture. A square turned less than 45 degrees has one side
    // each way, which names its edges from frame to frame.
    enum Facing { Up, Right, Down, Left };
    static constexpr int sides = 4;
    // The two corners of the side facing `facing`.
    std::pair<cv::Point2d, cv::Point2d> side(Facing facing) const;

    // The edge area of the side facing `facing` on a frame of `frame`, with
    // where it lies: centred on the side's middle, clear of the corners by the
    // blur a bench lens gives, crossed by the edge from end to end, inside
    // the frame. False (nothing placed) when the side lies less than 2 or
    // more than 20 degrees off the pixel axes, or is too short to leave the
    // edge meter 40 pixels along it.
    bool edgeArea(Facing facing, const cv::Size &frame, EdgePlace *place) const;

    // Turns the corners so that they run clockwise as shown from the corner
    // that starts the side facing up.
    void normalise();
};
