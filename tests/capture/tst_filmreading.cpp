// How the file source reads a film: every frame as OpenCV's FFmpeg reader
// gave it (which is what the program measured until it read films itself),
// with a grey film kept grey, and a frame without colour (the recorder's
// film of a grey picture) given as its grey plane where that is exactly
// the reader's grey; in two buffers that take turns, never
// rewriting a frame a caller keeps; paced or as fast as it decodes; a film
// cut short says how many of its frames it held; a still picture is
// decoded once.

#include "capture/Capture.h"
#include "capture/FileCamera.h"
#include "capture/FocusChart.h"
#include "capture/FrameRecorder.h"
#include "capture/SimulatedCamera.h"
#include "tests/support/WorkerRun.h"

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <turbojpeg.h>

#include <memory>
#include <set>

namespace {

// A focus sweep as the simulated camera films it, soft to sharp to soft.
constexpr double cameraRate = 5;
constexpr int sweepFrames = int(SimulatedCamera::sweepSeconds * cameraRate);
constexpr double fileRate = 30;

int fourcc(const QByteArray &code)
{
    return cv::VideoWriter::fourcc(code[0], code[1], code[2], code[3]);
}

cv::Mat greyOf(const cv::Mat &frame)
{
    if (frame.channels() == 1)
        return frame;
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY); // as the worker converts
    return grey;
}

// The picture the window shows, in blue, green and red.
cv::Mat bgrOf(const cv::Mat &frame)
{
    if (frame.channels() == 3)
        return frame;
    cv::Mat bgr;
    cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// What a film holds: grey stored as grey; a grey picture in blue, green
// and red, as the simulated camera and a colour camera filming the chart
// under white light give it; a picture in colour; or grey and colour frames
// in turn (the odd ones coloured).
enum class Content { Grey, Neutral, Coloured, Mixed };

// For the API of a film written by the program's own recorder.
constexpr int recorderApi = -1;

// The frame tinted, as a camera's white balance leaves it.
cv::Mat tinted(const cv::Mat &bgr)
{
    cv::Mat out;
    cv::add(bgr, cv::Scalar(-9, 3, 14), out);
    return out;
}

cv::Mat frameOf(const cv::Mat &bgr, Content content, int index)
{
    switch (content) {
    case Content::Grey:
        return greyOf(bgr);
    case Content::Neutral:
        return bgr;
    case Content::Coloured:
        return tinted(bgr);
    case Content::Mixed:
        return index % 2 ? tinted(bgr) : bgr;
    }
    return bgr;
}

// Whether the reader's frame `index` of such a film has colour in it.
bool coloured(Content content, int index)
{
    return content == Content::Coloured || (content == Content::Mixed && index % 2);
}

// Writes the frames (blue-green-red, resized to `size`) as a film of
// `content`: through OpenCV's writer of `api`, or with recorderApi through
// FrameRecorder, as the window records (a grey camera's frames in one
// channel, a colour camera's in three). False when the writer cannot make it.
bool writeFilm(const QString &path, int api, int code, const QVector<cv::Mat> &frames, const cv::Size &size,
               Content content, double fps = fileRate)
{
    std::unique_ptr<FrameRecorder> recorder;
    cv::VideoWriter writer;
    if (api == recorderApi) {
        // A queue for every frame: none is dropped.
        recorder = std::make_unique<FrameRecorder>(path, QSize(size.width, size.height), fps, frames.size());
        if (!recorder->open())
            return false;
    } else if (!writer.open(path.toStdString(), api, code, fps, size, content != Content::Grey)) {
        return false;
    }
    cv::Mat sized;
    for (int i = 0; i < frames.size(); ++i) {
        cv::resize(frames[i], sized, size, 0, 0, cv::INTER_AREA);
        const cv::Mat frame = frameOf(sized, content, i);
        if (recorder)
            recorder->write(frame);
        else
            writer.write(frame);
    }
    if (recorder) {
        recorder->close();
        return recorder->failure().isEmpty() && recorder->frames() == frames.size();
    }
    return true;
}

// Writes the picture (blue-green-red) as a JPEG of three components whose
// chroma has `sampling` (TurboJPEG's TJSAMP_*), at quality 95.
bool writeJpeg(const QString &path, const cv::Mat &bgr, int sampling)
{
    tjhandle compressor = tjInitCompress();
    unsigned char *bytes = nullptr;
    unsigned long length = 0;
    const bool done = compressor
                      && tjCompress2(compressor, bgr.data, bgr.cols, int(bgr.step), bgr.rows, TJPF_BGR, &bytes,
                                     &length, sampling, 95, 0)
                             == 0;
    QFile file(path);
    const bool written = done && file.open(QIODevice::WriteOnly)
                         && file.write(reinterpret_cast<const char *>(bytes), qint64(length)) == qint64(length);
    tjFree(bytes);
    if (compressor)
        tjDestroy(compressor);
    return written;
}

// Copies the film's packets into another container: with a display matrix
// that turns it by `degrees` (anticlockwise, as FFmpeg counts) and, for
// MP4, with its index in front of the frames, as a camera or a phone writes.
bool remux(const QString &from, const QString &to, int degrees)
{
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, QFile::encodeName(from).constData(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext *out = nullptr;
    AVPacket *packet = av_packet_alloc();
    bool done = avformat_find_stream_info(in, nullptr) >= 0
                && avformat_alloc_output_context2(&out, nullptr, nullptr, QFile::encodeName(to).constData()) >= 0;
    AVStream *stream = done ? avformat_new_stream(out, nullptr) : nullptr;
    done = stream && avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar) >= 0;
    if (done) {
        stream->codecpar->codec_tag = 0;
        stream->time_base = in->streams[0]->time_base;
        if (degrees != 0) {
            auto *matrix = reinterpret_cast<int32_t *>(
                av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            done = matrix != nullptr;
            if (matrix)
                av_display_rotation_set(matrix, degrees);
        }
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    done = done && avio_open(&out->pb, QFile::encodeName(to).constData(), AVIO_FLAG_WRITE) >= 0
           && avformat_write_header(out, &options) >= 0;
    av_dict_free(&options);
    while (done && av_read_frame(in, packet) >= 0) {
        av_packet_rescale_ts(packet, in->streams[0]->time_base, stream->time_base);
        packet->stream_index = 0;
        packet->pos = -1;
        done = av_interleaved_write_frame(out, packet) >= 0;
    }
    done = done && av_write_trailer(out) >= 0;
    if (out)
        avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    av_packet_free(&packet);
    return done;
}

// The frames as OpenCV's FFmpeg reader gives them, always blue-green-red.
QVector<cv::Mat> framesOfReader(const QString &path)
{
    QVector<cv::Mat> frames;
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    cv::Mat frame;
    while (reader.read(frame))
        frames.append(frame.clone());
    return frames;
}

// All the frames of the file, read as fast as they decode.
QVector<cv::Mat> framesOfFileCamera(FileCamera &file)
{
    QVector<cv::Mat> frames;
    cv::Mat frame;
    while (file.read(frame))
        frames.append(frame.clone());
    return frames;
}

Reading measure(const cv::Mat &grey)
{
    const FocusChart &chart = focusChart();
    MtfMeter meter;
    meter.setImage(grey.data, grey.cols, grey.rows, 8, int(grey.step));
    meter.setWhiteArea(chart.whiteArea.x(), chart.whiteArea.y(), chart.whiteArea.width(), chart.whiteArea.height());
    meter.setBlackArea(chart.blackArea.x(), chart.blackArea.y(), chart.blackArea.width(), chart.blackArea.height());
    meter.setMeasureArea(chart.measureArea.x(), chart.measureArea.y(), chart.measureArea.width(),
                         chart.measureArea.height());
    return Reading::judge(meter.measure());
}

} // namespace

Q_DECLARE_METATYPE(Content)

class TestFilmReading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void framesAsTheReaderGaveThem_data();
    void framesAsTheReaderGaveThem();
    void greyJpegOfEverySampling_data();
    void greyJpegOfEverySampling();
    void meterReadsWhatItReadBefore_data();
    void meterReadsWhatItReadBefore();
    void buffersTakeTurnsUnlessKept_data();
    void buffersTakeTurnsUnlessKept();
    void pacing_data();
    void pacing();
    void cutFilmSaysWhatItHeld_data();
    void cutFilmSaysWhatItHeld();
    void stillPictureIsDecodedOnce();

private:
    QString film(const QString &name) const { return dir.filePath(name); }
    void compareWithReader(const QString &path, Content content, int channels);

    QTemporaryDir dir;
    QVector<cv::Mat> sweep; // blue-green-red, 640 x 480
};

void TestFilmReading::initTestCase()
{
    QVERIFY(dir.isValid());
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    QVERIFY(camera.open(0));
    QVERIFY(camera.set(cv::CAP_PROP_FPS, cameraRate));
    QVERIFY(camera.set(cv::CAP_PROP_POS_FRAMES, sweepFrames / 2)); // the softest frame first
    for (int i = 0; i < sweepFrames; ++i) {
        cv::Mat frame;
        camera >> frame;
        sweep.append(frame.clone());
    }
}

// The film kinds an operator plays: recordings of this program and of
// others, grey and colour, in sizes that fill whole blocks and sizes that
// do not, single pictures, and films turned by their display matrix. Each
// frame equals the reader's exactly, in grey and in the colour shown; grey
// films come in one channel, and so do the frames of JPEG films without
// colour. H.264's limited range does not turn grey into the same grey: its
// films stay in three channels.
void TestFilmReading::framesAsTheReaderGaveThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("api");
    QTest::addColumn<QByteArray>("code"); // the FourCC; empty for a picture
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Content>("content");
    QTest::addColumn<int>("turn");     // degrees of the display matrix; 0 for none
    QTest::addColumn<int>("channels"); // of the frames without colour; coloured ones have 3
    const QByteArray mjpg("MJPG");
    const int opencvMjpg = cv::CAP_OPENCV_MJPEG;
    const int ffmpeg = cv::CAP_FFMPEG;
    QTest::newRow("recorder's MJPG") << "rec.avi" << recorderApi << mjpg << QSize(640, 480) << Content::Neutral << 0 << 1;
    QTest::newRow("recorder's MJPG, grey camera") << "rec-grey.avi" << recorderApi << mjpg << QSize(1280, 1024) << Content::Grey << 0 << 1;
    QTest::newRow("recorder's MJPG in colour") << "rec-colour.avi" << recorderApi << mjpg << QSize(1280, 720) << Content::Coloured << 0 << 3;
    QTest::newRow("MJPG 1281 x 721") << "odd.avi" << opencvMjpg << mjpg << QSize(1281, 721) << Content::Neutral << 0 << 1;
    QTest::newRow("MJPG 1281 x 721 in colour") << "odd-colour.avi" << opencvMjpg << mjpg << QSize(1281, 721) << Content::Coloured << 0 << 3;
    QTest::newRow("MJPG 1 x 1") << "dot.avi" << opencvMjpg << mjpg << QSize(1, 1) << Content::Neutral << 0 << 1;
    QTest::newRow("MJPG, grey and colour frames") << "mixed.avi" << opencvMjpg << mjpg << QSize(800, 600) << Content::Mixed << 0 << 1;
    QTest::newRow("FFmpeg's MJPG") << "ffmpeg-mjpg.avi" << ffmpeg << mjpg << QSize(1920, 1080) << Content::Neutral << 0 << 1;
    QTest::newRow("grey FFV1") << "grey-ffv1.avi" << ffmpeg << QByteArray("FFV1") << QSize(1280, 1024) << Content::Grey << 0 << 1;
    QTest::newRow("raw grey Y800") << "y800.avi" << ffmpeg << QByteArray("Y800") << QSize(1920, 1080) << Content::Grey << 0 << 1;
    QTest::newRow("raw grey GREY") << "grey-raw.avi" << ffmpeg << QByteArray("GREY") << QSize(752, 480) << Content::Grey << 0 << 1;
    QTest::newRow("H.264") << "h264.mp4" << ffmpeg << QByteArray("avc1") << QSize(1280, 720) << Content::Neutral << 0 << 3;
    QTest::newRow("PNG") << "still.png" << 0 << QByteArray() << QSize(1280, 960) << Content::Neutral << 0 << 3;
    QTest::newRow("grey PNG") << "grey.png" << 0 << QByteArray() << QSize(640, 480) << Content::Grey << 0 << 1;
    QTest::newRow("grey JPEG") << "grey.jpg" << 0 << QByteArray() << QSize(2592, 1944) << Content::Grey << 0 << 1;
    QTest::newRow("colour JPEG of a grey picture") << "neutral.jpg" << 0 << QByteArray() << QSize(2592, 1944) << Content::Neutral << 0 << 1;
    QTest::newRow("MJPG turned 90") << "turned.avi" << opencvMjpg << mjpg << QSize(640, 480) << Content::Neutral << 90 << 1;
    QTest::newRow("MJPG in colour turned 270") << "turned-colour.avi" << opencvMjpg << mjpg << QSize(640, 480) << Content::Coloured << 270 << 3;
    QTest::newRow("grey FFV1 turned -90") << "turned-grey.avi" << ffmpeg << QByteArray("FFV1") << QSize(640, 480) << Content::Grey << -90 << 1;
    QTest::newRow("H.264 turned 180") << "turned-h264.mp4" << ffmpeg << QByteArray("avc1") << QSize(640, 480) << Content::Neutral << 180 << 3;
}

void TestFilmReading::framesAsTheReaderGaveThem()
{
    QFETCH(QString, name);
    QFETCH(int, api);
    QFETCH(QByteArray, code);
    QFETCH(QSize, size);
    QFETCH(Content, content);
    QFETCH(int, turn);
    QFETCH(int, channels);
    const cv::Size cvSize(size.width(), size.height());
    QString path = film(name);
    if (code.isEmpty()) {
        cv::Mat picture;
        cv::resize(sweep[sweepFrames / 2], picture, cvSize, 0, 0, cv::INTER_AREA);
        QVERIFY(cv::imwrite(path.toStdString(), frameOf(picture, content, 0)));
    } else {
        QVERIFY(writeFilm(path, api, fourcc(code), sweep.mid(12, 6), cvSize, content));
    }
    if (turn != 0) {
        const QString turned = path + QStringLiteral(".mov");
        QVERIFY(remux(path, turned, turn));
        path = turned;
    }
    compareWithReader(path, content, channels);
}

// A JPEG picture of the grey chart in each sampling of its chroma that
// cameras and image programs write. Where the chroma has half the rows
// the scaler interpolates it, and turns grey into a grey one level off
// here and there: such a picture stays in three channels, as the reader
// gave it.
void TestFilmReading::greyJpegOfEverySampling_data()
{
    QTest::addColumn<int>("sampling");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("channels");
    QTest::newRow("4:4:4") << int(TJSAMP_444) << QSize(1600, 1200) << 1;
    QTest::newRow("4:2:2") << int(TJSAMP_422) << QSize(1601, 1199) << 1;
    QTest::newRow("4:2:0") << int(TJSAMP_420) << QSize(2592, 1944) << 1;
    QTest::newRow("4:1:1") << int(TJSAMP_411) << QSize(1283, 963) << 1;
    QTest::newRow("4:4:0") << int(TJSAMP_440) << QSize(1600, 1200) << 3;
}

void TestFilmReading::greyJpegOfEverySampling()
{
    QFETCH(int, sampling);
    QFETCH(QSize, size);
    QFETCH(int, channels);
    cv::Mat picture;
    cv::resize(sweep[sweepFrames / 2], picture, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_AREA);
    const QString path = film(QStringLiteral("sampling-%1.jpg").arg(sampling));
    QVERIFY(writeJpeg(path, picture, sampling));
    compareWithReader(path, Content::Neutral, channels);
}

// Reads the film with the file source and with OpenCV's reader: the same
// frames, in grey and in blue, green and red; one channel or three as said.
void TestFilmReading::compareWithReader(const QString &path, Content content, int channels)
{
    const QVector<cv::Mat> expected = framesOfReader(path);
    QVERIFY(!expected.isEmpty());
    FileCamera file(path, false, FileCamera::Pacing::Unpaced);
    QVERIFY2(file.openFile(), qPrintable(file.error()));
    QCOMPARE(file.frameSize(), expected[0].size());
    const QVector<cv::Mat> got = framesOfFileCamera(file);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].channels(), coloured(content, i) ? 3 : channels);
        QCOMPARE(got[i].size(), expected[i].size());
        QCOMPARE(cv::norm(greyOf(got[i]), greyOf(expected[i]), cv::NORM_INF), 0.0);
        QCOMPARE(cv::norm(bgrOf(got[i]), expected[i], cv::NORM_INF), 0.0);
    }
    QVERIFY(file.ended());
}

// Through the worker, as the window plays a film: each reading is the one
// the meter gives on the reader's frame, exactly.
void TestFilmReading::meterReadsWhatItReadBefore_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("api");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<Content>("content");
    const QByteArray mjpg("MJPG");
    QTest::newRow("recorder's MJPG") << "sweep.avi" << recorderApi << mjpg << Content::Neutral;
    QTest::newRow("recorder's MJPG, grey camera") << "sweep-grey.avi" << recorderApi << mjpg << Content::Grey;
    QTest::newRow("recorder's MJPG in colour") << "sweep-colour.avi" << recorderApi << mjpg << Content::Coloured;
    QTest::newRow("MJPG, grey and colour frames") << "sweep-mixed.avi" << int(cv::CAP_OPENCV_MJPEG) << mjpg << Content::Mixed;
    QTest::newRow("grey FFV1") << "sweep-ffv1.avi" << int(cv::CAP_FFMPEG) << QByteArray("FFV1") << Content::Grey;
    QTest::newRow("raw grey") << "sweep-y800.avi" << int(cv::CAP_FFMPEG) << QByteArray("Y800") << Content::Grey;
}

void TestFilmReading::meterReadsWhatItReadBefore()
{
    QFETCH(QString, name);
    QFETCH(int, api);
    QFETCH(QByteArray, code);
    QFETCH(Content, content);
    const QString path = film(name);
    QVERIFY(writeFilm(path, api, fourcc(code), sweep, sweep[0].size(), content));
    QVector<Reading> expected;
    for (const cv::Mat &frame : framesOfReader(path))
        expected.append(measure(greyOf(frame)));
    QCOMPARE(expected.size(), sweepFrames);

    WorkerRun run;
    run.capture->setAreas(focusChart().whiteArea, focusChart().blackArea, focusChart().measureArea);
    QVERIFY(run.playToEnd(path, 20000));
    QVERIFY(run.stop());
    const QVector<TimedReading> &got = run.sink.readings;
    QCOMPARE(got.size(), expected.size());
    int valued = 0;
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].at(0).reason, expected[i].reason);
        QCOMPARE(got[i].at(0).value, expected[i].value);
        valued += expected[i].hasValue() ? 1 : 0;
    }
    QVERIFY(valued > sweepFrames / 2); // the sweep is measured, not refused
}

// A caller that reads every frame into one matrix: a colour film's two
// buffers take turns (grey frames are the decoder's buffers). A caller that
// keeps its frames: each stays as it was delivered, whoever's buffer it is
// in, also where grey and colour frames take turns.
void TestFilmReading::buffersTakeTurnsUnlessKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("api");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Content>("content");
    const int ffmpeg = cv::CAP_FFMPEG;
    const int opencvMjpg = cv::CAP_OPENCV_MJPEG;
    QTest::newRow("raw grey") << "turns.avi" << ffmpeg << QByteArray("Y800") << QSize(640, 480) << Content::Grey;
    QTest::newRow("grey FFV1") << "turns-ffv1.avi" << ffmpeg << QByteArray("FFV1") << QSize(640, 480) << Content::Grey;
    QTest::newRow("MJPG of grey") << "turns-neutral.avi" << opencvMjpg << QByteArray("MJPG") << QSize(640, 480) << Content::Neutral;
    QTest::newRow("MJPG") << "turns.avi" << opencvMjpg << QByteArray("MJPG") << QSize(640, 480) << Content::Coloured;
    QTest::newRow("MJPG, padded rows") << "turns-padded.avi" << opencvMjpg << QByteArray("MJPG") << QSize(1281, 721) << Content::Coloured;
    QTest::newRow("MJPG, grey and colour frames") << "turns-mixed.avi" << opencvMjpg << QByteArray("MJPG") << QSize(640, 480) << Content::Mixed;
}

void TestFilmReading::buffersTakeTurnsUnlessKept()
{
    QFETCH(QString, name);
    QFETCH(int, api);
    QFETCH(QByteArray, code);
    QFETCH(QSize, size);
    QFETCH(Content, content);
    const QString path = film(name);
    QVERIFY(writeFilm(path, api, fourcc(code), sweep.mid(0, 12), cv::Size(size.width(), size.height()), content));

    FileCamera given(path, false, FileCamera::Pacing::Unpaced);
    QVERIFY(given.openFile());
    std::set<const uchar *> buffers;
    cv::Mat frame;
    int frames = 0;
    while (given.read(frame)) {
        buffers.insert(frame.datastart);
        ++frames;
    }
    QCOMPARE(frames, 12);
    if (content == Content::Coloured)
        QCOMPARE(buffers.size(), size_t(2));

    FileCamera kept(path, false, FileCamera::Pacing::Unpaced);
    QVERIFY(kept.openFile());
    QVector<cv::Mat> held;
    QVector<cv::Mat> copies;
    for (cv::Mat next; kept.read(next); next = cv::Mat()) {
        held.append(next);
        copies.append(next.clone());
    }
    QCOMPARE(held.size(), 12);
    for (int i = 0; i < held.size(); ++i)
        QCOMPARE(cv::norm(held[i], copies[i], cv::NORM_INF), 0.0);
    QVERIFY(cv::norm(greyOf(held[0]), greyOf(held[1]), cv::NORM_INF) > 0); // the frames differ, so a rewrite would show
}

// A film of one frame a second, read without waiting between the reads:
// paced, the second frame is not due yet; unpaced, every frame comes at
// once and the end follows the last.
void TestFilmReading::pacing_data()
{
    QTest::addColumn<int>("pacing");
    QTest::addColumn<int>("framesAtOnce");
    QTest::addColumn<bool>("endsAtOnce");
    QTest::newRow("real time") << int(FileCamera::Pacing::RealTime) << 1 << false;
    QTest::newRow("unpaced") << int(FileCamera::Pacing::Unpaced) << 4 << true;
}

void TestFilmReading::pacing()
{
    QFETCH(int, pacing);
    QFETCH(int, framesAtOnce);
    QFETCH(bool, endsAtOnce);
    const QString path = film(QStringLiteral("slow.avi"));
    QVERIFY(writeFilm(path, cv::CAP_OPENCV_MJPEG, fourcc("MJPG"), sweep.mid(0, 4), cv::Size(320, 240), Content::Neutral,
                      1));
    FileCamera file(path, false, FileCamera::Pacing(pacing));
    QVERIFY(file.openFile());
    QCOMPARE(file.rate(), 1.0);
    cv::Mat frame;
    int frames = 0;
    for (int k = 0; k < 5; ++k)
        frames += file.read(frame) ? 1 : 0;
    QCOMPARE(frames, framesAtOnce);
    QCOMPARE(file.ended(), endsAtOnce);
}

// A film cut part way, as an interrupted copy or recording leaves it: it
// plays what it holds and then tells how many of the frames its header
// claims it read. A whole film reads them all.
void TestFilmReading::cutFilmSaysWhatItHeld_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("indexInFront"); // an MP4 whose index precedes its frames
    QTest::addColumn<double>("keep");       // the part of the file left
    QTest::newRow("whole AVI") << "whole.avi" << QByteArray("MJPG") << false << 1.0;
    QTest::newRow("AVI cut in half") << "half.avi" << QByteArray("MJPG") << false << 0.5;
    QTest::newRow("raw grey AVI cut at 70 %") << "grey70.avi" << QByteArray("Y800") << false << 0.7;
    QTest::newRow("MP4 cut in half") << "half.mp4" << QByteArray("avc1") << true << 0.5;
    // Matroska counts no frames; its duration does.
    QTest::newRow("whole Matroska") << "whole.mkv" << QByteArray("MJPG") << false << 1.0;
    QTest::newRow("Matroska cut in half") << "half.mkv" << QByteArray("MJPG") << false << 0.5;
}

void TestFilmReading::cutFilmSaysWhatItHeld()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, code);
    QFETCH(bool, indexInFront);
    QFETCH(double, keep);
    const QString whole = film(QStringLiteral("whole-") + name);
    QVERIFY(writeFilm(whole, cv::CAP_FFMPEG, fourcc(code), sweep, sweep[0].size(),
                      code == "Y800" ? Content::Grey : Content::Neutral));
    QString source = whole;
    if (indexInFront) {
        source = film(QStringLiteral("front-") + name);
        QVERIFY(remux(whole, source, 0));
    }
    QFile from(source);
    QVERIFY(from.open(QIODevice::ReadOnly));
    const QByteArray bytes = from.readAll();
    QFile cut(film(name));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(int(bytes.size() * keep)));
    cut.close();

    FileCamera file(cut.fileName(), false, FileCamera::Pacing::Unpaced);
    QVERIFY2(file.openFile(), qPrintable(file.error()));
    QCOMPARE(file.framesInHeader(), qint64(sweepFrames));
    const int frames = framesOfFileCamera(file).size();
    QVERIFY(file.ended());
    QCOMPARE(file.framesRead(), qint64(frames));
    if (keep == 1.0) {
        QCOMPARE(frames, sweepFrames);
    } else {
        QVERIFY2(frames > 0 && frames < sweepFrames, qPrintable(QString::number(frames)));
        // Roughly what the bytes kept can hold.
        QVERIFY2(std::abs(frames - keep * sweepFrames) <= 0.2 * sweepFrames, qPrintable(QString::number(frames)));
    }
}

// A picture that loops is decoded once: every loop delivers the same
// buffer, untouched, and the file is read once.
void TestFilmReading::stillPictureIsDecodedOnce()
{
    const QString path = film(QStringLiteral("loop.png"));
    QVERIFY(cv::imwrite(path.toStdString(), sweep[0]));
    FileCamera file(path, true, FileCamera::Pacing::Unpaced);
    QVERIFY(file.openFile());
    cv::Mat frame;
    QVERIFY(file.read(frame));
    const uchar *buffer = frame.data;
    for (int k = 0; k < 5; ++k) {
        QVERIFY(file.read(frame));
        QCOMPARE(frame.data, buffer);
        QCOMPARE(cv::norm(frame, sweep[0], cv::NORM_INF), 0.0);
    }
    QCOMPARE(file.framesRead(), qint64(1));
    QCOMPARE(file.framesDelivered(), qint64(6));
    QVERIFY(!file.ended());
}

QTEST_GUILESS_MAIN(TestFilmReading)
#include "tst_filmreading.moc"
