#include "capture/FileCamera.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <thread>

FileCamera::FileCamera(const QString &path, bool loop, Pacing pacing)
    : filePath(path), loop(loop), pacing(pacing)
{
}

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

namespace {

QString cannotPlay(const QString &path)
{
    return QStringLiteral("The file %1 cannot be played: it is no video or picture, or it is damaged.")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

bool FileCamera::readHeader(const QString &path, Header *header, QString *error)
{
    QString problem = problemWith(path);
    VideoDecoder probe;
    if (problem.isEmpty() && !probe.open(QFile::encodeName(path).toStdString()))
        problem = cannotPlay(path);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    const cv::Size size = probe.frameSize();
    header->size = size.width > 0 && size.height > 0 ? QSize(size.width, size.height) : QSize();
    header->frames = probe.framesInHeader();
    return true;
}

bool FileCamera::openFile()
{
    openError = problemWith(filePath);
    if (!openError.isEmpty())
        return false;
    // The first frame is decoded here, to know that the file plays and its
    // size, and kept for the first read: it is not decoded twice.
    if (!decoder.open(QFile::encodeName(filePath).toStdString()) || !decoder.decode()) {
        decoder.close();
        openError = cannotPlay(filePath);
        return false;
    }
    const double stated = decoder.rate();
    fps = stated > 0 && stated <= 1000 ? stated : fallbackRate;
    firstSize = decoder.frameSize();
    headerFrames = decoder.framesInHeader();
    decodedAhead = true;
    prepared = false;
    still = false;
    readInPass = 1;
    scheduled = 0;
    delivered = 0;
    endReached = false;
    return true;
}

bool FileCamera::isOpened() const
{
    return decoder.isOpen();
}

void FileCamera::release()
{
    decoder.close();
    buffers = {};
    decodedAhead = false;
    prepared = false;
    still = false;
}

bool FileCamera::read(cv::OutputArray image)
{
    if (image.kind() == cv::_InputArray::MAT)
        return nextFrame(image.getMatRef());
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

// Hands out the prepared frame, as a matrix sharing its buffer, once it is due.
bool FileCamera::nextFrame(cv::Mat &image)
{
    if (endReached || !decoder.isOpen()) {
        image.release();
        return false;
    }
    if (!prepared && !prepareFrame()) {
        endReached = true;
        image.release();
        return false;
    }
    if (pacing == Pacing::RealTime && !due()) {
        image.release();
        return false;
    }
    image = buffers[size_t(current)];
    prepared = still;
    ++delivered;
    return true;
}

// Decodes the next frame (unless openFile() did) and puts it into the
// buffer not delivered last, or a new one where a caller still holds that.
// At the end of the file: false without loop; with it, a file of one frame
// becomes a still picture, any other starts again from its first frame.
bool FileCamera::prepareFrame()
{
    // The older frame, when it lies in the decoder's own buffer, is of no
    // more use here: let go of it before decoding, so that the decoder does
    // not need a buffer more.
    if (decoder.lendsBuffers())
        buffers[size_t(1 - current)].release();
    if (!decodedAhead) {
        if (!decoder.decode()) {
            if (!loop)
                return false;
            if (readInPass == 1) {
                still = true; // buffers[current] holds the picture, delivered once already
                prepared = true;
                return true;
            }
            if (!decoder.rewind() || !decoder.decode())
                return false;
            readInPass = 0;
        }
        ++readInPass;
    }
    decodedAhead = false;
    current = 1 - current;
    cv::Mat &buffer = buffers[size_t(current)];
    // Only this thread hands out or releases these buffers, so a count of
    // one stays one while the frame is written.
    if (buffer.u && buffer.u->refcount > 1)
        buffer.release();
    prepared = decoder.convert(buffer);
    return prepared;
}

// Waits for the next frame's time on the schedule, at most longestWaitMs;
// true when it has come.
bool FileCamera::due()
{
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
        if (Clock::now() < due)
            return false;
    }
    ++scheduled;
    return true;
}

bool FileCamera::set(int, double)
{
    return false;
}

double FileCamera::get(int propId) const
{
    if (!isOpened())
        return 0;
    switch (propId) {
    case cv::CAP_PROP_FRAME_WIDTH:
        return firstSize.width;
    case cv::CAP_PROP_FRAME_HEIGHT:
        return firstSize.height;
    case cv::CAP_PROP_FPS:
        return fps;
    case cv::CAP_PROP_FRAME_COUNT:
        return double(headerFrames);
    default:
        return 0;
    }
}
