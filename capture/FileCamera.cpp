#include "capture/FileCamera.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

FileCamera::FileCamera(const QString &path, bool loop) : filePath(path), loop(loop) {}

QString FileCamera::problemWith(const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (path.isEmpty())
        return QStringLiteral("No video file chosen.");
    if (!info.exists())
        return QStringLiteral("The video file %1 does not exist.").arg(name);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a video file.").arg(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The video file %1 cannot be read: %2.").arg(name, file.errorString());
    if (info.size() == 0)
        return QStringLiteral("The video file %1 is empty.").arg(name);
    return QString();
}

bool FileCamera::openFile()
{
    openError = problemWith(filePath);
    if (!openError.isEmpty())
        return false;
    const std::string name = QFile::encodeName(filePath).toStdString();
    bool opened = false;
    try {
        // FFmpeg reads videos and single pictures alike.
        opened = cv::VideoCapture::open(name, cv::CAP_FFMPEG);
        if (opened) {
            const double stated = cv::VideoCapture::get(cv::CAP_PROP_FPS);
            fps = stated > 0 && stated <= 1000 ? stated : fallbackRate;
            opened = decodeNext();
        }
    } catch (...) {
        opened = false;
    }
    if (!opened) {
        try {
            cv::VideoCapture::release();
        } catch (...) {
        }
        openError = QStringLiteral("The file %1 cannot be played: it is no video or picture, or it is damaged.")
                        .arg(QDir::toNativeSeparators(filePath));
        return false;
    }
    scheduled = 0;
    delivered = 0;
    endReached = false;
    return true;
}

// Reads the next frame into `pending`; at the end of the file starts again
// from the first frame when looping. False at the end, or when not even the
// first frame comes back.
bool FileCamera::decodeNext()
{
    if (cv::VideoCapture::read(pending) && !pending.empty())
        return true;
    if (!loop || delivered == 0)
        return false;
    // Seek back; where the container cannot seek, open the file again.
    if (!(cv::VideoCapture::set(cv::CAP_PROP_POS_FRAMES, 0) && cv::VideoCapture::read(pending) && !pending.empty())) {
        cv::VideoCapture::release();
        if (!cv::VideoCapture::open(QFile::encodeName(filePath).toStdString(), cv::CAP_FFMPEG))
            return false;
        if (!cv::VideoCapture::read(pending) || pending.empty())
            return false;
    }
    return true;
}

bool FileCamera::read(cv::OutputArray image)
{
    cv::Mat frame;
    const bool got = nextFrame(frame);
    if (got)
        frame.copyTo(image);
    else
        image.release();
    return got;
}

cv::VideoCapture &FileCamera::operator>>(cv::Mat &image)
{
    nextFrame(image);
    return *this;
}

// Hands over the pending frame (its buffer, not a copy) once it is due.
bool FileCamera::nextFrame(cv::Mat &image)
{
    if (endReached || !isOpened()) {
        image.release();
        return false;
    }
    if (pending.empty() && !decodeNext()) {
        endReached = true;
        image.release();
        return false;
    }
    const Clock::time_point now = Clock::now();
    if (scheduled == 0)
        start = now;
    auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(scheduled / fps));
    // Far behind (a slow machine, a paused debugger): a new schedule from
    // now, rather than a burst of frames to catch up.
    if (now - due > std::chrono::seconds(1)) {
        start = now;
        scheduled = 0;
        due = now;
    }
    if (due > now) {
        std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(longestWaitMs)));
        if (Clock::now() < due) {
            image.release();
            return false;
        }
    }
    image = pending;
    pending.release();
    ++scheduled;
    ++delivered;
    return true;
}

bool FileCamera::set(int, double)
{
    return false;
}
