#pragma once

#include <QMutex>
#include <QSize>
#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

// Writes the frames of a run, as the camera delivered them, to a video file
// (Motion-JPEG in AVI, through OpenCV's own writer), so that a sweep
// filmed once can be played and measured again. The window opens it on the
// GUI thread and hands it to the worker, whose loop writes each frame it
// measures; the window closes it. `mutex` guards the writer and the counters,
// so that closing while the loop writes is safe.
class FrameRecorder
{
public:
    FrameRecorder(const QString &path, const QSize &frameSize, double fps);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder &) = delete;
    FrameRecorder &operator=(const FrameRecorder &) = delete;

    // Creates the file. False with *error naming it and saying why.
    bool open(QString *error = nullptr);
    // Capture loop: appends one 8-bit frame (gray, BGR or BGRA). A frame of
    // another size than the file's ends the recording with failure() set.
    void write(const cv::Mat &frame);
    // Finishes the file and checks that it holds every frame written;
    // later writes are ignored. Any thread.
    void close();

    const QString &path() const { return filePath; }
    QSize frameSize() const { return size; }
    double rate() const { return fps; }
    // The frames written; after close(), those the file holds.
    qint64 frames() const;
    // Why the recording ended early; empty while it goes well.
    QString failure() const;

private:
    void finish(); // with mutex held

    const QString filePath;
    const QSize size;
    const double fps;
    mutable QMutex mutex;
    cv::VideoWriter writer; // guarded by mutex
    cv::Mat bgr;            // a gray or BGRA frame in BGR; guarded by mutex
    qint64 written = 0;     // guarded by mutex
    QString failed;         // guarded by mutex
    bool closed = false;    // guarded by mutex
};
