#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

// A straight edge between two grey levels, slanted a little from the vertical
// or the horizontal and blurred by a Gaussian lens, as a camera with square
// pixels films it: every pixel is the blurred edge integrated over its square.
// A real lens's glare can be added (a share of the light spread by a wide
// Gaussian) and the camera's sharpening (unsharp masking); the line spread is
// then a sum of Gaussians, each pixel still exact. Its MTF is known exactly
// (mtf, trueMtf), which makes it the reference against which the edge
// measurement is checked. Pixel (x, y) is the unit square centred on (x, y);
// y grows downwards.
struct SlantedEdge
{
    cv::Size size{160, 160};
    bool vertical = true;       // the edge runs nearly vertically (else nearly horizontally)
    double angleDegrees = 5;    // its turn from the vertical or horizontal, clockwise as shown
    cv::Point2d through{80, 80}; // a point of the edge, in pixels
    double sigma = 1.0;         // Gaussian blur, standard deviation in pixels
    double tailShare = 0;       // share of the light spread by the glare instead
    double tailSigma = 10;      // the glare's Gaussian, standard deviation in pixels
    // Unsharp masking: the picture plus sharpenAmount times its difference
    // from itself blurred by a Gaussian of sharpenSigma pixels.
    double sharpenAmount = 0;
    double sharpenSigma = 1;
    double dark = 40;
    double light = 210;
    bool darkFirst = true;      // dark on the left (vertical) or at the top (horizontal)
    double noise = 0;           // Gaussian noise, standard deviation as a share of light - dark
    std::uint64_t seed = 1;     // of the noise

    // The picture, CV_8UC1: levels rounded and held to 0 ... 255.
    cv::Mat render() const;
    // The same without rounding or noise, CV_64FC1: the exact pixel values.
    cv::Mat renderExact() const;
    // The MTF across the edge at f cycles per pixel, and the frequency at
    // which it first falls to 0.5.
    double mtf(double f) const;
    double mtf50() const;

    // The line spread's Gaussians: weight and standard deviation.
    struct Blur
    {
        double weight;
        double sigma;
    };
    std::vector<Blur> blurs() const;
};

// The blurred unit step averaged over one pixel whose centre lies `across`
// pixels past the edge (negative: on the dark side), for a Gaussian blur of
// sigma pixels across the edge (0: sharp) and the edge's unit normal (nx, ny)
// in pixels. Exact: the pixel's square seen across the edge is a box of |nx|
// convolved with one of |ny|.
double edgePixelMean(double across, double sigma, double nx, double ny);

// The MTF of such an edge across it at f cycles per pixel: the Gaussian's
// exp(-2 pi^2 sigma^2 f^2) times the pixel square seen across the edge, a box
// of cos(theta) convolved with one of sin(theta): sinc(f cos) sinc(f sin).
double trueMtf(double sigma, double angleDegrees, double f);
// The frequency at which trueMtf is 0.5, in cycles per pixel.
double trueMtf50(double sigma, double angleDegrees);
