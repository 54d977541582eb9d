#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// One rectangular area of the image, in pixels: x grows to the right and y
// downwards from the top-left pixel (0, 0). Clipped to the image when used.
struct MeterArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What one measurement found, for judging whether it is a value at all.
// Pixel counts are those of the areas after clipping to the image; the
// clipped counts are the pixels at the top of the luma range (255) in the
// white and the measurement area and at its bottom (0) in the black area.
struct MeterStats
{
    int status = -1; // as compute: -1 no image, -2 unsupported pixel size, 0 measured
    qint64 whitePixels = 0;
    qint64 blackPixels = 0;
    qint64 measurePixels = 0;
    double meanWhite = 0;
    double meanBlack = 0;
    double meanMeasure = 0;
    double contrast = 0; // |mean above - mean below| inside the measurement area
    // The measurement area's light and dark parts: the means of its pixels
    // above and below its own mean (0 for a part without pixels).
    double meanAbove = 0;
    double meanBelow = 0;
    qint64 whiteAtTop = 0;
    qint64 blackAtBottom = 0;
    qint64 measureAtTop = 0;
    // How often the measurement area turns from light to dark or back
    // across its stripes: along its rows (vertical bars) or down its
    // columns (horizontal bars), whichever turns more. A border turns once,
    // a square or a line at most twice, bars once per bar edge (see
    // measure).
    int alternations = 0;
};

// Measures the MTF value of one image: the contrast inside the measurement
// area divided by the contrast between the white and the black reference area.
// A plain object with no threads; it reads the image where it lies and
// allocates only for a measurement area larger than any before. The capture
// worker owns one and uses it from its own thread only.
class MtfMeter
{
public:
    MtfMeter() = default;

    // Stores the image to measure: one byte per pixel (8, gray) or three (24,
    // blue, green, red); rows follow one another bytesPerLine apart, or with no
    // gap when it is 0. The caller keeps the buffer alive and unchanged until
    // compute or measure returns.
    // Returns -1 (and keeps the previous image) when data is null, else 0.
    int setImage(const quint8 *data, int width, int height, int bitsPerPixel, int bytesPerLine = 0);

    void setWhiteArea(int x, int y, int width, int height);
    void setBlackArea(int x, int y, int width, int height);
    void setMeasureArea(int x, int y, int width, int height);

    // -1: no image set; -2: bitsPerPixel neither 8 nor 24; 0: computed. *value
    // is written only when both the reference contrast and the measured contrast
    // are non-zero and value is not null: a flat picture, an empty measurement
    // area and an empty white or black area all leave it untouched.
    int compute(double *value) const;
    // Everything compute looks at, in one pass over the areas: the means,
    // the measured contrast and the clipped pixels; and the alternations of
    // the measurement area's profiles, the means of its columns and of its
    // rows. A profile alternates when it passes from below the area's mean
    // less a margin to above the mean plus the margin, or back; the margin
    // is stripeSwing of the profile's range or stripeNoise times its noise,
    // whichever is larger. The noise is read off the other profile, which
    // bars across this one leave flat: the median step between neighbours,
    // scaled to one pixel and back to a mean of this profile's pixels (none
    // for an area of one row or column). Every area is measured
    // even when another is empty, so a caller can say which one failed.
    // With `references`, a measurement of the same image and White and Black
    // areas, their figures are taken from it instead of summed again: the
    // measurement areas of one frame sum the references once.
    MeterStats measure(const MeterStats *references = nullptr) const;

    // Luma of one 24-bit pixel: ((0.504 G + 0.257 R) + 0.098 B) + 16 in double
    // precision, truncated toward zero; 16 for black, 235 for white.
    static int luma24(quint8 blue, quint8 green, quint8 red);

    // The margins of an alternation: a share of the profile's range, and a
    // multiple of its noise (its standard deviation).
    static constexpr double stripeSwing = 0.15;
    static constexpr double stripeNoise = 5.0;

private:
    const quint8 *data = nullptr; // not owned; null until an image is set
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int bytesPerLine = 0; // 0: rows without gap
    MeterArea blackArea{0, 0, 100, 100};
    MeterArea whiteArea{200, 200, 100, 100};
    MeterArea measureArea{300, 300, 100, 100};
    // measure's sums of the measurement area's columns and rows and the
    // steps between neighbours: grown to the largest area measured, then
    // reused. Only measure writes them, on its caller's thread.
    mutable std::vector<std::uint32_t> columnSums;
    mutable std::vector<std::uint64_t> rowSums;
    mutable std::vector<std::uint64_t> steps;
};
