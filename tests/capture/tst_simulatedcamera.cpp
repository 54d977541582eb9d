#include "measure/EdgeMtf.h"
#include "measure/MtfMeter.h"
#include "measure/Reading.h"
#include "measure/SlantedEdge.h"
#include "capture/SimulatedCamera.h"
#include "capture/FocusChart.h"
#include "measure/Areas.h"

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <set>

namespace {

// The chart's areas (laid out for 640 x 480) at a frame size.
QRect scaled(const QRect &area, const cv::Size &size)
{
    const double sx = size.width / FocusChart::width;
    const double sy = size.height / FocusChart::height;
    return QRect(int(std::lround(area.x() * sx)), int(std::lround(area.y() * sy)),
                 int(std::lround(area.width() * sx)), int(std::lround(area.height() * sy)));
}

// The reading the worker would judge from the frame under the chart's areas.
Reading judged(const cv::Mat &frame)
{
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    const FocusChart &chart = focusChart();
    const cv::Size size = gray.size();
    const QRect w = scaled(chart.whiteArea, size);
    const QRect b = scaled(chart.blackArea, size);
    const QRect m = scaled(chart.measureArea, size);
    MtfMeter meter;
    meter.setImage(gray.data, gray.cols, gray.rows, 8);
    meter.setWhiteArea(w.x(), w.y(), w.width(), w.height());
    meter.setBlackArea(b.x(), b.y(), b.width(), b.height());
    meter.setMeasureArea(m.x(), m.y(), m.width(), m.height());
    return Reading::judge(meter.measure());
}

double measure(const cv::Mat &frame)
{
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    const FocusChart &chart = focusChart();
    const cv::Size size = gray.size();
    const QRect w = scaled(chart.whiteArea, size);
    const QRect b = scaled(chart.blackArea, size);
    const QRect m = scaled(chart.measureArea, size);
    MtfMeter meter;
    meter.setImage(gray.data, gray.cols, gray.rows, 8);
    meter.setWhiteArea(w.x(), w.y(), w.width(), w.height());
    meter.setBlackArea(b.x(), b.y(), b.width(), b.height());
    meter.setMeasureArea(m.x(), m.y(), m.width(), m.height());
    double value = -1;
    meter.compute(&value);
    return value;
}

void configure(SimulatedCamera &camera, int width, int height, double fps)
{
    QVERIFY(camera.set(cv::CAP_PROP_FRAME_WIDTH, width));
    QVERIFY(camera.set(cv::CAP_PROP_FRAME_HEIGHT, height));
    QVERIFY(camera.set(cv::CAP_PROP_FPS, fps));
}

// The pixels a chart square covers in a frame of the given size.
cv::Rect squareBox(const FocusChart::Square &square, cv::Size frame)
{
    const double sx = frame.width / FocusChart::width;
    const double sy = frame.height / FocusChart::height;
    std::vector<cv::Point2f> corners;
    for (const QPointF &p : focusChart().corners(square))
        corners.emplace_back(float(p.x() * sx), float(p.y() * sy));
    return cv::boundingRect(corners);
}

// One side of a chart square as a frame of the given size shows it, and what
// its blur makes of it: the side's middle and unit normal in pixels, and the
// Gaussian's spread along that normal.
struct SquareSide
{
    cv::Point2d middle;
    cv::Point2d normal;
    double length = 0; // pixels
    double sigma = 0;  // pixels, across the side

    SquareSide(int square, int side, cv::Size frame, double blur)
    {
        const FocusChart &chart = focusChart();
        const double sx = frame.width / FocusChart::width;
        const double sy = frame.height / FocusChart::height;
        const auto corners = chart.corners(chart.squares[size_t(square)]);
        const QPointF a = corners[size_t(side)];
        const QPointF b = corners[size_t(side + 1) % 4];
        const cv::Point2d d((b.x() - a.x()) * sx, (b.y() - a.y()) * sy);
        length = std::hypot(d.x, d.y);
        middle = cv::Point2d((a.x() + b.x()) / 2 * sx, (a.y() + b.y()) / 2 * sy);
        normal = cv::Point2d(-d.y / length, d.x / length);
        sigma = std::hypot(blur * sx * normal.x, blur * sy * normal.y);
    }

    bool vertical() const { return std::fabs(normal.x) > std::fabs(normal.y); }
    // Its slant from the vertical or the horizontal, in degrees.
    double slant() const { return std::atan2(std::min(std::fabs(normal.x), std::fabs(normal.y)),
                                             std::max(std::fabs(normal.x), std::fabs(normal.y))) * 180 / M_PI; }

    // An area across the side's middle half, reaching 5 blurs (at least 12
    // pixels) to either side of it.
    cv::Rect area() const
    {
        const int along = int(std::lround(length / 2));
        const int across = 2 * int(std::ceil(std::max(12.0, 5 * sigma)));
        const cv::Size size = vertical() ? cv::Size(across, along) : cv::Size(along, across);
        return cv::Rect(int(std::lround(middle.x - size.width / 2.0)), int(std::lround(middle.y - size.height / 2.0)),
                        size.width, size.height);
    }
};

} // namespace

class TestSimulatedCamera : public QObject
{
    Q_OBJECT

private slots:
    void chartUnderDefaultAreas_data();
    void chartUnderDefaultAreas();
    void formatAndRate();
    void refusedProperties();
    void exposureAndGain_data();
    void exposureAndGain();
    void refusedControlValues_data();
    void refusedControlValues();
    void focusSweep_data();
    void focusSweep();
    void frameClockIsDeterministic();
    void squaresAreExactAlongTheirSides_data();
    void squaresAreExactAlongTheirSides();
    void squaresLeaveTheRestOfTheChart_data();
    void squaresLeaveTheRestOfTheChart();
    void squareEdgesMeasureTheirBlur_data();
    void squareEdgesMeasureTheirBlur();
    void defaultPlacesOnBars_data();
    void defaultPlacesOnBars();
    void untiltedBands_data();
    void untiltedBands();
    void tiltAcrossThePicture();
    void refusedTilts_data();
    void refusedTilts();
};

void TestSimulatedCamera::chartUnderDefaultAreas_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("640 x 480") << QSize(640, 480);
    QTest::newRow("1280 x 960") << QSize(1280, 960);
}

// Sharp, the chart shows paper white and ink black exactly under the white
// and black areas, and nothing but bars under the measurement area.
void TestSimulatedCamera::chartUnderDefaultAreas()
{
    QFETCH(QSize, size);
    const FocusChart &chart = focusChart();
    const cv::Size frame(size.width(), size.height());
    cv::Mat gray;
    renderFocusChart(gray, frame, 0);
    QCOMPARE(gray.type(), CV_8UC1);
    QCOMPARE(gray.cols, size.width());

    auto levels = [&](const QRect &area) {
        const QRect r = scaled(area, frame);
        std::set<int> seen;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                seen.insert(gray.at<quint8>(y, x));
        return seen;
    };
    QCOMPARE(levels(chart.whiteArea), std::set<int>{chart.whiteField.level});
    QCOMPARE(levels(chart.blackArea), std::set<int>{chart.blackField.level});
    QCOMPARE(levels(chart.measureArea), (std::set<int>{chart.darkLevel, chart.lightLevel}));
    QCOMPARE(int(gray.at<quint8>(2, 2)), chart.groundLevel);
    QVERIFY(chart.whiteField.level > 200 && chart.blackField.level < 50);

    // About 8 pixels per bar at 640 x 480: count the changes along a row.
    const QRect m = scaled(chart.measureArea, frame);
    int edges = 0;
    for (int x = m.left() + 1; x <= m.right(); ++x)
        edges += gray.at<quint8>(m.top(), x) != gray.at<quint8>(m.top(), x - 1);
    QCOMPARE(edges, 24); // 25 bars
}

void TestSimulatedCamera::formatAndRate()
{
    SimulatedCamera camera;
    configure(camera, 320, 240, 50);
    QVERIFY(camera.open(0));
    QVERIFY(camera.isOpened());
    QCOMPARE(camera.get(cv::CAP_PROP_FRAME_WIDTH), 320.0);
    QCOMPARE(camera.get(cv::CAP_PROP_FRAME_HEIGHT), 240.0);
    QCOMPARE(camera.get(cv::CAP_PROP_FPS), 50.0);

    QElapsedTimer clock;
    clock.start();
    cv::Mat frame;
    for (int k = 0; k < 10; ++k) {
        camera >> frame;
        QCOMPARE(frame.type(), CV_8UC3);
        QCOMPARE(frame.cols, 320);
        QCOMPARE(frame.rows, 240);
    }
    // Ten frames at 50 per second span nine periods of 20 ms.
    QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));

    camera.release();
    QVERIFY(!camera.isOpened());
    camera >> frame;
    QVERIFY(frame.empty());
}

void TestSimulatedCamera::refusedProperties()
{
    SimulatedCamera camera;
    QVERIFY(!camera.set(cv::CAP_PROP_FRAME_WIDTH, 0));
    QVERIFY(!camera.set(cv::CAP_PROP_FRAME_HEIGHT, -5));
    QVERIFY(!camera.set(cv::CAP_PROP_FPS, 0));
    QVERIFY(!camera.set(cv::CAP_PROP_BRIGHTNESS, 0.5));
    QCOMPARE(camera.get(cv::CAP_PROP_FRAME_WIDTH), 640.0);
    QCOMPARE(camera.get(cv::CAP_PROP_FRAME_HEIGHT), 480.0);
    QCOMPARE(camera.get(cv::CAP_PROP_FPS), 30.0);
    QVERIFY(!camera.open(cv::String("chart.avi")));
    QVERIFY(!camera.isOpened());
}

void TestSimulatedCamera::exposureAndGain_data()
{
    QTest::addColumn<int>("autoExposure"); // as V4L2: 3 the camera's choice, 1 manual
    QTest::addColumn<double>("exposure");  // 100 us
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("whiteLevel");
    QTest::addColumn<int>("reason");

    const int none = int(Reading::Reason::None);
    const int clipped = int(Reading::Reason::WhiteClipped);
    QTest::newRow("automatic") << 3 << 100.0 << 0.0 << 230.0 << none;
    QTest::newRow("automatic holds the picture whatever is set") << 3 << 300.0 << 500.0 << 230.0 << none;
    QTest::newRow("manual at the reference") << 1 << 100.0 << 0.0 << 230.0 << none;
    QTest::newRow("manual 8 ms") << 1 << 80.0 << 0.0 << 184.0 << none;
    QTest::newRow("manual 5 ms") << 1 << 50.0 << 0.0 << 115.0 << none;
    QTest::newRow("manual 10.5 ms, just below the top") << 1 << 105.0 << 0.0 << 241.5 << none;
    QTest::newRow("manual 13 ms") << 1 << 130.0 << 0.0 << 255.0 << clipped;
    QTest::newRow("gain 30 at 10 ms") << 1 << 100.0 << 30.0 << 255.0 << clipped;
    QTest::newRow("gain 60 at 5 ms") << 1 << 50.0 << 60.0 << 184.0 << none;
}

// Longer exposure and more gain make the picture brighter in proportion, so
// the value stays what it is until the white field reaches the top; then it
// clips, and the reading says so.
void TestSimulatedCamera::exposureAndGain()
{
    QFETCH(int, autoExposure);
    QFETCH(double, exposure);
    QFETCH(double, gain);
    QFETCH(double, whiteLevel);
    QFETCH(int, reason);

    SimulatedCamera reference(SimulatedCamera::Pacing::Unpaced);
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    configure(reference, 640, 480, 30);
    configure(camera, 640, 480, 30);
    QVERIFY(camera.set(cv::CAP_PROP_AUTO_EXPOSURE, autoExposure));
    QVERIFY(camera.set(cv::CAP_PROP_EXPOSURE, exposure));
    QVERIFY(camera.set(cv::CAP_PROP_GAIN, gain));
    QCOMPARE(camera.get(cv::CAP_PROP_AUTO_EXPOSURE), double(autoExposure));
    QCOMPARE(camera.get(cv::CAP_PROP_EXPOSURE), exposure);
    QCOMPARE(camera.get(cv::CAP_PROP_GAIN), gain);
    QVERIFY(reference.open(0));
    QVERIFY(camera.open(0));
    cv::Mat plain, frame;
    reference >> plain;
    camera >> frame;

    const QRect white = scaled(focusChart().whiteArea, frame.size());
    const cv::Scalar mean = cv::mean(frame(cv::Rect(white.x(), white.y(), white.width(), white.height())));
    QVERIFY2(std::abs(mean[0] - whiteLevel) < 1.0, qPrintable(QString::number(mean[0])));
    if (whiteLevel == 230.0)
        QCOMPARE(cv::norm(frame, plain, cv::NORM_INF), 0.0);

    const Reading r = judged(frame);
    QCOMPARE(int(r.reason), reason);
    const double truth = judged(plain).value;
    if (reason == int(Reading::Reason::None))
        QVERIFY2(std::abs(r.value - truth) < 0.01, qPrintable(QString("%1 %2").arg(r.value).arg(truth)));
    else
        QVERIFY2(r.value > truth, qPrintable(QString("%1 %2").arg(r.value).arg(truth)));
}

void TestSimulatedCamera::refusedControlValues_data()
{
    QTest::addColumn<int>("property");
    QTest::addColumn<double>("value");
    QTest::newRow("exposure mode 0") << int(cv::CAP_PROP_AUTO_EXPOSURE) << 0.0;
    QTest::newRow("exposure mode 0.75") << int(cv::CAP_PROP_AUTO_EXPOSURE) << 0.75;
    QTest::newRow("exposure 0") << int(cv::CAP_PROP_EXPOSURE) << 0.0;
    QTest::newRow("exposure 10001") << int(cv::CAP_PROP_EXPOSURE) << 10001.0;
    QTest::newRow("exposure -6") << int(cv::CAP_PROP_EXPOSURE) << -6.0;
    QTest::newRow("gain -1") << int(cv::CAP_PROP_GAIN) << -1.0;
    QTest::newRow("gain 1001") << int(cv::CAP_PROP_GAIN) << 1001.0;
    QTest::newRow("gain NaN") << int(cv::CAP_PROP_GAIN) << std::nan("");
    QTest::newRow("format H264") << int(cv::CAP_PROP_FOURCC) << double(cv::VideoWriter::fourcc('H', '2', '6', '4'));
}

// A refused value leaves the property as it was.
void TestSimulatedCamera::refusedControlValues()
{
    QFETCH(int, property);
    QFETCH(double, value);
    SimulatedCamera camera;
    QVERIFY(camera.set(cv::CAP_PROP_AUTO_EXPOSURE, 1));
    QVERIFY(camera.set(cv::CAP_PROP_EXPOSURE, 120));
    QVERIFY(camera.set(cv::CAP_PROP_GAIN, 20));
    QVERIFY(camera.set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G')));
    const double before = camera.get(property);
    QVERIFY(!camera.set(property, value));
    QCOMPARE(camera.get(property), before);
}

void TestSimulatedCamera::focusSweep_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("640 x 480") << QSize(640, 480);
    QTest::newRow("1280 x 960") << QSize(1280, 960);
    QTest::newRow("320 x 240") << QSize(320, 240);
}

// One sweep of the frame clock, unpaced: the value rises to about 0.9 at best
// focus (the start) and falls to about 0.1 half way.
void TestSimulatedCamera::focusSweep()
{
    QFETCH(QSize, size);
    const int fps = 30;
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    configure(camera, size.width(), size.height(), fps);
    QVERIFY(camera.open(0));
    const int frames = int(SimulatedCamera::sweepSeconds * fps);
    double lowest = 2, highest = -1;
    int lowestAt = -1;
    cv::Mat frame;
    for (int k = 0; k < frames; ++k) {
        camera >> frame;
        const double value = measure(frame);
        if (k == 0)
            QVERIFY2(value > 0.85, qPrintable(QString::number(value)));
        if (value < lowest) {
            lowest = value;
            lowestAt = k;
        }
        highest = std::max(highest, value);
    }
    QVERIFY2(highest > 0.85 && highest < 0.95, qPrintable(QString::number(highest)));
    QVERIFY2(lowest > 0.05 && lowest < 0.15, qPrintable(QString::number(lowest)));
    QVERIFY2(std::abs(lowestAt - frames / 2) <= frames / 10, qPrintable(QString::number(lowestAt)));
}

// A frame depends on its number only: seeking to it gives the same pixels as
// reading up to it.
void TestSimulatedCamera::frameClockIsDeterministic()
{
    SimulatedCamera reader(SimulatedCamera::Pacing::Unpaced);
    SimulatedCamera seeker(SimulatedCamera::Pacing::Unpaced);
    configure(reader, 160, 120, 30);
    configure(seeker, 160, 120, 30);
    QVERIFY(reader.open(0));
    QVERIFY(seeker.open(0));
    cv::Mat a, b;
    for (int k = 0; k <= 37; ++k)
        reader >> a;
    QCOMPARE(reader.get(cv::CAP_PROP_POS_FRAMES), 38.0);
    QVERIFY(seeker.set(cv::CAP_PROP_POS_FRAMES, 37));
    seeker >> b;
    QCOMPARE(cv::norm(a, b, cv::NORM_INF), 0.0);
    reader >> a;
    QVERIFY(cv::norm(a, b, cv::NORM_INF) > 0); // the next frame has other noise
}

void TestSimulatedCamera::squaresAreExactAlongTheirSides_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("blur");
    QTest::newRow("640 x 480, sharp") << QSize(640, 480) << 0.0;
    QTest::newRow("640 x 480, sharpest of the sweep") << QSize(640, 480) << SimulatedCamera::sharpestBlur;
    QTest::newRow("1920 x 1080, blur 1.7") << QSize(1920, 1080) << 1.7;
    QTest::newRow("1280 x 960, blur 2.2") << QSize(1280, 960) << 2.2;
}

// Wherever one side of a square is nearer than the others' blur reaches, each
// pixel of the chart (without noise) is the ground and the square's ink mixed
// by that blurred edge over the pixel's square, rounded: the edge whose MTF
// is known. Only the corners are left out.
void TestSimulatedCamera::squaresAreExactAlongTheirSides()
{
    QFETCH(QSize, size);
    QFETCH(double, blur);
    const FocusChart &chart = focusChart();
    const cv::Size frame(size.width(), size.height());
    cv::Mat gray;
    renderFocusChart(gray, frame, blur);
    double worst = 0;
    qint64 checked = 0;
    for (int square = 0; square < int(chart.squares.size()); ++square) {
        std::array<SquareSide, 4> sides = {SquareSide(square, 0, frame, blur), SquareSide(square, 1, frame, blur),
                                           SquareSide(square, 2, frame, blur), SquareSide(square, 3, frame, blur)};
        // The square and two blurs around it, where the fields' and bars'
        // blur does not reach at these blurs.
        const cv::Rect box = squareBox(chart.squares[size_t(square)], frame);
        const int margin = int(std::ceil(2 * std::max(sides[0].sigma, sides[1].sigma) + 2));
        const cv::Rect around = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin)
                                & cv::Rect(cv::Point(), frame);
        for (int y = around.y; y < around.br().y; ++y) {
            for (int x = around.x; x < around.br().x; ++x) {
                // Distances inside each side (the normals point inwards);
                // pixel (x, y) is centred on (x + 1/2, y + 1/2).
                std::array<double, 4> inside;
                for (size_t k = 0; k < 4; ++k)
                    inside[k] = (x + 0.5 - sides[k].middle.x) * sides[k].normal.x
                                + (y + 0.5 - sides[k].middle.y) * sides[k].normal.y;
                const size_t nearest = size_t(std::min_element(inside.begin(), inside.end()) - inside.begin());
                bool others = true;
                for (size_t k = 0; k < 4; ++k)
                    others = others && (k == nearest || inside[k] > 6 * sides[k].sigma + 2);
                if (!others)
                    continue;
                const SquareSide &s = sides[nearest];
                const double level = chart.groundLevel
                                     + (chart.squareLevel - chart.groundLevel)
                                           * edgePixelMean(inside[nearest], s.sigma, s.normal.x, s.normal.y);
                worst = std::max(worst, std::fabs(gray.at<quint8>(y, x) - level));
                ++checked;
            }
        }
    }
    QVERIFY(checked > 1000);
    // Rounding, and a hundredth for the tables.
    QVERIFY2(worst <= 0.511, qPrintable(QString::number(worst)));
}

void TestSimulatedCamera::squaresLeaveTheRestOfTheChart_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("blur");
    QTest::newRow("640 x 480, sharp") << QSize(640, 480) << 0.0;
    QTest::newRow("1920 x 1080, blur 2.2") << QSize(1920, 1080) << 2.2;
    QTest::newRow("1280 x 960, softest of the sweep") << QSize(1280, 960) << SimulatedCamera::softestBlur;
}

// Beyond the reach of their blur the squares change no pixel of the chart,
// and within it they show.
void TestSimulatedCamera::squaresLeaveTheRestOfTheChart()
{
    QFETCH(QSize, size);
    QFETCH(double, blur);
    const FocusChart &chart = focusChart();
    FocusChart withoutSquares = chart;
    withoutSquares.squares.clear();
    const cv::Size frame(size.width(), size.height());
    FocusChartRenderer with(chart);
    FocusChartRenderer without(withoutSquares);
    with.prepare(frame, blur);
    without.prepare(frame, blur);
    cv::Mat a, b;
    with.render(a);
    without.render(b);

    const double sx = frame.width / FocusChart::width;
    const double sy = frame.height / FocusChart::height;
    const double reach = 4.3 * blur * std::max(sx, sy) + 2;
    cv::Mat near(frame, CV_8UC1, cv::Scalar(0));
    for (const FocusChart::Square &square : chart.squares) {
        const cv::Rect box = squareBox(square, frame);
        const int margin = int(std::ceil(reach));
        near(cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin)
             & cv::Rect(cv::Point(), frame))
            .setTo(255);
    }
    cv::Mat differs;
    cv::compare(a, b, differs, cv::CMP_NE);
    QCOMPARE(cv::countNonZero(differs & ~near), 0);
    QVERIFY(cv::countNonZero(differs) > 0);
}

void TestSimulatedCamera::squareEdgesMeasureTheirBlur_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("seconds"); // into the sweep
    QTest::addColumn<int>("square");
    QTest::addColumn<int>("side"); // 0 top, 1 right, 2 bottom, 3 left, before the turn
    QTest::addColumn<double>("tilt");

    QTest::newRow("1920 x 1080, sharpest, centre square, top") << QSize(1920, 1080) << 0.0 << 0 << 0 << 0.0;
    QTest::newRow("1920 x 1080, 0.4 s, left square, right") << QSize(1920, 1080) << 0.4 << 1 << 1 << 0.0;
    QTest::newRow("1920 x 1080, 0.8 s, right square, bottom") << QSize(1920, 1080) << 0.8 << 2 << 2 << 0.0;
    QTest::newRow("1920 x 1080, 5.5 s, right square, left") << QSize(1920, 1080) << 5.5 << 2 << 3 << 0.0;
    QTest::newRow("1280 x 960, 1.1 s, left square, top") << QSize(1280, 960) << 1.1 << 1 << 0 << 0.0;
    QTest::newRow("1280 x 960, 4.6 s, centre square, bottom") << QSize(1280, 960) << 4.6 << 0 << 2 << 0.0;
    QTest::newRow("1280 x 960, 5.2 s, left square, left") << QSize(1280, 960) << 5.2 << 1 << 3 << 0.0;
    QTest::newRow("640 x 480, 1.6 s, right square, right") << QSize(640, 480) << 1.6 << 2 << 1 << 0.0;
    QTest::newRow("640 x 480, softest, left square, bottom") << QSize(640, 480) << 3.0 << 1 << 2 << 0.0;
    // A tilted lens: each side has the blur of its own place.
    QTest::newRow("tilted, 1920 x 1080, 1.0 s, left square, left") << QSize(1920, 1080) << 1.0 << 1 << 3 << 0.6;
    QTest::newRow("tilted, 1920 x 1080, 1.0 s, right square, right") << QSize(1920, 1080) << 1.0 << 2 << 1 << 0.6;
    QTest::newRow("tilted, 1920 x 1080, 0.3 s, left square, top") << QSize(1920, 1080) << 0.3 << 1 << 0 << 0.6;
    QTest::newRow("tilted back, 1280 x 720, 1.4 s, right square, bottom") << QSize(1280, 720) << 1.4 << 2 << 2 << -1.5;
    QTest::newRow("tilted back, 1281 x 721, 4.9 s, left square, right") << QSize(1281, 721) << 4.9 << 1 << 1 << -1.5;
    QTest::newRow("tilted, 1281 x 721, 0.7 s, centre square, bottom") << QSize(1281, 721) << 0.7 << 0 << 2 << 3.0;
    QTest::newRow("tilted, 1281 x 721, 0.7 s, right square, top") << QSize(1281, 721) << 0.7 << 2 << 0 << 3.0;
}

// The simulated camera's frames, noise and all, give every side of a square
// the MTF50 its blur at that moment of the sweep makes, within 2 %.
void TestSimulatedCamera::squareEdgesMeasureTheirBlur()
{
    QFETCH(QSize, size);
    QFETCH(double, seconds);
    QFETCH(int, square);
    QFETCH(int, side);
    QFETCH(double, tilt);
    const int fps = 60;
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    configure(camera, size.width(), size.height(), fps);
    QVERIFY(camera.setTilt(tilt));
    QVERIFY(camera.open(0));
    const qint64 number = std::llround(seconds * fps);
    QVERIFY(camera.set(cv::CAP_PROP_POS_FRAMES, double(number)));
    cv::Mat frame, gray;
    camera >> frame;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);

    // The blur at the side's middle.
    const double onClock = double(number) / fps;
    const double across = SquareSide(square, side, gray.size(), 0).middle.x / gray.cols;
    const SquareSide s(square, side, gray.size(), camera.blurAt(onClock, across));
    if (tilt == 0)
        QCOMPARE(camera.blurAt(onClock, across), SimulatedCamera::blurAt(onClock));
    const EdgeMeasurement m = measureEdge(gray, s.area());
    QCOMPARE(m.status, EdgeMeasurement::Status::Measured);
    QCOMPARE(m.vertical, s.vertical());
    const double truth = trueMtf50(s.sigma, s.slant());
    QVERIFY2(std::fabs(m.mtf50 - truth) <= 0.02 * truth,
             qPrintable(QString("MTF50 %1, truth %2 (blur %3 px across, slant %4)")
                            .arg(m.mtf50).arg(truth).arg(s.sigma).arg(s.slant())));
}

void TestSimulatedCamera::defaultPlacesOnBars_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("place"); // MeasureArea::defaultPlace; 0 the chart's measurement area
    for (const QSize size : {QSize(640, 480), QSize(1281, 719), QSize(1920, 1080), QSize(333, 251)}) {
        for (const int place : {0, 3, 4, 6}) {
            const QByteArray name = QByteArray::number(size.width()) + " x " + QByteArray::number(size.height()) + ", "
                                    + MeasureArea::defaultName(place).toLatin1();
            QTest::newRow(name.constData()) << size << place;
        }
    }
}

// The measurement area and the default places the reference fields leave
// free lie on bars at any frame size: every row of the place is the same,
// dark and light bars across it.
void TestSimulatedCamera::defaultPlacesOnBars()
{
    QFETCH(QSize, size);
    QFETCH(int, place);
    const FocusChart &chart = focusChart();
    const QRect r = place == 0 ? scaledArea(chart.measureArea, QSize(640, 480), size)
                               : MeasureArea::defaultPlace(place, size);
    cv::Mat gray;
    renderFocusChart(gray, cv::Size(size.width(), size.height()), 0);
    const cv::Mat area = gray(cv::Rect(r.x(), r.y(), r.width(), r.height()));
    for (int y = 1; y < area.rows; ++y)
        QVERIFY2(cv::countNonZero(area.row(y) != area.row(0)) == 0, qPrintable(QString("row %1").arg(y)));
    int changes = 0;
    for (int x = 1; x < area.cols; ++x)
        changes += (area.at<quint8>(0, x) > 128) != (area.at<quint8>(0, x - 1) > 128);
    // 8 chart units a bar.
    QVERIFY2(changes >= int(r.width() * FocusChart::width / size.width() / 8) - 2, qPrintable(QString::number(changes)));
    double low = 0, high = 0;
    cv::minMaxLoc(area, &low, &high);
    QCOMPARE(int(low), chart.darkLevel);
    QCOMPARE(int(high), chart.lightLevel);
}

void TestSimulatedCamera::untiltedBands_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("blur");
    QTest::newRow("640 x 480, sharpest") << QSize(640, 480) << SimulatedCamera::sharpestBlur;
    QTest::newRow("1920 x 1080, blur 2.2") << QSize(1920, 1080) << 2.2;
    QTest::newRow("1281 x 719, softest") << QSize(1281, 719) << SimulatedCamera::softestBlur;
    QTest::newRow("20 x 15, blur 1.3, fewer columns than bands") << QSize(20, 15) << 1.3;
}

// A lens without tilt renders the same picture bit for bit whether its blur
// is given once or band by band, and a camera tilted and set back to 0 films
// the frames of one never tilted.
void TestSimulatedCamera::untiltedBands()
{
    QFETCH(QSize, size);
    QFETCH(double, blur);
    const cv::Size frame(size.width(), size.height());
    FocusChartRenderer once, banded;
    once.prepare(frame, blur);
    banded.prepare(frame, std::vector<double>(SimulatedCamera::tiltBands, blur));
    cv::Mat a, b;
    once.render(a);
    banded.render(b);
    QCOMPARE(cv::countNonZero(a != b), 0);

    SimulatedCamera straight(SimulatedCamera::Pacing::Unpaced), reset(SimulatedCamera::Pacing::Unpaced);
    configure(straight, size.width(), size.height(), 30);
    configure(reset, size.width(), size.height(), 30);
    QVERIFY(reset.setTilt(SimulatedCamera::defaultTilt));
    QVERIFY(straight.open(0) && reset.open(0));
    cv::Mat tilted, frameA, frameB;
    reset >> tilted; // frame 0 with the tilt
    QVERIFY(reset.setTilt(0));
    QVERIFY(reset.set(cv::CAP_PROP_POS_FRAMES, 0));
    for (int i = 0; i < 3; ++i) {
        straight >> frameA;
        reset >> frameB;
        QCOMPARE(cv::countNonZero(frameA.reshape(1) != frameB.reshape(1)), 0);
    }
}

// With a tilt the picture's sides are blurred alike only when they are
// equally far from their best focus: the left side passes it tilt seconds
// before the right, and the blur changes across the picture band by band.
void TestSimulatedCamera::tiltAcrossThePicture()
{
    SimulatedCamera camera;
    QCOMPARE(camera.tilt(), 0.0);
    QVERIFY(camera.setTilt(0.6));
    const double left = 0.5 / SimulatedCamera::tiltBands;
    const double right = 1 - left;
    // The sides' best focus.
    QCOMPARE(camera.blurAt(-0.3 * (1 - 1.0 / SimulatedCamera::tiltBands), left), SimulatedCamera::sharpestBlur);
    QCOMPARE(camera.blurAt(0.3 * (1 - 1.0 / SimulatedCamera::tiltBands), right), SimulatedCamera::sharpestBlur);
    QVERIFY(camera.blurAt(1.0, left) > camera.blurAt(1.0, right) + 0.5);
    QVERIFY(camera.blurAt(-1.0, left) + 0.5 < camera.blurAt(-1.0, right));
    // One blur within a band, and every band's own.
    QCOMPARE(camera.blurAt(1.0, 0.0), camera.blurAt(1.0, left));
    for (int j = 1; j < SimulatedCamera::tiltBands; ++j)
        QVERIFY(camera.blurAt(1.0, double(j) / SimulatedCamera::tiltBands)
                < camera.blurAt(1.0, double(j - 1) / SimulatedCamera::tiltBands));

    // The frame shows it: the bars under the bottom corners, sharp on the
    // right and soft on the left one second into the sweep.
    configure(camera, 1280, 720, 30);
    QVERIFY(camera.open(0));
    QVERIFY(camera.set(cv::CAP_PROP_POS_FRAMES, 30));
    cv::Mat frame, gray;
    camera >> frame;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    const auto contrast = [&gray](int place) {
        const QRect r = MeasureArea::defaultPlace(place, QSize(gray.cols, gray.rows));
        cv::Mat row;
        cv::reduce(gray(cv::Rect(r.x(), r.y(), r.width(), r.height())), row, 0, cv::REDUCE_AVG, CV_64F);
        double low = 0, high = 0;
        cv::minMaxLoc(row, &low, &high);
        return high - low;
    };
    QVERIFY2(contrast(3) + 20 < contrast(4), qPrintable(QString("%1 %2").arg(contrast(3)).arg(contrast(4))));
}

void TestSimulatedCamera::refusedTilts_data()
{
    QTest::addColumn<double>("tilt");
    QTest::newRow("past half a sweep") << SimulatedCamera::sweepSeconds / 2 + 0.01;
    QTest::newRow("past half a sweep back") << -SimulatedCamera::sweepSeconds / 2 - 0.01;
    QTest::newRow("infinite") << qInf();
    QTest::newRow("not a number") << qQNaN();
}

void TestSimulatedCamera::refusedTilts()
{
    QFETCH(double, tilt);
    SimulatedCamera camera;
    QVERIFY(camera.setTilt(-1.5));
    QVERIFY(!camera.setTilt(tilt));
    QCOMPARE(camera.tilt(), -1.5);
}

QTEST_GUILESS_MAIN(TestSimulatedCamera)
#include "tst_simulatedcamera.moc"
