#include "capture/FrameRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <opencv2/imgproc.hpp>

#include <algorithm>

FrameRecorder::FrameRecorder(const QString &path, const QSize &frameSize, double fps)
    : filePath(path), size(frameSize), fps(fps > 0 && fps <= 1000 ? fps : 30.0)
{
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
    QMutexLocker lock(&mutex);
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
    return true;
}

void FrameRecorder::write(const cv::Mat &frame)
{
    QMutexLocker lock(&mutex);
    if (closed || !writer.isOpened())
        return;
    if (frame.cols != size.width() || frame.rows != size.height() || frame.depth() != CV_8U) {
        failed = QStringLiteral("the camera changed its frame size to %1 x %2").arg(frame.cols).arg(frame.rows);
        finish();
        return;
    }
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
        ++written;
    } catch (...) {
        failed = QStringLiteral("a frame could not be written");
        finish();
    }
}

void FrameRecorder::close()
{
    QMutexLocker lock(&mutex);
    if (!closed)
        finish();
}

// Ends the file and reads it back. The writer says nothing when the disk
// refuses its writes (a full disk, a removed stick), so a film that holds
// fewer frames than were written ends with that said, and counts what it
// holds.
void FrameRecorder::finish()
{
    closed = true;
    try {
        writer.release();
    } catch (...) {
    }
    if (written == 0)
        return;
    const std::string name = QFile::encodeName(filePath).toStdString();
    qint64 held = 0;
    try {
        cv::VideoCapture film(name, cv::CAP_OPENCV_MJPEG); // counts by the file's index
        if (film.isOpened())
            held = std::max(qint64(0), qint64(film.get(cv::CAP_PROP_FRAME_COUNT)));
        if (held < written) {
            // A film cut short has no index: count the frames that can be read.
            cv::VideoCapture cut(name, cv::CAP_FFMPEG);
            qint64 readable = 0;
            while (cut.isOpened() && readable < written && cut.grab())
                ++readable;
            held = std::max(held, readable);
        }
    } catch (...) {
    }
    if (held >= written)
        return;
    if (failed.isEmpty())
        failed = QStringLiteral("only %1 of the %2 frames reached the file (is the disk full?)").arg(held).arg(written);
    written = held;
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
