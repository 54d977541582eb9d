#include "session/Session.h"

#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "capture/FileCamera.h"
#include "capture/FrameRecorder.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

Session::Session(QObject *parent) : QObject(parent)
{
    stopTimer = new QTimer(this);
    stopTimer->setSingleShot(true);
    connect(stopTimer, &QTimer::timeout, this, [this] { finishStop(true); });
    noFramesTimer = new QTimer(this);
    noFramesTimer->setSingleShot(true);
    connect(noFramesTimer, &QTimer::timeout, this, &Session::noFrames);
}

Session::~Session()
{
    stopNow(Capture::stopWaitMs);
}

void Session::setSource(const Source &source)
{
    src = source;
}

void Session::setFrameFormat(int width, int height, int fps)
{
    frameWidth = width;
    frameHeight = height;
    frameRate = fps;
}

void Session::setCameraControls(const CameraControls &cameraControls)
{
    controls = cameraControls;
}

void Session::setDisplayMode(int mode)
{
    displayMode = mode;
    if (capture)
        capture->setDisplayMode(mode);
}

void Session::setAreas(const AreaSet &areas)
{
    if (areas == areaSet && capture)
        return;
    areaSet = areas;
    log.setAreas(areaSet);
    if (capture)
        measuredAreas = capture->setAreas(areaSet);
}

void Session::keepOwnAreas()
{
    if (!ownAreas)
        ownAreas = areaSet;
}

std::optional<AreaSet> Session::takeOwnAreas()
{
    return std::exchange(ownAreas, std::nullopt);
}

bool Session::startRecording(const QString &path, const SettingsFile::Values &settings, QString *error,
                             bool *areasKept)
{
    stopRecording();
    const QSize size = accepted.isValid() ? accepted : QSize(frameWidth, frameHeight);
    const double fps = acceptedFps > 0 ? acceptedFps : double(frameRate);
    auto made = std::make_shared<FrameRecorder>(path, size, fps);
    if (!made->open(error))
        return false;
    recorder = std::move(made);
    const bool written = writeRecordingAreas(settings);
    if (areasKept)
        *areasKept = written;
    if (capture)
        capture->setRecorder(recorder);
    return true;
}

bool Session::writeRecordingAreas(SettingsFile::Values v) const
{
    if (!recorder)
        return false;
    const QSize frame = recorder->frameSize();
    v.frameWidth = frame.width();
    v.frameHeight = frame.height();
    v.frameRate = qBound(1, int(std::lround(recorder->rate())), SettingsFile::maxFrameRate);
    SettingsFile::putAreas(&v, areaSet, frame);
    // A name that is its place's default is left out, as the settings
    // leave it.
    if (v.areaName == MeasureArea::defaultName(0))
        v.areaName.clear();
    for (int i = 0; i < v.moreAreas.size(); ++i) {
        if (v.moreAreas[i].name == MeasureArea::defaultName(i + 1))
            v.moreAreas[i].name.clear();
    }
    v.videoFile.clear();
    v.useVideoFile = false;
    return SettingsFile(SettingsFile::areasFilePath(recorder->path())).save(v);
}

std::shared_ptr<FrameRecorder> Session::stopRecording()
{
    if (!recorder)
        return nullptr;
    if (capture)
        capture->setRecorder(nullptr);
    std::shared_ptr<FrameRecorder> ended = std::move(recorder);
    recorder.reset();
    ended->close();
    return ended;
}

Session::Start Session::fail(StartError::Kind kind, const QString &text)
{
    lastError = {kind, text};
    return Start::Failed;
}

Session::Start Session::start()
{
    lastError = {};
    if (runState == State::Running)
        return Start::Running;
    if (runState == State::Stopping) {
        startQueued = true;
        return Start::Queued;
    }
    const bool file = !src.file.isEmpty();
    if (!file && src.deviceNo < 0)
        return fail(StartError::NoCamera, QString());
    // A loop stranded in a read still holds that camera: a second loop on
    // it would fight the first for its frames.
    if (!file && Capture::deviceHeld(src.deviceNo))
        return fail(StartError::Busy, QStringLiteral("The camera is still busy: it has not answered since the last "
                                                     "Stop. Start again once it does, or choose another camera."));

    auto worker = std::make_unique<Capture>();
    worker->setDisplayMode(displayMode);
    if (worker->setFrameFormat(frameWidth, frameHeight, frameRate) != 0 && !file) {
        return fail(StartError::FrameFormat,
                    QStringLiteral("Frames of %1 x %2 cannot be had: there is no room for them in memory. "
                                   "Choose a smaller frame size in Setup.")
                        .arg(frameWidth)
                        .arg(frameHeight));
    }
    worker->setCameraControls(controls);
    worker->setSimulatedTilt(src.simulatedTilt);
    measuredAreas = worker->setAreas(areaSet);
    worker->setRecorder(recorder);
    if (file) {
        // Its header here, its first frame on the loop's thread: a large
        // picture takes seconds to decode.
        FileCamera::Header header;
        QString fileError;
        if (!FileCamera::readHeader(src.file, &header, &fileError))
            return fail(StartError::File, fileError);
        worker->openFileInLoop(src.file, src.loop, src.paced);
        accepted = QSize();
        acceptedFps = 0;
        refused.clear();
    } else {
        if (worker->open(src.deviceNo) != 0)
            return fail(StartError::DeviceOpen, QStringLiteral("Device open error."));
        accepted = worker->acceptedSize();
        acceptedFps = worker->acceptedRate();
        refused = worker->refusedControls();
    }

    // A new run: the last run's readings were for it alone.
    log.clear();
    log.setSource(file ? QFileInfo(src.file).absoluteFilePath() : cameraDescription(src.deviceNo));

    // Neither has a parent: a worker stuck in a camera read outlives its
    // run, and both then delete themselves once the read returns.
    auto *thread = new QThread();
    capture = worker.release();
    capture->moveToThread(thread);
    connect(thread, &QThread::started, capture, &Capture::doWork);
    connect(thread, &QThread::finished, capture, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] { loopEnded(thread); });
    // Queued across the threads.
    connect(capture, &Capture::frameReady, this, &Session::takeFrame);
    connect(capture, &Capture::sourceEnded, this, [this](qint64 framesRead, qint64 framesInHeader) {
        takeFrame(); // the last frames' readings
        emit sourceEnded(framesRead, framesInHeader);
        stop();
    });
    connect(capture, &Capture::frameTypeRefused, this, &Session::frameTypeRefused);
    connect(capture, &Capture::fileOpened, this, [this](QSize size, double fps) {
        accepted = size;
        acceptedFps = fps;
    });
    // The header promised frames the file does not give: no run after all.
    connect(capture, &Capture::openFailed, this, [this](const QString &error) {
        lastError = {StartError::File, error};
        emit startFailed();
        stop();
    });
    captureThread = thread;
    handoff = capture->handoff();
    runState = State::Running;
    lastSeconds = 0;
    sinceLastFrame.start();
    // A file is no camera that can die: its frames come as fast as it
    // decodes them, however slow that is.
    if (!file)
        noFramesTimer->start(noFramesMs);
    emit runStarted();
    thread->start(QThread::InheritPriority);
    return Start::Started;
}

void Session::stop()
{
    if (runState != State::Running)
        return;
    runState = State::Stopping;
    // From here on nothing of this run is shown.
    disconnect(capture, nullptr, this, nullptr);
    capture->requestStop();
    capture = nullptr;
    noFramesTimer->stop();
    // The thread's event loop has not started while the capture loop runs:
    // it returns at once when it does, and finished() ends the stop.
    captureThread->quit();
    // Most loops end within a frame: waited for here, so that a Stop is
    // over when it returns. A slower camera ends the stop later.
    if (!waitForLoop(quickStopMs))
        stopTimer->start(Capture::stopWaitMs - quickStopMs);
}

void Session::stopNow(int waitMs)
{
    stop();
    if (runState == State::Stopping && !waitForLoop(waitMs))
        finishStop(true);
}

// Waits for the stopping run's thread without an event loop; true when it
// finished and the stop is over.
bool Session::waitForLoop(int waitMs)
{
    if (!captureThread || !captureThread->wait(static_cast<unsigned long>(waitMs)))
        return false;
    // Finished: its worker is gone, and so are the events posted to it.
    delete captureThread.data();
    finishStop(false);
    return true;
}

void Session::loopEnded(QThread *thread)
{
    if (runState == State::Stopping && thread == captureThread)
        finishStop(false);
}

// The run's loop has ended, or will not end soon (stranded): the run is
// over either way, and its camera is busy until a stranded read returns.
void Session::finishStop(bool stranded)
{
    if (runState != State::Stopping)
        return;
    stopTimer->stop();
    // The readings nobody took yet belong to the run's log, though they are
    // no longer shown.
    if (handoff) {
        QVector<TimedReading> rest;
        handoff->take(&rest);
        addReadings(rest);
    }
    handoff.reset();
    captureThread = nullptr;
    runState = State::Idle;
    if (stranded)
        emit message(QStringLiteral("The camera does not answer; it is closed as soon as it does."));
    emit runStopped();
    if (std::exchange(startQueued, false) && start() == Start::Failed)
        emit startFailed();
}

quint64 Session::skippedFrames() const
{
    return handoff ? handoff->counts().replaced : 0;
}

double Session::best(int area) const
{
    return log.best(area);
}

void Session::resetBest()
{
    log.resetBest();
}

void Session::takeFrame()
{
    // A notification of a run that is stopping shows nothing more.
    if (!handoff || runState != State::Running)
        return;
    QVector<TimedReading> readings;
    const std::optional<CapturedFrame> frame = handoff->take(&readings);
    if (!frame)
        return;
    addReadings(readings);
    lastSeconds = frame->reading.seconds;
    sinceLastFrame.start();
    if (runState == State::Running && src.file.isEmpty())
        noFramesTimer->start(noFramesMs);
    emit frameArrived(*frame, readings);
}

bool Session::measuredWithTheAreas(const TimedReading &reading) const
{
    // The worker numbers the areas it is given in order.
    return reading.areas == 0 || reading.areas >= measuredAreas;
}

void Session::addReadings(QVector<TimedReading> &readings)
{
    // Measured on its way here with areas changed since: its values belong
    // to areas no longer on screen, and would be taken for theirs.
    readings.erase(std::remove_if(readings.begin(), readings.end(),
                                  [this](const TimedReading &r) { return !measuredWithTheAreas(r); }),
                   readings.end());
    for (const TimedReading &r : readings) {
        log.add(r);
        emit readingAdded(r, log.latestBest());
    }
}

// Nothing came for noFramesMs: whether the camera returns at once without a
// frame or hangs in a read, the value is no measurement any more. Said again
// every second while it lasts, which keeps a gap in the curve.
void Session::noFrames()
{
    if (runState != State::Running)
        return;
    CapturedFrame stalled;
    stalled.reading.seconds = lastSeconds + double(sinceLastFrame.elapsed()) / 1000.0;
    stalled.reading.readings.fill(Reading::without(Reading::Reason::NoFrames), qMax(1, areaSet.measures.size()));
    QVector<TimedReading> readings{stalled.reading};
    addReadings(readings);
    noFramesTimer->start(1000);
    emit frameArrived(stalled, readings);
}
