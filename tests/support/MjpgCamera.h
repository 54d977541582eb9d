#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <memory>

// A USB camera that sends MJPG, seen through OpenCV's V4L2 backend: it
// reports the MJPG pixel format, and each read compresses the frame of the
// camera it wraps to a real JPEG (cv::imencode at `quality`). With
// CAP_PROP_CONVERT_RGB off the read hands over the JPEG's bytes as the
// backend does, one row of 8-bit values (CV_8UC1); while it is on (as after
// open) it hands over the backend's own decoding, cv::imdecode to 8-bit BGR,
// and nothing for bytes that do not decode. A frame of the wrapped camera
// that is one row of 8-bit values already is taken as the JPEG itself (a
// test's own bytes, corrupt ones among them). Every property is also set on
// the wrapped camera, whose answer counts: a wrapped camera that refuses
// CAP_PROP_CONVERT_RGB is a backend that always decodes. Used by one thread
// at a time.
class MjpgCamera : public cv::VideoCapture
{
public:
    static constexpr int defaultQuality = 92;

    explicit MjpgCamera(std::unique_ptr<cv::VideoCapture> camera, int quality = defaultQuality);

    // The JPEG of an 8-bit BGR (or grey) picture, as one row of bytes.
    static cv::Mat encode(const cv::Mat &picture, int quality = defaultQuality);
    // What the backend hands over for a JPEG: its bytes (a copy, as the
    // backend copies out of the driver's buffer) or, converting, its
    // decoding to BGR (empty when it does not decode).
    static void handOver(const cv::Mat &jpeg, bool convertRgb, cv::Mat &image);

    bool open(int index, int apiPreference) override;
    bool isOpened() const override;
    void release() override;
    bool set(int propId, double value) override;
    double get(int propId) const override;
    bool read(cv::OutputArray image) override;
    cv::VideoCapture &operator>>(cv::Mat &image) override;

private:
    std::unique_ptr<cv::VideoCapture> camera;
    const int quality;
    std::atomic<bool> convertRgb{true};
    cv::Mat picture; // the wrapped camera's last frame
};
