#pragma once

#include "capture/VideoDecoder.h"

#include <QSize>
#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <array>
#include <atomic>
#include <chrono>

// A video file (or a single picture) in place of a camera: the worker reads
// it as it reads a camera. Paced in real time, each read waits until the
// frame is due at the file's own rate, since a file read returns at once;
// unpaced, frames come as fast as they decode (for measuring a recorded film
// rather than watching it). At the end it starts again from the first frame,
// or, without `loop`, delivers nothing more and says so through ended(), so
// that the end is not taken for a camera that died. Created and opened on
// the GUI thread, then read by the capture loop alone.
//
// Frames come as VideoDecoder gives them: one channel for a film stored as
// 8-bit grey and for a frame without colour (a recording of a grey
// picture), blue-green-red for any other; a film may mix the two.
//
// Buffers: a frame is handed out as a matrix that shares its buffer, without
// a copy; a caller may keep it as long as it likes. Grey frames stay in the
// decoder's buffers, which the matrices hold until their last copy goes. A
// colour film is converted into two buffers of FileCamera's own: the next
// frame goes into one that no caller holds any more (or a new one, while a
// caller keeps frames), so a caller that reads every frame into the same
// matrix, letting go of the last with each read, has the two take turns and
// nothing allocated per frame. A still picture is decoded once and its
// buffer delivered again at each loop.
class FileCamera : public cv::VideoCapture
{
public:
    enum class Pacing {
        RealTime, // a read waits until its frame is due at the file's rate
        Unpaced   // a read delivers the next frame as soon as it is decoded
    };

    // The rate for files that state none (a single picture, some streams).
    static constexpr double fallbackRate = 25.0;
    // A read waits at most this long for its frame and then returns without
    // one, so that the loop can see a stop request between two slow frames.
    static constexpr int longestWaitMs = 50;

    FileCamera(const QString &path, bool loop, Pacing pacing = Pacing::RealTime);

    // Opens the file and decodes its first frame, which the first read then
    // delivers (converted on the reading thread). False with error() saying
    // why, the path included.
    bool openFile();
    const QString &path() const { return filePath; }
    bool loops() const { return loop; }
    // Why the file did not open; empty after a successful openFile().
    const QString &error() const { return openError; }
    // The rate frames are delivered at in real time (the file's, or
    // fallbackRate).
    double rate() const { return fps; }
    // The size of the file's first frame; empty before openFile().
    cv::Size frameSize() const { return firstSize; }
    // True once the last frame has been delivered and the file does not loop.
    bool ended() const { return endReached; }
    // Frames delivered since openFile(), repeats included.
    qint64 framesDelivered() const { return delivered; }
    // Frames read from the file on the current pass through it (the last
    // pass once ended()); a still picture counts its one frame.
    qint64 framesRead() const { return readInPass; }
    // The frame count the file's header claims, 0 where it claims none: a
    // file that ends with fewer frames read was cut short.
    qint64 framesInHeader() const { return headerFrames; }

    bool isOpened() const override;
    void release() override;
    bool read(cv::OutputArray image) override;
    cv::VideoCapture &operator>>(cv::Mat &image) override;
    // The file's format stands; nothing can be set.
    bool set(int propId, double value) override;
    // CAP_PROP_FRAME_WIDTH and _HEIGHT (frameSize), CAP_PROP_FPS (rate) and
    // CAP_PROP_FRAME_COUNT (framesInHeader); 0 for anything else.
    double get(int propId) const override;

    // What is wrong with `path` before any attempt to decode it: missing,
    // a folder, unreadable or empty; empty when none of those.
    static QString problemWith(const QString &path);

    // What a file's header tells without a frame decoded: that FFmpeg takes
    // it as a video or picture it can decode, its frame size where the
    // header states one (a single picture states none: empty), and its
    // frame count as framesInHeader. Cheap for any size of frame, so that a
    // caller on the GUI thread can check a file before it plays it; the
    // first decode may still fail, which openFile() then says.
    struct Header
    {
        QSize size;
        qint64 frames = 0;
    };
    static bool readHeader(const QString &path, Header *header, QString *error);

private:
    using Clock = std::chrono::steady_clock;

    bool nextFrame(cv::Mat &image);
    bool prepareFrame();
    bool due();

    QString filePath;
    QString openError;
    bool loop;
    Pacing pacing;
    double fps = fallbackRate;
    cv::Size firstSize;
    qint64 headerFrames = 0;
    // The capture loop's own from openFile() on.
    VideoDecoder decoder;
    std::array<cv::Mat, 2> buffers; // the last two frames; a delivered frame shares its buffer
    int current = 0;                // the buffer of the frame prepared or delivered last
    bool decodedAhead = false;      // the decoder holds a frame not yet converted
    bool prepared = false;          // buffers[current] holds a frame not yet delivered
    bool still = false;             // a picture of one frame that loops: buffers[current] for ever
    Clock::time_point start;        // when frame 0 of the schedule was due
    qint64 scheduled = 0;           // frames delivered on the current schedule
    qint64 delivered = 0;
    // Written by the loop, read by anyone.
    std::atomic<qint64> readInPass{0};
    std::atomic<bool> endReached{false};
};
