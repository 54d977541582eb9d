#include "capture/CameraList.h"
#include "capture/Capture.h"

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// What a scripted camera did; outlives the camera, which the worker owns.
struct CameraLog
{
    std::atomic<int> opens{0};
    std::atomic<int> releases{0};
    std::atomic<int> readCalls{0};
    std::mutex mutex;
    QList<QPair<int, double>> sets; // guarded by mutex
};

// A camera that delivers what the test pushes. A read waits up to 5 ms for
// the next step, as a real camera blocks for its next frame, and then comes
// back empty. A step can take time of its own before it delivers.
class ScriptedCamera : public cv::VideoCapture
{
public:
    ScriptedCamera(std::shared_ptr<CameraLog> log, bool opens) : log(std::move(log)), opens(opens) {}

    void push(const cv::Mat &frame, int delayMs = 0)
    {
        // A copy of its own, so that no buffer is shared across threads.
        std::lock_guard<std::mutex> lock(mutex);
        script.push_back({frame.clone(), delayMs});
        wake.notify_all();
    }

    bool open(int, int) override
    {
        ++log->opens;
        std::lock_guard<std::mutex> lock(mutex);
        opened = opens;
        return opened;
    }
    bool isOpened() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    void release() override
    {
        ++log->releases;
        std::lock_guard<std::mutex> lock(mutex);
        opened = false;
        wake.notify_all();
    }
    bool set(int propId, double value) override
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->sets.append({propId, value});
        return true;
    }
    bool read(cv::OutputArray image) override
    {
        ++log->readCalls;
        std::unique_lock<std::mutex> lock(mutex);
        const bool ready = wake.wait_for(lock, std::chrono::milliseconds(5),
                                         [this] { return !script.empty() || !opened; });
        if (!ready || !opened) {
            image.release();
            return false;
        }
        const Step step = script.front();
        script.pop_front();
        if (step.delayMs > 0)
            wake.wait_for(lock, std::chrono::milliseconds(step.delayMs), [this] { return !opened; });
        if (step.frame.empty()) {
            image.release();
            return false;
        }
        step.frame.copyTo(image);
        return true;
    }
    cv::VideoCapture &operator>>(cv::Mat &image) override
    {
        read(image);
        return *this;
    }

private:
    struct Step
    {
        cv::Mat frame; // empty: a pass without a frame
        int delayMs;
    };
    std::shared_ptr<CameraLog> log;
    const bool opens;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Step> script; // guarded by mutex
    bool opened = false;     // guarded by mutex
};

// Stands in for the main window: receives Invalidata queued on the test's
// thread, copies the picture and hands the frame back, as redraw does.
class FrameSink : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        QImage picture; // as emitted, still viewing its ring slot
        QImage copy;
        double value;
        double cycTime;
    };

    Capture *capture = nullptr;
    bool takeFrames = true;
    QList<Frame> frames;

public slots:
    void redraw(QImage img, double valueMTF, double cycTime)
    {
        frames.append({img, img.copy(), valueMTF, cycTime});
        if (takeFrames)
            capture->frameTaken();
        emit shown();
    }

signals:
    void shown();
};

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

// One run as the main window makes it: a worker moved to a thread whose
// started() runs doWork, Invalidata queued to a receiver on this thread, and
// the cameras from a scripted factory.
struct Run
{
    QThread thread;
    Capture *capture = new Capture;
    FrameSink sink;
    ScriptedCamera *camera = nullptr; // the current camera, owned by the worker
    std::shared_ptr<CameraLog> log;
    bool cameraOpens = true;
    bool stopped = false;

    Run()
    {
        Capture::setCameraFactory([this](int) {
            log = std::make_shared<CameraLog>();
            auto made = std::make_unique<ScriptedCamera>(log, cameraOpens);
            camera = made.get();
            return made;
        });
        capture->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, capture, &Capture::doWork);
        QObject::connect(capture, &Capture::Invalidata, &sink, &FrameSink::redraw);
        sink.capture = capture;
        capture->setFrameFormat(64, 48, 30);
    }

    ~Run()
    {
        if (thread.isRunning() && !stopped)
            capture->stop();
        delete capture;
        thread.quit();
        thread.wait();
        Capture::setCameraFactory({});
    }

    bool start()
    {
        if (capture->open(0) != 0)
            return false;
        thread.start();
        return true;
    }

    void stop()
    {
        capture->stop();
        stopped = true;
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

    QList<QPair<int, double>> formatRequests() const
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->sets;
    }
};

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void ringOfFourSlots();
    void stopBeforeFirstRead();
    void passesWithoutFrame();
    void deliveredSizeRebuildsPictures();
    void displayModeWhileRunning();
    void areasNeverSet();
    void refusedFrameFormat_data();
    void refusedFrameFormat();
    void refusedFormatOnNewWorker();
    void cameraThatNeverOpens();
    void reopenClosesPreviousCamera();
    void pendingFrameSkipsOthers();
    void simulatedCameraThroughWorker();
};

void TestCapture::ringOfFourSlots()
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
        QCOMPARE(frames[k].picture.constBits(), slotBuffers[expectedSlot[k]]);
        QVERIFY(sameGray(frames[k].copy, sent[k]));
        QCOMPARE(frames[k].value, chartValue);
        QCOMPARE(frames[k].cycTime, std::floor(frames[k].cycTime));
        QVERIFY(frames[k].cycTime >= 0);
    }
    QCOMPARE(run.capture->emittedFrames(), quint64(5));
    QCOMPARE(run.capture->skippedFrames(), quint64(0));
}

void TestCapture::stopBeforeFirstRead()
{
    Run run;
    QVERIFY(run.capture->open(0) == 0);
    // The thread starts only once stop() has asked the loop to end and waits.
    QTimer::singleShot(0, &run.thread, [&run] { run.thread.start(); });
    run.stop();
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
    QCOMPARE(run.sink.frames[1].picture.constBits(), run.slotBits(2, Capture::Gray));
}

void TestCapture::deliveredSizeRebuildsPictures()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    run.capture->setDisplayMode(Capture::Color);
    const uchar *untouchedSlot = run.slotBits(2, Capture::Gray);
    QVERIFY(run.start());

    cv::Mat small = chartFrame(32, 24);
    small(cv::Rect(20, 16, 4, 4)).setTo(cv::Scalar(10, 20, 30));
    QVERIFY(run.deliver(small));
    QVERIFY(run.deliver(chartFrame(64, 48)));
    run.stop();

    const FrameSink::Frame &first = run.sink.frames.at(0);
    QCOMPARE(first.copy.format(), QImage::Format_RGB888);
    QCOMPARE(first.copy.size(), QSize(32, 24));
    QCOMPARE(first.copy.pixel(21, 17), qRgb(30, 20, 10));
    QCOMPARE(first.value, chartValue); // measured on the delivered image
    // Slot 1's pictures now view the new, smaller buffers.
    const QImage color = run.capture->ringPicture(1, Capture::Color);
    const QImage gray = run.capture->ringPicture(1, Capture::Gray);
    QCOMPARE(color.size(), QSize(32, 24));
    QCOMPARE(gray.size(), QSize(32, 24));
    QCOMPARE(first.picture.constBits(), color.constBits());
    QCOMPARE(color.pixel(21, 17), qRgb(30, 20, 10));
    // A frame of the requested size goes into the buffers made for it.
    QCOMPARE(run.sink.frames.at(1).copy.size(), QSize(64, 48));
    QCOMPARE(run.slotBits(2, Capture::Gray), untouchedSlot);
}

void TestCapture::displayModeWhileRunning()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.start());

    struct Step
    {
        int mode;
        QImage::Format format;
        int slot;
    };
    // Any mode but Color shows the gray picture.
    const Step steps[] = {{Capture::Gray, QImage::Format_Grayscale8, 1},
                          {Capture::Color, QImage::Format_RGB888, 2},
                          {Capture::Gray, QImage::Format_Grayscale8, 3},
                          {2, QImage::Format_Grayscale8, 0},
                          {Capture::Color, QImage::Format_RGB888, 1}};
    for (const Step &step : steps) {
        run.capture->setDisplayMode(step.mode);
        cv::Mat frame = chartFrame(64, 48);
        frame(cv::Rect(40, 30, 4, 4)).setTo(cv::Scalar(10, 20, 30));
        QVERIFY(run.deliver(frame));
        const FrameSink::Frame &f = run.sink.frames.last();
        QCOMPARE(f.copy.format(), step.format);
        QCOMPARE(f.picture.constBits(), run.slotBits(step.slot, step.mode));
        if (step.format == QImage::Format_RGB888)
            QCOMPARE(f.copy.pixel(41, 31), qRgb(30, 20, 10));
        else
            QVERIFY(sameGray(f.copy, frame));
        QCOMPARE(f.value, chartValue);
    }
}

void TestCapture::areasNeverSet()
{
    Run run;
    QVERIFY(run.start());
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QCOMPARE(run.sink.frames[0].value, 0.0);
    QCOMPARE(run.sink.frames[1].value, 0.0);

    // Areas set while running count from the next frame; a frame that gives
    // no value (a flat measurement area) repeats the previous one.
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QCOMPARE(run.sink.frames[2].value, chartValue);
    run.capture->setAreas(whiteArea, blackArea, QRect(30, 30, 10, 10));
    QVERIFY(run.deliver(chartFrame(64, 48)));
    QCOMPARE(run.sink.frames[3].value, chartValue);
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
                                                {cv::CAP_PROP_FPS, 15}};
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
                                                {cv::CAP_PROP_FPS, 30}};
    QCOMPARE(log->sets, expected);
    QCOMPARE(log->releases.load(), 1); // the destructor closed it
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

// While the window has not taken the last frame, the worker reads and skips
// the camera's frames; it never rewrites the pending frame's slot.
void TestCapture::pendingFrameSkipsOthers()
{
    Run run;
    run.capture->setAreas(whiteArea, blackArea, measureArea);
    run.sink.takeFrames = false;
    QVERIFY(run.start());
    const cv::Mat first = chartFrame(64, 48, 1);
    QVERIFY(run.deliver(first));

    for (int k = 0; k < 3; ++k)
        run.camera->push(colourFrame(64, 48));
    QTRY_COMPARE(run.capture->skippedFrames(), quint64(3));
    QCOMPARE(run.capture->emittedFrames(), quint64(1));
    QCoreApplication::processEvents();
    QCOMPARE(run.sink.frames.size(), 1);
    QVERIFY(sameGray(run.sink.frames[0].picture, first)); // its slot still holds it

    run.capture->frameTaken();
    const cv::Mat next = chartFrame(64, 48, 2);
    QVERIFY(run.deliver(next));
    QCOMPARE(run.sink.frames.size(), 2);
    QCOMPARE(run.sink.frames[1].picture.constBits(), run.slotBits(2, Capture::Gray));
    QVERIFY(sameGray(run.sink.frames[1].copy, next));
    QCOMPARE(run.capture->emittedFrames(), quint64(2));
}

// The real camera list's last row, the simulated camera, through the loop.
void TestCapture::simulatedCameraThroughWorker()
{
    Run run;
    Capture::setCameraFactory({});
    run.capture->setFrameFormat(320, 240, 60);
    run.capture->setAreas(QRect(30, 22, 100, 75), QRect(190, 22, 100, 75), QRect(110, 142, 100, 75));
    QCOMPARE(run.capture->open(cameraDescriptions().size() - 1), 0);
    run.thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.sink.frames.size() >= 10, 10000);
    run.stop();
    for (const FrameSink::Frame &f : run.sink.frames) {
        QCOMPARE(f.copy.size(), QSize(320, 240));
        QVERIFY2(f.value > 0.05 && f.value < 1, qPrintable(QString::number(f.value)));
    }
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
