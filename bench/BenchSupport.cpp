/*
 * Shared tools for the benchmarks: printed figures, clocks and statistics, simulated frames,
 * settings and area layouts, and cameras whose deliveries can be traced. The tracing cameras
 * number their frames through a DeliveryLog and store each frame's capture time under its number.
 * A mark in the picture's top left corner leads from a shown picture back to that number, through
 * stampOf for the pixel stamp and deliveryOf for the block stamp of a replayed recording. A
 * benchmark can then set the time of showing against the time of capture.
 */
#include "bench/BenchSupport.h"

#include "capture/FocusChart.h"
#include "measure/Areas.h"
#include "tests/support/MjpgCamera.h"

#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <time.h>

namespace {

// Flushed line by line, so the figures so far are out even if a later step ends the process.
void printLine(const QString &name, const QString &value)
{
    std::printf("%s: %s\n", qPrintable(name), qPrintable(value));
    std::fflush(stdout);
}

// Decimals that keep a figure readable whatever its size.
QString formatValue(double value, int decimals)
{
    // With three decimals asked for, 1234.5678 prints as 1234.6 and 12.3456 as 12.346.
    if (std::isfinite(value) && std::fabs(value) >= 1000 && decimals > 1)
        decimals = 1;
    return QString::number(value, 'f', decimals);
}

// Number 0 gives 11 and number 5 gives 196. As 0 does not map to 0, a plain black corner is not
// taken for frame 0.
quint8 checkByte(qint64 number)
{
    return quint8((number * 37 + 11) & 0xff);
}

// Bytes a pixel of a picture the window shows: 1 grey, 3 RGB; 0 for any
// other format, which carries no stamp.
int pixelStep(const QImage &picture)
{
    return picture.format() == QImage::Format_Grayscale8 ? 1 : picture.format() == QImage::Format_RGB888 ? 3 : 0;
}

// A recorded frame's index in the top left corner, bit i a 16 x 16 block,
// white for 1: eight bits of the index, then eight of their complement.
constexpr int stampBlock = 16;
// Sixteen blocks make a strip 256 pixels wide and 16 high. Eight index bits tell at most 256
// frames apart.
constexpr int stampBits = 16;

// The frame has to be at least 256 x 16, since OpenCV rejects a region that reaches outside the
// image.
void stampIndex(cv::Mat &bgr, int index)
{
    // Index 5 becomes 0xFA05: 0x05 in the low byte, its complement 0xFA in the high one.
    const int word = (index & 0xff) | ((~index & 0xff) << 8);
    for (int i = 0; i < stampBits; ++i)
        bgr(cv::Rect(i * stampBlock, 0, stampBlock, stampBlock)).setTo(cv::Scalar::all(word >> i & 1 ? 255 : 0));
}

// The stamped index, read at the blocks' centres; -1 where the bits and
// their complement disagree.
int stampedIndex(const QImage &picture)
{
    const int step = pixelStep(picture);
    if (step == 0 || picture.width() < stampBits * stampBlock || picture.height() < stampBlock)
        return -1;
    // Row 8 and columns 8, 24, 40 and so on lie in the middle of the blocks, away from the edges
    // that JPEG compression blurs. The blocks are grey, so the pixel's first byte is enough.
    const uchar *row = picture.constScanLine(stampBlock / 2);
    int word = 0;
    for (int i = 0; i < stampBits; ++i)
        word |= (row[(i * stampBlock + stampBlock / 2) * step] > 127 ? 1 : 0) << i;
    const int index = word & 0xff;
    // An all black strip reads as index 0 with complement 0 where 255 is expected, and so counts
    // as no stamp.
    return (word >> 8) == (~index & 0xff) ? index : -1;
}

} // namespace

void Report::figure(const QString &name, double value, int decimals)
{
    printLine(name, formatValue(value, decimals));
}

void Report::count(const QString &name, quint64 value)
{
    printLine(name, QString::number(value));
}

void Report::text(const QString &name, const QString &value)
{
    printLine(name, value);
}

// Held back, like the goals, until finish(), so that both come after the figures printed along the
// way.
void Report::ratio(const QString &name, double value)
{
    ratios.emplace_back(name, value);
}

void Report::goal(const QString &name, bool met, const QString &detail)
{
    goals << QString("goal_%1: %2 (%3)").arg(name, met ? "met" : "not met", detail);
}

// Ratios first, then goals, each in the order added. The lists are not emptied, so a second call
// prints them again.
void Report::finish()
{
    for (const auto &r : ratios)
        printLine(r.first, QString::number(r.second, 'f', 3));
    for (const QString &g : goals) {
        std::printf("%s\n", qPrintable(g));
        std::fflush(stdout);
    }
}

// A steady clock does not jump when the system time is set. Its start is arbitrary, so only
// differences between two readings mean something.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the calling thread's work and not its sleep or waiting. Two readings can be subtracted
// only if both were taken on the same thread.
qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sums over all threads of the process, so work that a library spreads over its own threads is
// included.
qint64 processCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs an event loop meanwhile, so timers, repaints and queued signals of the calling thread go
// on, as they would not during a sleep.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// For an even number of values this is the lower of the middle two, not their mean: 1, 2, 3, 4
// gives 2.
double median(std::vector<double> values)
{
    return percentile(std::move(values), 50);
}

// Nearest rank, so the result is one of the values: the 90th percentile of 7 values has rank 6.3,
// rounded up to 7, the largest. The clamp makes p = 0 the smallest value. Without values the
// result is NaN.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * double(values.size()));
    const size_t index = size_t(std::clamp(rank, 1.0, double(values.size()))) - 1;
    return values[index];
}

std::vector<double> medianNsPerCall(const std::vector<std::function<void()>> &calls,
                                    int batches, double batchSeconds)
{
    // Calls per batch, from a short calibration of each.
    std::vector<qint64> perBatch;
    for (const auto &call : calls) {
        call(); // warm the caches and any lazily built buffers
        qint64 n = 0;
        const qint64 start = nowNs();
        qint64 elapsed = 0;
        do {
            call();
            ++n;
            elapsed = nowNs() - start;
        } while (elapsed < qint64(batchSeconds * 0.2e9));
        // Calibration lasts a fifth of a batch. With batches of 0.2 s, 400 calls in 40 ms make
        // 2000 calls a batch. A call longer than a batch still runs once.
        perBatch.push_back(std::max<qint64>(1, qint64(double(n) * batchSeconds * 1e9 / double(elapsed))));
    }

    std::vector<std::vector<double>> samples(calls.size());
    // The calls take turns within each round, so a drift in clock speed or load falls on all of
    // them and their ratios stay comparable.
    for (int b = 0; b < batches; ++b) {
        for (size_t i = 0; i < calls.size(); ++i) {
            const qint64 start = nowNs();
            for (qint64 k = 0; k < perBatch[i]; ++k)
                calls[i]();
            samples[i].push_back(double(nowNs() - start) / double(perBatch[i]));
        }
    }
    std::vector<double> medians;
    for (auto &s : samples)
        medians.push_back(median(s));
    return medians;
}

qint64 residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The rest of the line is a padded number and "kB"; stoll skips the blanks and stops at
        // the unit. Without such a line the result is -1.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return -1;
}

cv::Mat simulatedFrame(cv::Size size)
{
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    camera.open(0);
    camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width);
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
    // The position is given in frames, hence the frame rate times the seconds: a quarter of the
    // way into the sweep.
    camera.set(cv::CAP_PROP_POS_FRAMES, camera.get(cv::CAP_PROP_FPS) * SimulatedCamera::sweepSeconds / 4);
    cv::Mat frame;
    camera >> frame;
    return frame;
}

// Wall time is the median over batches; CPU time is the mean over a fixed number of conversions,
// measured in a separate loop.
ConversionCost bgrToGrayCost(cv::Size size, bool quick)
{
    const cv::Mat frame = simulatedFrame(size);
    cv::Mat gray;
    // The gray image is allocated by the first call and reused after that, so allocation stays out
    // of the timed batches.
    const auto convert = [&] { cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY); };
    ConversionCost cost;
    cost.wallNs = medianNsPerCall({convert}, quick ? 3 : 7, 0.2)[0];
    const int conversions = quick ? 200 : 1000;
    // The process clock and not the thread's, as OpenCV may share a conversion out among several
    // threads.
    const qint64 cpu0 = processCpuNs();
    for (int k = 0; k < conversions; ++k)
        convert();
    cost.cpuNs = double(processCpuNs() - cpu0) / conversions;
    return cost;
}

void writeSettings(const QString &path, int width, int height, int fps, const QVariantMap &more)
{
    // QSettings would keep the keys already in the file, and an earlier benchmark's settings would
    // leak into this one.
    QFile::remove(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup("SYSTEM");
    settings.setValue("DEVICE_NO", 0);
    settings.setValue("X_SIZE", width);
    settings.setValue("Y_SIZE", height);
    settings.setValue("FPS", fps);
    settings.endGroup();
    // Written outside the group, so these keys carry their own, as "MTF/AREA" does. Coming last,
    // they can also replace a SYSTEM value set above.
    for (auto k = more.cbegin(); k != more.cend(); ++k)
        settings.setValue(k.key(), k.value());
    settings.sync();
}

// The chart's own measurement area, scaled from 640 x 480, comes first, then the default places 1
// to 8.
QVector<QRect> nineAreas(const QSize &frame, const QSize &size)
{
    const QRect measure = scaledArea(focusChart().measureArea, QSize(640, 480), frame);
    QVector<QPoint> centres{measure.center()};
    for (int i = 1; i < 9; ++i)
        centres << MeasureArea::defaultPlace(i, frame).center();
    QVector<QRect> areas;
    for (const QPoint &c : centres) {
        QRect r(QPoint(0, 0), size);
        r.moveCenter(c);
        // Shifts an area inside the frame without resizing it: in a frame 640 wide, an area 200
        // wide at left 500 moves to 440. The size must not exceed the frame's.
        r.moveLeft(qBound(0, r.left(), frame.width() - size.width()));
        r.moveTop(qBound(0, r.top(), frame.height() - size.height()));
        areas << r;
    }
    return areas;
}

// Places 128 x 128 areas on the middles of the chart squares' sides, the upright sides first and
// the longer before the shorter. The result can hold fewer than count areas.
QVector<QRect> edgeAreas(const QSize &frame, int count)
{
    const FocusChart &chart = focusChart();
    const double sx = frame.width() / FocusChart::width;
    const double sy = frame.height() / FocusChart::height;
    std::vector<std::pair<double, QRect>> sides;
    for (const FocusChart::Square &square : chart.squares) {
        const auto c = chart.corners(square);
        for (size_t k = 0; k < 4; ++k) {
            const QPointF a(c[k].x() * sx, c[k].y() * sy);
            const QPointF b(c[(k + 1) % 4].x() * sx, c[(k + 1) % 4].y() * sy);
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            QRect r(0, 0, 128, 128);
            r.moveCenter(((a + b) / 2).toPoint());
            const bool upright = std::fabs(b.y() - a.y()) > std::fabs(b.x() - a.x());
            // One sort key for both rules: an upright side of length 300 gets 1000300 and so
            // precedes every level side. The remainder by 1e6 gives the length back.
            sides.emplace_back(length + (upright ? 1e6 : 0), r);
        }
    }
    // Stable, so sides of equal key keep the chart's order and the choice is the same on each run.
    std::stable_sort(sides.begin(), sides.end(), [](const auto &p, const auto &q) { return p.first > q.first; });
    QVector<QRect> areas;
    for (const auto &side : sides) {
        // 128 * 1.4 is 179.2, about the area's diagonal, so a side kept here crosses the whole
        // area at any slant and its corners stay outside.
        if (areas.size() < count && std::fmod(side.first, 1e6) >= 128 * 1.4)
            areas << side.second;
    }
    return areas;
}

QVariantMap areaSettings(const QVector<QRect> &areas, const QString &kind)
{
    QVariantMap keys;
    for (int i = 0; i < areas.size(); ++i) {
        // The first area's key has no number and the second is AREA_2. They are full keys, as
        // writeSettings expects in its extra settings.
        const QString key = i == 0 ? QStringLiteral("MTF/AREA") : QStringLiteral("MTF/AREA_%1").arg(i + 1);
        keys[key] = areas[i];
        keys[key + QStringLiteral("_KIND")] = kind;
    }
    return keys;
}

PremadeCamera::PremadeCamera(cv::Mat frame) : frame(std::move(frame)) {}

cv::VideoCapture &PremadeCamera::operator>>(cv::Mat &image)
{
    // Assigning a cv::Mat shares the pixels, so delivery costs no copy, but writing into the
    // delivered image would change the later ones too.
    if (opened)
        image = frame;
    else
        image.release();
    return *this;
}

cv::VideoCapture &IdleCamera::operator>>(cv::Mat &image)
{
    // Without the pause, a loop reading this camera would spin at full load.
    QThread::msleep(5);
    image.release();
    return *this;
}

DeliveryLog::DeliveryLog(qint64 capacity)
    : captureNs(new std::atomic<qint64>[size_t(capacity)]),
      captureCpuNs(new std::atomic<qint64>[size_t(capacity)]),
      capacity(capacity)
{
    // -1 marks a frame not captured yet.
    for (qint64 i = 0; i < capacity; ++i)
        captureNs[size_t(i)] = captureCpuNs[size_t(i)] = -1;
}

LoggingCamera::LoggingCamera(Pacing pacing, std::shared_ptr<DeliveryLog> log)
    : SimulatedCamera(pacing), log(std::move(log))
{
    // Its lens tilted as the program's simulated camera is by default.
    setTilt(defaultTilt);
}

cv::VideoCapture &LoggingCamera::operator>>(cv::Mat &image)
{
    const qint64 number = log->delivered.load();
    // While held or past the limit the camera gives empty images and numbers nothing; the pause
    // keeps the reading loop from spinning.
    if (log->hold || (log->limit > 0 && number >= log->limit)) {
        QThread::msleep(2);
        image.release();
        return *this;
    }
    const qint64 cpuBefore = threadCpuNs();
    SimulatedCamera::operator>>(image);
    log->cameraCpuNs += threadCpuNs() - cpuBefore;
    // A frame that cannot carry the stamp is passed on unnumbered and untimed.
    if (image.empty() || image.type() != CV_8UC3 || image.cols < 4)
        return *this;
    // The low 24 bits, lowest byte first, then the check: frame 70000 is stamped 112, 17, 1, 59.
    const quint8 bytes[4] = {quint8(number & 0xff), quint8((number >> 8) & 0xff),
                             quint8((number >> 16) & 0xff), checkByte(number)};
    quint8 *p = image.ptr(0);
    // Equal channels keep the stamp intact through conversion to grey and through swapping BGR and
    // RGB.
    for (int i = 0; i < 4; ++i)
        p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = bytes[i];
    if (number < log->capacity) {
        log->captureNs[size_t(number)] = nowNs();
        log->captureCpuNs[size_t(number)] = threadCpuNs();
    }
    // Raised only after the times are in, so a thread that sees the new count also finds them
    // filled.
    log->delivered = number + 1;
    return *this;
}

qint64 LoggingCamera::stampOf(const QImage &picture)
{
    const int step = pixelStep(picture);
    if (step == 0 || picture.width() < 4)
        return -1;
    const uchar *p = picture.constScanLine(0);
    const qint64 number = qint64(p[0]) | (qint64(p[step]) << 8) | (qint64(p[2 * step]) << 16);
    // A picture whose first pixels were scaled, compressed or drawn over most likely fails the
    // check and gives -1 instead of a wrong number.
    return p[3 * step] == checkByte(number) ? number : -1;
}

RecordedMjpgCamera::RecordedMjpgCamera(std::shared_ptr<const MjpgRecording> recording,
                                       std::shared_ptr<DeliveryLog> log)
    : SimulatedCamera(Pacing::RealTime), recording(std::move(recording)), log(std::move(log))
{
}

std::shared_ptr<const MjpgRecording> RecordedMjpgCamera::record(cv::Size size, int count, int quality)
{
    auto frames = std::make_shared<MjpgRecording>();
    SimulatedCamera camera(Pacing::Unpaced);
    camera.open(0);
    camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width);
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
    const double sweepFrames = camera.get(cv::CAP_PROP_FPS) * sweepSeconds;
    cv::Mat frame;
    for (int i = 0; i < count; ++i) {
        // Spreads the frames evenly over one sweep: with 300 frames in the sweep and a count of
        // 60, they are taken at 0, 5, 10 and so on.
        camera.set(cv::CAP_PROP_POS_FRAMES, std::floor(sweepFrames * i / count));
        camera >> frame;
        stampIndex(frame, i);
        frames->push_back(MjpgCamera::encode(frame, quality));
    }
    return frames;
}

qint64 RecordedMjpgCamera::deliveryOf(const QImage &picture, const DeliveryLog &log, int count)
{
    const int index = stampedIndex(picture);
    const qint64 newest = log.delivered.load() - 1;
    if (index < 0 || index >= count || newest < index)
        return -1;
    // The latest delivery that showed this recorded frame: with newest 130, index 5 and count 60,
    // it is 130 - 125 % 60 = 125. This holds only for a picture less than count deliveries old.
    return newest - (newest - index) % count;
}

bool RecordedMjpgCamera::set(int propId, double value)
{
    if (propId == cv::CAP_PROP_CONVERT_RGB) {
        // Kept here, as it decides in operator>> whether a frame is handed over decoded or still
        // compressed.
        convertRgb = value != 0;
        return true;
    }
    return SimulatedCamera::set(propId, value);
}

double RecordedMjpgCamera::get(int propId) const
{
    if (propId == cv::CAP_PROP_FOURCC)
        return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    return SimulatedCamera::get(propId);
}

cv::VideoCapture &RecordedMjpgCamera::operator>>(cv::Mat &image)
{
    const qint64 number = log->delivered.load();
    // grab() comes last, so a held or finished camera does not advance the simulated one.
    if (log->hold || (log->limit > 0 && number >= log->limit) || !grab()) {
        QThread::msleep(2);
        image.release();
        return *this;
    }
    const qint64 cpuBefore = threadCpuNs();
    // The recording repeats from its start: with 60 frames, delivery 130 shows frame 10. It must
    // not be empty, or the remainder divides by zero.
    MjpgCamera::handOver((*recording)[size_t(number % qint64(recording->size()))], convertRgb, image);
    log->cameraCpuNs += threadCpuNs() - cpuBefore;
    if (!convertRgb)
        ++log->compressedFrames;
    if (number < log->capacity) {
        log->captureNs[size_t(number)] = nowNs();
        log->captureCpuNs[size_t(number)] = threadCpuNs();
    }
    log->delivered = number + 1;
    return *this;
}
