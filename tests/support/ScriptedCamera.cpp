/*
 * Plays a test's list of frames back as a camera that is read on another thread. push() queues
 * steps and read() takes them one at a time from the front; with the list used up, read() acts out
 * the fault that is set. Two mutexes split the state: the camera's own guards the script, the open
 * state and the fault, the log's guards the recorded property calls. No method holds both.
 */
#include "tests/support/ScriptedCamera.h"

#include <chrono>
#include <utility>

ScriptedCamera::ScriptedCamera(std::shared_ptr<CameraLog> log, bool opens)
    : log(std::move(log))
    , opens(opens)
{
}

void ScriptedCamera::push(const cv::Mat &frame, int delayMs)
{
    // A copy of its own, so that no buffer is shared across threads.
    std::lock_guard<std::mutex> lock(mutex);
    script.push_back({frame.clone(), delayMs});
    wake.notify_all();
}

void ScriptedCamera::setFault(Fault f)
{
    std::lock_guard<std::mutex> lock(mutex);
    fault = f;
    wake.notify_all();
}

int ScriptedCamera::queued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(script.size());
}

void ScriptedCamera::unhang()
{
    std::lock_guard<std::mutex> lock(mutex);
    hangReleased = true;
    wake.notify_all();
}

bool ScriptedCamera::open(int, int)
{
    ++log->opens;
    std::lock_guard<std::mutex> lock(mutex);
    opened = opens;
    return opened;
}

bool ScriptedCamera::isOpened() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return opened;
}

void ScriptedCamera::release()
{
    ++log->releases;
    std::lock_guard<std::mutex> lock(mutex);
    opened = false;
    wake.notify_all();
}

bool ScriptedCamera::set(int propId, double value)
{
    std::lock_guard<std::mutex> lock(log->mutex);
    // Noted before the outcome is decided, so calls that throw or are refused are in the log as
    // well.
    log->sets.append({propId, value});
    if (log->throwsOn.contains(propId))
        throw cv::Exception(cv::Error::StsError, "no such control", "set", __FILE__, __LINE__);
    return !log->refuses.contains(propId);
}

double ScriptedCamera::get(int propId) const
{
    std::lock_guard<std::mutex> lock(log->mutex);
    return log->reports.value(propId, 0.0);
}

bool ScriptedCamera::read(cv::OutputArray image)
{
    ++log->readCalls;
    std::unique_lock<std::mutex> lock(mutex);
    if (script.empty() && fault != Fault::None) {
        image.release();
        switch (fault) {
        case Fault::Throws:
            throw cv::Exception(cv::Error::StsError, "camera gone", "read", __FILE__, __LINE__);
        case Fault::ZeroSize:
            image.create(0, 0, CV_8UC3);
            return true;
        case Fault::Hangs:
            log->hanging = true;
            // The wait gives up the mutex, so push() and unhang() still get in. release() wakes it
            // too, but the condition looks at hangReleased alone and the read stays stuck.
            wake.wait(lock, [this] { return hangReleased; });
            log->hanging = false;
            return false;
        default:
            return false;
        }
    }
    // A fault set during this wait counts from the next read.
    const bool ready = wake.wait_for(lock, std::chrono::milliseconds(5),
                                     [this] { return !script.empty() || !opened; });
    if (!ready || !opened) {
        image.release();
        return false;
    }
    const Step step = script.front();
    // Taken off before its delay runs, so queued() no longer counts a step that is still to
    // deliver.
    script.pop_front();
    if (step.delayMs > 0)
        wake.wait_for(lock, std::chrono::milliseconds(step.delayMs), [this] { return !opened; });
    if (step.frame.empty()) {
        image.release();
        return false;
    }
    step.frame.copyTo(image);
    return true;
}

cv::VideoCapture &ScriptedCamera::operator>>(cv::Mat &image)
{
    read(image);
    return *this;
}
