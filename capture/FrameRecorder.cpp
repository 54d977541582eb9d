#include "capture/FrameRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <opencv2/imgproc.hpp>

#include <algorithm>

FrameRecorder::FrameRecorder(const QString &path, const QSize &frameSize, double fps, int queuedFrames)
    : filePath(path), size(frameSize), fps(fps > 0 && fps <= 1000 ? fps : 30.0)
{
    const qint64 frameBytes = std::max<qint64>(1, qint64(size.width()) * std::max(0, size.height()) * 3);
    queueLength = queuedFrames > 0 ? queuedFrames
                                   : int(std::clamp<qint64>(queueBytes / frameBytes, 2, maxQueuedFrames));
}

FrameRecorder::~FrameRecorder()
{
    close();
}

bool FrameRecorder::open(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Could not record to %1: %2.").arg(QDir::toNativeSeparators(filePath), why);
        return false;
    };
    if (size.isEmpty())
        return fail(QStringLiteral("no frame size known yet"));
    if (QFileInfo(filePath).isDir())
        return fail(QStringLiteral("it is a folder"));
    // The writer says nothing about why it cannot create a file; a plain
    // file at the same place does.
    {
        const bool existed = QFileInfo::exists(filePath);
        QFile probe(filePath);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(probe.errorString());
        probe.close();
        if (!existed)
            probe.remove();
    }
    try {
        // OpenCV's own Motion-JPEG writer keeps JPEG quality 95 on every
        // frame; FFmpeg's starts from a bit rate and loses several times
        // more of a sharp chart's contrast.
        writer.open(QFile::encodeName(filePath).toStdString(), cv::CAP_OPENCV_MJPEG,
                    cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(size.width(), size.height()), true);
    } catch (...) {
    }
    if (!writer.isOpened())
        return fail(QStringLiteral("the video writer cannot create it"));
    // One stripe: the writer would otherwise spread each frame over
    // OpenCV's worker threads, which run at normal priority and serve the
    // capture loop's conversions too.
    try {
        writer.set(cv::VIDEOWRITER_PROP_NSTRIPES, 1);
    } catch (...) {
    }
    // The buffers get their pixels with the first frames; a queue that
    // never fills costs only those it used.
    buffers.resize(size_t(queueLength));
    {
        QMutexLocker lock(&mutex);
        for (int i = queueLength - 1; i >= 0; --i)
            freeBuffers.push_back(i);
        taking = true;
    }
    encoder.reset(QThread::create([this] { encode(); }));
    encoder->start(QThread::IdlePriority);
    return true;
}

void FrameRecorder::write(const cv::Mat &frame)
{
    int b = -1;
    {
        QMutexLocker lock(&mutex);
        if (!taking)
            return;
        if (frame.cols != size.width() || frame.rows != size.height() || frame.depth() != CV_8U) {
            failed = QStringLiteral("the camera changed its frame size to %1 x %2").arg(frame.cols).arg(frame.rows);
            taking = false;
            queued.wakeAll();
            return;
        }
        ++measuredFrames;
        if (freeBuffers.empty()) {
            ++droppedFrames;
            return;
        }
        b = freeBuffers.back();
        freeBuffers.pop_back();
    }
    // Filled outside the lock, so that the encoder is never held up; once
    // the buffer has the frame's size and type this allocates nothing.
    bool copied = true;
    try {
        frame.copyTo(buffers[size_t(b)]);
    } catch (...) {
        copied = false;
    }
    QMutexLocker lock(&mutex);
    if (copied && taking) {
        waiting.push_back(b);
        queued.wakeOne();
        return;
    }
    freeBuffers.push_back(b);
    if (taking || !copied)
        ++droppedFrames; // no memory for the copy
    else
        --measuredFrames; // the recording ended meanwhile: as if it came after
}

// Encodes the waiting frames, oldest first, until taking has ended and none
// waits; then finishes the file.
void FrameRecorder::encode()
{
    for (;;) {
        int b;
        {
            QMutexLocker lock(&mutex);
            while (waiting.empty() && taking)
                queued.wait(&mutex);
            if (waiting.empty())
                break;
            b = waiting.front();
            waiting.pop_front();
        }
        const cv::Mat &frame = buffers[size_t(b)];
        bool ok = true;
        try {
            const cv::Mat *out = &frame;
            if (frame.channels() == 1) {
                cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
                out = &bgr;
            } else if (frame.channels() == 4) {
                cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
                out = &bgr;
            }
            writer.write(*out);
        } catch (...) {
            ok = false;
        }
        QMutexLocker lock(&mutex);
        freeBuffers.push_back(b);
        if (ok) {
            ++written;
        } else {
            failed = QStringLiteral("a frame could not be written");
            taking = false;
            // What still waits is lost with the failed file.
            droppedFrames += qint64(waiting.size());
            freeBuffers.insert(freeBuffers.end(), waiting.begin(), waiting.end());
            waiting.clear();
        }
    }
    finish();
}

void FrameRecorder::close()
{
    std::call_once(closeOnce, [this] {
        {
            QMutexLocker lock(&mutex);
            taking = false;
            queued.wakeAll();
        }
        if (encoder)
            encoder->wait();
    });
}

// Ends the file and reads it back. The writer says nothing when the disk
// refuses its writes (a full disk, a removed stick), so a film that holds
// fewer frames than were encoded ends with that said, and counts what it
// holds. On the encoder thread, as its last work.
void FrameRecorder::finish()
{
    try {
        writer.release();
    } catch (...) {
    }
    qint64 encoded;
    {
        QMutexLocker lock(&mutex);
        encoded = written;
    }
    if (encoded == 0)
        return;
    const std::string name = QFile::encodeName(filePath).toStdString();
    qint64 held = 0;
    try {
        cv::VideoCapture film(name, cv::CAP_OPENCV_MJPEG); // counts by the file's index
        if (film.isOpened())
            held = std::max(qint64(0), qint64(film.get(cv::CAP_PROP_FRAME_COUNT)));
        if (held < encoded) {
            // A film cut short has no index: count the frames that can be read.
            cv::VideoCapture cut(name, cv::CAP_FFMPEG);
            qint64 readable = 0;
            while (cut.isOpened() && readable < encoded && cut.grab())
                ++readable;
            held = std::max(held, readable);
        }
    } catch (...) {
    }
    if (held >= encoded)
        return;
    QMutexLocker lock(&mutex);
    if (failed.isEmpty())
        failed = QStringLiteral("only %1 of the %2 frames reached the file (is the disk full?)").arg(held).arg(encoded);
    written = held;
}

qint64 FrameRecorder::measured() const
{
    QMutexLocker lock(&mutex);
    return measuredFrames;
}

qint64 FrameRecorder::dropped() const
{
    QMutexLocker lock(&mutex);
    return droppedFrames;
}

qint64 FrameRecorder::frames() const
{
    QMutexLocker lock(&mutex);
    return written;
}

QString FrameRecorder::failure() const
{
    QMutexLocker lock(&mutex);
    return failed;
}
