/*
 * Takes one Capture through a run on its own thread. The thread's start triggers doWork, so the
 * camera or file is opened before thread.start(). Frames leave through the hand-off, taken either
 * by the sink or directly on the worker's thread, and the worker is deleted only after its thread
 * has ended.
 */
#include "tests/support/WorkerRun.h"

#include <QEventLoop>
#include <QTimer>

void FrameSink::take()
{
    if (!takeFrames)
        return;
    QVector<TimedReading> taken;
    const std::optional<CapturedFrame> f = handoff->take(&taken);
    if (!f)
        return;
    readings += taken;
    // constBits() does not detach, so it gives the address of the buffer the worker filled; copy()
    // gives pixels that outlast it.
    frames.append({f->picture.constBits(), f->picture.copy(), f->reading.at(0), f->cycTime, f->cameraFps,
                   f->decoding, f->corruptFrames});
    if (holdPictures)
        held.append(f->picture);
    emit shown();
}

WorkerRun::WorkerRun(Taking taking)
    : capture(new Capture)
{
    capture->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, capture, &Capture::doWork);
    sink.handoff = capture->handoff();
    if (taking == Taking::BySink)
        QObject::connect(capture, &Capture::frameReady, &sink, &FrameSink::take);
    else
        QObject::connect(
            capture, &Capture::frameReady, capture, [frames = capture->handoff()] { frames->take(); },
            Qt::DirectConnection);
}

WorkerRun::~WorkerRun()
{
    if (thread.isRunning() && !stopped)
        capture->stop();
    thread.quit();
    thread.wait();
    delete capture;
    Capture::setCameraFactory({});
}

bool WorkerRun::start(int deviceNo)
{
    if (capture->open(deviceNo) != 0)
        return false;
    stopped = false;
    thread.start();
    return true;
}

bool WorkerRun::playToEnd(const QString &path, int waitMs)
{
    QEventLoop wait;
    bool ended = false;
    // With `wait` as context the lambda runs on this thread, inside exec(), and the connection
    // ends with the locals it refers to.
    QObject::connect(capture, &Capture::sourceEnded, &wait, [&] {
        ended = true;
        wait.quit();
    });
    QTimer::singleShot(waitMs, &wait, &QEventLoop::quit);
    if (capture->openFile(path, false) != 0)
        return false;
    thread.start();
    wait.exec();
    // Fetches a last frame whose notification was still queued when the loop quit.
    sink.take();
    return ended;
}

bool WorkerRun::stop(int waitMs)
{
    stopped = capture->stop(waitMs);
    return stopped;
}
