// The slanted-edge measurement against synthetic edges whose MTF is known
// exactly: realistic slants, blurs, polarities and area placements measured
// within the goal, each refusal with the picture that shows it, and the
// synthetic edge itself against a brute-force integral.

#include "capture/FocusChart.h"
#include "measure/EdgeMtf.h"
#include "measure/Reading.h"
#include "measure/SlantedEdge.h"

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

Q_DECLARE_METATYPE(SlantedEdge)
Q_DECLARE_METATYPE(cv::Rect)
Q_DECLARE_METATYPE(cv::Mat)
Q_DECLARE_METATYPE(EdgeMeasurement::Status)
Q_DECLARE_METATYPE(Reading::Reason)

namespace {

using Status = EdgeMeasurement::Status;

SlantedEdge edge(bool vertical, double angleDegrees, double sigma)
{
    SlantedEdge e;
    e.vertical = vertical;
    e.angleDegrees = angleDegrees;
    e.sigma = sigma;
    e.noise = 0.01;
    e.through = {80.37, 79.81};
    return e;
}

// The edge in a picture of the given size, passing through a point.
SlantedEdge placed(SlantedEdge e, cv::Size size, cv::Point2d through)
{
    e.size = size;
    e.through = through;
    return e;
}

// The picture with a share of its pixels stuck at 0 or 255, spread at random.
cv::Mat withStuckPixels(cv::Mat picture, double share)
{
    cv::RNG rng(5);
    const int stuck = int(std::lround(share * double(picture.total())));
    for (int i = 0; i < stuck;) {
        quint8 &p = picture.at<quint8>(rng.uniform(0, picture.rows), rng.uniform(0, picture.cols));
        if (p != 0 && p != 255)
            p = i++ % 2 ? 255 : 0;
    }
    return picture;
}

const cv::Rect whole(0, 0, 160, 160);

// An edge as a real lens and camera make it, in a 128 x 128 picture with
// noise of 0.5 % of its step: a core blur, a glare (share, sigma) and a
// sharpening (amount, radius), any of them 0 for none.
SlantedEdge realEdge(bool vertical, double angleDegrees, double sigma, double glareShare, double glareSigma,
                     double sharpen, double sharpenSigma)
{
    SlantedEdge e = edge(vertical, angleDegrees, sigma);
    e.size = {128, 128};
    e.through = {64.21, 63.67};
    e.noise = 0.005;
    e.tailShare = glareShare;
    e.tailSigma = glareSigma;
    e.sharpenAmount = sharpen;
    e.sharpenSigma = sharpenSigma;
    return e;
}

// A picture of 128 x 128 whose level at each pixel is dark + (light - dark)
// times shape(x, y) in 0 ... 1, with noise of 1 % of the step.
template <typename Shape>
cv::Mat drawn(Shape shape, double dark = 40, double light = 210)
{
    cv::Mat out(128, 128, CV_8UC1);
    cv::RNG rng(3);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            out.at<quint8>(y, x) = cv::saturate_cast<quint8>(dark + (light - dark) * shape(x, y)
                                                             + 0.01 * (light - dark) * rng.gaussian(1.0));
    return out;
}

// The exact level (0 ... 1) of a blurred edge of the given kind at a pixel.
double edgeAt(double x, double y, bool vertical, double angleDegrees, double through, double sigma = 1.0)
{
    const double t = angleDegrees * M_PI / 180;
    const double nx = vertical ? std::cos(t) : -std::sin(t);
    const double ny = vertical ? std::sin(t) : std::cos(t);
    const double across = vertical ? nx * (x - through) + ny * (y - 64) : nx * (x - 64) + ny * (y - through);
    return edgePixelMean(across, sigma, nx, ny);
}

} // namespace

class TestEdgeMtf : public QObject
{
    Q_OBJECT

private slots:
    void measuresWithinGoal_data();
    void measuresWithinGoal();
    void measuresRealLensEdges_data();
    void measuresRealLensEdges();
    void warnsWhenTooNarrowForGlare_data();
    void warnsWhenTooNarrowForGlare();
    void refusesWhatIsNotOneEdge_data();
    void refusesWhatIsNotOneEdge();
    void chartPlaces_data();
    void chartPlaces();
    void readingOfEdge_data();
    void readingOfEdge();
    void followsTrueCurve();
    void refuses_data();
    void refuses();
    void fewClippedPixelsAreMeasured();
    void unbiasedOverNoise();
    void meterReusedAcrossAreas();
    void renderedEdgeIsAreaIntegral_data();
    void renderedEdgeIsAreaIntegral();
    void renderedNoise();
    void sharpEdgeCoversItsShare_data();
    void sharpEdgeCoversItsShare();
};

void TestEdgeMtf::measuresWithinGoal_data()
{
    QTest::addColumn<SlantedEdge>("edge");
    QTest::addColumn<cv::Rect>("area");

    QTest::newRow("vertical +4.7 sigma 0.6") << edge(true, 4.7, 0.6) << whole;
    SlantedEdge e = edge(true, -4.7, 1.8);
    e.darkFirst = false;
    QTest::newRow("vertical -4.7 sigma 1.8 light left") << e << whole;
    QTest::newRow("horizontal +7.3 sigma 1.1") << edge(false, 7.3, 1.1) << whole;
    e = edge(false, -11.6, 0.8);
    e.darkFirst = false;
    QTest::newRow("horizontal -11.6 sigma 0.8 light on top") << e << whole;
    QTest::newRow("vertical +2.4 sigma 1.3") << edge(true, 2.4, 1.3) << whole;
    QTest::newRow("horizontal -2.3 sigma 0.7") << edge(false, -2.3, 0.7) << whole;
    QTest::newRow("vertical -19.2 sigma 0.9") << edge(true, -19.2, 0.9) << cv::Rect(16, 16, 128, 128);
    QTest::newRow("horizontal +18.6 sigma 1.6") << edge(false, 18.6, 1.6) << cv::Rect(16, 16, 128, 128);

    // Levels other than the usual, noisier, and an edge a third of the way
    // into the area.
    e = edge(true, 6.2, 1.0);
    e.dark = 22;
    e.light = 148;
    e.noise = 0.02;
    QTest::newRow("vertical dim and noisy") << e << whole;
    e = placed(edge(false, -8.9, 1.2), {320, 240}, {160, 70});
    QTest::newRow("horizontal off centre in its area") << e << cv::Rect(96, 30, 128, 128);

    // Far out of focus: the line spread is wider than the first window in
    // which the edge is located.
    QTest::newRow("vertical +6.8 sigma 4.5") << edge(true, 6.8, 4.5) << whole;
    e = placed(edge(false, -3.9, 9.0), {320, 240}, {150.4, 119.7});
    QTest::newRow("horizontal -3.9 sigma 9") << e << cv::Rect(96, 56, 128, 128);
    // So far out that only a window wider than 128 pixels holds it, in an
    // area wide enough for one: a longer transform than any 128-pixel area's.
    e = placed(edge(true, 5.3, 13.5), {420, 250}, {209.6, 124.3});
    QTest::newRow("vertical +5.3 sigma 13.5 in 411 x 233") << e << cv::Rect(5, 9, 411, 233);

    // Areas at the picture's border and partly outside it: only the part in
    // the picture is measured.
    e = placed(edge(true, 5.4, 0.9), {320, 240}, {30, 120});
    QTest::newRow("vertical at the left border") << e << cv::Rect(0, 56, 128, 128);
    QTest::newRow("vertical partly outside on the left") << e << cv::Rect(-50, 56, 128, 128);
    e = placed(edge(false, -6.1, 1.5), {320, 240}, {260, 214});
    e.darkFirst = false;
    QTest::newRow("horizontal partly outside at the bottom right") << e << cv::Rect(230, 180, 128, 128);
    e = placed(edge(true, -3.3, 0.7), {320, 240}, {300, 120});
    QTest::newRow("vertical partly outside on the right") << e << cv::Rect(260, 40, 128, 160);

    // The smallest area allowed, across a vertical and a horizontal edge.
    e = placed(edge(true, 9.5, 0.8), {160, 160}, {80, 80});
    QTest::newRow("vertical 20 wide, 40 tall") << e << cv::Rect(70, 60, 20, 40);
    e = placed(edge(false, -9.5, 0.8), {160, 160}, {80, 80});
    QTest::newRow("horizontal 40 wide, 20 tall") << e << cv::Rect(60, 70, 40, 20);
}

void TestEdgeMtf::measuresWithinGoal()
{
    QFETCH(SlantedEdge, edge);
    QFETCH(cv::Rect, area);

    const EdgeMeasurement m = measureEdge(edge.render(), area);
    QCOMPARE(m.status, Status::Measured);
    QCOMPARE(m.vertical, edge.vertical);
    QVERIFY2(std::fabs(m.angleDegrees - edge.angleDegrees) < 0.2, qPrintable(QString::number(m.angleDegrees)));
    const double contrast = (edge.light - edge.dark) / (edge.light + edge.dark);
    QVERIFY2(std::fabs(m.contrast - contrast) < 0.02, qPrintable(QString::number(m.contrast)));

    const double truth = trueMtf50(edge.sigma, edge.angleDegrees);
    const double error = (m.mtf50 - truth) / truth;
    QVERIFY2(std::fabs(error) <= 0.02,
             qPrintable(QString("MTF50 %1, truth %2, error %3 %").arg(m.mtf50).arg(truth).arg(100 * error)));
    QCOMPARE(m.frequencyStep, EdgeMeter::frequencyStep);
    QCOMPARE(int(m.mtf.size()), int(std::lround(0.5 / m.frequencyStep)) + 1);
    QCOMPARE(m.mtf[0], 1.0);
    QVERIFY(std::fabs(m.mtfAtQuarterNyquist - trueMtf(edge.sigma, edge.angleDegrees, 0.125)) < 0.02);
}

void TestEdgeMtf::measuresRealLensEdges_data()
{
    QTest::addColumn<SlantedEdge>("edge");

    // Glare: a few percent of the light spread over tens of pixels.
    QTest::newRow("glare 10 % of 14 px, sharp core") << realEdge(true, 4.3, 0.6, 0.10, 14, 0, 1);
    QTest::newRow("glare 3 % of 6 px, soft core") << realEdge(false, -8.7, 1.6, 0.03, 6, 0, 1);
    SlantedEdge e = realEdge(true, -6.1, 1.1, 0.07, 10, 0, 1);
    e.darkFirst = false;
    QTest::newRow("glare 7 % of 10 px, light left") << e;
    // Sharpening: the dips beside the edge are its own.
    QTest::newRow("sharpened 0.6 radius 1.6, sharp core") << realEdge(false, 5.2, 0.6, 0, 10, 0.6, 1.6);
    QTest::newRow("sharpened 0.3 radius 0.8, soft core") << realEdge(true, 8.4, 1.5, 0, 10, 0.3, 0.8);
    // Both.
    e = realEdge(false, -4.6, 0.9, 0.08, 12, 0.5, 1.2);
    e.darkFirst = false;
    QTest::newRow("glare and sharpening, light on top") << e;
    QTest::newRow("glare and sharpening, vertical") << realEdge(true, 7.3, 1.3, 0.05, 8, 0.4, 1.0);
}

// Edges of real lenses read within 2 % of their exact MTF50, without a
// warning in an area that holds their glare.
void TestEdgeMtf::measuresRealLensEdges()
{
    QFETCH(SlantedEdge, edge);

    const EdgeMeasurement m = measureEdge(edge.render(), cv::Rect(0, 0, 128, 128));
    QCOMPARE(m.status, Status::Measured);
    QVERIFY(!m.tailCut);
    const double truth = edge.mtf50();
    const double error = (m.mtf50 - truth) / truth;
    QVERIFY2(std::fabs(error) <= 0.02,
             qPrintable(QString("MTF50 %1, truth %2, error %3 %").arg(m.mtf50).arg(truth).arg(100 * error)));
    QVERIFY(std::fabs(m.mtfAtQuarterNyquist - edge.mtf(0.125)) < 0.02);
}

void TestEdgeMtf::warnsWhenTooNarrowForGlare_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("glareShare");
    QTest::addColumn<bool>("cut");

    QTest::newRow("glare 10 %, 30 px across") << 30 << 0.10 << true;
    QTest::newRow("glare 5 %, 40 px across") << 40 << 0.05 << true;
    QTest::newRow("glare 10 %, 128 px across") << 128 << 0.10 << false;
    QTest::newRow("glare 5 %, 80 px across") << 80 << 0.05 << false;
    QTest::newRow("no glare, 30 px across") << 30 << 0.0 << false;
    QTest::newRow("no glare, 20 px across") << 20 << 0.0 << false;
}

// An area too narrow across the edge for its glare (14 px) still gives the
// value, with a warning; one that holds it, or an edge without glare in a
// narrow area, gives none.
void TestEdgeMtf::warnsWhenTooNarrowForGlare()
{
    QFETCH(int, width);
    QFETCH(double, glareShare);
    QFETCH(bool, cut);

    SlantedEdge e = realEdge(true, 6, 1.0, glareShare, 14, 0, 1);
    e.size = {width, 128};
    e.through = {width / 2.0 + 0.3, 64};
    const EdgeMeasurement m = measureEdge(e.render(), cv::Rect(0, 0, width, 128));
    QCOMPARE(m.status, Status::Measured);
    QCOMPARE(m.tailCut, cut);
    const Reading r = Reading::ofEdge(m);
    QCOMPARE(r.value, m.mtf50);
    QCOMPARE(r.state(), cut ? Reading::State::Warning : Reading::State::Valid);
    QCOMPARE(r.reason, cut ? Reading::Reason::EdgeTooNarrow : Reading::Reason::None);
}

void TestEdgeMtf::refusesWhatIsNotOneEdge_data()
{
    QTest::addColumn<cv::Mat>("picture");
    QTest::addColumn<Status>("status");

    // Two parallel edges 18 px apart, each half the step, as where a
    // field's border runs beside a square.
    QTest::newRow("two edges, the same way") << drawn([](int x, int y) {
        return 0.5 * edgeAt(x, y, true, 5, 55) + 0.5 * edgeAt(x, y, true, 5, 73);
    }) << Status::TwoEdges;
    QTest::newRow("two edges, the same way, horizontal") << drawn([](int x, int y) {
        return 0.5 * edgeAt(x, y, false, -6, 50, 2.0) + 0.5 * edgeAt(x, y, false, -6, 75, 2.0);
    }) << Status::TwoEdges;
    // A dark square's corner in the middle of the area.
    QTest::newRow("corner") << drawn([](int x, int y) {
        return 1 - (1 - edgeAt(x, y, true, 5, 64)) * (1 - edgeAt(x, y, false, 5, 64));
    }) << Status::Corner;
    // Bars 8 px wide, slanted or square to the pixels.
    for (const double angle : {0.0, 5.0}) {
        QTest::newRow(qPrintable(QString("bars at %1 degrees").arg(angle))) << drawn([angle](int x, int y) {
            double level = 0;
            for (int k = 0; k < 16; ++k)
                level += (k % 2 ? -1 : 1) * edgeAt(x, y, true, angle, 4 + 8 * k);
            return level;
        }) << Status::Bars;
    }
    // A sharpened edge's overshoot is no second edge.
    QTest::newRow("sharpened edge") << realEdge(true, 5.5, 0.6, 0, 10, 0.6, 1.6).render() << Status::Measured;
    QTest::newRow("sharpened edge with glare") << realEdge(false, -7.5, 0.8, 0.1, 8, 0.6, 1.2).render()
                                               << Status::Measured;
}

void TestEdgeMtf::refusesWhatIsNotOneEdge()
{
    QFETCH(cv::Mat, picture);
    QFETCH(Status, status);

    const EdgeMeasurement m = measureEdge(picture, cv::Rect(0, 0, 128, 128));
    QCOMPARE(m.status, status);
    QCOMPARE(std::isnan(m.mtf50), status != Status::Measured);
}

void TestEdgeMtf::chartPlaces_data()
{
    QTest::addColumn<cv::Rect>("area");
    QTest::addColumn<Status>("status");

    // Across the white field's border and the small square's side.
    QTest::newRow("white field and square") << cv::Rect(262, 90, 60, 50) << Status::TwoEdges;
    // Over the small square's top left corner.
    QTest::newRow("square's corner") << cv::Rect(278, 80, 44, 40) << Status::Corner;
    // Over the bars under the measurement area.
    QTest::newRow("bars") << cv::Rect(280, 300, 60, 50) << Status::Bars;
    // Across the right side of the large square on the left.
    QTest::newRow("square's side") << cv::Rect(120, 250, 60, 70) << Status::Measured;
}

// Places on the chart at 640 x 480 through the whole focus sweep: each
// gives the same answer at every blur, and a good edge a value in range.
void TestEdgeMtf::chartPlaces()
{
    QFETCH(cv::Rect, area);
    QFETCH(Status, status);

    for (const double blur : {0.5, 1.0, 2.0, 3.5, 5.3}) {
        cv::Mat picture;
        renderFocusChart(picture, cv::Size(640, 480), blur);
        cv::Mat noise(picture.size(), CV_16SC1);
        cv::randn(noise, 0, 1.5);
        picture.convertTo(picture, CV_16SC1);
        cv::add(picture, noise, picture);
        picture.convertTo(picture, CV_8UC1);
        const EdgeMeasurement m = measureEdge(picture, area);
        QVERIFY2(m.status == status, qPrintable(QString("blur %1: status %2").arg(blur).arg(int(m.status))));
        if (status == Status::Measured)
            QVERIFY2(m.mtf50 >= 0.035 && m.mtf50 <= 0.33, qPrintable(QString::number(m.mtf50)));
    }
}

void TestEdgeMtf::readingOfEdge_data()
{
    QTest::addColumn<Status>("status");
    QTest::addColumn<Reading::Reason>("reason");
    QTest::addColumn<QString>("text");

    QTest::newRow("two edges") << Status::TwoEdges << Reading::Reason::TwoEdges << "Two edges in the edge area";
    QTest::newRow("corner") << Status::Corner << Reading::Reason::EdgeCorner << "Corner in the edge area";
    QTest::newRow("bars") << Status::Bars << Reading::Reason::EdgeBars << "Bars in the edge area";
    QTest::newRow("no edge") << Status::NoEdge << Reading::Reason::NoEdge << "No edge in the edge area";
}

// What the operator reads for a refusal: no value, a dash, and what is there.
void TestEdgeMtf::readingOfEdge()
{
    QFETCH(Status, status);
    QFETCH(Reading::Reason, reason);
    QFETCH(QString, text);

    EdgeMeasurement m;
    m.status = status;
    const Reading r = Reading::ofEdge(m);
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.state(), Reading::State::NoValue);
    QVERIFY(std::isnan(r.value));
    QCOMPARE(r.text(), text);
}

// Without noise the whole curve up to 0.5 cycles per pixel is the true one.
void TestEdgeMtf::followsTrueCurve()
{
    for (const double sigma : {0.55, 1.25}) {
        SlantedEdge e = edge(false, -5.8, sigma);
        e.noise = 0;
        const EdgeMeasurement m = measureEdge(e.render(), whole);
        QCOMPARE(m.status, Status::Measured);
        for (size_t k = 0; k < m.mtf.size(); ++k) {
            const double f = k * m.frequencyStep;
            const double truth = trueMtf(sigma, e.angleDegrees, f);
            QVERIFY2(std::fabs(m.mtf[k] - truth) < 0.01,
                     qPrintable(QString("sigma %1 at %2: %3, truth %4").arg(sigma).arg(f).arg(m.mtf[k]).arg(truth)));
        }
    }
}

void TestEdgeMtf::refuses_data()
{
    QTest::addColumn<cv::Mat>("picture");
    QTest::addColumn<cv::Rect>("area");
    QTest::addColumn<Status>("status");

    const cv::Mat flat(160, 160, CV_8UC1, cv::Scalar(120));
    cv::Mat noisyFlat(160, 160, CV_8UC1);
    cv::randn(noisyFlat, 120, 2);
    QTest::newRow("flat") << flat << whole << Status::NoEdge;
    QTest::newRow("flat with noise") << noisyFlat << whole << Status::NoEdge;

    // A dark line 6 pixels wide on light ground: two edges, no single step.
    SlantedEdge fall = edge(true, 5, 1.0);
    fall.darkFirst = false;
    SlantedEdge rise = fall;
    rise.darkFirst = true;
    rise.through.x += 6;
    cv::Mat picture;
    cv::max(fall.render(), rise.render(), picture);
    QTest::newRow("dark line") << picture << whole << Status::NoEdge;
    // The ground of a picture lit unevenly: a gentle ramp, no edge.
    picture.create(160, 160, CV_8UC1);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<quint8>(y, x) = cv::saturate_cast<quint8>(100 + x * 0.25 + y * 0.02);
    QTest::newRow("lighting ramp") << picture << whole << Status::NoEdge;
    // An edge that leaves the area through its sides: it crosses only a
    // few of the rows.
    QTest::newRow("edge crossing the area's corner")
        << placed(edge(true, 8, 1.0), {160, 160}, {150, 150}).render() << cv::Rect(0, 0, 160, 160)
        << Status::NoEdge;

    QTest::newRow("0.5 degrees") << edge(true, 0.5, 1.0).render() << whole << Status::BadAngle;
    QTest::newRow("-1.6 degrees") << edge(false, -1.6, 1.0).render() << whole << Status::BadAngle;
    QTest::newRow("21 degrees") << edge(false, 21, 1.0).render() << whole << Status::BadAngle;
    QTest::newRow("-30 degrees") << edge(true, -30, 1.0).render() << whole << Status::BadAngle;

    SlantedEdge faint = edge(true, 5, 1.0);
    faint.dark = 100;
    faint.light = 140; // 16.7 %
    QTest::newRow("low contrast") << faint.render() << whole << Status::LowContrast;
    faint.dark = 160;
    faint.light = 215; // 14.7 %, bright
    QTest::newRow("low contrast, bright") << faint.render() << whole << Status::LowContrast;

    SlantedEdge clipped = edge(true, 5, 1.0);
    clipped.light = 262;
    QTest::newRow("light side clipped") << clipped.render() << whole << Status::Clipped;
    clipped = edge(false, -7, 1.0);
    clipped.dark = 2;
    clipped.noise = 0.02;
    QTest::newRow("noise clipped on the dark side") << clipped.render() << whole << Status::Clipped;
    QTest::newRow("0.55 % stuck pixels") << withStuckPixels(edge(true, 5, 1.0).render(), 0.0055) << whole
                                         << Status::Clipped;

    picture = edge(true, 5, 1.0).render();
    QTest::newRow("15 pixels across") << picture << cv::Rect(73, 0, 15, 160) << Status::TooSmall;
    QTest::newRow("19 pixels across") << picture << cv::Rect(71, 0, 19, 160) << Status::TooSmall;
    QTest::newRow("39 pixels along") << picture << cv::Rect(40, 60, 80, 39) << Status::TooSmall;
    QTest::newRow("15 across by clipping")
        << placed(edge(true, 5, 1.0), {160, 160}, {152, 80}).render() << cv::Rect(145, 60, 60, 40)
        << Status::TooSmall;
    QTest::newRow("outside the picture") << picture << cv::Rect(200, 0, 128, 128) << Status::TooSmall;
    picture = edge(false, 5, 1.0).render();
    QTest::newRow("15 pixels across, horizontal") << picture << cv::Rect(0, 73, 160, 15) << Status::TooSmall;
}

void TestEdgeMtf::refuses()
{
    QFETCH(cv::Mat, picture);
    QFETCH(cv::Rect, area);
    QFETCH(Status, status);

    const EdgeMeasurement m = measureEdge(picture, area);
    QCOMPARE(m.status, status);
    QVERIFY(std::isnan(m.mtf50));
    QVERIFY(m.mtf.empty());
    QVERIFY(std::isnan(m.mtfAtQuarterNyquist));
}

// A few stuck pixels, fewer than the 0.5 % allowed, leave the edge measured.
void TestEdgeMtf::fewClippedPixelsAreMeasured()
{
    const SlantedEdge e = edge(true, -6.4, 1.1);
    const EdgeMeasurement m = measureEdge(withStuckPixels(e.render(), 0.0045), whole);
    QCOMPARE(m.status, Status::Measured);
    const double truth = trueMtf50(e.sigma, e.angleDegrees);
    QVERIFY2(std::fabs(m.mtf50 - truth) / truth < 0.02, qPrintable(QString::number(m.mtf50 / truth)));
}

// Over many noise seeds the errors average out: the measurement has no
// bias of its own at a sharp edge, where the corrections weigh most.
void TestEdgeMtf::unbiasedOverNoise()
{
    SlantedEdge e = edge(false, -6.3, 0.5);
    const double truth = trueMtf50(e.sigma, e.angleDegrees);
    EdgeMeter meter;
    EdgeMeasurement m;
    const int seeds = 12;
    double sum = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        e.seed = quint64(seed);
        e.through.x += 0.11;
        meter.measure(e.render(), whole, m);
        QCOMPARE(m.status, Status::Measured);
        sum += m.mtf50 / truth - 1;
    }
    const double bias = sum / seeds;
    QVERIFY2(std::fabs(bias) < 0.003, qPrintable(QString("%1 %").arg(100 * bias)));
}

// One meter measures areas of different sizes and kinds in turn, as a worker
// does on every frame: each result is that of a fresh meter.
void TestEdgeMtf::meterReusedAcrossAreas()
{
    const cv::Mat large = edge(false, 7.7, 0.8).render();
    const cv::Mat small = placed(edge(true, -4.1, 1.6), {60, 50}, {30.2, 25}).render();
    const cv::Mat clippedEdge = [] {
        SlantedEdge e = edge(true, 5, 1.0);
        e.light = 262;
        return e.render();
    }();
    // Far out of focus in a wide area: a longer transform in between.
    const cv::Mat wide = placed(edge(true, -6.2, 13.5), {420, 250}, {211.3, 125.8}).render();
    const std::pair<cv::Mat, cv::Rect> areas[] = {
        {large, whole}, {small, cv::Rect(0, 0, 60, 50)}, {clippedEdge, whole},
        {wide, cv::Rect(0, 0, 420, 250)}, {large, cv::Rect(30, 30, 100, 100)}, {small, cv::Rect(0, 0, 60, 50)},
    };
    EdgeMeter meter;
    EdgeMeasurement reused;
    for (const auto &[picture, area] : areas) {
        meter.measure(picture, area, reused);
        const EdgeMeasurement fresh = measureEdge(picture, area);
        QCOMPARE(reused.status, fresh.status);
        QCOMPARE(reused.vertical, fresh.vertical);
        QCOMPARE(reused.contrast, fresh.contrast);
        QCOMPARE(reused.mtf, fresh.mtf);
        QVERIFY(reused.mtf50 == fresh.mtf50 || (std::isnan(reused.mtf50) && std::isnan(fresh.mtf50)));
    }
}

void TestEdgeMtf::renderedEdgeIsAreaIntegral_data()
{
    QTest::addColumn<SlantedEdge>("edge");
    QTest::addColumn<bool>("lightAtTopLeft");

    QTest::newRow("vertical +8.3, sigma 0.4") << edge(true, 8.3, 0.4) << false;
    SlantedEdge e = edge(false, -13.1, 0.9);
    e.darkFirst = false;
    QTest::newRow("horizontal -13.1, light on top") << e << true;
    QTest::newRow("vertical, square to the pixels") << edge(true, 0, 0.6) << false;
}

// The exact pixel values against the blurred edge averaged over 64 x 64
// points of each pixel's square; and the dark side where it was asked for.
void TestEdgeMtf::renderedEdgeIsAreaIntegral()
{
    QFETCH(SlantedEdge, edge);
    QFETCH(bool, lightAtTopLeft);

    edge.size = {24, 24};
    edge.through = {11.7, 12.2};
    const cv::Mat exact = edge.renderExact();
    const double t = edge.angleDegrees * M_PI / 180;
    const cv::Point2d along = edge.vertical ? cv::Point2d(-std::sin(t), std::cos(t)) : cv::Point2d(std::cos(t), std::sin(t));
    const int n = 64;
    double worst = 0;
    for (int y = 0; y < edge.size.height; ++y) {
        for (int x = 0; x < edge.size.width; ++x) {
            double sum = 0;
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const cv::Point2d p(x - 0.5 + (i + 0.5) / n - edge.through.x, y - 0.5 + (j + 0.5) / n - edge.through.y);
                    // Signed distance from the edge, positive on its right
                    // (vertical) or below it (horizontal).
                    const double across = edge.vertical ? p.x * along.y - p.y * along.x : p.y * along.x - p.x * along.y;
                    sum += 0.5 * std::erfc(-(edge.darkFirst ? across : -across) / (edge.sigma * std::sqrt(2.0)));
                }
            }
            const double expected = edge.dark + (edge.light - edge.dark) * sum / (n * n);
            worst = std::max(worst, std::fabs(exact.at<double>(y, x) - expected));
        }
    }
    // The midpoint rule's error at this blur is well below a hundredth of a level.
    QVERIFY2(worst < 0.01, qPrintable(QString::number(worst)));
    const bool topLeftLight = exact.at<double>(0, 0) > (edge.dark + edge.light) / 2;
    QCOMPARE(topLeftLight, lightAtTopLeft);
}

// Noise of the share asked for, the same for the same seed.
void TestEdgeMtf::renderedNoise()
{
    SlantedEdge e = edge(true, 5, 1.0);
    e.noise = 0.03;
    e.seed = 11;
    cv::Mat exact = e.renderExact();
    cv::Mat noisy;
    e.render().convertTo(noisy, CV_64F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(noisy - exact, mean, deviation);
    QVERIFY2(std::fabs(deviation[0] - 0.03 * 170) < 0.2, qPrintable(QString::number(deviation[0])));
    QVERIFY(std::fabs(mean[0]) < 0.1);
    QCOMPARE(cv::norm(e.render(), e.render(), cv::NORM_INF), 0.0);
    SlantedEdge other = e;
    other.seed = 12;
    QVERIFY(cv::norm(e.render(), other.render(), cv::NORM_INF) > 0);
}

void TestEdgeMtf::sharpEdgeCoversItsShare_data()
{
    QTest::addColumn<double>("across");
    QTest::addColumn<double>("angleDegrees");
    QTest::newRow("on the centre, 5 degrees") << 0.0 << 5.0;
    QTest::newRow("0.3 past, 5 degrees") << 0.3 << 5.0;
    QTest::newRow("0.45 before, 12 degrees") << -0.45 << 12.0;
    QTest::newRow("0.52 past, 30 degrees") << 0.52 << 30.0;
    QTest::newRow("0.2 past, square to the pixels") << 0.2 << 0.0;
    QTest::newRow("0.6 before, 45 degrees") << -0.6 << 45.0;
    QTest::newRow("beyond the corner") << 0.75 << 20.0;
}

// Without blur, a pixel shows the share of its square on the light side.
void TestEdgeMtf::sharpEdgeCoversItsShare()
{
    QFETCH(double, across);
    QFETCH(double, angleDegrees);
    const double t = angleDegrees * M_PI / 180;
    const double nx = std::cos(t);
    const double ny = std::sin(t);
    const int n = 1000;
    int light = 0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i)
            light += across + nx * ((i + 0.5) / n - 0.5) + ny * ((j + 0.5) / n - 0.5) > 0;
    }
    QVERIFY(std::fabs(edgePixelMean(across, 0, nx, ny) - double(light) / (n * n)) < 2e-3);
}

QTEST_APPLESS_MAIN(TestEdgeMtf)
#include "tst_edgemtf.moc"
