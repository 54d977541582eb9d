#pragma once

#include "capture/CameraControls.h"
#include "capture/FrameHandoff.h"
#include "measure/Areas.h"
#include "measure/FocusSweep.h"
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

// One measuring session: what a run is set up with (the settings' values,
// whole), where frames come from, the areas they are measured with, the run
// of a Capture worker on a thread of its own, every reading of the run with
// the best value of each area, and what a recording is handed. It holds the
// rules of a run, so that the window and the command line cannot differ:
// what needs a restart restarts, the best starts again when what it compares
// changes, a recording plays with the areas it was measured with, a picture
// kept after Stop is measured again when its areas move, and a recording
// asked for while idle starts a run that it records from its first frame.
// No widgets: the window shows what it emits and forwards the operator's
// commands; the command-line program prints it. Lives on one thread, the
// one that created it, and never waits for the camera in an event loop of
// its own: a stop ends when the worker's thread has finished.
class Session : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Running, Stopping };

    // Why start() did not start a run.
    struct StartError
    {
        enum Kind { None, NoCamera, DeviceOpen, File, Busy, FrameFormat };
        Kind kind = None;
        QString text; // for the operator; empty for NoCamera (nothing to say)
        // What the operator can do about it: for DeviceOpen, which camera
        // would not open and which are connected.
        QString detail;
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

    // What runs are set up with from now on. A running run takes the
    // display mode and the areas from its next frame; a change of the
    // source, the frame format, the camera controls or the simulated tilt
    // restarts it. The best starts again when the areas, the display mode
    // or the frame format change. A video file that is a recording of this
    // program brings the areas it was measured with (its areas file,
    // SettingsFile::recordedWith): they are measured while it is the
    // source, and the values' own areas come back with another source.
    void setSettings(const SettingsFile::Values &values);
    // The values set, the areas among them as the operator set them (not a
    // recording's), on the values' frame size.
    const SettingsFile::Values &settings() const { return config; }
    // Files play at their own rate (the window), or as fast as they decode
    // (the command line).
    void setPaced(bool paced) { filePaced = paced; }
    // A recording played brings its own areas; off, the values' areas are
    // measured on it too.
    void setRecordedAreasUsed(bool used) { recordedAreasUsed = used; }
    // The areas measured from now on; see setSettings. Without a run, a
    // picture kept from the last one is measured again with them at once
    // (frameArrived, with no new readings).
    void setAreas(const AreaSet &areas);
    // The areas measured now: a recording's while one plays with its own.
    const AreaSet &areas() const { return areaSet; }
    // While a recording's own areas are measured: the film's frame size;
    // else empty.
    QSize recordedAreasFrame() const { return recordedFrame; }
    // Chooses the display mode alone (see setSettings).
    void setDisplayMode(int mode);
    // On: the chart is found in every frame and its edges are measured in
    // place of the areas (Capture::setFinding), from the next frame of a
    // running run or from the next start; the areas stay as they are, and
    // come back into use when it is turned off. The best starts again.
    void setFinding(bool on);
    bool finding() const { return findingOn; }
    // The part of the picture the window shows: each frame of the run, and
    // of every later run, comes with its picture at that size (see
    // Capture::setShownPart).
    void setShownPart(const ShownPart &part);

    // Records every frame measured from now on to the film `path`, at the
    // frame size and rate the source gave (those asked of it until it has
    // given any), and writes beside it, in SettingsFile::areasFilePath(path),
    // the settings with the areas as they lie on the film's frames: a file
    // the settings reader takes as it is. Without a run, starts one and
    // records it from its first frame. False with *error (a run goes on
    // unrecorded) when the film cannot be opened or no run starts;
    // *areasKept says whether the areas file was written.
    bool startRecording(const QString &path, QString *error, bool *areasKept);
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
    // Ends the run now: asks, waits at most waitMs in all for the loop
    // without an event loop, and is idle when it returns.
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
    // Which side peaks first as the lens is turned through focus, from the
    // readings since the best last started again.
    const FocusSweep &focusSweep() const { return sweep; }
    double best(int area = 0) const;
    // The reading was measured with the areas set now, not with areas that
    // have changed since it was measured. Only such readings join the log.
    bool measuredWithTheAreas(const TimedReading &reading) const;
    // The best values start again from the next valid reading (bestReset).
    void resetBest();

signals:
    // The session put other areas in use by its own rule: a recording's, or
    // the operator's own back.
    void areasReplaced();
    // The bests start again, by the operator's command or by a rule.
    void bestReset();
    // A run started: its first frame has not come yet.
    void runStarted();
    // The run has ended; its readings are complete.
    void runStopped();
    // A queued start failed; startError() says why.
    void startFailed();
    // The newest frame (its picture null for a reading without one) and
    // every reading since the last that was measured with the areas set
    // now, oldest first, the frame's own last if it was
    // (measuredWithTheAreas). Without a run: the picture kept from the last
    // one, measured again with areas set since, and no readings.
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
    // The areas of the source now: a recording's own, or the operator's.
    void useSourceAreas();
    // The picture kept after a run, measured with the areas in use.
    void measureStill();
    // Opens a recording for the running run.
    bool openRecording(const QString &path, QString *error, bool *areasKept);
    // The areas file of the running recording, for the areas in use now.
    bool writeRecordingAreas() const;
    bool playsFile() const { return config.useVideoFile && !config.videoFile.isEmpty(); }

    SettingsFile::Values config;
    bool filePaced = true;
    bool recordedAreasUsed = true;
    bool findingOn = false;
    AreaSet areaSet;
    std::optional<AreaSet> ownAreas; // set while a recording's areas are in use
    QSize recordedFrame;             // the recording's frame size meanwhile
    quint64 measuredAreas = 0; // the running worker's number of areaSet
    std::shared_ptr<FrameRecorder> recorder;
    QString recordOnStart; // a recording asked for without a run
    // The newest frame shown: kept after the run for measuring again.
    CapturedFrame lastFrame;
    bool settingsGiven = false;
    // What a recording asked for without a run came to as the run started.
    struct RecordResult
    {
        bool opened = false;
        QString error;
        bool areasKept = false;
    };
    RecordResult recordResult;
    QTimer *areasFileTimer = nullptr;
    static constexpr int areasFileDelayMs = 200;

    State runState = State::Idle;
    bool startQueued = false;
    StartError lastError;
    // The running worker and its thread. Both delete themselves when the
    // thread finishes; the worker is not touched once it was asked to stop.
    Capture *capture = nullptr;
    ShownPart shownPart; // handed to every worker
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
    FocusSweep sweep;
    QSize measuredSize; // the frame size the newest readings were measured on
};
