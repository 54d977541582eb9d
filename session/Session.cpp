#include "session/Session.h"

#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "capture/FileCamera.h"
#include "capture/FrameRecorder.h"
#include "measure/FrameMeter.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

Session::Session(QObject *parent) : QObject(parent)
{
    stopTimer = new QTimer(this);
    stopTimer->setSingleShot(true);
    connect(stopTimer, &QTimer::timeout, this, [this] { finishStop(true); });
    noFramesTimer = new QTimer(this);
    noFramesTimer->setSingleShot(true);
    connect(noFramesTimer, &QTimer::timeout, this, &Session::noFrames);
    // Areas moved while recording are written once they rest, not at every
    // step of a drag.
    areasFileTimer = new QTimer(this);
    areasFileTimer->setSingleShot(true);
    areasFileTimer->setInterval(areasFileDelayMs);
    connect(areasFileTimer, &QTimer::timeout, this, [this] { writeRecordingAreas(); });
}

Session::~Session()
{
    stopNow(Capture::stopWaitMs);
}

namespace {

// What a run is opened with: a change of any of it needs a new run. Whether
// a file loops counts from the next start.
auto openedWith(const SettingsFile::Values &v)
{
    const bool file = v.useVideoFile && !v.videoFile.isEmpty();
    return std::make_tuple(file, file ? v.videoFile : QString(), file ? -1 : v.deviceNo, v.frameWidth,
                           v.frameHeight, v.frameRate, v.controls, v.simulatedTilt);
}

// Where frames come from.
auto source(const SettingsFile::Values &v)
{
    const bool file = v.useVideoFile && !v.videoFile.isEmpty();
    return std::make_pair(file, file ? v.videoFile : QString());
}

} // namespace

void Session::setSettings(const SettingsFile::Values &values)
{
    const SettingsFile::Values before = std::exchange(config, values);
    const bool first = !settingsGiven;
    settingsGiven = true;
    const bool restart = running() && openedWith(before) != openedWith(values);
    config.displayMode = before.displayMode;
    setDisplayMode(values.displayMode);
    if (first || source(before) != source(values))
        useSourceAreas();
    else if (values.areas.standingOn(values.frame())
             != (ownAreas ? *ownAreas : areaSet).standingOn(values.frame())) {
        // Other areas than the operator's. The same carried to another
        // frame size are no others: they stay as they were set, so that
        // any trip through sizes gives them back exactly.
        if (ownAreas)
            ownAreas = values.frameAreas();
        else
            setAreas(values.frameAreas());
    }
    // Values on another frame size do not compare with those before.
    if (values.frame() != before.frame())
        resetBest();
    if (restart) {
        stop();
        start();
    }
}

void Session::setDisplayMode(int mode)
{
    const bool changed = mode != config.displayMode;
    config.displayMode = mode;
    if (capture)
        capture->setDisplayMode(mode);
    // Values of the other picture do not compare with these.
    if (changed && running())
        resetBest();
}

void Session::setFinding(bool on)
{
    if (on == findingOn)
        return;
    findingOn = on;
    if (capture) {
        capture->setFinding(on);
        // Readings measured the other way are not taken from here on.
        measuredAreas = capture->setAreas(areaSet);
    }
    resetBest();
}

void Session::setShownPart(const ShownPart &part)
{
    shownPart = part;
    if (capture)
        capture->setShownPart(part);
}

void Session::setAreas(const AreaSet &areas)
{
    if (areas == areaSet)
        return;
    areaSet = areas;
    // A recording's own areas are not the operator's.
    if (!ownAreas)
        config.areas = areaSet;
    log.setAreas(areaSet);
    if (capture)
        measuredAreas = capture->setAreas(areaSet);
    // Only areas that moved make the best one of other areas.
    resetBest();
    if (recorder)
        areasFileTimer->start();
    measureStill();
}

void Session::useSourceAreas()
{
    SettingsFile::Values recorded;
    FileCamera::Header header;
    if (recordedAreasUsed && playsFile() && FileCamera::readHeader(config.videoFile, &header, nullptr)
        && SettingsFile::recordedWith(config.videoFile, header.size, &recorded)) {
        const AreaSet own = ownAreas ? *ownAreas : config.frameAreas();
        // The operator's are kept aside first, so that the recording's set
        // below leave the values holding the operator's.
        ownAreas = own;
        recordedFrame = header.size;
        setAreas(recorded.frameAreas());
    } else {
        const AreaSet own = ownAreas ? *std::exchange(ownAreas, std::nullopt) : config.frameAreas();
        recordedFrame = QSize();
        setAreas(own);
    }
    emit areasReplaced();
}

void Session::measureStill()
{
    if (runState != State::Idle || lastFrame.picture.isNull())
        return;
    lastFrame.reading.readings = FrameMeter::measurePicture(lastFrame.picture, areaSet, &lastFrame.reading.curves);
    // Measured with the areas in use, whatever the last run numbered.
    lastFrame.reading.areas = 0;
    emit frameArrived(lastFrame, {});
}

bool Session::startRecording(const QString &path, QString *error, bool *areasKept)
{
    if (runState != State::Running) {
        // Opened as the run starts, before its first frame.
        recordOnStart = path;
        recordResult = {false, QString(), false};
        const Start started = start();
        recordOnStart.clear();
        if (started == Start::Failed) {
            *error = lastError.text;
            return false;
        }
        *error = recordResult.error;
        if (areasKept)
            *areasKept = recordResult.areasKept;
        return recordResult.opened;
    }
    return openRecording(path, error, areasKept);
}

bool Session::openRecording(const QString &path, QString *error, bool *areasKept)
{
    stopRecording();
    const QSize size = accepted.isValid() ? accepted : config.frame();
    const double fps = acceptedFps > 0 ? acceptedFps : double(config.frameRate);
    auto made = std::make_shared<FrameRecorder>(path, size, fps);
    if (!made->open(error))
        return false;
    recorder = std::move(made);
    const bool written = writeRecordingAreas();
    if (areasKept)
        *areasKept = written;
    if (capture)
        capture->setRecorder(recorder);
    return true;
}

bool Session::writeRecordingAreas() const
{
    if (!recorder)
        return false;
    SettingsFile::Values v = config;
    const QSize frame = recorder->frameSize();
    v.frameWidth = frame.width();
    v.frameHeight = frame.height();
    v.frameRate = qBound(1, int(std::lround(recorder->rate())), SettingsFile::maxFrameRate);
    v.areas = areaSet;
    // A name that is its place's default is left out, as the settings
    // leave it.
    for (int i = 0; i < v.areas.measures.size(); ++i) {
        if (v.areas.measures[i].name == MeasureArea::defaultName(i))
            v.areas.measures[i].name.clear();
    }
    v.videoFile.clear();
    v.useVideoFile = false;
    return SettingsFile(SettingsFile::areasFilePath(recorder->path())).save(v);
}

std::shared_ptr<FrameRecorder> Session::stopRecording()
{
    if (!recorder)
        return nullptr;
    // Areas moved since the last write go into the areas file now.
    if (areasFileTimer->isActive()) {
        areasFileTimer->stop();
        writeRecordingAreas();
    }
    if (capture)
        capture->setRecorder(nullptr);
    std::shared_ptr<FrameRecorder> ended = std::move(recorder);
    recorder.reset();
    ended->close();
    return ended;
}

Session::Start Session::fail(StartError::Kind kind, const QString &text)
{
    lastError = {kind, text, QString()};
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
    const bool file = playsFile();
    const int deviceNo = config.deviceNo;
    const int frameWidth = config.frameWidth;
    const int frameHeight = config.frameHeight;
    if (!file && deviceNo < 0)
        return fail(StartError::NoCamera, QString());
    // A loop stranded in a read still holds that camera: a second loop on
    // it would fight the first for its frames.
    if (!file && Capture::deviceHeld(deviceNo))
        return fail(StartError::Busy, QStringLiteral("The camera is still busy: it has not answered since the last "
                                                     "Stop. Start again once it does, or choose another camera."));

    auto worker = std::make_unique<Capture>();
    worker->setDisplayMode(config.displayMode);
    worker->setShownPart(shownPart);
    if (worker->setFrameFormat(frameWidth, frameHeight, config.frameRate) != 0 && !file) {
        return fail(StartError::FrameFormat,
                    QStringLiteral("Frames of %1 x %2 cannot be had: there is no room for them in memory. "
                                   "Choose a smaller frame size in Setup.")
                        .arg(frameWidth)
                        .arg(frameHeight));
    }
    worker->setCameraControls(config.controls);
    worker->setSimulatedTilt(config.simulatedTilt);
    worker->setFinding(findingOn);
    measuredAreas = worker->setAreas(areaSet);
    worker->setRecorder(recorder);
    if (file) {
        // Its header here, its first frame on the loop's thread: a large
        // picture takes seconds to decode.
        FileCamera::Header header;
        QString fileError;
        if (!FileCamera::readHeader(config.videoFile, &header, &fileError))
            return fail(StartError::File, fileError);
        worker->openFileInLoop(config.videoFile, config.videoLoop, filePaced);
        accepted = QSize();
        acceptedFps = 0;
        refused.clear();
    } else {
        if (worker->open(deviceNo) != 0) {
            fail(StartError::DeviceOpen, QStringLiteral("Device open error."));
            const QString camera = cameraDescription(deviceNo);
            lastError.detail = (camera.isEmpty() ? QStringLiteral("No camera has device number %1.").arg(deviceNo)
                                                 : QStringLiteral("\"%1\" (device number %2) does not open: it may be "
                                                                  "in use by another program.")
                                                       .arg(camera)
                                                       .arg(deviceNo))
                               + QStringLiteral(" Connected: %1. Choose one in Setup.")
                                     .arg(cameraDescriptions().join(QStringLiteral(", ")));
            return Start::Failed;
        }
        accepted = worker->acceptedSize();
        acceptedFps = worker->acceptedRate();
        refused = worker->refusedControls();
    }

    // A new run: the last run's readings were for it alone.
    log.clear();
    log.setSource(file ? QFileInfo(config.videoFile).absoluteFilePath() : cameraDescription(deviceNo));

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
        lastError = {StartError::File, error, QString()};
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
    if (!recordOnStart.isEmpty())
        recordResult.opened = openRecording(recordOnStart, &recordResult.error, &recordResult.areasKept);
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
    // The whole wait, stop()'s own first wait included, is at most waitMs:
    // a window closing on a camera that hangs goes within it.
    QElapsedTimer waited;
    waited.start();
    stop();
    const int left = qMax(0, waitMs - int(waited.elapsed()));
    if (runState == State::Stopping && !waitForLoop(left))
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
    sweep.clear();
    emit bestReset();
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
    // Values of another frame size do not compare with those before.
    if (!frame->picture.isNull() && !lastFrame.picture.isNull() && frame->picture.size() != lastFrame.picture.size())
        resetBest();
    if (!frame->picture.isNull())
        measuredSize = frame->picture.size();
    addReadings(readings);
    if (!frame->picture.isNull())
        lastFrame = *frame;
    lastSeconds = frame->reading.seconds;
    sinceLastFrame.start();
    if (runState == State::Running && !playsFile())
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
        sweep.add(r.seconds, r.readings, areaSet.measures, measuredSize);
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
