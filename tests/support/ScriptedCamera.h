#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// What a scripted camera did; outlives the camera, which the worker owns.
// The counters are written on whichever thread calls the camera.
struct CameraLog
{
    std::atomic<int> opens{0};
    std::atomic<int> releases{0};
    std::atomic<int> readCalls{0};
    std::atomic<bool> hanging{false};
    std::mutex mutex;
    QList<QPair<int, double>> sets; // guarded by mutex
    // Set before the camera opens: properties it refuses, properties whose
    // set throws, and what get reports (0 for any other).
    QSet<int> refuses;
    QSet<int> throwsOn;
    QMap<int, double> reports;
};

// A camera that delivers what the test pushes. A read waits up to 5 ms for
// the next step, as a real camera blocks for its next frame, and then comes
// back empty. A step can take time of its own before it delivers. Once the
// script is empty a fault, if set, takes over every read. The test pushes
// and sets faults on its thread while the worker reads on its own; `mutex`
// guards the script and the state.
class ScriptedCamera : public cv::VideoCapture
{
public:
    enum class Fault {
        None,
        EmptyAtOnce, // read returns false at once, as an unplugged camera does
        Throws,      // read throws
        ZeroSize,    // read gives a frame of no pixels
        Hangs,       // read never returns until unhang()
    };

    // `opens`: whether open() succeeds.
    ScriptedCamera(std::shared_ptr<CameraLog> log, bool opens);

    // A pass that delivers `frame` (an empty one: a pass without a frame)
    // after `delayMs` of its own. The camera keeps a copy.
    void push(const cv::Mat &frame, int delayMs = 0);
    void setFault(Fault fault);
    // Steps pushed and not yet read.
    int queued() const;
    // Lets a read stuck in Fault::Hangs return, and every later one at once.
    void unhang();

    bool open(int index, int apiPreference) override;
    bool isOpened() const override;
    void release() override;
    bool set(int propId, double value) override;
    double get(int propId) const override;
    bool read(cv::OutputArray image) override;
    cv::VideoCapture &operator>>(cv::Mat &image) override;

private:
    struct Step
    {
        cv::Mat frame; // empty: a pass without a frame
        int delayMs;
    };
    std::shared_ptr<CameraLog> log;
    const bool opens;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Step> script;   // guarded by mutex
    bool opened = false;       // guarded by mutex
    Fault fault = Fault::None; // guarded by mutex
    bool hangReleased = false; // guarded by mutex
};
