// An MJPG camera's frames through the worker: its JPEGs decoded by the worker
// give the pictures and values that OpenCV's own decoding gave, within the
// decoders' rounding, in grey and in colour; a backend that keeps decoding
// is used as before; a corrupt JPEG costs its own frame only.

#include "capture/Capture.h"
#include "measure/FrameMeter.h"
#include "capture/FocusChart.h"
#include "capture/FrameRecorder.h"
#include "capture/JpegDecoder.h"
#include "capture/SimulatedCamera.h"
#include "tests/support/MjpgCamera.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/WorkerRun.h"

#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>
#include <mutex>

namespace {

using Decoding = CapturedFrame::Decoding;

// What two JPEG decoders may differ by: the grey straight from the luma
// against the grey of the decoded colours, and two implementations of the
// same inverse transform and upsampling.
constexpr int levelTolerance = 2;
constexpr double valueTolerance = 0.002;

// The simulated camera's chart at `size`, a quarter into its focus sweep,
// tinted (blue 70 %, green 85 %) so that a swap of red and blue shows.
cv::Mat chartFrame(const QSize &size, double sweepFraction = 0.25)
{
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    camera.open(0);
    camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width());
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height());
    camera.set(cv::CAP_PROP_POS_FRAMES, camera.get(cv::CAP_PROP_FPS) * SimulatedCamera::sweepSeconds * sweepFraction);
    cv::Mat frame;
    camera >> frame;
    cv::multiply(frame, cv::Scalar(0.70, 0.85, 1.0), frame);
    return frame;
}

AreaSet chartAreas()
{
    const FocusChart &chart = focusChart();
    const QSize layout(int(FocusChart::width), int(FocusChart::height));
    AreaSet areas = AreaSet::of(chart.whiteArea, chart.blackArea, chart.measureArea);
    areas.white.frame = areas.black.frame = areas.measures[0].place.frame = layout;
    return areas;
}

// The picture the worker made before it decoded JPEGs itself: OpenCV's
// decoding to BGR, converted for the mode.
QImage backendPicture(const cv::Mat &jpeg, int mode)
{
    const cv::Mat bgr = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    const bool color = mode == Capture::Color;
    QImage picture(bgr.cols, bgr.rows, color ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    cv::Mat view(picture.height(), picture.width(), color ? CV_8UC3 : CV_8UC1, picture.bits(),
                 size_t(picture.bytesPerLine()));
    cv::cvtColor(bgr, view, color ? cv::COLOR_BGR2RGB : cv::COLOR_BGR2GRAY);
    return picture;
}

// The largest difference of any channel of any pixel; -1 for pictures of
// other sizes or formats.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return -1;
    const int bytes = a.format() == QImage::Format_RGB888 ? 3 * a.width() : a.width();
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int x = 0; x < bytes; ++x)
            largest = std::max(largest, std::abs(int(p[x]) - int(q[x])));
    }
    return largest;
}

// Where the JPEG's scan begins: past its header and tables.
int scanStart(const cv::Mat &jpeg)
{
    size_t i = 2;
    while (i + 4 <= jpeg.total()) {
        const size_t length = size_t(jpeg.data[i + 2]) << 8 | jpeg.data[i + 3];
        if (jpeg.data[i + 1] == 0xDA)
            return int(i + 2 + length);
        i += 2 + length;
    }
    return int(jpeg.total());
}

// The JPEG without its Huffman tables, as most USB cameras send their frames
// (the decoder then takes the standard tables, which cv::imencode used).
cv::Mat withoutHuffmanTables(const cv::Mat &jpeg)
{
    std::vector<uchar> out(jpeg.data, jpeg.data + 2); // SOI
    size_t i = 2;
    while (i + 4 <= jpeg.total()) {
        const uchar marker = jpeg.data[i + 1];
        const size_t length = size_t(jpeg.data[i + 2]) << 8 | jpeg.data[i + 3];
        if (marker == 0xDA) { // the scan: the rest as it is
            out.insert(out.end(), jpeg.data + i, jpeg.data + jpeg.total());
            break;
        }
        if (marker != 0xC4)
            out.insert(out.end(), jpeg.data + i, jpeg.data + i + 2 + length);
        i += 2 + length;
    }
    return cv::Mat(1, int(out.size()), CV_8UC1, out.data()).clone();
}

// A worker run whose camera is an MJPG camera in front of a scripted one;
// the test pushes JPEG bytes. `handsOverJpeg` false: the backend refuses to
// give the compressed frames and decodes them itself.
struct JpegRun : WorkerRun
{
    ScriptedCamera *camera = nullptr; // owned by the MJPG camera, owned by the worker
    std::shared_ptr<CameraLog> log = std::make_shared<CameraLog>();

    explicit JpegRun(bool handsOverJpeg = true)
    {
        if (!handsOverJpeg)
            log->refuses.insert(cv::CAP_PROP_CONVERT_RGB);
        Capture::setCameraFactory([this](int) {
            auto scripted = std::make_unique<ScriptedCamera>(log, true);
            camera = scripted.get();
            return std::make_unique<MjpgCamera>(std::move(scripted));
        });
    }

    bool deliver(const cv::Mat &jpeg)
    {
        QSignalSpy shown(&sink, &FrameSink::shown);
        camera->push(jpeg);
        return shown.wait(5000);
    }

    bool askedForCompressedFrames() const
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->sets.contains({cv::CAP_PROP_CONVERT_RGB, 0.0});
    }
};

using Damage = std::function<cv::Mat(const cv::Mat &)>;

} // namespace

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(CameraControls::PixelFormat)

class TestJpegFrames : public QObject
{
    Q_OBJECT

private slots:
    void onlyMjpgCamerasAreAsked_data();
    void onlyMjpgCamerasAreAsked();
    void sameAsBackendDecoding_data();
    void sameAsBackendDecoding();
    void backendThatKeepsDecoding_data();
    void backendThatKeepsDecoding();
    void grayConversionTimedOnlyWhereOneRuns();
    void corruptJpegCostsItsFrameOnly_data();
    void corruptJpegCostsItsFrameOnly();
    void framesWithoutHuffmanTables();
    void recordingGetsColourFrames();
    void decoderRefusesBufferThatDoesNotFit_data();
    void decoderRefusesBufferThatDoesNotFit();
};

void TestJpegFrames::onlyMjpgCamerasAreAsked_data()
{
    QTest::addColumn<CameraControls::PixelFormat>("format");
    QTest::addColumn<double>("reported");
    QTest::addColumn<bool>("asked");
    const double mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    const double yuyv = cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V');
    QTest::newRow("MJPG asked for and taken") << CameraControls::Mjpg << mjpg << true;
    QTest::newRow("MJPG the camera's own choice") << CameraControls::Auto << mjpg << true;
    QTest::newRow("MJPG asked for, YUYV kept") << CameraControls::Mjpg << yuyv << false;
    QTest::newRow("YUYV") << CameraControls::Auto << yuyv << false;
    QTest::newRow("no format reported") << CameraControls::Mjpg << 0.0 << false;
}

// Only a camera that sends MJPG is asked for its compressed frames: the
// backend would hand over any other format's raw bytes as well.
void TestJpegFrames::onlyMjpgCamerasAreAsked()
{
    QFETCH(CameraControls::PixelFormat, format);
    QFETCH(double, reported);
    QFETCH(bool, asked);
    auto log = std::make_shared<CameraLog>();
    log->reports[cv::CAP_PROP_FOURCC] = reported;
    Capture::setCameraFactory([log](int) { return std::make_unique<ScriptedCamera>(log, true); });
    Capture capture;
    CameraControls controls;
    controls.format = format;
    capture.setCameraControls(controls);
    QCOMPARE(capture.open(0), 0);
    Capture::setCameraFactory({});
    QCOMPARE(log->sets.contains({cv::CAP_PROP_CONVERT_RGB, 0.0}), asked);
}

void TestJpegFrames::sameAsBackendDecoding_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("mode");
    QTest::newRow("640 x 480, quality 90, grey") << QSize(640, 480) << 90 << int(Capture::Gray);
    QTest::newRow("1280 x 720, quality 95, grey") << QSize(1280, 720) << 95 << int(Capture::Gray);
    // 1080 rows end in half a row of 16-pixel blocks.
    QTest::newRow("1920 x 1080, quality 92, grey") << QSize(1920, 1080) << 92 << int(Capture::Gray);
    QTest::newRow("800 x 600, quality 90, colour") << QSize(800, 600) << 90 << int(Capture::Color);
    QTest::newRow("1920 x 1080, quality 95, colour") << QSize(1920, 1080) << 95 << int(Capture::Color);
}

// The worker asks for the compressed frames and decodes them to the mode's
// picture; picture and value are those of OpenCV's decoding and the old
// conversion, within the decoders' rounding.
void TestJpegFrames::sameAsBackendDecoding()
{
    QFETCH(QSize, size);
    QFETCH(int, quality);
    QFETCH(int, mode);
    JpegRun run;
    run.capture->setFrameFormat(size.width(), size.height(), 30);
    run.capture->setAreas(chartAreas());
    run.capture->setDisplayMode(mode);
    QVERIFY(run.start());
    QVERIFY(run.askedForCompressedFrames());

    const cv::Mat jpeg = MjpgCamera::encode(chartFrame(size), quality);
    QVERIFY(run.deliver(jpeg));
    const FrameSink::Frame &f = run.sink.frames.last();
    QVERIFY(f.decoding == (mode == Capture::Color ? Decoding::JpegColor : Decoding::JpegGray));
    const QImage expected = backendPicture(jpeg, mode);
    const int difference = largestDifference(f.copy, expected);
    QVERIFY2(difference >= 0 && difference <= levelTolerance, qPrintable(QString::number(difference)));
    // The grey that was measured, the picture's own in grey mode.
    QVERIFY(run.stop());
    QImage measured;
    for (int slot = 0; slot < Capture::ringSize; ++slot)
        if (run.capture->ringPicture(slot, mode) == f.copy)
            measured = run.capture->ringPicture(slot, Capture::Gray);
    const int grayDifference = largestDifference(measured, backendPicture(jpeg, Capture::Gray));
    QVERIFY2(grayDifference >= 0 && grayDifference <= levelTolerance, qPrintable(QString::number(grayDifference)));

    const Reading before = FrameMeter::measurePicture(expected, chartAreas()).value(0);
    QVERIFY(f.reading.state() == Reading::State::Valid);
    QVERIFY2(std::abs(f.reading.value - before.value) <= valueTolerance,
             qPrintable(QString("%1 against %2").arg(f.reading.value).arg(before.value)));
}

void TestJpegFrames::backendThatKeepsDecoding_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("grey") << int(Capture::Gray);
    QTest::newRow("colour") << int(Capture::Color);
}

// A backend that does not hand over the compressed frames gives BGR, which
// the worker converts exactly as before.
void TestJpegFrames::backendThatKeepsDecoding()
{
    QFETCH(int, mode);
    JpegRun run(false);
    run.capture->setFrameFormat(640, 480, 30);
    run.capture->setDisplayMode(mode);
    QVERIFY(run.start());
    QVERIFY(run.askedForCompressedFrames());

    const cv::Mat jpeg = MjpgCamera::encode(chartFrame(QSize(640, 480)));
    QVERIFY(run.deliver(jpeg));
    QVERIFY(run.sink.frames.last().decoding == Decoding::Backend);
    QCOMPARE(largestDifference(run.sink.frames.last().copy, backendPicture(jpeg, mode)), 0);
}

// The pass's conversion to grey is timed where there is one: from the
// decoded colours in colour mode, and in a backend's BGR; grey decoded
// straight from the JPEG has none, whatever the frame before had. The
// worker's JPEG decode is timed where it decodes, and is none for the
// backend's pixels.
void TestJpegFrames::grayConversionTimedOnlyWhereOneRuns()
{
    const cv::Mat jpeg = MjpgCamera::encode(chartFrame(QSize(640, 480)));
    {
        JpegRun run;
        run.capture->setFrameFormat(640, 480, 30);
        run.capture->setDisplayMode(Capture::Color);
        QVERIFY(run.start());
        QVERIFY(run.deliver(jpeg));
        QVERIFY(run.sink.frames.last().decoding == Decoding::JpegColor);
        QVERIFY(run.capture->grayConversionCpuNs() > 0);
        QVERIFY(run.capture->jpegDecodeCpuNs() > run.capture->grayConversionCpuNs());
        run.capture->setDisplayMode(Capture::Gray);
        QVERIFY(run.deliver(jpeg));
        QVERIFY(run.sink.frames.last().decoding == Decoding::JpegGray);
        QCOMPARE(run.capture->grayConversionCpuNs(), qint64(0));
        QVERIFY(run.capture->jpegDecodeCpuNs() > 0);
    }
    JpegRun decodingBackend(false);
    decodingBackend.capture->setFrameFormat(640, 480, 30);
    QVERIFY(decodingBackend.start());
    QVERIFY(decodingBackend.deliver(jpeg));
    QVERIFY(decodingBackend.sink.frames.last().decoding == Decoding::Backend);
    QVERIFY(decodingBackend.capture->grayConversionCpuNs() > 0);
    QCOMPARE(decodingBackend.capture->jpegDecodeCpuNs(), qint64(0));
}

void TestJpegFrames::corruptJpegCostsItsFrameOnly_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("mode");

    // A transfer cut off part way, as a busy USB bus leaves it.
    const Damage cut = [](const cv::Mat &jpeg) { return jpeg.colRange(0, jpeg.cols * 3 / 5).clone(); };
    // An end-of-image marker in the middle of the scan.
    const Damage marker = [](const cv::Mat &jpeg) {
        cv::Mat damaged = jpeg.clone();
        damaged.at<uchar>(0, jpeg.cols / 2) = 0xFF;
        damaged.at<uchar>(0, jpeg.cols / 2 + 1) = 0xD9;
        return damaged;
    };
    // The tables and the frame header, no scan.
    const Damage headerOnly = [](const cv::Mat &jpeg) { return jpeg.colRange(0, scanStart(jpeg)).clone(); };
    const Damage noJpeg = [](const cv::Mat &jpeg) { return cv::Mat(1, jpeg.cols, CV_8UC1, cv::Scalar(0x55)); };
    QTest::newRow("cut short, grey") << cut << int(Capture::Gray);
    QTest::newRow("cut short, colour") << cut << int(Capture::Color);
    QTest::newRow("marker inside the scan, grey") << marker << int(Capture::Gray);
    QTest::newRow("marker inside the scan, colour") << marker << int(Capture::Color);
    QTest::newRow("header only") << headerOnly << int(Capture::Gray);
    QTest::newRow("no JPEG at all") << noJpeg << int(Capture::Gray);
}

// A frame that does not decode is dropped and counted; the frames before and
// after it are shown and measured as usual.
void TestJpegFrames::corruptJpegCostsItsFrameOnly()
{
    QFETCH(Damage, damage);
    QFETCH(int, mode);
    JpegRun run;
    run.capture->setFrameFormat(640, 480, 30);
    run.capture->setAreas(chartAreas());
    run.capture->setDisplayMode(mode);
    QVERIFY(run.start());

    const cv::Mat first = MjpgCamera::encode(chartFrame(QSize(640, 480), 0.25));
    const cv::Mat next = MjpgCamera::encode(chartFrame(QSize(640, 480), 0.1));
    QVERIFY(run.deliver(first));
    run.camera->push(damage(first));
    QVERIFY(run.deliver(next));
    QCOMPARE(run.sink.frames.size(), 2);
    QCOMPARE(run.sink.frames[0].corruptFrames, quint64(0));
    const FrameSink::Frame &f = run.sink.frames[1];
    QCOMPARE(f.corruptFrames, quint64(1));
    QVERIFY(f.reading.state() == Reading::State::Valid);
    QVERIFY(largestDifference(f.copy, backendPicture(next, mode)) <= levelTolerance);
    QVERIFY(largestDifference(f.copy, backendPicture(first, mode)) > levelTolerance);
}

// Most USB cameras leave the Huffman tables out of their frames; those
// decode as the same frames with the tables do.
void TestJpegFrames::framesWithoutHuffmanTables()
{
    JpegRun run;
    run.capture->setFrameFormat(640, 480, 30);
    run.capture->setAreas(chartAreas());
    QVERIFY(run.start());
    const cv::Mat jpeg = MjpgCamera::encode(chartFrame(QSize(640, 480)));
    const cv::Mat bare = withoutHuffmanTables(jpeg);
    QVERIFY(bare.cols < jpeg.cols - 400); // four tables gone

    QVERIFY(run.deliver(jpeg));
    QVERIFY(run.deliver(bare));
    QCOMPARE(run.sink.frames.size(), 2);
    QVERIFY(run.sink.frames[1].decoding == Decoding::JpegGray);
    QCOMPARE(run.sink.frames[1].corruptFrames, quint64(0));
    QCOMPARE(largestDifference(run.sink.frames[1].copy, run.sink.frames[0].copy), 0);
    QCOMPARE(run.sink.frames[1].reading.value, run.sink.frames[0].reading.value);
}

// While recording, the JPEG is decoded to BGR: the film keeps its colours
// (blue still darker than red) though the grey picture is shown.
void TestJpegFrames::recordingGetsColourFrames()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    auto recorder = std::make_shared<FrameRecorder>(path, QSize(640, 480), 30);
    QVERIFY(recorder->open());
    JpegRun run;
    run.capture->setFrameFormat(640, 480, 30);
    run.capture->setRecorder(recorder);
    QVERIFY(run.start());
    const cv::Mat frame = chartFrame(QSize(640, 480));
    const cv::Mat jpeg = MjpgCamera::encode(frame);
    QVERIFY(run.deliver(jpeg));
    QVERIFY(run.sink.frames.last().decoding == Decoding::JpegBgr);
    QVERIFY(largestDifference(run.sink.frames.last().copy, backendPicture(jpeg, Capture::Gray)) <= levelTolerance);
    QVERIFY(run.stop());
    recorder->close();
    QCOMPARE(recorder->frames(), qint64(1));

    cv::VideoCapture film(path.toStdString());
    cv::Mat filmed;
    QVERIFY(film.read(filmed));
    const cv::Scalar filmedMean = cv::mean(filmed);
    const cv::Scalar frameMean = cv::mean(frame);
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(filmedMean[c] - frameMean[c]) < 1.5,
                 qPrintable(QString("channel %1: %2 against %3").arg(c).arg(filmedMean[c]).arg(frameMean[c])));
}

void TestJpegFrames::decoderRefusesBufferThatDoesNotFit_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("type");
    QTest::newRow("a row short") << QSize(320, 239) << int(CV_8UC1);
    QTest::newRow("twice as wide") << QSize(640, 240) << int(CV_8UC1);
    QTest::newRow("colour buffer for grey") << QSize(320, 240) << int(CV_8UC3);
}

// TurboJPEG would scale the picture into whatever it is given; the decoder
// writes only into a buffer of the frame's own size.
void TestJpegFrames::decoderRefusesBufferThatDoesNotFit()
{
    QFETCH(QSize, size);
    QFETCH(int, type);
    const cv::Mat jpeg = MjpgCamera::encode(chartFrame(QSize(320, 240)));
    JpegDecoder decoder;
    cv::Size header;
    QCOMPARE(decoder.size(jpeg, &header), 0);
    QCOMPARE(header, cv::Size(320, 240));
    cv::Mat out(size.height(), size.width(), type, cv::Scalar::all(7));
    QCOMPARE(decoder.decode(jpeg, JpegDecoder::Pixels::Gray, out), -1);
    QCOMPARE(cv::countNonZero(out.reshape(1) != 7), 0);
}

QTEST_GUILESS_MAIN(TestJpegFrames)
#include "tst_jpegframes.moc"
