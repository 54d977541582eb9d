#pragma once

#include "app/MainWindow.h"
#include "capture/SimulatedCamera.h"
#include "tests/support/FakeCamera.h"
#include "tests/support/MainWindowProbe.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Capture;
class CameraView;
class QCustomPlot;

// Shared pieces of the benchmark program: the report, timing, memory, frames,
// settings files and the cameras it drives the worker with.

struct BenchOptions
{
    bool quick = false; // reduced counts, for a smoke check
};

// Prints each figure as "name: value" the moment it is known, and keeps the
// ratios and the goals for the end of the report.
class Report
{
public:
    void figure(const QString &name, double value, int decimals = 3);
    void count(const QString &name, quint64 value);
    void text(const QString &name, const QString &value);
    void ratio(const QString &name, double value);
    void goal(const QString &name, bool met, const QString &detail);
    // The ratios, then one line per goal.
    void finish();

private:
    std::vector<std::pair<QString, double>> ratios;
    QStringList goals;
};

// Monotonic time in nanoseconds; the same clock on every thread.
qint64 nowNs();

// CPU time of the calling thread in nanoseconds.
qint64 threadCpuNs();

// CPU time of the whole process in nanoseconds.
qint64 processCpuNs();

// Runs the GUI thread's events for `ms` milliseconds.
void wait(int ms);

double median(std::vector<double> values);
// The p-th percentile (0 ... 100), nearest rank.
double percentile(std::vector<double> values, double p);

// Runs the calls in alternating batches of about batchSeconds each (so that
// both see the same load on a shared machine) and gives the median time per
// call of each, in nanoseconds.
std::vector<double> medianNsPerCall(const std::vector<std::function<void()>> &calls,
                                    int batches, double batchSeconds);

// VmRSS of this process in kilobytes, from /proc/self/status; -1 if unknown.
qint64 residentKb();

// One frame of the simulated camera, 8-bit BGR, at the size; the lens a
// quarter of the way into its sweep, so the picture is neither sharp nor flat.
cv::Mat simulatedFrame(cv::Size size);

// One cv::cvtColor BGR -> gray of a simulated frame of the size, the floor
// the speed goals count in: its median wall time, and the CPU time the
// process spends on it (OpenCV may convert a large frame on several threads).
struct ConversionCost
{
    double wallNs = 0;
    double cpuNs = 0;
};
ConversionCost bgrToGrayCost(cv::Size size, bool quick);

// Writes a settings file that opens camera 0 at the format, with the further
// keys given ("GROUP/KEY"); everything else at the window's defaults.
void writeSettings(const QString &path, int width, int height, int fps, const QVariantMap &more = {});

// Nine areas of `size` on a frame of `frame`: the first centred where the
// chart's measurement area lies, then one centred on each further default
// place (MeasureArea::defaultPlace), kept inside the frame.
QVector<QRect> nineAreas(const QSize &frame, const QSize &size);

// Areas of 128 x 128 across the middles of the sides of the chart's squares
// that are long enough on a frame of `frame`, at most `count`: the upright
// sides first (they lie furthest from the fields and the bars), each kind
// the longest first.
QVector<QRect> edgeAreas(const QSize &frame, int count);

// The settings keys that make these the measurement areas (AREA, AREA_2,
// ...), each of `kind` ("contrast" or "edge").
QVariantMap areaSettings(const QVector<QRect> &areas, const QString &kind);

// A camera that hands out one pre-made frame without copying: every read
// makes the caller's matrix share the frame's buffer, so a pass costs the
// worker's own work only. Nothing writes into the frame.
class PremadeCamera : public FakeCamera
{
public:
    explicit PremadeCamera(cv::Mat frame);

    cv::VideoCapture &operator>>(cv::Mat &image) override;

private:
    cv::Mat frame;
};

// A camera that opens but never delivers: every read blocks about 5 ms and
// leaves the matrix empty, so a run is active while nothing arrives.
class IdleCamera : public FakeCamera
{
public:
    cv::VideoCapture &operator>>(cv::Mat &image) override;
};

// What a LoggingCamera tells the bench. The camera (on the worker thread)
// writes; the bench reads. Counters and stamps are atomics; the capture
// times of frame n are written before frame n can reach the window.
struct DeliveryLog
{
    explicit DeliveryLog(qint64 capacity);

    // Frames delivered so far; frame n is the (n+1)-th.
    std::atomic<qint64> delivered{0};
    // When the read of frame n returned (nowNs), and the reading thread's
    // CPU time then (threadCpuNs), for n < capacity.
    std::unique_ptr<std::atomic<qint64>[]> captureNs;
    std::unique_ptr<std::atomic<qint64>[]> captureCpuNs;
    qint64 capacity;
    // Set by the bench: from then on reads deliver nothing (after a short
    // wait), so the pipeline drains and the counters settle.
    std::atomic<bool> hold{false};
    // Stops delivering after this many frames (0: no limit).
    qint64 limit = 0;
    // CPU time the reading thread spent inside the simulated camera's reads
    // (rendering frames; waiting for the next frame costs none).
    std::atomic<qint64> cameraCpuNs{0};
    // Frames a recorded MJPG camera handed over as JPEG bytes, undecoded.
    std::atomic<qint64> compressedFrames{0};
};

// The simulated camera with a log: it counts the frames it delivers, notes
// when each read returned and stamps the frame number into the first four
// pixels of the frame (three bytes of the number and a check byte, each as a
// gray B = G = R, which the gray conversion keeps exactly).
class LoggingCamera : public SimulatedCamera
{
public:
    LoggingCamera(Pacing pacing, std::shared_ptr<DeliveryLog> log);

    cv::VideoCapture &operator>>(cv::Mat &image) override;

    // The frame number stamped into a gray or RGB picture, or -1 if the
    // pixels hold no valid stamp.
    static qint64 stampOf(const QImage &picture);

private:
    std::shared_ptr<DeliveryLog> log;
};

// JPEG frames of the simulated chart, encoded once, each a row of bytes.
using MjpgRecording = std::vector<cv::Mat>;

// An MJPG camera filming the chart, played from a recording: at the simulated
// camera's pace, delivery n plays frame n modulo the recording's length, as
// OpenCV's V4L2 backend hands an MJPG camera's frame over: with
// CAP_PROP_CONVERT_RGB off, the JPEG's bytes copied out of the driver's
// buffer; while it is on, decoded to BGR. It reports the MJPG pixel format
// and logs like the LoggingCamera (its CPU time is the copy or decoding).
class RecordedMjpgCamera : public SimulatedCamera
{
public:
    RecordedMjpgCamera(std::shared_ptr<const MjpgRecording> recording, std::shared_ptr<DeliveryLog> log);

    // `count` frames of the chart at `size`, evenly over one focus sweep, at
    // JPEG `quality`; frame i has i stamped into its top left corner in
    // blocks that the compression keeps.
    static std::shared_ptr<const MjpgRecording> record(cv::Size size, int count, int quality);
    // The delivery that a picture of this camera shows: the newest one that
    // played the frame whose stamp it holds (a picture lags fewer deliveries
    // than the recording holds); -1 without a valid stamp.
    static qint64 deliveryOf(const QImage &picture, const DeliveryLog &log, int count);

    bool set(int propId, double value) override;
    double get(int propId) const override;
    cv::VideoCapture &operator>>(cv::Mat &image) override;

private:
    std::shared_ptr<const MjpgRecording> recording;
    std::shared_ptr<DeliveryLog> log;
    bool convertRgb = true;
};
