#pragma once

#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <chrono>

// A video file (or a single picture) in place of a camera: the worker reads
// it as it reads a camera, and each read waits until the frame is due at the
// file's own rate, since a file read returns at once. At the end it starts
// again from the first frame, or, without `loop`, delivers nothing more and
// says so through ended(), so that the end is not taken for a camera that
// died. Opened through OpenCV's FFmpeg backend with the file name. Created on
// the GUI thread, then read by the capture loop alone.
class FileCamera : public cv::VideoCapture
{
public:
    // The rate for files that state none (a single picture, some streams).
    static constexpr double fallbackRate = 25.0;
    // A read waits at most this long for its frame and then returns without
    // one, so that the loop can see a stop request between two slow frames.
    static constexpr int longestWaitMs = 50;

    FileCamera(const QString &path, bool loop);

    // Opens the file. False with error() saying why, the path included.
    bool openFile();
    const QString &path() const { return filePath; }
    bool loops() const { return loop; }
    // Why the file did not open; empty after a successful openFile().
    const QString &error() const { return openError; }
    // The rate frames are delivered at (the file's, or fallbackRate).
    double rate() const { return fps; }
    // True once the last frame has been delivered and the file does not loop.
    bool ended() const { return endReached; }
    // Frames delivered since openFile(), repeats included.
    qint64 framesDelivered() const { return delivered; }

    bool read(cv::OutputArray image) override;
    cv::VideoCapture &operator>>(cv::Mat &image) override;
    // The file's format stands; nothing can be set.
    bool set(int propId, double value) override;

    // What is wrong with `path` before any attempt to decode it: missing,
    // a folder, unreadable or empty; empty when none of those.
    static QString problemWith(const QString &path);

private:
    using Clock = std::chrono::steady_clock;

    bool decodeNext();
    bool nextFrame(cv::Mat &image);

    QString filePath;
    QString openError;
    bool loop;
    double fps = fallbackRate;
    cv::Mat pending;          // the next frame, decoded ahead of its time
    Clock::time_point start;  // when frame 0 of the schedule was due
    qint64 scheduled = 0;     // frames delivered on the current schedule
    qint64 delivered = 0;
    std::atomic<bool> endReached{false}; // written by the loop, read by anyone
};
