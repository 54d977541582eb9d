#pragma once

#include "capture/MtfMeter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QRect>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The worker that owns the camera for one run. It lives on the main window's
// capture thread, where doWork reads frame after frame, converts each into a
// ring of four slots (gray always, RGB in colour mode), measures the gray image
// with the MTF meter and emits Invalidata with the slot's picture, the value
// and the cycle time. Everything else is called on the GUI thread. A frame
// that is not 8-bit blue, green, red counts as no frame.
//
// Frame hand-off: at most one frame is on its way to the window. The worker
// sets framePending just before it emits; the receiver calls frameTaken() once
// it has copied the picture. Frames the camera delivers in between are read
// (so the camera's queue never goes stale) but skipped, unconverted and
// counted, so the slot the receiver may still read is never rewritten and what
// it gets next is the newest frame. A receiver that drops a frame of this
// worker must call frameTaken() as well, or the worker emits no more.
class Capture : public QObject
{
    Q_OBJECT

public:
    // Which picture is emitted; the measurement always uses the gray image.
    // Any value other than Color shows the gray picture.
    enum DisplayMode : int { Gray = 0, Color = 1 };

    // Supplies the camera object for a device number in place of the
    // program's camera list (CameraList.h): it returns an object that is not
    // yet opened, or null for no camera, and open() then calls its
    // open(deviceNo). cv::VideoCapture's open, isOpened, release, grab,
    // retrieve, read, set, get and operator>> are virtual, so tests subclass it.
    using CameraFactory = std::function<std::unique_ptr<cv::VideoCapture>(int deviceNo)>;

    static constexpr int ringSize = 4;

    explicit Capture(QObject *parent = nullptr);
    ~Capture() override;

    // Replaces, for the whole process, where open() takes its camera; an
    // empty function restores the camera list. Set it before starting a run.
    static void setCameraFactory(CameraFactory factory);

    // Takes effect with the next frame; may be called while the loop runs.
    void setDisplayMode(int mode);
    // Stores the format and rebuilds the four slots for it. -1, changing
    // nothing, when width or height is below 1 or the slots cannot be
    // allocated (also for frames above 2^28 pixels, whose ring would take
    // gigabytes); 0 otherwise. Not called while the loop runs.
    int setFrameFormat(int width, int height, int fps);
    // Area rectangles in picture pixels, corners inclusive; may be called
    // while the loop runs.
    void setAreas(const QRect &white, const QRect &black, const QRect &measure);
    // Opens row deviceNo of the camera list (or the factory's camera) with
    // the stored frame format: 0, or -1 with the camera closed.
    int open(int deviceNo);
    // Ends the loop, waiting in 10 ms steps of a local event loop so that the
    // GUI's events keep flowing, then closes the camera. Only while the
    // worker's thread runs doWork (or is about to).
    void stop();

    // The receiver has copied the picture of the last emitted frame.
    void frameTaken();
    quint64 skippedFrames() const;
    quint64 emittedFrames() const;

    // Slot `slot`'s picture for the mode (a shallow copy viewing the slot's
    // buffer). For inspection while the loop does not run, or on its thread.
    QImage ringPicture(int slot, int mode) const;

signals:
    // img shares the ring slot's pixels: valid until frameTaken() is called.
    void Invalidata(QImage img, double valueMTF, double cycTime);

public slots:
    // The capture loop; returns after stop() has been requested.
    void doWork();

private:
    bool runPass(cv::Mat &frame, double &value);
    void syncPictures(int slot);

    // Opened on the GUI thread before the loop starts, read only by the loop,
    // released by stop() after `stopped` is set, or by the destructor.
    std::unique_ptr<cv::VideoCapture> camera;
    // The ring. Written by setFrameFormat while no loop runs, and by the loop
    // while it runs. Slot i's pictures view colorMats[i] / grayMats[i]; the
    // slot of a pending frame is not written until frameTaken().
    std::array<cv::Mat, ringSize> colorMats;
    std::array<QImage, ringSize> colorImages;
    std::array<cv::Mat, ringSize> grayMats;
    std::array<QImage, ringSize> grayImages;
    MtfMeter meter; // the loop's only
    // Written by stop() (and cleared by open()), read by the loop.
    std::atomic<bool> stopRequested{false};
    // Written by the loop when it ends (and cleared by open()), read by stop().
    std::atomic<bool> stopped{false};
    // Written by setFrameFormat while no loop runs; read by open().
    int frameWidth = 640;
    int frameHeight = 480;
    int frameRate = 30;
    // The loop's own.
    int lastIndex = 0;
    int ringIndex = 0;
    // Written by setDisplayMode / setAreas on the GUI thread, copied once per
    // frame by the loop; guarded by settingsMutex.
    int displayMode = Gray;
    QRect whiteArea;
    QRect blackArea;
    QRect measureArea;
    mutable QMutex settingsMutex;
    QElapsedTimer cycleTimer; // the loop's own
    // Set by the loop just before it emits, cleared by the receiver through
    // frameTaken() (and by open()). While set, the loop skips frames.
    std::atomic<bool> framePending{false};
    // Counted by the loop, read by anyone.
    std::atomic<quint64> skipped{0};
    std::atomic<quint64> emitted{0};
};
