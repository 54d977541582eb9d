#pragma once

#include <QMutex>
#include <QSize>
#include <QString>
#include <QWaitCondition>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

// Writes the frames of a run, as the camera delivered them, to a video file
// (Motion-JPEG in AVI, through OpenCV's own writer), so that a sweep
// filmed once can be played and measured again. The window opens it on the
// GUI thread and hands it to the worker, whose loop passes each frame it
// measures to write(); the window closes it.
//
// Encoding a large frame takes longer than measuring it, so write() only
// copies the frame into a bounded queue, and a thread of the recorder's own
// encodes the queue, on one core and at idle priority, so that it takes
// only time the measurement leaves. When the encoder falls behind and the
// queue is full, the frame is dropped and counted: the recording loses
// frames, the measurement never waits for it.
class FrameRecorder
{
public:
    // The queue holds at most this many frames, and at most about
    // queueBytes of them, but always two.
    static constexpr int maxQueuedFrames = 16;
    static constexpr qint64 queueBytes = qint64(64) << 20;

    // `queuedFrames` above 0 sets the queue's length instead.
    FrameRecorder(const QString &path, const QSize &frameSize, double fps, int queuedFrames = 0);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder &) = delete;
    FrameRecorder &operator=(const FrameRecorder &) = delete;

    // Creates the file and starts the encoder. False with *error naming the
    // file and saying why.
    bool open(QString *error = nullptr);
    // Capture loop: queues a copy of one 8-bit frame (gray, BGR or BGRA),
    // or drops it when the queue is full. A frame of another size than the
    // file's ends the recording with failure() set.
    void write(const cv::Mat &frame);
    // Encodes what is queued, finishes the file and checks that it holds
    // every frame encoded; later writes are ignored. Any thread; returns
    // when the file is complete.
    void close();

    const QString &path() const { return filePath; }
    QSize frameSize() const { return size; }
    double rate() const { return fps; }
    // The frames handed to write() while recording, and of those the ones
    // dropped because the queue was full.
    qint64 measured() const;
    qint64 dropped() const;
    // The frames encoded so far; after close(), those the file holds.
    qint64 frames() const;
    // Why the recording ended early; empty while it goes well.
    QString failure() const;

private:
    void encode(); // the encoder thread
    void finish(); // after the encoder has ended

    const QString filePath;
    const QSize size;
    const double fps;
    int queueLength;
    // The writer and `bgr` belong to the encoder thread while it runs, and
    // to finish() after it.
    cv::VideoWriter writer;
    cv::Mat bgr; // a gray or BGRA frame in BGR
    std::unique_ptr<QThread> encoder;
    std::once_flag closeOnce;

    // The queue's frames, made by open(). A buffer's pixels belong to whoever
    // took it from one of the lists below: write() while it fills it, the
    // encoder while it encodes it.
    std::vector<cv::Mat> buffers;
    // Guarded by mutex: which buffers are free and which wait for the
    // encoder (oldest first), and the counts.
    mutable QMutex mutex;
    QWaitCondition queued; // a buffer was queued, or taking ended
    std::vector<int> freeBuffers;
    std::deque<int> waiting;
    bool taking = false; // write() takes frames: from open() until close() or a failure
    qint64 measuredFrames = 0;
    qint64 droppedFrames = 0;
    qint64 written = 0;
    QString failed;
};
