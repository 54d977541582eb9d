#pragma once

#include "tests/support/FakeCamera.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <opencv2/core.hpp>

#include <memory>
#include <utility>

// A camera that films whatever picture the test puts in front of it, one
// frame every `periodMs`, or never opens. An empty picture gives passes
// without a frame.
class SceneCamera : public FakeCamera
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

    explicit SceneCamera(std::shared_ptr<Scene> scene)
        : scene(std::move(scene))
    {
    }

    bool open(int, int) override
    {
        QMutexLocker lock(&scene->mutex);
        opened = scene->opens;
        return opened;
    }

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
};
