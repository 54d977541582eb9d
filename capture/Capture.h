#pragma once

#include "capture/CameraControls.h"
#include "capture/FrameHandoff.h"
#include "capture/JpegDecoder.h"
#include "capture/SimulatedCamera.h"
#include "chart/ChartMeter.h"
#include "chart/ChartTracker.h"
#include "measure/Areas.h"
#include "measure/FrameMeter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVector>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FileCamera;
class FrameRecorder;

// The worker that owns the camera for one run. It lives on a capture thread
// of the main window, where doWork reads frame after frame, converts each
// into a slot of its ring (gray always, RGB in colour mode), measures the
// gray image, judges the reading and publishes the frame to its hand-off,
// emitting frameReady when the window has to come and take it. Everything
// else is called on the GUI thread.
//
// Pictures: the ring's pictures own their pixels and the ring's matrices
// view them. A slot is written only while neither of its pictures has a copy
// anywhere else (QImage's reference count is one), so a published picture is
// never rewritten while the window, the hand-off or anyone holds it; that
// needs no cooperation from the receiver.
//
// Frames: 8-bit gray, blue-green-red and blue-green-red-alpha frames are
// measured as they come; 16-bit frames of those layouts are scaled to 8 bits
// first. Any other type is refused with a reading that says so. An MJPG
// camera hands over its JPEG frames undecoded where its backend can, and the
// loop decodes them itself (see JpegDecoder), straight to grey in grey mode.
//
// A camera that stops delivering costs next to nothing: after a read without
// a frame (or one that threw) the loop waits missWaitMs before the next. That
// frames stopped coming is for the window to notice, since a read that hangs
// keeps the loop from noticing anything.
class Capture : public QObject
{
    Q_OBJECT

public:
    // Which picture is shown; the measurement always uses the gray image.
    // Any value other than Color shows the gray picture.
    enum DisplayMode : int { Gray = 0, Color = 1 };

    // Supplies the camera object for a device number in place of the
    // program's camera list (CameraList.h): it returns an object that is not
    // yet opened, or null for no camera, and open() then calls its
    // open(deviceNo). cv::VideoCapture's open, isOpened, release, grab,
    // retrieve, read, set, get and operator>> are virtual, so tests subclass it.
    using CameraFactory = std::function<std::unique_ptr<cv::VideoCapture>(int deviceNo)>;

    static constexpr int ringSize = 4;
    static constexpr int missWaitMs = 5;
    // Where the backend has a read time-out, a hanging read gives up after this.
    static constexpr int readTimeoutMs = 2000;
    // How long stop() waits for a loop stuck in a camera read.
    static constexpr int stopWaitMs = 1000;

    explicit Capture(QObject *parent = nullptr);
    ~Capture() override;

    // Replaces, for the whole process, where open() takes its camera; an
    // empty function restores the camera list. Set it before starting a run.
    static void setCameraFactory(CameraFactory factory);
    // Capture loops that have not returned yet, stranded ones included.
    static int loopsRunning();
    // True while a worker holds row deviceNo of the camera list open: from
    // its open() until its loop (or the worker, if no loop ran) lets go. A
    // loop stranded in a read holds its camera until the read returns.
    static bool deviceHeld(int deviceNo);

    // Takes effect with the next frame; may be called while the loop runs.
    void setDisplayMode(int mode);
    // The part of the picture the view shows, and its zoom: every frame of
    // that size carries its shown picture from the next one on (none while
    // the part is invalid). May be called while the loop runs.
    void setShownPart(const ShownPart &part);
    // Stores the format and rebuilds the ring for it. -1, changing nothing,
    // when width or height is below 1 or the ring cannot be allocated (also
    // for frames above 2^28 pixels, whose ring would take gigabytes); 0
    // otherwise. Not called while the loop runs.
    int setFrameFormat(int width, int height, int fps);
    // Exposure, gain and pixel format for the next open(). Not called while
    // the loop runs.
    void setCameraControls(const CameraControls &controls);
    // The simulated camera's lens tilt for the next open()
    // (SimulatedCamera::setTilt). Not called while the loop runs.
    void setSimulatedTilt(double seconds) { simulatedTilt = seconds; }
    // The areas every frame is measured with, each scaled from the frame
    // size it was set on to the frame's own size; may be called while the
    // loop runs.
    // Returns their number, which every reading measured with them carries.
    quint64 setAreas(const AreaSet &areas);
    // Three areas that stand as they are on any frame, corners inclusive.
    void setAreas(const QRect &white, const QRect &black, const QRect &measure);
    // On: every frame's chart is found (ChartTracker) and its edges are
    // measured in place of the areas, each reading carrying the found edges
    // (TimedReading::edges); a frame without a chart reads "No chart found".
    // Takes effect with the next frame; may be called while the loop runs.
    void setFinding(bool on);
    // Every frame measured from now on is also written to `recorder`; null
    // ends that. May be called while the loop runs.
    void setRecorder(std::shared_ptr<FrameRecorder> recorder);
    // Opens camera deviceNo of the camera list (or the factory's camera), asks
    // for the stored pixel format, frame format and camera controls, and
    // reads back what the camera accepted: 0, or -1 with the camera closed.
    // A control the camera refuses is no failure (see refusedControls).
    int open(int deviceNo);
    // The controls the camera refused at the last open(), by the names the
    // setup dialog gives them ("pixel format", "exposure mode", "exposure",
    // "gain"), in that order; empty when it took them all.
    QStringList refusedControls() const;
    // Opens a video file (or a single picture) in place of a camera: it is
    // played at its own rate and, at its end, starts again (`loop`) or ends
    // the run's frames with sourceEnded(). The stored frame format does not
    // apply. Unpaced, frames come as fast as the file decodes. 0, or -1 with
    // *error saying why, the file named.
    int openFile(const QString &path, bool loop, QString *error = nullptr, bool paced = true);
    // The same file source, opened by the loop as it starts, on the loop's
    // thread: decoding the first frame of a large picture holds up no other
    // thread. fileOpened() or openFailed() follows; after a failure the
    // loop returns at once.
    void openFileInLoop(const QString &path, bool loop, bool paced);
    // The frame size and rate the camera reported after open(); an empty size
    // or a rate of 0 where it reported nothing.
    QSize acceptedSize() const;
    double acceptedRate() const;

    // Asks the loop to end and returns at once; the loop closes the camera
    // as it ends, and the thread that runs it may then be quit.
    void requestStop();
    // Asks the loop to end and waits for it, in 10 ms steps of a local event
    // loop so that the GUI's events keep flowing, for at most waitMs. True
    // when the loop has ended (it closes the camera itself as it ends). False
    // when it is stuck in a camera read: the worker is then stranded, and the
    // caller must not delete it; it ends when the read returns, and deletes
    // itself if its thread's finished() is connected to deleteLater().
    bool stop(int waitMs = stopWaitMs);

    // Where the loop publishes its frames; shared, so that it outlives a
    // stranded worker or a window that lets go first.
    std::shared_ptr<FrameHandoff> handoff() const { return frames; }
    // Frames measured and published with their picture.
    quint64 emittedFrames() const;
    // The CPU time, in nanoseconds, that the loop's thread spent on the grey
    // picture of the newest measured frame: its one cv::cvtColor from the
    // camera's colour pixels (or from a JPEG's decoded RGB), or the copy of a
    // grey frame; 0 when a JPEG was decoded straight to grey. The floor of
    // every pass, at what it cost in the run, under whatever else the
    // machine was doing then. Written by the loop before it publishes the
    // frame; read by anyone.
    qint64 grayConversionCpuNs() const { return grayConversionCpu.load(std::memory_order_relaxed); }
    // Likewise the CPU time of the newest measured frame's JPEG decode by
    // the worker (with the grey picture made from it); 0 when the capture
    // backend gave the frame's pixels.
    qint64 jpegDecodeCpuNs() const { return jpegDecodeCpu.load(std::memory_order_relaxed); }
    // Published frames the window never took (a newer one replaced them).
    quint64 skippedFrames() const;

    // Slot `slot`'s picture for the mode (a shallow copy of the slot's
    // picture). For inspection while the loop does not run.
    QImage ringPicture(int slot, int mode) const;

signals:
    // A frame waits in the hand-off, and none was waiting before.
    void frameReady();
    // The camera delivers frames of a type that cannot be measured (once per
    // worker), e.g. "32FC3".
    void frameTypeRefused(const QString &typeName);
    // The video file played to its end and does not loop (once per worker):
    // the frames read on its last pass, and the count its header claims (0
    // where it claims none).
    void sourceEnded(qint64 framesRead, qint64 framesInHeader);
    // A file given to openFileInLoop opened, with its frame size and rate,
    // or did not (error names the file and says why).
    void fileOpened(QSize size, double fps);
    void openFailed(const QString &error);

public slots:
    // The capture loop; returns after stop() has been requested.
    void doWork();

private:
    // What one pass did. Only NoFrame waits before the next read: Dropped
    // (every slot held, none allocatable, or a JPEG that does not decode)
    // and Refused (a frame of a type that cannot be measured) had a frame
    // from a live camera.
    enum class Pass { Measured, NoFrame, Dropped, Refused };

    Pass runPass(cv::Mat &frame);
    int decodeJpeg(const cv::Mat &frame, CapturedFrame::Decoding decoding, size_t slot);
    void convertPixels(const cv::Mat &source, size_t slot, bool color);
    int allocateRing(int width, int height);
    int freeSlot(int width, int height);
    void noteArrival();
    double cameraRate() const;
    void publishStatus(Reading::Reason reason);
    void applyPixelFormat();
    void applyExposureAndGain();
    void requestCompressedFrames();
    void holdDevice(int deviceNo);
    void releaseDevice();

    // Opened on the GUI thread before the loop starts, then used only by the
    // loop, which releases it as it ends (or the destructor, for a camera
    // whose loop never ran).
    std::unique_ptr<cv::VideoCapture> camera;
    // The camera when it is a video file (or picture) opened by the worker,
    // which knows its place in the file and its end; else null.
    FileCamera *fileSource = nullptr;
    // The ring: pictures own the pixels, matrices view them. Written by
    // setFrameFormat while no loop runs and by the loop while it runs; a slot
    // is written only while its pictures are not shared (see the class).
    std::array<cv::Mat, ringSize> colorMats;
    std::array<QImage, ringSize> colorImages;
    std::array<cv::Mat, ringSize> grayMats;
    std::array<QImage, ringSize> grayImages;
    // Each slot's shown picture, made anew at every frame into the same
    // buffer while its size stands; the same rule as the slot's pictures.
    std::array<QImage, ringSize> shownImages;
    ShownPictureMaker shownMaker; // the loop's only
    QSize ringFrameSize;
    FrameMeter meter; // the loop's only
    // The loop's own, while finding: the chart's edges followed from frame
    // to frame, and their meter.
    ChartTracker tracker;
    ChartMeter chartMeter;
    bool wasFinding = false;
    std::shared_ptr<FrameHandoff> frames = std::make_shared<FrameHandoff>();
    // Written by stop() (and cleared by open()), read by the loop.
    std::atomic<bool> stopRequested{false};
    // Written by the loop when it ends (and cleared by open()), read by stop().
    std::atomic<bool> stopped{false};
    // Written by setFrameFormat while no loop runs; read by open().
    int frameWidth = 640;
    int frameHeight = 480;
    int frameRate = 30;
    // Written by setCameraControls while no loop runs; read by open().
    CameraControls controls;
    double simulatedTilt = SimulatedCamera::defaultTilt; // written and read as controls
    // Written by open() before the loop runs.
    QStringList refused;
    int heldDevice = -1; // the camera list's row this worker holds, or -1
    bool jpegFrames = false; // the camera was asked to hand over its JPEG frames
    QSize accepted;
    double acceptedFps = 0;
    // Written by openFileInLoop while no loop runs; taken by the loop.
    struct FileSource
    {
        QString path;
        bool loop = true;
        bool paced = true;
    };
    std::optional<FileSource> fileToOpen;
    // Opens `source` as the camera and notes its size and rate; false with
    // *error when it does not play.
    bool openFileNow(const FileSource &source, QString *error);
    // The loop's own.
    int ringIndex = 0;
    qint64 measuredFrames = 0;
    // The areas on the current frame size, worked out again only when the
    // set or the size changes.
    AreaSet frameAreas;
    quint64 frameAreasVersion = 0;
    QSize frameAreasSize;
    cv::Mat depth8;          // a 16-bit frame scaled to 8 bits
    JpegDecoder jpeg;
    cv::Mat jpegBgr;         // a JPEG frame decoded for a recording
    quint64 corruptJpegs = 0;
    bool typeRefused = false;
    bool endReported = false;
    QElapsedTimer cycleTimer; // since the last measured frame
    QElapsedTimer runClock;   // since the loop started
    qint64 nextStatusMs = 0; // when a refused frame may publish its reading again
    static constexpr int arrivalSlots = 256;
    std::array<qint64, arrivalSlots> arrivals{}; // nanoseconds on runClock, a ring
    int arrivalHead = 0;
    int arrivalCount = 0;
    // Written by setDisplayMode / setAreas / setRecorder on the GUI thread,
    // copied once per frame by the loop; guarded by settingsMutex.
    int displayMode = Gray;
    ShownPart shownPart;
    AreaSet areaSet = AreaSet::of(QRect(), QRect(), QRect());
    quint64 areasVersion = 1;
    bool finding = false;
    std::shared_ptr<FrameRecorder> frameRecorder;
    mutable QMutex settingsMutex;
    // Counted by the loop, read by anyone.
    std::atomic<quint64> emitted{0};
    std::atomic<qint64> grayConversionCpu{0}; // see grayConversionCpuNs
    std::atomic<qint64> jpegDecodeCpu{0};     // see jpegDecodeCpuNs
};
