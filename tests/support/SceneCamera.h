#pragma once

#include "tests/support/FakeCamera.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <opencv2/core.hpp>

#include <memory>
#include <utility>

// A camera that films whatever picture the test puts in front of it, one
// frame every `periodMs`, or never opens. An empty picture gives passes
// without a frame at once, as an unplugged camera does; with `hang` set a
// read blocks until it is cleared.
class SceneCamera : public FakeCamera
{
public:
    struct Scene {
        QMutex mutex;
        cv::Mat picture; // 8-bit BGR
        int periodMs = 10;
        bool opens = true;
        bool hang = false;
        QWaitCondition unhung;

        void setHang(bool on)
        {
            QMutexLocker lock(&mutex);
            hang = on;
            unhung.wakeAll();
        }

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
            while (scene->hang)
                scene->unhung.wait(&scene->mutex);
            period = scene->periodMs;
            scene->picture.copyTo(image);
        }
        if (!image.empty())
            QThread::msleep(period);
        return *this;
    }

private:
    std::shared_ptr<Scene> scene;
};
