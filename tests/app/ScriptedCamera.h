#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <memory>

// A camera that films whatever picture the test puts in front of it, one
// frame every `periodMs`, or never opens. An empty picture gives passes
// without a frame.
class ScriptedCamera : public cv::VideoCapture
{
public:
    struct Scene {
        QMutex mutex;
        cv::Mat picture; // 8-bit BGR
        int periodMs = 10;
        bool opens = true;

        void show(const cv::Mat &bgr)
        {
            QMutexLocker lock(&mutex);
            picture = bgr.clone();
        }
    };

    explicit ScriptedCamera(std::shared_ptr<Scene> scene)
        : scene(std::move(scene))
    {
    }

    bool open(int, int) override
    {
        QMutexLocker lock(&scene->mutex);
        opened = scene->opens;
        return opened;
    }
    bool isOpened() const override { return opened; }
    void release() override { opened = false; }
    bool set(int, double) override { return true; }

    cv::VideoCapture &operator>>(cv::Mat &image) override
    {
        int period;
        {
            QMutexLocker lock(&scene->mutex);
            period = scene->periodMs;
            scene->picture.copyTo(image);
        }
        QThread::msleep(period);
        return *this;
    }

private:
    std::shared_ptr<Scene> scene;
    bool opened = false;
};
