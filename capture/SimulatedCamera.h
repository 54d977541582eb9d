#pragma once

#include "capture/FocusChart.h"

#include <opencv2/videoio.hpp>

#include <chrono>
#include <vector>

// A camera without hardware: it films the focus chart through a lens that
// drifts through focus, so the MTF value rises to about 0.9 and falls to about
// 0.1 every sweepSeconds. Frames are 8-bit blue, green, red of the width and
// height set with CAP_PROP_FRAME_WIDTH / CAP_PROP_FRAME_HEIGHT (640 x 480 until
// set), delivered at CAP_PROP_FPS (30 until set). The focus follows the
// camera's own frame clock (frame number / fps), so a given frame number always
// shows the same picture; CAP_PROP_POS_FRAMES reads and sets the next frame's
// number.
//
// The lens can be tilted (setTilt): then the left and the right side of the
// picture pass their best focus at different moments of the sweep, the blur
// changing across the picture in tiltBands bands of columns. A tilt of 0 is
// a lens square to the chart, whose blur is the same everywhere.
//
// Exposure and gain as a V4L2 camera takes them: CAP_PROP_AUTO_EXPOSURE 3
// (the camera's choice, the default) or 1 (manual), CAP_PROP_EXPOSURE in
// units of 100 us (1 ... 10000, 100 until set) and CAP_PROP_GAIN (0 ... 1000,
// 0 until set). In automatic exposure the chart is filmed at its own levels
// whatever the gain; in manual the picture, noise included, is brighter by
// exposure / referenceExposure x (1 + gain / 100), and what goes beyond 255
// clips, as a sensor does. CAP_PROP_FOURCC takes MJPG and YUYV; frames are
// blue, green, red either way. Created on the GUI thread and then used by
// one thread at a time.
class SimulatedCamera : public cv::VideoCapture
{
public:
    enum class Pacing {
        RealTime, // a read blocks until the next frame is due, like a real camera
        Unpaced   // every read delivers the next frame at once
    };

    static constexpr double sweepSeconds = 6.0;
    // Lens blur (Gaussian standard deviation in chart units) at best focus
    // and at the far end of the sweep.
    static constexpr double sharpestBlur = 0.5;
    static constexpr double softestBlur = 5.3;
    // A tilt that shows clearly in the field view: the right edge of the
    // picture passes its best focus 0.6 s after the left edge.
    static constexpr double defaultTilt = 0.6;
    static constexpr double maxTilt = sweepSeconds / 2;
    static constexpr int tiltBands = 16;
    // The exposure (in 100 us) at which manual exposure without gain shows
    // the chart at its own levels, as automatic exposure does.
    static constexpr double referenceExposure = 100;

    explicit SimulatedCamera(Pacing pacing = Pacing::RealTime);
    ~SimulatedCamera() override;

    // Any index opens the camera and restarts its frame clock at frame 0.
    bool open(int index, int apiPreference = cv::CAP_ANY) override;
    bool open(int index, int apiPreference, const std::vector<int> &params) override;
    // There are no files to film: these fail.
    bool open(const cv::String &filename, int apiPreference = cv::CAP_ANY) override;
    bool open(const cv::String &filename, int apiPreference,
              const std::vector<int> &params) override;
    bool isOpened() const override;
    void release() override;

    bool grab() override;
    bool retrieve(cv::OutputArray image, int flag = 0) override;
    bool read(cv::OutputArray image) override;
    cv::VideoCapture &operator>>(cv::Mat &image) override;
    cv::VideoCapture &operator>>(cv::UMat &image) override;

    // CAP_PROP_FRAME_WIDTH, CAP_PROP_FRAME_HEIGHT (1 ... 16384),
    // CAP_PROP_FPS (above 0, at most 1000), CAP_PROP_POS_FRAMES (0 or more),
    // and exposure, gain and pixel format as above. Other properties and
    // values out of range are refused.
    bool set(int propId, double value) override;
    double get(int propId) const override;

    // The lens blur at a time on the frame clock, in chart units, of a lens
    // without tilt (and of this one at the picture's middle).
    static double blurAt(double seconds);
    // The lens blur at a time on the frame clock at a place across the
    // picture (0 its left edge, 1 its right edge), in chart units: what every
    // edge there is blurred by.
    double blurAt(double seconds, double across) const;
    // How many seconds later the right edge of the picture passes its best
    // focus than the left edge (earlier when negative); 0 until set. Refused
    // beyond maxTilt either way.
    bool setTilt(double seconds);
    double tilt() const { return lensTilt; }
    // How much brighter than the chart's own levels the frames are.
    double brightness() const;

private:
    using Clock = std::chrono::steady_clock;

    void waitForFrame();
    void renderFrame(cv::Mat &frame, qint64 number);

    Pacing pacing;
    bool opened = false;
    int frameWidth = 640;
    int frameHeight = 480;
    double frameRate = 30;
    bool autoExposure = true;
    double exposure = referenceExposure;
    double gain = 0;
    double lensTilt = 0;
    int fourcc;
    qint64 nextFrame = 0;      // number of the frame the next grab delivers
    qint64 grabbedFrame = -1;  // frame waiting for retrieve, -1 for none
    bool clockStarted = false;
    Clock::time_point due;     // when the next frame is due

    FocusChartRenderer renderer;
    std::vector<double> bandBlurs;     // the blur of each band of the frame being rendered
    std::vector<double> preparedBlurs; // those the renderer is prepared for
    std::vector<qint8> noise;  // sensor noise, drawn once; rows pick windows of it
    cv::Mat gray;              // a band of the frame in grey before it gets its three channels
};
