// Which side of the field peaks first while the lens is turned through
// focus: the order and spacing of the sides' peaks in the last sweep.

#include "measure/FocusSweep.h"

#include <QtTest>

#include <cmath>
#include <random>

namespace {

MeasureArea at(const QRect &rect)
{
    MeasureArea a;
    a.place.rect = rect;
    return a;
}

// The default layout's corners and centre on a 640 x 480 frame.
const QVector<MeasureArea> fiveAreas{at(QRect(220, 165, 200, 150)), at(QRect(20, 20, 120, 90)),
                                     at(QRect(500, 20, 120, 90)), at(QRect(20, 370, 120, 90)),
                                     at(QRect(500, 370, 120, 90))};
const QSize frame(640, 480);

// A lens turned through focus at a steady rate, frames at 30 fps: each
// area's contrast follows a focus curve around its own best moment, shifted
// for the right side and the bottom by a tilt; sensor-like noise on top.
struct Sweep
{
    double rightLag = 0;  // seconds the right side's best comes after the left's
    double bottomLag = 0; // the same for the bottom against the top
    double noise = 0;     // standard deviation, in contrast
    double seconds = 6;   // how long the lens is turned
    double bestAt = 3;    // when the centre is sharpest

    void feed(FocusSweep &sweep, double from = 0) const
    {
        std::mt19937 random(7);
        std::normal_distribution<double> jitter(0.0, noise > 0 ? noise : 1e-12);
        for (int i = 0; from + i / 30.0 < from + seconds; ++i) {
            const double t = from + i / 30.0;
            const auto curve = [&](double best) { return 0.08 + 0.7 * std::exp(-std::pow((t - best) / 0.8, 2)); };
            const double c = from + bestAt;
            // Centre, TL, TR, BL, BR.
            const double right = rightLag / 2, bottom = bottomLag / 2;
            const double values[] = {curve(c), curve(c - right - bottom), curve(c + right - bottom),
                                     curve(c - right + bottom), curve(c + right + bottom)};
            QVector<Reading> readings;
            for (double v : values) {
                Reading r;
                r.reason = Reading::Reason::None;
                r.value = v + jitter(random);
                readings.append(r);
            }
            sweep.add(t, readings, fiveAreas, frame);
        }
    }
};

} // namespace

class TestFocusSweep : public QObject
{
    Q_OBJECT

private slots:
    void peakOrder_data()
    {
        QTest::addColumn<double>("rightLag");
        QTest::addColumn<double>("bottomLag");
        QTest::addColumn<double>("noise");
        QTest::addColumn<QString>("text");
        QTest::newRow("right behind") << 0.45 << 0.0 << 0.0
                                      << "Right peaks 0.45 s after Left\nTop and Bottom peak together";
        QTest::newRow("left behind, bottom ahead")
            << -0.3 << -0.12 << 0.0 << "Left peaks 0.30 s after Right\nTop peaks 0.12 s after Bottom";
        // A lag not on a frame's time: found between the frames.
        QTest::newRow("between frames") << 0.21 << 0.07 << 0.0
                                        << "Right peaks 0.21 s after Left\nBottom peaks 0.07 s after Top";
        QTest::newRow("noisy") << 0.45 << 0.0 << 0.01 << "";
    }

    void peakOrder()
    {
        QFETCH(double, rightLag);
        QFETCH(double, bottomLag);
        QFETCH(double, noise);
        QFETCH(QString, text);
        FocusSweep sweep;
        Sweep{rightLag, bottomLag, noise}.feed(sweep);
        QVERIFY(std::fabs(sweep.rightAfterLeft() - rightLag) < (noise > 0 ? 0.05 : 0.006));
        QVERIFY(std::fabs(sweep.bottomAfterTop() - bottomLag) < (noise > 0 ? 0.05 : 0.006));
        if (!text.isEmpty())
            QCOMPARE(sweep.text(), text);
    }

    // Before focus has been passed the view says so; once a sweep showed the
    // order, it holds while the lens rests, and the next sweep replaces it.
    void untilFocusIsPassed()
    {
        FocusSweep sweep;
        Sweep rising{0.45, 0.0, 0.0, 2.8};
        rising.feed(sweep);
        QCOMPARE(sweep.text(), QStringLiteral("Turn through focus to compare the sides"));
        QVERIFY(std::isnan(sweep.rightAfterLeft()));

        Sweep{0.45, 0.0, 0.0}.feed(sweep, 10);
        QVERIFY(std::fabs(sweep.rightAfterLeft() - 0.45) < 0.006);
        // Resting far from focus: nothing peaks, the answer holds.
        Sweep resting{0.45, 0.0, 0.0, 4, 40};
        resting.feed(sweep, 20);
        QVERIFY(std::fabs(sweep.rightAfterLeft() - 0.45) < 0.006);
        // The shims moved: the next sweep says what stands now.
        Sweep{-0.2, 0.0, 0.0}.feed(sweep, 30);
        QVERIFY(std::fabs(sweep.rightAfterLeft() + 0.2) < 0.006);

        sweep.clear();
        QCOMPARE(sweep.text(), QString());
    }

    // Only pairs with areas on both sides are judged; areas of another kind
    // than the first area's count for no side.
    void sidesWithAreas()
    {
        FocusSweep sweep;
        QVector<MeasureArea> areas = fiveAreas;
        areas[2].kind = AreaKind::Edge;
        areas[4].kind = AreaKind::Edge;
        QVector<Reading> readings(5);
        for (Reading &r : readings) {
            r.reason = Reading::Reason::None;
            r.value = 0.5;
        }
        sweep.add(0, readings, areas, frame);
        QCOMPARE(sweep.text(), QStringLiteral("Turn through focus to compare the sides"));
        sweep.add(0.1, readings, areas.mid(0, 3), frame);
        QCOMPARE(sweep.text(), QString());
    }
};

QTEST_APPLESS_MAIN(TestFocusSweep)
#include "tst_focussweep.moc"
