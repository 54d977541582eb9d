#pragma once

#include "capture/Capture.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QThread>
#include <QVector>

#include <memory>

// Stands in for the main window: told by frameReady, it takes the frame from
// the hand-off and copies the picture, as the window does, keeping every
// reading taken with it. With holdPictures it keeps the pictures it took as
// well (and so their slots of the worker's ring). Lives on the thread that
// takes; frames arrive there queued.
class FrameSink : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        const uchar *bits; // the buffer the picture viewed
        QImage copy;
        Reading reading;
        double cycTime;
        double cameraFps;
        CapturedFrame::Decoding decoding;
        quint64 corruptFrames;
    };

    std::shared_ptr<FrameHandoff> handoff;
    bool takeFrames = true; // false: notifications are ignored, as by a busy window
    bool holdPictures = false;
    QList<Frame> frames;
    QList<QImage> held;
    QVector<TimedReading> readings;

public slots:
    void take();

signals:
    // A frame was taken and is the last of `frames`.
    void shown();
};

// One capture worker on its own thread, as the main window runs it: the
// Capture is moved to `thread`, whose started() runs doWork, and every
// frameReady is answered by taking from the worker's hand-off. Ending the run
// (the destructor) follows the window's stop protocol: stop() while the loop
// may still run, quit and wait for the thread, delete the worker, and hand
// Capture::open the program's camera list again (a run may set its own
// cameras with Capture::setCameraFactory).
class WorkerRun
{
public:
    // Who takes the frames.
    enum class Taking {
        // `sink`, queued to the thread that made the run, as the window does.
        BySink,
        // The worker's thread, at once as frameReady is emitted, letting the
        // frame go: nothing waits, and a pass includes its take (a pass as
        // the benchmark times it). `sink` is unused.
        OnWorker,
    };

    explicit WorkerRun(Taking taking = Taking::BySink);
    ~WorkerRun();
    WorkerRun(const WorkerRun &) = delete;
    WorkerRun &operator=(const WorkerRun &) = delete;

    // Opens device `deviceNo` (the factory's camera, or the camera list's
    // row) and starts the loop; false, with the loop not started, when the
    // camera does not open. A file is opened with capture->openFile and its
    // loop started with thread.start().
    bool start(int deviceNo = 0);
    // Opens the video file without loop, starts the loop and runs the
    // events until the file has ended, at most waitMs, taking the last
    // frames: its readings are then in sink.readings. False when the file
    // does not open or does not end in time.
    bool playToEnd(const QString &path, int waitMs);
    // Capture::stop; true when the loop has ended. Once it has, the
    // destructor stops nothing, so a camera opened again without starting
    // the loop costs no wait for a loop that never comes.
    bool stop(int waitMs = Capture::stopWaitMs);

    QThread thread;
    Capture *const capture; // the run's own; deleted once its thread has ended
    FrameSink sink;

private:
    bool stopped = false; // stop() saw the loop end since it started
};
