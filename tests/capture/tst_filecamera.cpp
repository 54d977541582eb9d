// A video file as the camera: a focus sweep filmed by the simulated camera,
// encoded with MJPG into an AVI, played through the worker as a camera is,
// measures as the live frames did; files that cannot play say which and why.

#include "capture/Capture.h"
#include "capture/FileCamera.h"
#include "capture/FocusChart.h"
#include "capture/FrameRecorder.h"
#include "capture/SimulatedCamera.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/WorkerRun.h"

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>

namespace {

// One whole sweep, soft to sharp to soft, filmed at a rate at which
// neighbouring frames around the sharpest differ by more than the codec's
// loss, so that the sharpest frame is a question with one answer.
constexpr double cameraRate = 5;
constexpr int frameCount = int(SimulatedCamera::sweepSeconds * cameraRate);
constexpr double fileRate = 30;  // the file plays the sweep in 1 s
// Motion-JPEG at quality 95 (OpenCV's own writer, as the program records):
// the values from the file follow the live ones within this (measuredLoss in
// the output says how close they came).
constexpr double codecTolerance = 0.003;

Reading measureFrame(const cv::Mat &bgr)
{
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const FocusChart &chart = focusChart();
    MtfMeter meter;
    meter.setImage(gray.data, gray.cols, gray.rows, 8, int(gray.step));
    for (auto [area, set] : {std::pair{chart.whiteArea, &MtfMeter::setWhiteArea},
                             std::pair{chart.blackArea, &MtfMeter::setBlackArea},
                             std::pair{chart.measureArea, &MtfMeter::setMeasureArea}})
        (meter.*set)(area.x(), area.y(), area.width(), area.height());
    return Reading::judge(meter.measure());
}

int bestIndex(const QVector<Reading> &readings)
{
    int best = -1;
    for (int i = 0; i < readings.size(); ++i)
        if (readings[i].state() == Reading::State::Valid && (best < 0 || readings[i].value > readings[best].value))
            best = i;
    return best;
}

} // namespace

class TestFileCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sweepFromFileFollowsLive();
    void loopStartsAgain();
    void loopedReadingsKeepTheirPlaceInTheFile();
    void singlePicture();
    void unplayableFiles_data();
    void unplayableFiles();
    void truncatedVideoEndsEarly();
    void recorderKeepsItsFrameSize();
    void encoderBehindDropsFrames();
    void fullDiskEndsTheRecording();

private:
    QTemporaryDir dir;
    QString sweepPath;
    QVector<cv::Mat> frames;  // as the simulated camera gave them
    QVector<Reading> live;    // measured on those frames
    double sharpestMargin = 0; // how far the sharpest live value stands above its neighbours
};

// Films one sweep with the simulated camera and encodes it.
void TestFileCamera::initTestCase()
{
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    QVERIFY(camera.open(0));
    QVERIFY(camera.set(cv::CAP_PROP_FPS, cameraRate));
    QVERIFY(camera.set(cv::CAP_PROP_POS_FRAMES, frameCount / 2)); // the softest frame first
    sweepPath = dir.filePath(QStringLiteral("sweep.avi"));
    cv::VideoWriter writer(sweepPath.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           fileRate, cv::Size(640, 480));
    QVERIFY(writer.isOpened());
    for (int i = 0; i < frameCount; ++i) {
        cv::Mat frame;
        camera >> frame;
        QCOMPARE(frame.type(), CV_8UC3);
        frames.append(frame.clone());
        live.append(measureFrame(frame));
        writer.write(frame);
    }
    writer.release();
    QVERIFY(QFileInfo(sweepPath).size() > 0);
    // The sweep goes through focus: both ends soft, sharp in between.
    const int best = bestIndex(live);
    QVERIFY(best > 10 && best < frameCount - 10);
    // How far the sharpest frame stands above its neighbours.
    sharpestMargin = live[best].value - std::max(live[best - 1].value, live[best + 1].value);
    qInfo("margin of the sharpest frame: %.5f", sharpestMargin);
}

// Played through the worker at the file's rate: every frame comes, in order,
// and each value follows the live one within the codec's loss; the best is
// at the same frame; the end is said once and is no dead camera.
void TestFileCamera::sweepFromFileFollowsLive()
{
    WorkerRun run;
    QSignalSpy ended(run.capture, &Capture::sourceEnded);
    QString error;
    QCOMPARE(run.capture->openFile(sweepPath, false, &error), 0);
    QCOMPARE(run.capture->acceptedSize(), QSize(640, 480));
    QCOMPARE(run.capture->acceptedRate(), fileRate);
    run.capture->setAreas(focusChart().whiteArea, focusChart().blackArea, focusChart().measureArea);
    run.thread.start();
    QVERIFY(ended.wait(20000));
    run.sink.take();
    QVERIFY(run.stop());
    QCOMPARE(ended.count(), 1);

    const QVector<TimedReading> &got = run.sink.readings;
    QCOMPARE(got.size(), frameCount);
    QVector<Reading> fromFile;
    double worst = 0;
    double sum = 0;
    for (int i = 0; i < frameCount; ++i) {
        fromFile.append(got[i].at(0));
        QCOMPARE(got[i].at(0).state(), live[i].state());
        if (live[i].hasValue()) {
            worst = std::max(worst, std::fabs(got[i].at(0).value - live[i].value));
            sum += std::fabs(got[i].at(0).value - live[i].value);
        }
    }
    qInfo("measuredLoss: values from the MJPG file differ from the live ones by at most %.5f, %.5f on average",
          worst, sum / frameCount);
    QVERIFY2(worst < codecTolerance, qPrintable(QString::number(worst)));
    // Else the sharpest frame could move by the codec's loss alone.
    QVERIFY(2 * worst < sharpestMargin);
    QCOMPARE(bestIndex(fromFile), bestIndex(live));
    // Paced at the file's rate, not read as fast as it decodes.
    QVERIFY2(got.last().seconds - got.first().seconds >= (frameCount - 1) / fileRate - 0.02,
             qPrintable(QString::number(got.last().seconds - got.first().seconds)));
}

// Looping, the frame after the last is the first again, and no end is said.
void TestFileCamera::loopStartsAgain()
{
    FileCamera file(sweepPath, true);
    QVERIFY2(file.openFile(), qPrintable(file.error()));
    QVector<cv::Mat> first;
    cv::Mat frame;
    for (int i = 0; i < frameCount + 5;) {
        file >> frame;
        if (frame.empty())
            continue; // not due yet
        if (i < 5)
            first.append(frame.clone());
        if (i >= frameCount)
            QCOMPARE(cv::norm(frame, first[i - frameCount], cv::NORM_INF), 0.0);
        ++i;
    }
    QVERIFY(!file.ended());
    QCOMPARE(file.framesDelivered(), qint64(frameCount + 5));
    QCOMPARE(file.framesRead(), qint64(5)); // on the second pass
}

// A film that loops gives each reading the frame's place in the file and
// its time there, on every pass: the numbers start again with the film.
void TestFileCamera::loopedReadingsKeepTheirPlaceInTheFile()
{
    WorkerRun run;
    run.capture->setAreas(focusChart().whiteArea, focusChart().blackArea, focusChart().measureArea);
    QCOMPARE(run.capture->openFile(sweepPath, true, nullptr, false), 0);
    run.thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.sink.readings.size() > 2 * frameCount, 20000);
    QVERIFY(run.stop());
    bool wrapped = false;
    for (int i = 0; i < run.sink.readings.size(); ++i) {
        const TimedReading &r = run.sink.readings[i];
        QVERIFY2(r.frame >= 0 && r.frame < frameCount, qPrintable(QString::number(r.frame)));
        QCOMPARE(r.sourceSeconds, double(r.frame) / fileRate);
        wrapped = wrapped || (i > 0 && r.frame < run.sink.readings[i - 1].frame);
    }
    QVERIFY(wrapped);
}

// A single picture plays as a file of one frame: losslessly, so its value is
// the live one exactly; without loop it ends after that frame.
void TestFileCamera::singlePicture()
{
    const int sharpest = bestIndex(live);
    const cv::Mat &bgr = frames[sharpest];
    const QImage picture(bgr.data, bgr.cols, bgr.rows, int(bgr.step), QImage::Format_BGR888);
    const QString path = dir.filePath(QStringLiteral("still.png"));
    QVERIFY(picture.save(path));

    WorkerRun run;
    run.capture->setAreas(focusChart().whiteArea, focusChart().blackArea, focusChart().measureArea);
    QVERIFY(run.playToEnd(path, 5000));
    QCOMPARE(run.sink.readings.size(), 1);
    QCOMPARE(run.sink.readings[0].at(0).reason, live[sharpest].reason);
    QCOMPARE(run.sink.readings[0].at(0).value, live[sharpest].value);
}

void TestFileCamera::unplayableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // written unless empty
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << QStringLiteral("missing.avi") << QByteArray() << QStringLiteral("does not exist");
    QTest::newRow("folder") << QStringLiteral("folder.avi") << QByteArray() << QStringLiteral("is a folder");
    QTest::newRow("empty") << QStringLiteral("empty.avi") << QByteArray("") << QStringLiteral("is empty");
    QTest::newRow("not a video") << QStringLiteral("notes.avi") << QByteArray("seconds,value\n1.0,0.5\n")
                                 << QStringLiteral("cannot be played");
}

void TestFileCamera::unplayableFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString path = dir.filePath(name);
    if (name.startsWith(QLatin1String("folder")))
        QVERIFY(QDir(dir.path()).mkpath(name));
    else if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Capture capture;
    QString error;
    QCOMPARE(capture.openFile(path, true, &error), -1);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(why), qPrintable(error));
}

// A copy cut off part way (a recording that was interrupted): it is refused
// with its name, or it plays what it holds and then ends, never more frames
// than it has, and never as a dead camera.
void TestFileCamera::truncatedVideoEndsEarly()
{
    QFile whole(sweepPath);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString path = dir.filePath(QStringLiteral("cut.avi"));
    QFile cut(path);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 3));
    cut.close();

    WorkerRun run;
    QSignalSpy ended(run.capture, &Capture::sourceEnded);
    QString error;
    if (run.capture->openFile(path, false, &error) != 0) {
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        return;
    }
    run.capture->setAreas(focusChart().whiteArea, focusChart().blackArea, focusChart().measureArea);
    run.thread.start();
    QVERIFY(ended.wait(20000));
    run.sink.take();
    QVERIFY(run.sink.readings.size() > 0);
    QVERIFY(run.sink.readings.size() < frameCount);
    for (const TimedReading &r : run.sink.readings)
        QVERIFY(r.at(0).reason != Reading::Reason::NoFrames);
}

// The recorder takes gray, colour and colour-with-alpha frames of its size;
// a frame of another size ends the film with the reason, and what was
// written before stays playable.
void TestFileCamera::recorderKeepsItsFrameSize()
{
    const QString path = dir.filePath(QStringLiteral("recorded.avi"));
    FrameRecorder recorder(path, QSize(64, 48), 10);
    QString error;
    QVERIFY2(recorder.open(&error), qPrintable(error));
    recorder.write(cv::Mat(48, 64, CV_8UC1, cv::Scalar(90)));
    recorder.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
    recorder.write(cv::Mat(48, 64, CV_8UC4, cv::Scalar(10, 20, 30, 255)));
    QCOMPARE(recorder.measured(), qint64(3));
    QVERIFY(recorder.failure().isEmpty());
    recorder.write(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)));
    QVERIFY2(recorder.failure().contains(QStringLiteral("640 x 480")), qPrintable(recorder.failure()));
    recorder.write(cv::Mat(48, 64, CV_8UC1, cv::Scalar(90)));
    recorder.close();
    QCOMPARE(recorder.measured(), qint64(3));
    QCOMPARE(recorder.dropped(), qint64(0));
    QCOMPARE(recorder.frames(), qint64(3));

    cv::VideoCapture film(path.toStdString(), cv::CAP_FFMPEG);
    QVERIFY(film.isOpened());
    cv::Mat frame;
    int frames = 0;
    while (film.read(frame)) {
        QCOMPARE(frame.size(), cv::Size(64, 48));
        QVERIFY(std::abs(frame.at<cv::Vec3b>(20, 20)[0] - (frames == 0 ? 90 : 10)) <= 3);
        ++frames;
    }
    QCOMPARE(frames, 3);
}

// Frames come faster than they can be encoded (noise, quick as the calls
// allow, into a queue of two): write() takes what the queue holds and drops
// the rest, counted, without waiting. The film holds the frames kept, in
// the order they came, and the counts add up.
void TestFileCamera::encoderBehindDropsFrames()
{
    const QString path = dir.filePath(QStringLiteral("behind.avi"));
    FrameRecorder recorder(path, QSize(640, 480), 60, 2);
    QVERIFY(recorder.open());
    cv::Mat frame(480, 640, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    constexpr int offered = 50;
    for (int k = 0; k < offered; ++k) {
        frame(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar::all(5 * k)); // the frame's number, kept by the codec
        recorder.write(frame);
    }
    recorder.close();
    QVERIFY(recorder.failure().isEmpty());
    QCOMPARE(recorder.measured(), qint64(offered));
    QVERIFY2(recorder.dropped() > 0, "the queue of two never filled");
    QCOMPARE(recorder.frames() + recorder.dropped(), qint64(offered));

    cv::VideoCapture film(path.toStdString(), cv::CAP_FFMPEG);
    QVERIFY(film.isOpened());
    cv::Mat read;
    qint64 held = 0;
    int last = -1;
    while (film.read(read)) {
        const int number = int(std::lround(read.at<cv::Vec3b>(8, 8)[1] / 5.0));
        QVERIFY2(number > last, qPrintable(QString("frame %1 after %2").arg(number).arg(last)));
        last = number;
        ++held;
    }
    QCOMPARE(held, recorder.frames());
}

// A disk that fills during a recording: the writer does not say so, so the
// film is checked when it ends, and the reason and what it holds are said.
void TestFileCamera::fullDiskEndsTheRecording()
{
    const QString path = dir.filePath(QStringLiteral("full.avi"));
    const auto record = [&] {
        // A queue that takes every frame: none is dropped.
        FrameRecorder recorder(path, QSize(320, 240), 10, 40);
        if (!recorder.open())
            return false;
        cv::Mat frame(240, 320, CV_8UC3);
        cv::RNG rng(7);
        for (int k = 0; k < 40; ++k) {
            rng.fill(frame, cv::RNG::UNIFORM, 0, 256); // noise: large frames
            recorder.write(frame);
        }
        recorder.close();
        // Said, with what the file holds: the frames before the disk filled.
        return recorder.failure().contains(QStringLiteral("of the 40 frames reached the file"))
               && recorder.frames() > 0 && recorder.frames() < 40;
    };
    QCOMPARE(underFileSizeLimit(200000, record), std::optional<bool>(true));
}

QTEST_GUILESS_MAIN(TestFileCamera)
#include "tst_filecamera.moc"
