#pragma once

#include "measure/FrameReading.h"
#include "shown/ShownPicture.h"

#include <QImage>
#include <QMutex>
#include <QVector>

#include <optional>

// The newest measured frame as the window receives it.
struct CapturedFrame
{
    // How the picture was made from the camera's frame: from the pixels its
    // capture backend delivered (decoded there if the camera sends JPEG), or
    // from its JPEG decoded by the worker, to grey alone, to colour, or to
    // blue-green-red for a recording.
    enum class Decoding { Backend, JpegGray, JpegColor, JpegBgr };

    // The picture to show; null when the frame brings only a reading (a
    // camera that stopped delivering). It shares its pixels with a buffer
    // of the worker, which the worker never writes while any copy of this
    // picture exists, so it stays valid for as long as it is held.
    QImage picture;
    // The part of it the view showed when the worker took the frame, at the
    // size it is shown (see ShownPicture); null when the view had not said
    // yet, and the view makes its own. Shares a buffer of the worker's
    // under the same rule as the picture.
    ShownPicture shown;
    TimedReading reading;
    double cycTime = 0;    // milliseconds since the previous measured frame
    double cameraFps = 0;  // frames the camera delivered over the last second
    Decoding decoding = Decoding::Backend;
    quint64 corruptFrames = 0; // JPEG frames of the run lost so far: they did not decode
};

// Carries frames from the capture worker to the window, keeping only the
// newest: publishing replaces a frame the window has not taken yet, and the
// window takes each published frame at most once. Every reading published
// since the last take is kept as well (up to maxReadings, oldest dropped),
// so the curve gets every measured frame even when the window is slower
// than the camera. One worker publishes and one window takes; both threads
// go through `mutex`, which guards everything here.
class FrameHandoff
{
public:
    static constexpr int maxReadings = 4096;

    FrameHandoff();

    // Worker: hands over a frame. True when no frame was waiting, that is
    // when the window needs a new notification to come and take it.
    bool publish(CapturedFrame frame);

    // Window: the newest frame, and in *readings (when not null) every
    // reading since the last take, oldest first, the newest frame's last.
    // Empty when nothing was published since the last take.
    std::optional<CapturedFrame> take(QVector<TimedReading> *readings = nullptr);

    // What went through so far, read in one go so that the figures agree.
    struct Counts
    {
        quint64 published = 0;
        quint64 replaced = 0; // frames a newer one replaced before the window took them
        quint64 taken = 0;
        quint64 droppedReadings = 0; // the window took none for maxReadings frames

        // Published frames still waiting: 0 or 1.
        quint64 pending() const { return published - replaced - taken; }
    };
    Counts counts() const;

private:
    mutable QMutex mutex;
    std::optional<CapturedFrame> latest;
    QVector<TimedReading> readings;
    Counts count;
};
