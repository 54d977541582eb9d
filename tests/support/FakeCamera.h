#pragma once

#include <opencv2/videoio.hpp>

// A camera that opens when asked and accepts every property; subclasses say
// what a read delivers. The base of the cameras that the window's tests and
// the benchmark hand to the worker through Capture::setCameraFactory.
class FakeCamera : public cv::VideoCapture
{
public:
    bool open(int, int) override { return opened = true; }
    bool isOpened() const override { return opened; }
    void release() override { opened = false; }
    bool set(int, double) override { return true; }

protected:
    bool opened = false;
};
