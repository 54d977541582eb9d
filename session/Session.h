#pragma once

#include "capture/CameraControls.h"
#include "capture/FrameHandoff.h"
#include "capture/SimulatedCamera.h"
#include "measure/Areas.h"
#include "session/ReadingLog.h"
#include "session/SettingsFile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>

class Capture;
class FrameRecorder;
class QThread;
class QTimer;

// One measuring session: where frames come from, the areas they are measured
// with, the run of a Capture worker on a thread of its own, every reading of
// the run with the best value of each area, and what a recording is handed.
// No widgets: the window shows what it emits and forwards the operator's
// commands; the command-line program prints it. Lives on one thread, the
// one that created it, and never waits for the camera in an event loop of
// its own: a stop ends when the worker's thread has finished.
class Session : public QObject
{
    Q_OBJECT

public:
    // Where frames come from: a row of the camera list, or a video file (or
    // a single picture) in its place.
    struct Source
    {
        int deviceNo = 0;     // -1: no camera
        QString file;         // played instead of the camera when not empty
        bool loop = true;     // the file starts again at its end
        bool paced = true;    // the file at its own rate, or as fast as it decodes
        double simulatedTilt = SimulatedCamera::defaultTilt; // the simulated camera's lens tilt
    };

    enum class State { Idle, Running, Stopping };

    // Why start() did not start a run.
    struct StartError
    {
        enum Kind { None, NoCamera, DeviceOpen, File, Busy, FrameFormat };
        Kind kind = None;
        QString text; // for the operator; empty for NoCamera (nothing to say)
    };

    enum class Start {
        Started, // the run is on
        Queued,  // it starts once the run that is stopping has ended
        Running, // a run was on already
        Failed,  // see startError()
    };

    // How long the camera has to deliver before a reading says that none
    // come; said again every second while it lasts.
    static constexpr int noFramesMs = 2000;
    // How long stop() waits for the loop before it lets it end on its own.
    static constexpr int quickStopMs = 250;

    explicit Session(QObject *parent = nullptr);
    // Ends a run, waiting for its loop without an event loop, for at most
    // the worker's stop wait: a camera that hangs is left to close itself.
    ~Session() override;

    // For the next start.
    void setSource(const Source &source);
    const Source &source() const { return src; }
    void setFrameFormat(int width, int height, int fps);
    void setCameraControls(const CameraControls &controls);
    // For the running worker from its next frame, and for the next start.
    void setDisplayMode(int mode);
    void setAreas(const AreaSet &areas);
    const AreaSet &areas() const { return areaSet; }
    // While a recording plays with the areas it was measured with (its
    // areas file, SettingsFile::recordedWith), the areas set until then are
    // kept as the operator's own: they are what the settings hold, and
    // takeOwnAreas() gives them back to be set again.
    void keepOwnAreas();
    std::optional<AreaSet> takeOwnAreas();
    const std::optional<AreaSet> &keptOwnAreas() const { return ownAreas; }
    // Records every frame measured from now on to the film `path`, at the
    // frame size and rate the source gave (those asked of it until it has
    // given any), and writes beside it, in SettingsFile::areasFilePath(path),
    // `settings` with the areas as they lie on the film's frames: a file the
    // settings reader takes as it is. False with *error (the run goes on
    // unrecorded) when the film cannot be opened; *areasKept says whether
    // the areas file was written.
    bool startRecording(const QString &path, const SettingsFile::Values &settings, QString *error, bool *areasKept);
    // The areas file again, for areas or settings changed while recording.
    bool writeRecordingAreas(SettingsFile::Values settings) const;
    // Ends the recording: the film is closed and read back. The recorder,
    // which tells what the film holds; null when none was recording.
    std::shared_ptr<FrameRecorder> stopRecording();
    bool recording() const { return recorder != nullptr; }
    // The running recording; null when none.
    std::shared_ptr<FrameRecorder> recordingNow() const { return recorder; }

    Start start();
    const StartError &startError() const { return lastError; }
    // Asks the run to end and returns at once: runStopped() follows when its
    // loop has ended, or after the worker's stop wait when the camera hangs
    // in a read (then said by message(), and the camera stays busy until the
    // read returns). A start queued meanwhile is carried out then.
    void stop();
    // Ends the run now: asks, waits at most waitMs for the loop without an
    // event loop, and is idle when it returns.
    void stopNow(int waitMs);

    State state() const { return runState; }
    // The running worker; null while idle or stopping. For inspection.
    Capture *worker() const { return capture; }
    std::shared_ptr<FrameHandoff> frames() const { return handoff; }
    bool running() const { return runState == State::Running; }

    // What the camera accepted at the last start.
    QSize acceptedSize() const { return accepted; }
    double acceptedRate() const { return acceptedFps; }
    QStringList refusedControls() const { return refused; }
    // Published frames the running run's receiver never took.
    quint64 skippedFrames() const;

    // Every reading since the last start, and the best of each measurement
    // area since the last reset (NaN where there is none).
    const ReadingLog &readings() const { return log; }
    double best(int area = 0) const;
    // The reading was measured with the areas set now, not with areas that
    // have changed since it was measured. Only such readings join the log.
    bool measuredWithTheAreas(const TimedReading &reading) const;
    // The best values start again from the next valid reading.
    void resetBest();

signals:
    // A run started: its first frame has not come yet.
    void runStarted();
    // The run has ended; its readings are complete.
    void runStopped();
    // A queued start failed; startError() says why.
    void startFailed();
    // The newest frame (its picture null for a reading without one) and
    // every reading since the last that was measured with the areas set
    // now, oldest first, the frame's own last if it was
    // (measuredWithTheAreas).
    void frameArrived(const CapturedFrame &frame, const QVector<TimedReading> &readings);
    // Each reading as it joins the run's log, with the best of each area up
    // to and including it (NaN where there is none), before frameArrived.
    void readingAdded(const TimedReading &reading, const QVector<double> &bests);
    // A file that does not loop played to its end; the run stops. Fewer
    // frames read than its header claims: the file was cut short.
    void sourceEnded(qint64 framesRead, qint64 framesInHeader);
    // The camera delivers frames of a type that cannot be measured.
    void frameTypeRefused(const QString &typeName);
    // Something the operator should read in passing (a status line).
    void message(const QString &text);

private:
    void takeFrame();
    // Logs the readings, leaving out those measured with areas changed since.
    void addReadings(QVector<TimedReading> &readings);
    void noFrames();
    void loopEnded(QThread *thread);
    bool waitForLoop(int waitMs);
    void finishStop(bool stranded);
    Start fail(StartError::Kind kind, const QString &text);

    Source src;
    int frameWidth = 640;
    int frameHeight = 480;
    int frameRate = 30;
    CameraControls controls;
    int displayMode = 0;
    AreaSet areaSet;
    std::optional<AreaSet> ownAreas; // set while a recording's areas are in use
    quint64 measuredAreas = 0; // the running worker's number of areaSet
    std::shared_ptr<FrameRecorder> recorder;

    State runState = State::Idle;
    bool startQueued = false;
    StartError lastError;
    // The running worker and its thread. Both delete themselves when the
    // thread finishes; the worker is not touched once it was asked to stop.
    Capture *capture = nullptr;
    QPointer<QThread> captureThread;
    std::shared_ptr<FrameHandoff> handoff;
    QTimer *stopTimer = nullptr;
    QTimer *noFramesTimer = nullptr;
    double lastSeconds = 0;
    QElapsedTimer sinceLastFrame;
    QSize accepted;
    double acceptedFps = 0;
    QStringList refused;

    // Every reading of the run, with the best of each measurement area.
    ReadingLog log;
};
