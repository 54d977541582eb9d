#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "tests/support/CameraControlsOf.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/WorkerRun.h"

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <mutex>

namespace {

// The frames are gray charts (blue = green = red, so the gray conversion gives
// the level back exactly): white field 200, black field 50, bars 180 / 60 two
// pixels wide, on 128. With these areas the value is 120 / 150.
const QRect whiteArea(2, 2, 6, 4);
const QRect blackArea(10, 2, 6, 4);
const QRect measureArea(2, 10, 12, 4);
const double chartValue = 120.0 / 150.0;

cv::Mat chartFrame(int width, int height, int marker = 0)
{
    cv::Mat gray(height, width, CV_8UC1, cv::Scalar(128));
    gray(cv::Rect(1, 1, 8, 6)).setTo(200);
    gray(cv::Rect(9, 1, 8, 6)).setTo(50);
    for (int x = 1; x < 15; ++x)
        gray(cv::Rect(x, 9, 1, 6)).setTo((x / 2) % 2 ? 180 : 60);
    gray.at<quint8>(height - 1, width - 1) = quint8(marker);
    cv::Mat bgr;
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// A frame of one colour: blue 10, green 20, red 30.
cv::Mat colourFrame(int width, int height)
{
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(10, 20, 30));
}

bool sameGray(const QImage &picture, const cv::Mat &bgr)
{
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    if (picture.format() != QImage::Format_Grayscale8 || picture.width() != gray.cols
        || picture.height() != gray.rows)
        return false;
    for (int y = 0; y < gray.rows; ++y)
        if (std::memcmp(picture.constScanLine(y), gray.ptr(y), size_t(gray.cols)) != 0)
            return false;
    return true;
}

// One run as the main window makes it (see WorkerRun), with the cameras from
// a scripted factory at 64 x 48.
struct Run : WorkerRun
{
    ScriptedCamera *camera = nullptr; // the current camera, owned by the worker
    std::shared_ptr<CameraLog> log;
    bool cameraOpens = true;

    Run()
    {
        Capture::setCameraFactory([this](int) {
            log = std::make_shared<CameraLog>();
            auto made = std::make_unique<ScriptedCamera>(log, cameraOpens);
            camera = made.get();
            return made;
        });
        capture->setFrameFormat(64, 48, 30);
    }

    // A read left hanging by a failed test returns, so that ending the run
    // never waits on it.
    ~Run()
    {
        if (camera && log->hanging)
            camera->unhang();
    }

    // Pushes a frame and waits until the receiver has it.
    bool deliver(const cv::Mat &frame)
    {
        QSignalSpy shown(&sink, &FrameSink::shown);
        camera->push(frame);
        return shown.wait(5000);
    }

    const uchar *slotBits(int slot, int mode) const
    {
        return capture->ringPicture(slot, mode).constBits();
    }

    // Waits until the camera has handed out every pushed step and the loop
    // has finished the pass of the last one (it has come back for another).
    void drain()
    {
        QTRY_COMPARE(camera->queued(), 0);
        const int reads = log->readCalls.load();
        QTRY_VERIFY(log->readCalls.load() > reads);
    }

    QList<QPair<int, double>> formatRequests() const
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->sets;
    }
};

} // namespace

// CPU time of the whole process, in seconds.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

namespace {

using Requests = QList<QPair<int, double>>;

} // namespace

Q_DECLARE_METATYPE(CameraControls)
Q_DECLARE_METATYPE(Requests)

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void ringOrderWhilePicturesAreReleased();
    void heldPicturesAreNeverRewritten();
    void stopBeforeFirstRead();
    void passesWithoutFrame();
    void deliveredSizeRebuildsPictures();
    void displayModeWhileRunning();
    void readingsFollowTheAreas();
    void frameTypes_data();
    void frameTypes();
    void refusedFrameType();
    void deadCamera_data();
    void deadCamera();
    void stuckReadStrandsTheWorker();
    void refusedFrameFormat_data();
    void refusedFrameFormat();
    void refusedFormatOnNewWorker();
    void acceptedFormatReadBack();
    void cameraControlsAtOpen_data();
    void cameraControlsAtOpen();
    void refusedControls_data();
    void refusedControls();
    void cameraThatNeverOpens();
    void reopenClosesPreviousCamera();
    void windowBehindKeepsNewestAndEveryReading();
    void simulatedCameraThroughWorker();
};

// Each picture released once copied: the frames go round the ring from slot 1.
void TestCapture::ringOrderWhilePicturesAreReleased()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    const uchar *slotBuffers[4];
    for (int i = 0; i < 4; ++i)
        slotBuffers[i] = run.slotBits(i, Capture::Gray);
    QVERIFY(run.start());

    QList<cv::Mat> sent;
    for (int k = 0; k < 5; ++k) {
        sent.append(chartFrame(64, 48, 10 * k));
        QVERIFY(run.deliver(sent.last()));
    }
    const QList<FrameSink::Frame> &frames = run.sink.frames;
    QCOMPARE(frames.size(), 5);
    const int expectedSlot[5] = {1, 2, 3, 0, 1};
    for (int k = 0; k < 5; ++k) {
        QCOMPARE(frames[k].bits, slotBuffers[expectedSlot[k]]);
        QVERIFY(sameGray(frames[k].copy, sent[k]));
        QCOMPARE(frames[k].reading.value, chartValue);
        QVERIFY(frames[k].reading.state() == Reading::State::Valid);
        QCOMPARE(frames[k].cycTime, std::floor(frames[k].cycTime));
        QVERIFY(frames[k].cycTime >= 0);
        QVERIFY(std::isfinite(frames[k].cameraFps));
    }
    QCOMPARE(run.capture->emittedFrames(), quint64(5));
    QCOMPARE(run.capture->skippedFrames(), quint64(0));
}

// A receiver that keeps its pictures keeps their slots: the worker writes only
// slots nobody holds, and drops a frame when it has none, rather than
// rewriting a picture someone still reads.
void TestCapture::heldPicturesAreNeverRewritten()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    run.sink.holdPictures = true;
    QVERIFY(run.start());

    QList<cv::Mat> sent;
    for (int k = 0; k < 4; ++k) {
        sent.append(chartFrame(64, 48, k + 1));
        QVERIFY(run.deliver(sent.last()));
    }
    // Every slot is held now: these frames have nowhere to go.
    for (int k = 0; k < 3; ++k)
        run.camera->push(colourFrame(64, 48));
    run.drain();
    QCOMPARE(run.sink.frames.size(), 4);
    for (int k = 0; k < 4; ++k)
        QVERIFY(sameGray(run.sink.held[k], sent[k]));

    // Letting go of one picture frees exactly its slot.
    const uchar *freed = run.sink.held[1].constBits();
    run.sink.held.removeAt(1);
    const cv::Mat next = chartFrame(64, 48, 9);
    QVERIFY(run.deliver(next));
    QCOMPARE(run.sink.frames.last().bits, freed);
    QVERIFY(sameGray(run.sink.frames.last().copy, next));
    for (int k : {0, 2, 3})
        QVERIFY(sameGray(run.sink.held[k == 0 ? 0 : k - 1], sent[k]));
}

void TestCapture::stopBeforeFirstRead()
{
    Run run;
    QVERIFY(run.capture->open(0) == 0);
    // The thread starts only once stop() has asked the loop to end and waits.
    QTimer::singleShot(0, &run.thread, [&run] { run.thread.start(); });
    QVERIFY(run.stop());
    QCOMPARE(run.log->readCalls.load(), 0);
    QVERIFY(!run.camera->isOpened());
    QCOMPARE(run.capture->emittedFrames(), quint64(0));
}

void TestCapture::passesWithoutFrame()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.start());
    QVERIFY(run.deliver(chartFrame(64, 48)));

    // Three reads that come back empty after 30 ms each, then a frame.
    for (int k = 0; k < 3; ++k)
        run.camera->push(cv::Mat(), 30);
    QVERIFY(run.deliver(chartFrame(64, 48)));

    QCOMPARE(run.sink.frames.size(), 2);
    QVERIFY2(run.sink.frames[1].cycTime >= 90, qPrintable(QString::number(run.sink.frames[1].cycTime)));
    QCOMPARE(run.sink.frames[1].bits, run.slotBits(2, Capture::Gray));
}

void TestCapture::deliveredSizeRebuildsPictures()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    run.capture->setDisplayMode(Capture::Color);
    QVERIFY(run.start());

    cv::Mat small = chartFrame(32, 24);
    small(cv::Rect(20, 16, 4, 4)).setTo(cv::Scalar(10, 20, 30));
    QVERIFY(run.deliver(small));
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QVERIFY(run.stop());

    const FrameSink::Frame &first = run.sink.frames.at(0);
    QCOMPARE(first.copy.format(), QImage::Format_RGB888);
    QCOMPARE(first.copy.size(), QSize(32, 24));
    QCOMPARE(first.copy.pixel(21, 17), qRgb(30, 20, 10));
    QCOMPARE(first.reading.value, chartValue); // measured on the delivered image
    // Back at the asked size, the ring follows again.
    QCOMPARE(run.sink.frames.at(1).copy.size(), QSize(64, 48));
    QCOMPARE(run.sink.frames.at(2).copy.size(), QSize(64, 48));
    QCOMPARE(run.capture->ringPicture(0, Capture::Gray).size(), QSize(64, 48));
    QCOMPARE(run.sink.frames.at(2).reading.value, chartValue);
}

void TestCapture::displayModeWhileRunning()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.start());

    struct ModeStep
    {
        int mode;
        QImage::Format format;
        int slot;
    };
    // Any mode but Color shows the gray picture.
    const ModeStep steps[] = {{Capture::Gray, QImage::Format_Grayscale8, 1},
                          {Capture::Color, QImage::Format_RGB888, 2},
                          {Capture::Gray, QImage::Format_Grayscale8, 3},
                          {2, QImage::Format_Grayscale8, 0},
                          {Capture::Color, QImage::Format_RGB888, 1}};
    for (const ModeStep &step : steps) {
        run.capture->setDisplayMode(step.mode);
        cv::Mat frame = chartFrame(64, 48);
        frame(cv::Rect(40, 30, 4, 4)).setTo(cv::Scalar(10, 20, 30));
        QVERIFY(run.deliver(frame));
        const FrameSink::Frame &f = run.sink.frames.last();
        QCOMPARE(f.copy.format(), step.format);
        QCOMPARE(f.bits, run.slotBits(step.slot, step.mode));
        if (step.format == QImage::Format_RGB888)
            QCOMPARE(f.copy.pixel(41, 31), qRgb(30, 20, 10));
        else
            QVERIFY(sameGray(f.copy, frame));
        QCOMPARE(f.reading.value, chartValue);
    }
}

// A frame whose areas cannot measure has no value: never the previous one.
void TestCapture::readingsFollowTheAreas()
{
    Run run;
    QVERIFY(run.start());
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QVERIFY(run.sink.frames[0].reading.reason == Reading::Reason::WhiteOutside);
    QVERIFY(std::isnan(run.sink.frames[0].reading.value));

    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QCOMPARE(run.sink.frames[1].reading.value, chartValue);

    // The measurement area moved onto the flat surround.
    run.capture->setAreas(whiteArea, blackArea, QRect(30, 30, 10, 10));
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QVERIFY(run.sink.frames[2].reading.reason == Reading::Reason::NoBars);
    QVERIFY(std::isnan(run.sink.frames[2].reading.value));

    // And off the picture.
    run.capture->setAreas(whiteArea, blackArea, QRect(64, 10, 12, 4));
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QVERIFY(run.sink.frames[3].reading.reason == Reading::Reason::MeasureOutside);

    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QCOMPARE(run.sink.frames[4].reading.value, chartValue);
}

void TestCapture::frameTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("8-bit gray") << int(CV_8UC1);
    QTest::newRow("8-bit blue, green, red") << int(CV_8UC3);
    QTest::newRow("8-bit with alpha") << int(CV_8UC4);
    QTest::newRow("16-bit gray") << int(CV_16UC1);
    QTest::newRow("16-bit blue, green, red") << int(CV_16UC3);
    QTest::newRow("16-bit with alpha") << int(CV_16UC4);
}

// Frames of every layout a camera gives are shown and measured alike.
void TestCapture::frameTypes()
{
    QFETCH(int, type);
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    run.capture->setDisplayMode(Capture::Color);
    QVERIFY(run.start());

    const cv::Mat bgr = chartFrame(64, 48);
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const int channels = CV_MAT_CN(type);
    cv::Mat frame = channels == 1 ? gray : bgr;
    if (channels == 4)
        cv::cvtColor(bgr, frame, cv::COLOR_BGR2BGRA);
    if (CV_MAT_DEPTH(type) == CV_16U)
        frame.convertTo(frame, CV_16U, 256.0);
    QCOMPARE(frame.type(), type);

    QVERIFY(run.deliver(frame));
    const FrameSink::Frame &f = run.sink.frames.last();
    QCOMPARE(f.reading.value, chartValue);
    QCOMPARE(f.copy.size(), QSize(64, 48));
    QCOMPARE(f.copy.pixel(2, 2), qRgb(200, 200, 200));
    QCOMPARE(f.copy.pixel(10, 2), qRgb(50, 50, 50));
}

// A type that cannot be measured is said once, and the reading says why.
void TestCapture::refusedFrameType()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QSignalSpy refused(run.capture, &Capture::frameTypeRefused);
    QVERIFY(run.start());
    cv::Mat floats;
    chartFrame(64, 48).convertTo(floats, CV_32FC3);
    QVERIFY(run.deliver(floats));
    run.camera->push(floats);
    run.camera->push(floats);
    run.drain();
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toString(), QString("CV_32FC3"));
    QVERIFY(run.sink.frames.last().reading.reason == Reading::Reason::UnsupportedFrame);
    QVERIFY(run.sink.frames.last().copy.isNull());

    QVERIFY(run.deliver(chartFrame(64, 48)));
    QCOMPARE(run.sink.frames.last().reading.value, chartValue);
}

void TestCapture::deadCamera_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("empty at once") << int(ScriptedCamera::Fault::EmptyAtOnce);
    QTest::newRow("throws") << int(ScriptedCamera::Fault::Throws);
    QTest::newRow("frames of no pixels") << int(ScriptedCamera::Fault::ZeroSize);
}

// A camera that stops delivering and answers at once, for ever, costs next
// to no CPU, and Stop still ends the loop.
void TestCapture::deadCamera()
{
    QFETCH(int, fault);
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.start());
    QVERIFY(run.deliver(chartFrame(64, 48)));
    run.camera->setFault(ScriptedCamera::Fault(fault));

    const double cpuBefore = processCpuSeconds();
    QTest::qWait(2000);
    const double cpu = processCpuSeconds() - cpuBefore;
    const int reads = run.log->readCalls.load();
    // A read every few milliseconds, not millions of them.
    QVERIFY2(reads > 20 && reads < 2000, qPrintable(QString::number(reads)));
    QVERIFY2(cpu < 0.5, qPrintable(QString::number(cpu)));
    QCOMPARE(run.sink.frames.size(), 1);

    QVERIFY(run.stop());
    QVERIFY(!run.camera->isOpened());
}

// A read that never returns: stop() gives up after its wait and says so; the
// stranded worker ends and deletes itself once the read comes back.
void TestCapture::stuckReadStrandsTheWorker()
{
    auto *thread = new QThread;
    auto *capture = new Capture;
    ScriptedCamera *camera = nullptr;
    std::shared_ptr<CameraLog> log = std::make_shared<CameraLog>();
    Capture::setCameraFactory([&](int) {
        auto made = std::make_unique<ScriptedCamera>(log, true);
        camera = made.get();
        return made;
    });
    capture->setFrameFormat(64, 48, 30);
    QCOMPARE(capture->open(0), 0);
    Capture::setCameraFactory({});
    capture->moveToThread(thread);
    QObject::connect(thread, &QThread::started, capture, &Capture::doWork);
    QObject::connect(thread, &QThread::finished, capture, &QObject::deleteLater);
    QSignalSpy gone(capture, &QObject::destroyed);
    camera->setFault(ScriptedCamera::Fault::Hangs);
    thread->start();
    QTRY_VERIFY(log->hanging.load());

    QElapsedTimer waited;
    waited.start();
    QVERIFY(!capture->stop(300));
    QVERIFY(waited.elapsed() < 5000);
    QCOMPARE(Capture::loopsRunning(), 1);
    thread->quit();

    camera->unhang();
    QVERIFY(thread->wait(5000));
    QCOMPARE(Capture::loopsRunning(), 0);
    QCOMPARE(log->releases.load(), 1); // the loop closed its camera as it ended
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(gone.count(), 1);
    delete thread;
}

void TestCapture::refusedFrameFormat_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("width 0") << 0 << 480;
    QTest::newRow("height 0") << 640 << 0;
    QTest::newRow("negative") << -1 << -1;
    QTest::newRow("too large to allocate") << 100000 << 100000;
}

// A refused format changes nothing: not the buffers, not the rate.
void TestCapture::refusedFrameFormat()
{
    QFETCH(int, width);
    QFETCH(int, height);
    Run run;
    QCOMPARE(run.capture->setFrameFormat(32, 24, 15), 0);
    const uchar *before = run.slotBits(0, Capture::Color);
    QCOMPARE(run.capture->setFrameFormat(width, height, 30), -1);
    QCOMPARE(run.slotBits(0, Capture::Color), before);
    QCOMPARE(run.capture->ringPicture(0, Capture::Color).size(), QSize(32, 24));

    QCOMPARE(run.capture->open(0), 0);
    const QList<QPair<int, double>> expected = {{cv::CAP_PROP_FRAME_WIDTH, 32},
                                                {cv::CAP_PROP_FRAME_HEIGHT, 24},
                                                {cv::CAP_PROP_FPS, 15},
                                                {cv::CAP_PROP_READ_TIMEOUT_MSEC, 2000},
                                                {cv::CAP_PROP_AUTO_EXPOSURE, 3}};
    QCOMPARE(run.formatRequests(), expected);
}

void TestCapture::refusedFormatOnNewWorker()
{
    auto log = std::make_shared<CameraLog>();
    Capture::setCameraFactory([log](int) { return std::make_unique<ScriptedCamera>(log, true); });
    {
        Capture capture;
        QCOMPARE(capture.setFrameFormat(0, 480, 30), -1);
        QVERIFY(capture.ringPicture(0, Capture::Gray).isNull());
        QCOMPARE(capture.open(0), 0);
    }
    Capture::setCameraFactory({});
    const QList<QPair<int, double>> expected = {{cv::CAP_PROP_FRAME_WIDTH, 640},
                                                {cv::CAP_PROP_FRAME_HEIGHT, 480},
                                                {cv::CAP_PROP_FPS, 30},
                                                {cv::CAP_PROP_READ_TIMEOUT_MSEC, 2000},
                                                {cv::CAP_PROP_AUTO_EXPOSURE, 3}};
    QCOMPARE(log->sets, expected);
    QCOMPARE(log->releases.load(), 1); // the destructor closed it
}

// What the camera accepted is read back after the format is asked for; the
// simulated camera accepts what it is asked.
void TestCapture::acceptedFormatReadBack()
{
    Capture capture;
    QCOMPARE(capture.setFrameFormat(320, 240, 60), 0);
    QCOMPARE(capture.open(simulatedCameraNo), 0);
    QCOMPARE(capture.acceptedSize(), QSize(320, 240));
    QCOMPARE(capture.acceptedRate(), 60.0);

    // A camera that reports nothing leaves both unknown.
    auto log = std::make_shared<CameraLog>();
    Capture::setCameraFactory([log](int) { return std::make_unique<ScriptedCamera>(log, true); });
    Capture silent;
    QCOMPARE(silent.open(0), 0);
    Capture::setCameraFactory({});
    QVERIFY(!silent.acceptedSize().isValid());
    QCOMPARE(silent.acceptedRate(), 0.0);
}


void TestCapture::cameraControlsAtOpen_data()
{
    QTest::addColumn<CameraControls>("controls");
    QTest::addColumn<Requests>("expected");

    const double mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    const double yuyv = cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V');
    const Requests format = {{cv::CAP_PROP_FRAME_WIDTH, 64},
                             {cv::CAP_PROP_FRAME_HEIGHT, 48},
                             {cv::CAP_PROP_FPS, 30},
                             {cv::CAP_PROP_READ_TIMEOUT_MSEC, 2000}};
    // The pixel format before the size; the exposure time only once the
    // camera no longer chooses it; the gain only when the operator set one.
    QTest::newRow("the camera's choices") << CameraControls() << format + Requests{{cv::CAP_PROP_AUTO_EXPOSURE, 3}};
    QTest::newRow("all fixed, MJPG")
        << controlsOf(false, 12.5, 40, CameraControls::Mjpg)
        << Requests{{cv::CAP_PROP_FOURCC, mjpg}} + format
               + Requests{{cv::CAP_PROP_AUTO_EXPOSURE, 1}, {cv::CAP_PROP_EXPOSURE, 125}, {cv::CAP_PROP_GAIN, 40}};
    QTest::newRow("auto exposure keeps its time aside, gain 0, YUYV")
        << controlsOf(true, 50, 0, CameraControls::Yuyv)
        << Requests{{cv::CAP_PROP_FOURCC, yuyv}} + format
               + Requests{{cv::CAP_PROP_AUTO_EXPOSURE, 3}, {cv::CAP_PROP_GAIN, 0}};
    QTest::newRow("the shortest exposure")
        << controlsOf(false, 0.1, -1, CameraControls::Auto)
        << format + Requests{{cv::CAP_PROP_AUTO_EXPOSURE, 1}, {cv::CAP_PROP_EXPOSURE, 1}};
    QTest::newRow("a frame period typed") << controlsOf(false, 16.6, -1, CameraControls::Auto)
                                          << format + Requests{{cv::CAP_PROP_AUTO_EXPOSURE, 1}, {cv::CAP_PROP_EXPOSURE, 166}};
}

void TestCapture::cameraControlsAtOpen()
{
    QFETCH(CameraControls, controls);
    QFETCH(Requests, expected);
    Run run;
    run.capture->setCameraControls(controls);
    QCOMPARE(run.capture->open(0), 0);
    QCOMPARE(run.formatRequests(), expected);
    QVERIFY(run.capture->refusedControls().isEmpty());
}

void TestCapture::refusedControls_data()
{
    QTest::addColumn<QList<int>>("refuses");
    QTest::addColumn<QList<int>>("throwsOn");
    QTest::addColumn<double>("reportedFourcc");
    QTest::addColumn<QStringList>("refused");

    const QList<int> all = {cv::CAP_PROP_FOURCC, cv::CAP_PROP_AUTO_EXPOSURE, cv::CAP_PROP_EXPOSURE,
                            cv::CAP_PROP_GAIN};
    const double mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    const double yuyv = cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V');
    QTest::newRow("none") << QList<int>() << QList<int>() << mjpg << QStringList();
    QTest::newRow("every one") << all << QList<int>() << 0.0
                               << QStringList{"pixel format", "exposure mode", "exposure", "gain"};
    QTest::newRow("every one throws") << QList<int>() << all << 0.0
                                      << QStringList{"pixel format", "exposure mode", "exposure", "gain"};
    QTest::newRow("gain only") << QList<int>{cv::CAP_PROP_GAIN} << QList<int>() << mjpg << QStringList{"gain"};
    QTest::newRow("exposure time throws") << QList<int>() << QList<int>{cv::CAP_PROP_EXPOSURE} << mjpg
                                          << QStringList{"exposure"};
    // Says yes, but keeps its own format.
    QTest::newRow("another format reported") << QList<int>() << QList<int>() << yuyv << QStringList{"pixel format"};
}

// A camera that refuses controls, or throws at them, opens and delivers as
// usual; the worker names what it did not take.
void TestCapture::refusedControls()
{
    QFETCH(QList<int>, refuses);
    QFETCH(QList<int>, throwsOn);
    QFETCH(double, reportedFourcc);
    QFETCH(QStringList, refused);

    Run run;
    Capture::setCameraFactory([&](int) {
        run.log = std::make_shared<CameraLog>();
        run.log->refuses = QSet<int>(refuses.begin(), refuses.end());
        run.log->throwsOn = QSet<int>(throwsOn.begin(), throwsOn.end());
        run.log->reports[cv::CAP_PROP_FOURCC] = reportedFourcc;
        auto made = std::make_unique<ScriptedCamera>(run.log, true);
        run.camera = made.get();
        return made;
    });
    run.capture->setCameraControls(controlsOf(false, 20, 64, CameraControls::Mjpg));
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.start());
    QCOMPARE(run.capture->refusedControls(), refused);
    // The format was still asked for, and frames come.
    QVERIFY(run.formatRequests().contains({cv::CAP_PROP_FRAME_WIDTH, 64}));
    QVERIFY(run.deliver(chartFrame(64, 48, 1)));
    QCOMPARE(run.sink.frames.size(), 1);
    QCOMPARE(run.sink.frames[0].reading.value, chartValue);

    // The next open starts a new list.
    QVERIFY(run.stop());
    Capture::setCameraFactory([&](int) {
        run.log = std::make_shared<CameraLog>();
        run.log->reports[cv::CAP_PROP_FOURCC] = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
        auto made = std::make_unique<ScriptedCamera>(run.log, true);
        run.camera = made.get();
        return made;
    });
    QCOMPARE(run.capture->open(0), 0);
    QVERIFY(run.capture->refusedControls().isEmpty());
}

void TestCapture::cameraThatNeverOpens()
{
    {
        Run run;
        run.cameraOpens = false;
        QCOMPARE(run.capture->open(0), -1);
        QVERIFY(!run.camera->isOpened());
        QCOMPARE(run.log->opens.load(), 1);
    }
    Capture capture;
    Capture::setCameraFactory([](int) { return std::unique_ptr<cv::VideoCapture>(); });
    QCOMPARE(capture.open(0), -1);
    // Without a factory the camera list decides: rows outside it open nothing.
    Capture::setCameraFactory({});
    QCOMPARE(capture.open(-1), -1);
    QCOMPARE(capture.open(1000000), -1);
}

void TestCapture::reopenClosesPreviousCamera()
{
    Run run;
    QCOMPARE(run.capture->open(0), 0);
    const std::shared_ptr<CameraLog> first = run.log;
    QCOMPARE(run.capture->open(0), 0);
    QVERIFY(run.log != first);
    QCOMPARE(first->releases.load(), 1);
    QCOMPARE(run.log->releases.load(), 0);
}

// A window that does not come for its frames gets the newest one when it
// does, with the reading of every frame measured in between, in order.
void TestCapture::windowBehindKeepsNewestAndEveryReading()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    run.sink.takeFrames = false;
    QSignalSpy ready(run.capture, &Capture::frameReady);
    QVERIFY(run.start());

    const cv::Mat flat(48, 64, CV_8UC3, cv::Scalar(128, 128, 128));
    const cv::Mat last = chartFrame(64, 48, 3);
    run.camera->push(chartFrame(64, 48, 1));
    run.camera->push(flat);
    run.camera->push(last);
    QTRY_COMPARE(run.capture->emittedFrames(), quint64(3));
    QCOMPARE(ready.count(), 1); // one notification for as long as nothing is taken
    QCOMPARE(run.capture->skippedFrames(), quint64(2));

    run.sink.takeFrames = true;
    run.sink.take();
    QCOMPARE(run.sink.frames.size(), 1);
    QVERIFY(sameGray(run.sink.frames[0].copy, last));
    QCOMPARE(run.sink.readings.size(), 3);
    QCOMPARE(run.sink.readings[0].at(0).value, chartValue);
    QVERIFY(run.sink.readings[1].at(0).reason == Reading::Reason::TooAlike);
    QCOMPARE(run.sink.readings[2].at(0).value, chartValue);
    QVERIFY(run.sink.readings[0].seconds <= run.sink.readings[1].seconds);
    QVERIFY(run.sink.readings[1].seconds <= run.sink.readings[2].seconds);

    // Taken once: the notification that follows finds nothing new.
    run.sink.take();
    QCOMPARE(run.sink.frames.size(), 1);
    QVERIFY(run.deliver(chartFrame(64, 48, 4)));
    QCOMPARE(run.sink.frames.size(), 2);
}

// The real camera list's simulated camera, by its own number, through the
// loop.
void TestCapture::simulatedCameraThroughWorker()
{
    Run run;
    Capture::setCameraFactory({});
    run.capture->setFrameFormat(320, 240, 60);
    run.capture->setAreas(QRect(30, 22, 100, 75), QRect(190, 22, 100, 75), QRect(110, 142, 100, 75));
    QCOMPARE(run.capture->open(simulatedCameraNo), 0);
    run.thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.sink.frames.size() >= 10, 10000);
    QVERIFY(run.stop());
    for (const FrameSink::Frame &f : run.sink.frames) {
        QCOMPARE(f.copy.size(), QSize(320, 240));
        QVERIFY2(f.reading.value > 0.05 && f.reading.value < 1, qPrintable(QString::number(f.reading.value)));
    }
    QVERIFY(run.sink.frames.last().cameraFps > 20);
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
