#include "capture/Capture.h"

#include "capture/CameraList.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <mutex>

namespace {

// No camera delivers frames near this size; refusing a larger format keeps
// setFrameFormat from reserving many gigabytes for a ring.
constexpr qint64 maxFramePixels = qint64(1) << 28;

std::mutex factoryMutex;
Capture::CameraFactory cameraFactory; // guarded by factoryMutex

// A picture over the matrix's buffer, without copying; it stays valid as long
// as the matrix keeps that buffer. Read-only, so that writing to a copy of it
// detaches instead of writing into the ring.
QImage pictureOver(const cv::Mat &mat, QImage::Format format)
{
    if (mat.empty())
        return QImage();
    return QImage(static_cast<const uchar *>(mat.data), mat.cols, mat.rows, int(mat.step),
                  format);
}

bool views(const QImage &picture, const cv::Mat &mat)
{
    if (mat.empty())
        return picture.isNull();
    return picture.constBits() == mat.data && picture.width() == mat.cols
           && picture.height() == mat.rows && picture.bytesPerLine() == int(mat.step);
}

void releaseCamera(cv::VideoCapture *camera) noexcept
{
    try {
        if (camera && camera->isOpened())
            camera->release();
    } catch (...) {
    }
}

} // namespace

Capture::Capture(QObject *parent) : QObject(parent) {}

Capture::~Capture()
{
    releaseCamera(camera.get());
}

void Capture::setCameraFactory(CameraFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    cameraFactory = std::move(factory);
}

void Capture::setDisplayMode(int mode)
{
    QMutexLocker lock(&settingsMutex);
    displayMode = mode;
}

int Capture::setFrameFormat(int width, int height, int fps)
{
    if (width < 1 || height < 1 || qint64(width) * height > maxFramePixels)
        return -1;
    // Build the new ring aside and swap it in only when all of it exists.
    try {
        std::array<cv::Mat, ringSize> colors;
        std::array<cv::Mat, ringSize> grays;
        std::array<QImage, ringSize> colorPictures;
        std::array<QImage, ringSize> grayPictures;
        for (int i = 0; i < ringSize; ++i) {
            colors[i].create(height, width, CV_8UC3);
            grays[i].create(height, width, CV_8UC1);
            colorPictures[i] = pictureOver(colors[i], QImage::Format_RGB888);
            grayPictures[i] = pictureOver(grays[i], QImage::Format_Grayscale8);
            if (colorPictures[i].isNull() || grayPictures[i].isNull())
                return -1;
        }
        colorMats.swap(colors);
        grayMats.swap(grays);
        colorImages.swap(colorPictures);
        grayImages.swap(grayPictures);
    } catch (...) {
        return -1;
    }
    frameWidth = width;
    frameHeight = height;
    frameRate = fps;
    return 0;
}

void Capture::setAreas(const QRect &white, const QRect &black, const QRect &measure)
{
    QMutexLocker lock(&settingsMutex);
    whiteArea = white;
    blackArea = black;
    measureArea = measure;
}

int Capture::open(int deviceNo)
{
    try {
        releaseCamera(camera.get());

        CameraFactory factory;
        {
            std::lock_guard<std::mutex> lock(factoryMutex);
            factory = cameraFactory;
        }
        std::unique_ptr<cv::VideoCapture> device;
        int index = deviceNo;
        if (factory) {
            device = factory(deviceNo);
        } else {
            const CameraSource source = cameraSource(deviceNo);
            device = makeCamera(source);
            index = source.index;
        }
        if (!device)
            return -1;
        camera = std::move(device);
        if (!camera->open(index)) {
            releaseCamera(camera.get());
            return -1;
        }
        camera->set(cv::CAP_PROP_FRAME_WIDTH, double(frameWidth));
        camera->set(cv::CAP_PROP_FRAME_HEIGHT, double(frameHeight));
        camera->set(cv::CAP_PROP_FPS, double(frameRate));
    } catch (...) {
        releaseCamera(camera.get());
        return -1;
    }
    stopRequested = false;
    stopped = false;
    framePending = false;
    return 0;
}

void Capture::stop()
{
    stopRequested = true;
    while (!stopped) {
        QEventLoop wait;
        QTimer::singleShot(10, &wait, &QEventLoop::quit);
        // Once the application is quitting a local loop returns at once;
        // sleep out the step instead of spinning.
        if (wait.exec() < 0)
            QThread::msleep(10);
    }
    releaseCamera(camera.get());
}

void Capture::frameTaken()
{
    framePending = false;
}

quint64 Capture::skippedFrames() const
{
    return skipped;
}

quint64 Capture::emittedFrames() const
{
    return emitted;
}

QImage Capture::ringPicture(int slot, int mode) const
{
    if (slot < 0 || slot >= ringSize)
        return QImage();
    return mode == Color ? colorImages[size_t(slot)] : grayImages[size_t(slot)];
}

void Capture::doWork()
{
    cv::Mat frame;
    double value = 0;
    cycleTimer.start();
    while (!stopRequested) {
        try {
            if (!runPass(frame, value))
                continue;
        } catch (...) {
            // A failed read, conversion or allocation: this frame is lost.
            continue;
        }
        cycleTimer.start();
    }
    stopped = true;
}

// One pass of the loop: true when a frame was emitted.
bool Capture::runPass(cv::Mat &frame, double &value)
{
    if (camera)
        *camera >> frame;
    else
        frame.release();
    // The camera delivers 8-bit blue, green, red; anything else counts as no
    // frame, like an empty one.
    if (frame.empty() || frame.total() == 0 || frame.type() != CV_8UC3)
        return false;
    if (framePending) {
        ++skipped;
        return false;
    }

    ringIndex = ringIndex + 1 >= ringSize ? 0 : ringIndex + 1;
    const int i = ringIndex;
    const size_t s = size_t(i);

    int mode;
    QRect white, black, measure;
    {
        QMutexLocker lock(&settingsMutex);
        mode = displayMode;
        white = whiteArea;
        black = blackArea;
        measure = measureArea;
    }
    const bool color = mode == Color;

    try {
        if (color)
            cv::cvtColor(frame, colorMats[s], cv::COLOR_BGR2RGB);
        cv::cvtColor(frame, grayMats[s], cv::COLOR_BGR2GRAY);
    } catch (...) {
        syncPictures(i); // a matrix may have lost its buffer
        throw;
    }
    syncPictures(i);

    const cv::Mat &gray = grayMats[s];
    meter.setImage(gray.data, gray.cols, gray.rows, 8);
    meter.setWhiteArea(white.left(), white.top(), white.right() - white.left() + 1,
                       white.bottom() - white.top() + 1);
    meter.setBlackArea(black.left(), black.top(), black.right() - black.left() + 1,
                       black.bottom() - black.top() + 1);
    meter.setMeasureArea(measure.left(), measure.top(), measure.right() - measure.left() + 1,
                         measure.bottom() - measure.top() + 1);
    meter.compute(&value);

    lastIndex = i;
    const double cycTime = double(cycleTimer.elapsed());
    framePending = true;
    ++emitted;
    emit Invalidata(color ? colorImages[s] : grayImages[s], value, cycTime);
    return true;
}

// A conversion that met a frame of another size gave its matrix a new buffer:
// the slot's pictures follow it.
void Capture::syncPictures(int slot)
{
    const size_t s = size_t(slot);
    if (!views(colorImages[s], colorMats[s]))
        colorImages[s] = pictureOver(colorMats[s], QImage::Format_RGB888);
    if (!views(grayImages[s], grayMats[s]))
        grayImages[s] = pictureOver(grayMats[s], QImage::Format_Grayscale8);
}
