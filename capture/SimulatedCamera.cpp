/*
 * Acts as a cv::VideoCapture whose frames are drawn instead of captured: a grey chart whose blur
 * follows a repeating sweep, with noise and brightness added. After open(), grab() settles which
 * frame number is current and retrieve() draws that number; read() does both. Blur and noise are
 * computed from the frame number, not from the clock, so a frame can be drawn again identically
 * while the settings stay the same. Pacing only decides whether grab() waits for the frame's due
 * time.
 */
#include "capture/SimulatedCamera.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr int maxSide = 16384;
// Noise is read in windows of at most noiseRun values from a pool of
// noisePool + noiseRun, at an offset hashed from the frame and row numbers.
constexpr int noiseRun = 4096;
constexpr int noisePool = 1 << 16;
constexpr double noiseSigma = 2.0; // grey levels
constexpr int noiseLimit = 8;
// Rows rendered together before their conversion to three channels.
constexpr int bandRows = 16;

// Scrambles a key so that neighbouring frame or row numbers give unrelated results. Different
// inputs never give the same output, and the unsigned arithmetic may wrap.
quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

} // namespace

SimulatedCamera::SimulatedCamera(Pacing pacing)
    : pacing(pacing)
    , fourcc(cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V'))
{
    // The same noise in every run, so that frames are reproducible.
    cv::Mat pool(1, noisePool + noiseRun, CV_64F);
    cv::RNG rng(20240611);
    rng.fill(pool, cv::RNG::NORMAL, 0.0, noiseSigma);
    noise.resize(size_t(pool.cols));
    const double *p = pool.ptr<double>();
    // Rounded to whole grey levels and cut at 8 either way, four times the sigma, so that each
    // value fits a qint8.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = qint8(std::clamp(int(std::lround(p[i])), -noiseLimit, noiseLimit));
}

SimulatedCamera::~SimulatedCamera()
{
    SimulatedCamera::release();
}

// Device and backend numbers are ignored. Numbering and pacing start afresh, while size, rate,
// exposure and the other settings keep their values.
bool SimulatedCamera::open(int, int)
{
    opened = true;
    nextFrame = 0;
    grabbedFrame = -1;
    clockStarted = false;
    return true;
}

bool SimulatedCamera::open(int index, int apiPreference, const std::vector<int> &)
{
    return open(index, apiPreference);
}

bool SimulatedCamera::open(const cv::String &, int)
{
    release();
    return false;
}

bool SimulatedCamera::open(const cv::String &, int, const std::vector<int> &)
{
    release();
    return false;
}

bool SimulatedCamera::isOpened() const
{
    return opened;
}

void SimulatedCamera::release()
{
    opened = false;
    grabbedFrame = -1;
}

// Advances the number without drawing anything, so a frame grabbed but not retrieved costs no
// rendering.
bool SimulatedCamera::grab()
{
    if (!opened)
        return false;
    if (pacing == Pacing::RealTime)
        waitForFrame();
    grabbedFrame = nextFrame++;
    return true;
}

bool SimulatedCamera::retrieve(cv::OutputArray image, int)
{
    // No frame is current before the first grab, after release() or after a jump to another
    // position.
    if (grabbedFrame < 0) {
        image.release();
        return false;
    }
    image.create(frameHeight, frameWidth, CV_8UC3);
    cv::Mat frame = image.getMat();
    renderFrame(frame, grabbedFrame);
    return true;
}

bool SimulatedCamera::read(cv::OutputArray image)
{
    if (grab())
        return retrieve(image);
    image.release();
    return false;
}

cv::VideoCapture &SimulatedCamera::operator>>(cv::Mat &image)
{
    read(image);
    return *this;
}

cv::VideoCapture &SimulatedCamera::operator>>(cv::UMat &image)
{
    read(image);
    return *this;
}

bool SimulatedCamera::set(int propId, double value)
{
    switch (propId) {
    case cv::CAP_PROP_FRAME_WIDTH:
    case cv::CAP_PROP_FRAME_HEIGHT: {
        // Written as a negated range so that NaN, which fails every comparison, is refused too;
        // the other ranges here do the same.
        if (!(value >= 1 && value <= maxSide))
            return false;
        (propId == cv::CAP_PROP_FRAME_WIDTH ? frameWidth : frameHeight) = int(value);
        return true;
    }
    case cv::CAP_PROP_FPS:
        if (!(value > 0 && value <= 1000))
            return false;
        // The rate also sets the moment a number stands for: frame 60 shows second 2 at 30 frames
        // per second, but second 1 at 60.
        frameRate = value;
        return true;
    case cv::CAP_PROP_POS_FRAMES:
        // The limit lies just below 2^53, up to which a double holds every whole number exactly.
        if (!(value >= 0 && value < 9.0e15))
            return false;
        nextFrame = qint64(value);
        grabbedFrame = -1;
        return true;
    case cv::CAP_PROP_AUTO_EXPOSURE:
        if (value != 1 && value != 3)
            return false;
        autoExposure = value == 3;
        return true;
    case cv::CAP_PROP_EXPOSURE:
        if (!(value >= 1 && value <= 10000))
            return false;
        exposure = value;
        return true;
    case cv::CAP_PROP_GAIN:
        if (!(value >= 0 && value <= 1000))
            return false;
        gain = value;
        return true;
    case cv::CAP_PROP_FOURCC:
        if (value != cv::VideoWriter::fourcc('M', 'J', 'P', 'G') && value != cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V'))
            return false;
        fourcc = int(value);
        return true;
    default:
        return false;
    }
}

double SimulatedCamera::get(int propId) const
{
    switch (propId) {
    case cv::CAP_PROP_FRAME_WIDTH:
        return frameWidth;
    case cv::CAP_PROP_FRAME_HEIGHT:
        return frameHeight;
    case cv::CAP_PROP_FPS:
        return frameRate;
    case cv::CAP_PROP_POS_FRAMES:
        return double(nextFrame);
    case cv::CAP_PROP_AUTO_EXPOSURE:
        return autoExposure ? 3 : 1;
    case cv::CAP_PROP_EXPOSURE:
        return exposure;
    case cv::CAP_PROP_GAIN:
        return gain;
    case cv::CAP_PROP_FOURCC:
        return fourcc;
    default:
        return 0;
    }
}

double SimulatedCamera::blurAt(double seconds)
{
    // Sharp at the start of each sweep, softest half way through.
    const double phase = std::fmod(seconds, sweepSeconds) / sweepSeconds;
    // Runs from 0 through 0.5 at a quarter of the sweep to 1 at half, and back. The cosine is
    // even, so the negative times a tilt can produce near frame 0 still fall on the same curve.
    const double defocus = 0.5 * (1 - std::cos(2 * M_PI * phase));
    return sharpestBlur + (softestBlur - sharpestBlur) * defocus;
}

double SimulatedCamera::blurAt(double seconds, double across) const
{
    if (lensTilt == 0)
        return blurAt(seconds);
    // The middle of the place's band, -0.5 ... 0.5 from the picture's middle;
    // a place to the right sees the sweep later by its share of the tilt.
    const int band = std::clamp(int(std::floor(across * tiltBands)), 0, tiltBands - 1);
    // With four bands, for example, the middles would be -0.375, -0.125, 0.125 and 0.375.
    const double fromMiddle = (band + 0.5) / tiltBands - 0.5;
    return blurAt(seconds - lensTilt * fromMiddle);
}

bool SimulatedCamera::setTilt(double seconds)
{
    if (!(std::fabs(seconds) <= maxTilt))
        return false;
    lensTilt = seconds;
    return true;
}

// The factor for every grey level: manual exposure at half the reference with gain 100 gives 0.5 *
// 2 = 1. Automatic exposure ignores both settings.
double SimulatedCamera::brightness() const
{
    return autoExposure ? 1.0 : exposure / referenceExposure * (1.0 + gain / 100.0);
}

void SimulatedCamera::waitForFrame()
{
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / frameRate));
    const Clock::time_point now = Clock::now();
    if (!clockStarted) {
        due = now;
        clockStarted = true;
    }
    if (now < due)
        std::this_thread::sleep_until(due);
    else if (now - due > period)
        due = now; // far behind: start again from now instead of catching up
    // Counted from the due time rather than from now, so that small delays do not add up: with a
    // 33 ms period, a grab 10 ms late returns at once and the next is due 23 ms later.
    due += period;
}

void SimulatedCamera::renderFrame(cv::Mat &frame, qint64 number)
{
    const double seconds = double(number) / frameRate;
    const int bands = lensTilt == 0 ? 1 : tiltBands;
    bandBlurs.resize(size_t(bands));
    // Samples the middle of each band, which blurAt() maps back to the same band.
    for (int j = 0; j < bands; ++j)
        bandBlurs[size_t(j)] = blurAt(seconds, (j + 0.5) / bands);
    const cv::Size size(frameWidth, frameHeight);
    // The renderer keeps its preparation between frames, so it is renewed only when a blur or the
    // size differs.
    if (bandBlurs != preparedBlurs || renderer.size() != size) {
        renderer.prepare(size, bandBlurs);
        preparedBlurs = bandBlurs;
    }
    // A band of rows at a time: grey chart plus noise into a band buffer
    // small enough to stay in the cache, then one conversion of the band to
    // three channels; both loops are plain enough to run vectorised.
    const double scale = brightness();
    const quint64 frameKey = mix(quint64(number));
    gray.create(bandRows, frameWidth, CV_8UC1);
    for (int top = 0; top < frameHeight; top += bandRows) {
        // The last band may be shorter: 1080 rows make 67 bands of 16 and one of 8.
        const int rows = std::min(bandRows, frameHeight - top);
        cv::Mat band = gray.rowRange(0, rows);
        for (int r = 0; r < rows; ++r) {
            const int y = top + r;
            const quint8 *chart = renderer.row(y);
            quint8 *out = band.ptr(r);
            for (int start = 0; start < frameWidth; start += noiseRun) {
                const int n = std::min(noiseRun, frameWidth - start);
                // Shifting the row by 20 bits keeps it clear of the start column, which stays
                // below 16384, so each run of a frame hashes a different value.
                const quint64 key = mix(frameKey ^ (quint64(y) << 20) ^ quint64(start));
                // The offset is at most 65535, so a run of 4096 values still ends inside the pool.
                const qint8 *grain = noise.data() + key % noisePool;
                const quint8 *c = chart + start;
                quint8 *d = out + start;
                for (int i = 0; i < n; ++i) {
                    const int v = int(c[i]) + grain[i];
                    d[i] = quint8(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
        // Longer exposure and more gain: every level, noise and all, scaled,
        // rounded and clipped at 0 and 255.
        if (scale != 1.0)
            band.convertTo(band, CV_8U, scale);
        // A view of the frame's own rows, already of the size and type the conversion produces, so
        // the result lands in the frame without another copy.
        cv::Mat rowsOfFrame = frame.rowRange(top, top + rows);
        cv::cvtColor(band, rowsOfFrame, cv::COLOR_GRAY2BGR);
    }
}
