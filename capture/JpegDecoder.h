#pragma once

#include <opencv2/core/mat.hpp>

// Decodes the JPEG frames of an MJPG camera with libjpeg-turbo (its TurboJPEG
// interface) straight into buffers the caller owns: to grey from the luma
// alone, without decoding the colour planes, or to RGB or BGR. It allocates
// no pixels; libjpeg-turbo's working memory of a few rows is its own. One per
// capture loop, used by one thread at a time.
class JpegDecoder
{
public:
    enum class Pixels { Gray, Rgb, Bgr };

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    // Whether a frame is laid out as a capture backend hands over a
    // compressed frame: one row of 8-bit values, the JPEG's bytes.
    static bool isCompressed(const cv::Mat &frame);
    // The picture's size from the JPEG's header: 0, or -1 for bytes that are
    // no JPEG (the size then empty).
    int size(const cv::Mat &jpeg, cv::Size *size);
    // Decodes into `out`, which must have the header's size and the type for
    // `pixels` (CV_8UC1 for Gray, CV_8UC3 otherwise), with any row step. 0,
    // or -1 when `out` does not fit or the JPEG is corrupt or cut short (a
    // warning counts as well: part of a frame would measure wrong); `out` may
    // then be partly written.
    int decode(const cv::Mat &jpeg, Pixels pixels, cv::Mat &out);

private:
    void *handle; // the TurboJPEG decompressor, null if it could not be made
};
