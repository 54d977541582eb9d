// The state of a reading, judged from small synthetic gray images through
// the meter: each reason, the clipping warnings, and valid cases next to
// each threshold.

#include "capture/SimulatedCamera.h"
#include "measure/MtfMeter.h"
#include "measure/Reading.h"

#include <QtTest>

#include <opencv2/core.hpp>

#include <vector>

namespace {

// A 40 x 10 gray image: White in columns 0-9, Black in 10-19, the
// measurement area in 20-39 with bars alternating every two columns.
struct GrayScene
{
    int white = 220;
    int black = 30;
    int barHigh = 200;
    int barLow = 50;
    int whiteClipped = 0; // pixels of the white area set to 255
    int blackClipped = 0; // pixels of the black area set to 0
    int barsClipped = 0;  // pixels of the measurement area set to 255
};

std::vector<quint8> render(const GrayScene &s)
{
    std::vector<quint8> img(40 * 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            int v = x < 10 ? s.white : x < 20 ? s.black : ((x - 20) / 2) % 2 ? s.barLow : s.barHigh;
            img[size_t(y * 40 + x)] = quint8(v);
        }
    for (int k = 0; k < s.whiteClipped; ++k)
        img[size_t((k / 10) * 40 + k % 10)] = 255;
    for (int k = 0; k < s.blackClipped; ++k)
        img[size_t((k / 10) * 40 + 10 + k % 10)] = 0;
    // Clipped bar pixels replace high bars (columns 20, 21, 24, 25, ...).
    for (int k = 0, x = 20, y = 0; k < s.barsClipped; ++k) {
        img[size_t(y * 40 + x)] = 255;
        if (++y == 10) {
            y = 0;
            x += ((x - 20) % 4 == 0) ? 1 : 3;
        }
    }
    return img;
}

Reading judge(const GrayScene &s, QRect white = QRect(0, 0, 10, 10), QRect black = QRect(10, 0, 10, 10),
              QRect measure = QRect(20, 0, 20, 10))
{
    const std::vector<quint8> img = render(s);
    MtfMeter meter;
    meter.setImage(img.data(), 40, 10, 8);
    meter.setWhiteArea(white.x(), white.y(), white.width(), white.height());
    meter.setBlackArea(black.x(), black.y(), black.width(), black.height());
    meter.setMeasureArea(measure.x(), measure.y(), measure.width(), measure.height());
    return Reading::judge(meter.measure());
}

// Where a rectangle can lie on the focus chart: inside one of its fields.
enum class Field { White, Black, Bars, Ground };

// A rectangle inside the field, as an operator places one there. Two
// rectangles on the same field lie on different parts of it where it can
// hold both; White or Black on the bars lies where the measurement area is.
QRect placedOn(Field field, bool second = false)
{
    const FocusChart &chart = focusChart();
    switch (field) {
    case Field::White:
        return second ? chart.whiteArea.adjusted(20, 20, -20, -20) : chart.whiteArea;
    case Field::Black:
        return second ? chart.blackArea.adjusted(20, 20, -20, -20) : chart.blackArea;
    case Field::Bars:
        return chart.measureArea;
    case Field::Ground:
        // Beside the turned squares of the sides, towards the chart's edges,
        // clear of their blur and the fields' and bars'.
        return second ? QRect(4, 240, 26, 80) : QRect(610, 240, 26, 80);
    }
    return QRect();
}

} // namespace

Q_DECLARE_METATYPE(Reading::Reason)
Q_DECLARE_METATYPE(Field)

class TestReading : public QObject
{
    Q_OBJECT

private slots:
    void states_data()
    {
        QTest::addColumn<int>("white");
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("barHigh");
        QTest::addColumn<int>("barLow");
        QTest::addColumn<int>("whiteClipped");
        QTest::addColumn<int>("blackClipped");
        QTest::addColumn<int>("barsClipped");
        QTest::addColumn<Reading::Reason>("reason");
        QTest::addColumn<double>("value"); // NaN: none

        const double nan = std::nan("");
        using R = Reading::Reason;
        QTest::newRow("valid") << 220 << 30 << 200 << 50 << 0 << 0 << 0 << R::None << 150.0 / 190.0;
        QTest::newRow("difference 20 is enough") << 120 << 100 << 118 << 102 << 0 << 0 << 0 << R::None << 16.0 / 20.0;
        QTest::newRow("difference 19 too alike") << 119 << 100 << 118 << 102 << 0 << 0 << 0 << R::TooAlike << nan;
        QTest::newRow("equal") << 128 << 128 << 200 << 50 << 0 << 0 << 0 << R::TooAlike << nan;
        QTest::newRow("black brighter by 19") << 100 << 119 << 118 << 102 << 0 << 0 << 0 << R::TooAlike << nan;
        QTest::newRow("swapped") << 30 << 220 << 200 << 50 << 0 << 0 << 0 << R::Swapped << nan;
        QTest::newRow("value 1.05 stands") << 220 << 20 << 225 << 15 << 0 << 0 << 0 << R::None << 210.0 / 200.0;
        QTest::newRow("value above 1.05") << 220 << 20 << 226 << 15 << 0 << 0 << 0 << R::AboveOne << nan;
        QTest::newRow("flat measurement area") << 220 << 30 << 128 << 128 << 0 << 0 << 0 << R::NoBars << nan;
        // Bars whose mean lies within 5 % of the contrast of a field.
        QTest::newRow("bars on the white field") << 220 << 30 << 222 << 214 << 0 << 0 << 0 << R::NoBars << nan;
        QTest::newRow("faint bars near black") << 220 << 30 << 40 << 30 << 0 << 0 << 0 << R::NoBars << nan;
        QTest::newRow("low bars still bars") << 220 << 30 << 50 << 30 << 0 << 0 << 0 << R::None << 20.0 / 190.0;
        // 0.5 % of the 100 pixels of a reference area is half a pixel: one
        // clipped pixel is too many. The measurement area has 200 pixels.
        QTest::newRow("white clipped") << 220 << 30 << 200 << 50 << 1 << 0 << 0 << R::WhiteClipped << nan;
        QTest::newRow("black clipped") << 220 << 30 << 200 << 50 << 0 << 1 << 0 << R::BlackClipped << nan;
        QTest::newRow("one bar pixel of 200 clipped") << 220 << 30 << 200 << 50 << 0 << 0 << 1 << R::None << nan;
        QTest::newRow("two bar pixels of 200 clipped") << 220 << 30 << 200 << 50 << 0 << 0 << 2 << R::MeasureClipped << nan;
    }

    void states()
    {
        QFETCH(int, white);
        QFETCH(int, black);
        QFETCH(int, barHigh);
        QFETCH(int, barLow);
        QFETCH(int, whiteClipped);
        QFETCH(int, blackClipped);
        QFETCH(int, barsClipped);
        QFETCH(Reading::Reason, reason);
        QFETCH(double, value);
        const Reading r = judge({white, black, barHigh, barLow, whiteClipped, blackClipped, barsClipped});
        QCOMPARE(int(r.reason), int(reason));
        QCOMPARE(r.hasValue(), r.state() != Reading::State::NoValue);
        if (!r.hasValue())
            QVERIFY(std::isnan(r.value));
        else if (!std::isnan(value))
            QCOMPARE(r.value, value);
        QCOMPARE(r.text().isEmpty(), r.state() == Reading::State::Valid);
    }

    // An area without a pixel in the picture is named; the first one missing
    // decides.
    void areasOutside_data()
    {
        QTest::addColumn<QRect>("white");
        QTest::addColumn<QRect>("black");
        QTest::addColumn<QRect>("measure");
        QTest::addColumn<int>("reason");
        const QRect w(0, 0, 10, 10), b(10, 0, 10, 10), m(20, 0, 20, 10);
        using R = Reading::Reason;
        QTest::newRow("white zero-sized") << QRect(0, 0, 0, 10) << b << m << int(R::WhiteOutside);
        QTest::newRow("white left of the picture") << QRect(-20, 0, 10, 10) << b << m << int(R::WhiteOutside);
        QTest::newRow("black below the picture") << w << QRect(10, 10, 10, 10) << m << int(R::BlackOutside);
        QTest::newRow("measurement right of the picture") << w << b << QRect(40, 0, 20, 10) << int(R::MeasureOutside);
        QTest::newRow("never set") << QRect() << QRect() << QRect() << int(R::WhiteOutside);
        QTest::newRow("half outside still measures") << w << b << QRect(30, 5, 20, 10) << int(R::None);
    }

    void areasOutside()
    {
        QFETCH(QRect, white);
        QFETCH(QRect, black);
        QFETCH(QRect, measure);
        QFETCH(int, reason);
        QCOMPARE(int(judge(GrayScene(), white, black, measure).reason), reason);
    }

    // Each rectangle on each field of the simulated camera's chart, the
    // others in place, and some pairs misplaced together: the reason names
    // the rectangle that lies wrong when the bars can tell, sharp or blurred.
    void placementsOnTheChart_data()
    {
        QTest::addColumn<Field>("white");
        QTest::addColumn<Field>("black");
        QTest::addColumn<Field>("measure");
        QTest::addColumn<Reading::Reason>("reason");
        QTest::addColumn<int>("frame");
        using F = Field;
        using R = Reading::Reason;
        struct Row {
            const char *name;
            F white, black, measure;
            R reason;
        };
        const Row rows[] = {
            {"all in place", F::White, F::Black, F::Bars, R::None},
            {"White on the black field", F::Black, F::Black, F::Bars, R::WhiteNotWhite},
            {"White on the bars", F::Bars, F::Black, F::Bars, R::WhiteNotWhite},
            {"White on the ground", F::Ground, F::Black, F::Bars, R::WhiteNotWhite},
            {"Black on the white field", F::White, F::White, F::Bars, R::BlackNotBlack},
            {"Black on the bars", F::White, F::Bars, F::Bars, R::BlackNotBlack},
            {"Black on the ground", F::White, F::Ground, F::Bars, R::BlackNotBlack},
            {"measurement on the white field", F::White, F::Black, F::White, R::NoBars},
            {"measurement on the black field", F::White, F::Black, F::Black, R::NoBars},
            {"measurement on the ground", F::White, F::Black, F::Ground, R::NoBars},
            {"White and Black swapped", F::Black, F::White, F::Bars, R::Swapped},
            {"White and Black on the ground", F::Ground, F::Ground, F::Bars, R::TooAlike},
            {"White and Black on the bars", F::Bars, F::Bars, F::Bars, R::TooAlike},
            {"White on the ground, measurement on the white field", F::Ground, F::Black, F::White, R::NoBars},
        };
        // Frame 0 of a sweep is the sharpest, frame 90 (3 s at 30 fps) the softest.
        for (int frame : {0, 90}) {
            for (const Row &r : rows)
                QTest::addRow("%s, frame %d", r.name, frame) << r.white << r.black << r.measure << r.reason << frame;
        }
    }

    void placementsOnTheChart()
    {
        QFETCH(Field, white);
        QFETCH(Field, black);
        QFETCH(Field, measure);
        QFETCH(Reading::Reason, reason);
        QFETCH(int, frame);
        SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
        QVERIFY(camera.open(0));
        QVERIFY(camera.set(cv::CAP_PROP_POS_FRAMES, frame));
        cv::Mat bgr;
        camera >> bgr;
        QCOMPARE(bgr.type(), CV_8UC3);
        MtfMeter meter;
        meter.setImage(bgr.data, bgr.cols, bgr.rows, 24, int(bgr.step));
        const QRect w = placedOn(white), b = placedOn(black, white == black), m = placedOn(measure);
        meter.setWhiteArea(w.x(), w.y(), w.width(), w.height());
        meter.setBlackArea(b.x(), b.y(), b.width(), b.height());
        meter.setMeasureArea(m.x(), m.y(), m.width(), m.height());
        const Reading r = Reading::judge(meter.measure());
        QCOMPARE(r.text(), Reading::without(reason).text());
    }

    // No image measured at all is no value either.
    void noPicture()
    {
        MtfMeter meter;
        QVERIFY(Reading::judge(meter.measure()).reason == Reading::Reason::NoPicture);
        QVERIFY(!Reading::without(Reading::Reason::NoFrames).hasValue());
        QCOMPARE(Reading::without(Reading::Reason::NoFrames).text(), QString("No frames from the camera"));
    }
};

QTEST_GUILESS_MAIN(TestReading)
#include "tst_reading.moc"
