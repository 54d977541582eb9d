#pragma once

#include "shown/ShownPart.h"

#include <QImage>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

// A picture made for one part of the view, in the screen's format
// (QImage::Format_RGB32), so that painting it is a copy. Below 100 % it
// holds the part's view pixels, each the mean of the picture pixels it
// covers, painted 1:1 at part.view's top left; at and above 100 % it holds
// the part's picture pixels (part.pictureRect()), painted enlarged.
struct ShownPicture
{
    QImage image; // null: none
    ShownPart part;

    bool fits(const ShownPart &p) const { return !image.isNull() && part == p; }
};

// Makes shown pictures. Keeps its weight tables and row sums from call to
// call, so that once the sizes stand a frame allocates nothing but what the
// buffer given lacks. Owned by one thread: the capture loop has one, the
// camera view another.
class ShownPictureMaker
{
public:
    // From an 8-bit grey or RGB picture (borrowed for the call) whose size is
    // part.frame. Writes into *buffer when it has the size and format and no
    // one else holds it (the worker passes its ring slot's picture), else
    // gives a new picture. A null picture for an invalid part or an
    // unsuitable picture.
    ShownPicture make(const cv::Mat &picture, const ShownPart &part, QImage *buffer = nullptr);
    // The same from a still picture (grey or RGB888; other formats converted
    // first).
    ShownPicture make(const QImage &picture, const ShownPart &part, QImage *buffer = nullptr);

private:
    // One axis of an area reduction: view pixel i (of the part) takes `count`
    // picture pixels from first[i], weighted by weights[i * count + k], the
    // weights of each summing to weightOne.
    struct Taps
    {
        int offset = -1; // the part's first view pixel
        int size = 0;    // view pixels
        int length = 0;  // picture pixels
        double scale = 0;
        int count = 0;
        std::vector<int> first;
        std::vector<std::uint16_t> weights;
        // The weights padded with zeros to eight a view pixel (for a count
        // of at most eight), for reduceGrey.
        std::vector<std::int16_t> eights;
    };
    static void prepare(Taps &taps, int offset, int size, int length, double scale);
    template <int Channels>
    void reduce(const cv::Mat &picture, QImage &out);
    // The same for grey in SIMD registers (ShownGreyReduction.cpp); false
    // where it does not apply (no SSE2, a part less than eight pixels wide,
    // a picture less than sixteen), for reduce<1>.
    bool reduceGrey(const cv::Mat &picture, QImage &out);

    Taps columns;
    Taps rows;
    // One picture row's worth, weighted down the column (for reduceGrey
    // halved, and eight more past the end).
    std::vector<std::uint16_t> rowSums;
};
