#include "capture/Capture.h"

#include "capture/CameraList.h"
#include "capture/FileCamera.h"
#include "capture/FrameRecorder.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <ctime>
#include <utility>
#include <mutex>
#include <optional>

namespace {

// No camera delivers frames near this size; refusing a larger format keeps
// setFrameFormat from reserving many gigabytes for a ring.
constexpr qint64 maxFramePixels = qint64(1) << 28;

std::mutex factoryMutex;
Capture::CameraFactory cameraFactory; // guarded by factoryMutex

std::atomic<int> runningLoops{0};

std::mutex heldMutex;
QVector<int> heldDevices; // guarded by heldMutex; a row once per worker holding it

// A matrix over the picture's pixels. Valid while the picture keeps its
// buffer, which a picture owning its pixels does until it is destroyed.
cv::Mat matOver(QImage &picture, int type)
{
    return cv::Mat(picture.height(), picture.width(), type, picture.bits(),
                   size_t(picture.bytesPerLine()));
}

void releaseCamera(cv::VideoCapture *camera) noexcept
{
    try {
        if (camera && camera->isOpened())
            camera->release();
    } catch (...) {
    }
}

// A property the camera takes; false where it refuses it, or throws.
bool taken(cv::VideoCapture &camera, int id, double value) noexcept
{
    try {
        return camera.set(id, value);
    } catch (...) {
        return false;
    }
}

double reported(cv::VideoCapture &camera, int id) noexcept
{
    try {
        return camera.get(id);
    } catch (...) {
        return 0;
    }
}

QString typeName(int type)
{
    return QString::fromStdString(cv::typeToString(type));
}

// CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The calling thread's CPU time for `work`, in nanoseconds: two clock
// readings of a few hundred nanoseconds each.
template<typename Work>
qint64 cpuNsOf(Work work)
{
    const qint64 before = threadCpuNs();
    work();
    return threadCpuNs() - before;
}

} // namespace

Capture::Capture(QObject *parent) : QObject(parent)
{
    // OpenCV's conversions run on the calling thread. The loop converts one
    // frame per camera frame beside the camera and the window; a pool would
    // halve a conversion's time, which a frame period does not need, and its
    // threads spin after every frame, costing CPU time on each. Set once,
    // before the first loop converts anything.
    static std::once_flag sequential;
    std::call_once(sequential, [] { cv::setNumThreads(1); });
}

Capture::~Capture()
{
    releaseCamera(camera.get());
    releaseDevice();
}

bool Capture::deviceHeld(int deviceNo)
{
    std::lock_guard<std::mutex> lock(heldMutex);
    return heldDevices.contains(deviceNo);
}

void Capture::holdDevice(int deviceNo)
{
    releaseDevice();
    std::lock_guard<std::mutex> lock(heldMutex);
    heldDevices.append(deviceNo);
    heldDevice = deviceNo;
}

void Capture::releaseDevice()
{
    std::lock_guard<std::mutex> lock(heldMutex);
    if (heldDevice >= 0)
        heldDevices.removeOne(heldDevice);
    heldDevice = -1;
}

void Capture::setCameraFactory(CameraFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    cameraFactory = std::move(factory);
}

int Capture::loopsRunning()
{
    return runningLoops;
}

void Capture::setDisplayMode(int mode)
{
    QMutexLocker lock(&settingsMutex);
    displayMode = mode;
}

void Capture::setShownPart(const ShownPart &part)
{
    QMutexLocker lock(&settingsMutex);
    shownPart = part;
}

int Capture::setFrameFormat(int width, int height, int fps)
{
    if (allocateRing(width, height) != 0)
        return -1;
    frameWidth = width;
    frameHeight = height;
    frameRate = fps;
    return 0;
}

// Builds a new ring aside and swaps it in only when all of it exists. Copies
// of the old pictures that are still held keep their buffers alive.
int Capture::allocateRing(int width, int height)
{
    if (width < 1 || height < 1 || qint64(width) * height > maxFramePixels)
        return -1;
    try {
        std::array<QImage, ringSize> colors;
        std::array<QImage, ringSize> grays;
        std::array<cv::Mat, ringSize> colorViews;
        std::array<cv::Mat, ringSize> grayViews;
        for (size_t i = 0; i < ringSize; ++i) {
            colors[i] = QImage(width, height, QImage::Format_RGB888);
            grays[i] = QImage(width, height, QImage::Format_Grayscale8);
            if (colors[i].isNull() || grays[i].isNull())
                return -1;
            colorViews[i] = matOver(colors[i], CV_8UC3);
            grayViews[i] = matOver(grays[i], CV_8UC1);
        }
        colorImages.swap(colors);
        grayImages.swap(grays);
        colorMats.swap(colorViews);
        grayMats.swap(grayViews);
    } catch (...) {
        return -1;
    }
    ringFrameSize = QSize(width, height);
    return 0;
}

void Capture::setCameraControls(const CameraControls &cameraControls)
{
    controls = cameraControls;
}

quint64 Capture::setAreas(const AreaSet &areas)
{
    QMutexLocker lock(&settingsMutex);
    areaSet = areas;
    return ++areasVersion;
}

void Capture::setAreas(const QRect &white, const QRect &black, const QRect &measure)
{
    setAreas(AreaSet::of(white, black, measure));
}

void Capture::setFinding(bool on)
{
    QMutexLocker lock(&settingsMutex);
    finding = on;
}

int Capture::open(int deviceNo)
{
    try {
        releaseCamera(camera.get());
        fileSource = nullptr;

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
            CameraSource source = cameraSource(deviceNo);
            source.simulatedTilt = simulatedTilt;
            device = makeCamera(source);
            index = source.index;
        }
        if (!device)
            return -1;
        camera = std::move(device);
        refused.clear();
        jpegFrames = false;
        if (!camera->open(index)) {
            releaseCamera(camera.get());
            return -1;
        }
        holdDevice(deviceNo);
        // V4L2 takes a pixel format only together with a frame size: it
        // goes first, and the size after it picks the format's mode.
        applyPixelFormat();
        camera->set(cv::CAP_PROP_FRAME_WIDTH, double(frameWidth));
        camera->set(cv::CAP_PROP_FRAME_HEIGHT, double(frameHeight));
        camera->set(cv::CAP_PROP_FPS, double(frameRate));
        // Where the backend has a read time-out, a camera that hangs gives
        // its read back within a few seconds instead of never.
        camera->set(cv::CAP_PROP_READ_TIMEOUT_MSEC, double(readTimeoutMs));
        applyExposureAndGain();
        requestCompressedFrames();
    } catch (...) {
        releaseCamera(camera.get());
        releaseDevice();
        return -1;
    }
    const double width = reported(*camera, cv::CAP_PROP_FRAME_WIDTH);
    const double height = reported(*camera, cv::CAP_PROP_FRAME_HEIGHT);
    accepted = width >= 1 && height >= 1 && width <= 1e6 && height <= 1e6
                   ? QSize(int(width), int(height))
                   : QSize();
    const double fps = reported(*camera, cv::CAP_PROP_FPS);
    acceptedFps = fps > 0 && fps < 1e6 ? fps : 0;
    stopRequested = false;
    stopped = false;
    return 0;
}

void Capture::applyPixelFormat()
{
    if (controls.format == CameraControls::Auto)
        return; // the camera's own choice
    const int fourcc = controls.format == CameraControls::Mjpg ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G')
                                                               : cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V');
    // A camera that says yes but reports another format has not taken it;
    // one that reports none is taken at its word.
    const double reportedFormat = taken(*camera, cv::CAP_PROP_FOURCC, double(fourcc))
                                      ? reported(*camera, cv::CAP_PROP_FOURCC)
                                      : -1;
    if (reportedFormat != 0 && int(reportedFormat) != fourcc)
        refused << QStringLiteral("pixel format");
}

// OpenCV passes these to V4L2 as they are: CAP_PROP_AUTO_EXPOSURE is
// V4L2_CID_EXPOSURE_AUTO, where 3 is aperture priority (the camera chooses
// the exposure time) and 1 is manual; CAP_PROP_EXPOSURE is
// V4L2_CID_EXPOSURE_ABSOLUTE in units of 100 us; CAP_PROP_GAIN is the
// camera's own gain value. The exposure time is set after the switch to
// manual, since V4L2 ignores it while the camera chooses.
void Capture::applyExposureAndGain()
{
    constexpr double v4l2Auto = 3;
    constexpr double v4l2Manual = 1;
    if (!taken(*camera, cv::CAP_PROP_AUTO_EXPOSURE, controls.autoExposure ? v4l2Auto : v4l2Manual))
        refused << QStringLiteral("exposure mode");
    if (!controls.autoExposure
        && !taken(*camera, cv::CAP_PROP_EXPOSURE, std::round(controls.exposureMs * 10.0)))
        refused << QStringLiteral("exposure");
    if (controls.gain != CameraControls::cameraGain && !taken(*camera, cv::CAP_PROP_GAIN, double(controls.gain)))
        refused << QStringLiteral("gain");
}

// OpenCV's V4L2 backend decodes an MJPG camera's frames to BGR unless
// CAP_PROP_CONVERT_RGB is off; then it hands over each frame's JPEG bytes,
// one row of 8-bit values, for the loop to decode (it does not take
// CAP_PROP_FORMAT -1, the raw mode of other backends). Whether the camera
// sends MJPG, asked for or its own choice on Auto, is what it reports once
// its size is set. A camera or backend that does not take this keeps
// decoding itself, and the loop converts its pixels as it always has.
void Capture::requestCompressedFrames()
{
    const int mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    jpegFrames = int(reported(*camera, cv::CAP_PROP_FOURCC)) == mjpg && taken(*camera, cv::CAP_PROP_CONVERT_RGB, 0);
}

QStringList Capture::refusedControls() const
{
    return refused;
}

void Capture::setRecorder(std::shared_ptr<FrameRecorder> recorder)
{
    QMutexLocker lock(&settingsMutex);
    frameRecorder = std::move(recorder);
}

int Capture::openFile(const QString &path, bool loop, QString *error, bool paced)
{
    releaseCamera(camera.get());
    camera.reset();
    fileSource = nullptr;
    if (!openFileNow({path, loop, paced}, error))
        return -1;
    stopRequested = false;
    stopped = false;
    return 0;
}

bool Capture::openFileNow(const FileSource &source, QString *error)
{
    auto file = std::make_unique<FileCamera>(source.path, source.loop,
                                             source.paced ? FileCamera::Pacing::RealTime : FileCamera::Pacing::Unpaced);
    if (!file->openFile()) {
        if (error)
            *error = file->error();
        return false;
    }
    const double width = reported(*file, cv::CAP_PROP_FRAME_WIDTH);
    const double height = reported(*file, cv::CAP_PROP_FRAME_HEIGHT);
    accepted = width >= 1 && height >= 1 && width <= 1e6 && height <= 1e6 ? QSize(int(width), int(height)) : QSize();
    acceptedFps = file->rate();
    fileSource = file.get();
    camera = std::move(file);
    return true;
}

void Capture::openFileInLoop(const QString &path, bool loop, bool paced)
{
    releaseCamera(camera.get());
    camera.reset();
    fileSource = nullptr;
    fileToOpen = FileSource{path, loop, paced};
    stopRequested = false;
    stopped = false;
}

QSize Capture::acceptedSize() const
{
    return accepted;
}

double Capture::acceptedRate() const
{
    return acceptedFps;
}

void Capture::requestStop()
{
    stopRequested = true;
}

bool Capture::stop(int waitMs)
{
    stopRequested = true;
    QElapsedTimer waited;
    waited.start();
    while (!stopped && waited.elapsed() < waitMs) {
        QEventLoop wait;
        QTimer::singleShot(10, &wait, &QEventLoop::quit);
        // Once the application is quitting a local loop returns at once;
        // sleep out the step instead of spinning.
        if (wait.exec() < 0)
            QThread::msleep(10);
    }
    return stopped;
}

quint64 Capture::emittedFrames() const
{
    return emitted;
}

quint64 Capture::skippedFrames() const
{
    return frames->counts().replaced;
}

QImage Capture::ringPicture(int slot, int mode) const
{
    if (slot < 0 || slot >= ringSize)
        return QImage();
    return mode == Color ? colorImages[size_t(slot)] : grayImages[size_t(slot)];
}

void Capture::doWork()
{
    ++runningLoops;
    bool opened = true;
    if (const std::optional<FileSource> file = std::exchange(fileToOpen, std::nullopt)) {
        QString error;
        opened = openFileNow(*file, &error);
        if (opened)
            emit fileOpened(accepted, acceptedFps);
        else
            emit openFailed(error);
    }
    cv::Mat frame;
    cycleTimer.start();
    runClock.start();
    nextStatusMs = 0;
    while (opened && !stopRequested) {
        Pass pass = Pass::NoFrame;
        try {
            pass = runPass(frame);
        } catch (...) {
            // A failed read, conversion or allocation: this frame is lost,
            // and a camera that throws at every read is as good as gone.
            pass = Pass::NoFrame;
        }
        if (pass == Pass::Measured) {
            cycleTimer.start();
        } else if (pass == Pass::NoFrame) {
            // A file that played to its end is no dead camera: said once.
            if (fileSource && fileSource->ended() && !endReported) {
                endReported = true;
                emit sourceEnded(fileSource->framesRead(), fileSource->framesInHeader());
            }
            QThread::msleep(missWaitMs); // a dead camera returns at once, for ever
        }
    }
    frame.release();
    releaseCamera(camera.get());
    releaseDevice();
    // Last: a stranded worker may be deleted as soon as its loop returns.
    --runningLoops;
    stopped = true;
}

Capture::Pass Capture::runPass(cv::Mat &frame)
{
    if (camera)
        *camera >> frame;
    else
        frame.release();
    if (frame.empty() || frame.total() == 0)
        return Pass::NoFrame;

    // A compressed frame's picture size is in its header.
    cv::Size jpegSize;
    const bool compressed = jpegFrames && JpegDecoder::isCompressed(frame);
    if (compressed && jpeg.size(frame, &jpegSize) != 0) {
        noteArrival();
        ++corruptJpegs;
        return Pass::Dropped;
    }

    const int channels = frame.channels();
    const int depth = frame.depth();
    if ((depth != CV_8U && depth != CV_16U) || (channels != 1 && channels != 3 && channels != 4)) {
        noteArrival();
        if (!typeRefused) {
            typeRefused = true;
            emit frameTypeRefused(typeName(frame.type()));
        }
        if (runClock.elapsed() >= nextStatusMs) {
            publishStatus(Reading::Reason::UnsupportedFrame);
            nextStatusMs = runClock.elapsed() + 1000;
        }
        return Pass::Refused;
    }
    const cv::Mat *source = &frame;
    if (depth == CV_16U) {
        frame.convertTo(depth8, CV_8U, 1.0 / 256.0);
        source = &depth8;
    }
    noteArrival();

    const QSize size = compressed ? QSize(jpegSize.width, jpegSize.height) : QSize(source->cols, source->rows);
    const int i = freeSlot(size.width(), size.height());
    if (i < 0)
        return Pass::Dropped; // the camera is alive; only this frame has nowhere to go
    ringIndex = i;
    const size_t s = size_t(i);

    int mode;
    bool find;
    std::shared_ptr<FrameRecorder> recorder;
    ShownPart part;
    {
        QMutexLocker lock(&settingsMutex);
        mode = displayMode;
        find = finding;
        part = shownPart;
        recorder = frameRecorder;
        if (areasVersion != frameAreasVersion || size != frameAreasSize) {
            frameAreas = areaSet.standingOn(size);
            frameAreasVersion = areasVersion;
            frameAreasSize = size;
        }
    }
    const bool color = mode == Color;
    // A JPEG is decoded to what this frame needs: grey alone, RGB for colour,
    // or, for a recording, BGR that then goes the way of a camera's pixels.
    using Decoding = CapturedFrame::Decoding;
    Decoding decoding = Decoding::Backend;
    jpegDecodeCpu.store(0, std::memory_order_relaxed);
    if (compressed) {
        decoding = recorder ? Decoding::JpegBgr : color ? Decoding::JpegColor : Decoding::JpegGray;
        int decoded = 0;
        jpegDecodeCpu.store(cpuNsOf([&] { decoded = decodeJpeg(frame, decoding, s); }), std::memory_order_relaxed);
        if (decoded != 0) {
            ++corruptJpegs;
            return Pass::Dropped;
        }
        if (decoding == Decoding::JpegBgr)
            source = &jpegBgr;
    }
    if (recorder)
        recorder->write(*source);
    if (decoding == Decoding::Backend || decoding == Decoding::JpegBgr)
        convertPixels(*source, s, color);
    else if (decoding == Decoding::JpegGray)
        grayConversionCpu.store(0, std::memory_order_relaxed);
    const cv::Mat &gray = grayMats[s];

    CapturedFrame out;
    out.decoding = decoding;
    out.corruptFrames = corruptJpegs;
    out.picture = color ? colorImages[s] : grayImages[s];
    // Made before measuring, while the picture is still in the caches.
    if (part.frame == size) {
        out.shown = shownMaker.make(color ? colorMats[s] : gray, part, &shownImages[s]);
        shownImages[s] = out.shown.image;
    }
    out.reading.seconds = double(runClock.nsecsElapsed()) / 1e9;
    // A file's frame is its place in the file, on every pass of a file
    // that loops; a camera's counts from the start.
    out.reading.frame = fileSource ? qMax<qint64>(0, fileSource->framesRead() - 1) : measuredFrames;
    ++measuredFrames;
    out.reading.sourceSeconds = fileSource ? double(out.reading.frame) / fileSource->rate() : out.reading.seconds;
    out.reading.areas = frameAreasVersion;
    if (find) {
        // Finding anew starts from a full search.
        if (!wasFinding)
            tracker.reset();
        tracker.track(gray, out.reading.sourceSeconds, &out.reading.edges);
        chartMeter.measure(gray, out.reading.edges, &out.reading.readings, &out.reading.curves);
        if (out.reading.edges.isEmpty())
            out.reading.readings.append(Reading::without(Reading::Reason::NoChart));
    } else {
        meter.measure(gray, frameAreas, &out.reading.readings, &out.reading.curves);
    }
    wasFinding = find;
    out.cycTime = double(cycleTimer.elapsed());
    out.cameraFps = cameraRate();
    ++emitted;
    if (frames->publish(std::move(out)))
        emit frameReady();
    return Pass::Measured;
}

// The slot's matrices have the frame's size, so the conversions write into
// the pictures' buffers.
void Capture::convertPixels(const cv::Mat &source, size_t slot, bool color)
{
    const int channels = source.channels();
    cv::Mat &gray = grayMats[slot];
    const qint64 grayCpu = cpuNsOf([&] {
        if (channels == 1)
            source.copyTo(gray);
        else
            cv::cvtColor(source, gray, channels == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    });
    grayConversionCpu.store(grayCpu, std::memory_order_relaxed);
    if (color)
        cv::cvtColor(source, colorMats[slot],
                     channels == 1   ? cv::COLOR_GRAY2RGB
                     : channels == 3 ? cv::COLOR_BGR2RGB
                                     : cv::COLOR_BGRA2RGB);
}

// Decodes straight into the slot: grey, or RGB with the grey from it (the
// weights of the camera path's BGR to grey); or into jpegBgr, which is
// allocated only when the frame size changes. 0, or -1 for a corrupt JPEG.
int Capture::decodeJpeg(const cv::Mat &frame, CapturedFrame::Decoding decoding, size_t slot)
{
    using Decoding = CapturedFrame::Decoding;
    switch (decoding) {
    case Decoding::JpegGray:
        return jpeg.decode(frame, JpegDecoder::Pixels::Gray, grayMats[slot]);
    case Decoding::JpegColor:
        if (jpeg.decode(frame, JpegDecoder::Pixels::Rgb, colorMats[slot]) != 0)
            return -1;
        grayConversionCpu.store(cpuNsOf([&] { cv::cvtColor(colorMats[slot], grayMats[slot], cv::COLOR_RGB2GRAY); }),
                                std::memory_order_relaxed);
        return 0;
    case Decoding::JpegBgr:
        jpegBgr.create(grayMats[slot].size(), CV_8UC3);
        return jpeg.decode(frame, JpegDecoder::Pixels::Bgr, jpegBgr);
    case Decoding::Backend:
        break;
    }
    return -1;
}

// The next slot, in ring order, that nobody else holds a copy of; -1 when
// every slot is held. A frame of another size first gets a ring of its own.
int Capture::freeSlot(int width, int height)
{
    if (ringFrameSize != QSize(width, height) && allocateRing(width, height) != 0)
        return -1;
    for (int k = 1; k <= ringSize; ++k) {
        const size_t s = size_t((ringIndex + k) % ringSize);
        // A slot without a shown picture has none held either.
        const bool shownFree = shownImages[s].isNull() || shownImages[s].isDetached();
        if (grayImages[s].isDetached() && colorImages[s].isDetached() && shownFree) {
            // The holder's last reads of the pixels happen before its release
            // of the reference; pair that release with an acquire before the
            // slot is written.
            std::atomic_thread_fence(std::memory_order_acquire);
            return int(s);
        }
    }
    return -1;
}

void Capture::noteArrival()
{
    arrivals[size_t(arrivalHead)] = runClock.nsecsElapsed();
    arrivalHead = (arrivalHead + 1) % arrivalSlots;
    arrivalCount = std::min(arrivalCount + 1, arrivalSlots);
}

// Frames per second over the frames of the last second; 0 with fewer than two.
double Capture::cameraRate() const
{
    const qint64 now = runClock.nsecsElapsed();
    int n = 0;
    qint64 newest = 0;
    qint64 oldest = 0;
    for (int k = 1; k <= arrivalCount; ++k) {
        const qint64 t = arrivals[size_t((arrivalHead - k + arrivalSlots) % arrivalSlots)];
        if (now - t > 1000000000)
            break;
        if (n == 0)
            newest = t;
        oldest = t;
        ++n;
    }
    return n >= 2 && newest > oldest ? double(n - 1) * 1e9 / double(newest - oldest) : 0.0;
}

// A reading without a picture: the window keeps the last picture.
void Capture::publishStatus(Reading::Reason reason)
{
    CapturedFrame out;
    out.reading.seconds = double(runClock.nsecsElapsed()) / 1e9;
    out.reading.readings = {Reading::without(reason)};
    out.cycTime = double(cycleTimer.elapsed());
    out.cameraFps = cameraRate();
    if (frames->publish(std::move(out)))
        emit frameReady();
}
