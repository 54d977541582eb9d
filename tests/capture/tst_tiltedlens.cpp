// The simulated camera's tilted lens, measured as the window measures it:
// the field view names the side that is softer, and the side that peaks later.

#include "capture/Capture.h"
#include "measure/FrameMeter.h"
#include "capture/FocusChart.h"
#include "capture/SimulatedCamera.h"
#include "measure/Areas.h"
#include "measure/FieldBalance.h"
#include "measure/FocusSweep.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

namespace {

// The simulated camera with a tilted lens, and contrast areas at the
// default places of the bottom corners, measured frame by frame as the
// worker measures them.
struct TiltedChart
{
    static constexpr int fps = 30;
    SimulatedCamera camera{SimulatedCamera::Pacing::Unpaced};
    AreaSet areas;

    bool open(const QSize &size, double tilt)
    {
        const FocusChart &chart = focusChart();
        const QSize layout(640, 480);
        areas.white = {chart.whiteArea, layout};
        areas.black = {chart.blackArea, layout};
        for (const int place : {3, 4}) {
            MeasureArea m;
            m.name = MeasureArea::defaultName(place);
            m.place = {MeasureArea::defaultPlace(place, layout), layout};
            areas.measures.append(m);
        }
        return camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width()) && camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height())
               && camera.set(cv::CAP_PROP_FPS, fps) && camera.setTilt(tilt) && camera.open(0);
    }

    QVector<Reading> measure(qint64 number)
    {
        camera.set(cv::CAP_PROP_POS_FRAMES, double(number));
        cv::Mat frame, gray;
        camera >> frame;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        // Borrows gray's pixels until the readings are taken.
        const QImage picture(gray.data, gray.cols, gray.rows, int(gray.step), QImage::Format_Grayscale8);
        return FrameMeter::measurePicture(picture, areas);
    }
};

} // namespace

class TestTiltedLens : public QObject
{
    Q_OBJECT

private slots:
    void fieldViewNamesTheSofterSide_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("tilt");
        QTest::addColumn<double>("seconds"); // into the sweep: the centre is sharpest at 0
        QTest::addColumn<int>("softer");     // -1 left, 1 right, 0 neither
        QTest::newRow("right later, after the centre's best") << QSize(640, 480) << 0.6 << 1.0 << -1;
        QTest::newRow("right later, before the centre's best") << QSize(640, 480) << 0.6 << 5.0 << 1;
        QTest::newRow("right earlier, 1281 x 721") << QSize(1281, 721) << -0.6 << 1.0 << 1;
        QTest::newRow("the default tilt, 800 x 600") << QSize(800, 600) << SimulatedCamera::defaultTilt << 1.3 << -1;
        QTest::newRow("no tilt") << QSize(640, 480) << 0.0 << 1.0 << 0;
        QTest::newRow("no tilt, 1281 x 721") << QSize(1281, 721) << 0.0 << 4.6 << 0;
    }

    // Measured through one sweep for their best and then at one moment: the
    // side further from its best focus reads the lower share of its best.
    void fieldViewNamesTheSofterSide()
    {
        QFETCH(QSize, size);
        QFETCH(double, tilt);
        QFETCH(double, seconds);
        QFETCH(int, softer);
        TiltedChart chart;
        QVERIFY(chart.open(size, tilt));
        const int fps = TiltedChart::fps;
        const AreaSet &areas = chart.areas;
        const auto measure = [&](qint64 number) { return chart.measure(number); };

        QVector<FieldArea> field(areas.measures.size());
        const qint64 sweep = qint64(SimulatedCamera::sweepSeconds * fps);
        for (qint64 n = 0; n < sweep; n += 2) {
            const QVector<Reading> readings = measure(n);
            for (int i = 0; i < field.size(); ++i) {
                QVERIFY(readings[i].hasValue());
                if (!(field[i].best >= readings[i].value))
                    field[i].best = readings[i].value;
            }
        }
        const QVector<Reading> now = measure(std::llround(seconds * fps));
        for (int i = 0; i < field.size(); ++i) {
            field[i].name = areas.measures[i].name;
            field[i].rect = areas.measures[i].place.on(size);
            field[i].reading = now[i];
        }
        const FieldBalance balance = FieldBalance::of(field, size);
        const QString text = balance.text();
        QVERIFY2(text.startsWith("Left ") && text.contains(" \u00b7 Right "), qPrintable(text));
        if (softer == 0)
            QVERIFY2(std::fabs(balance.left - balance.right) < 2, qPrintable(text));
        else
            QVERIFY2(softer * (balance.left - balance.right) > 10, qPrintable(text));
    }

    void peakOrderFollowsTheTilt_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("tilt");
        QTest::newRow("default tilt") << QSize(640, 480) << SimulatedCamera::defaultTilt;
        QTest::newRow("left later, 1281 x 721") << QSize(1281, 721) << -1.0;
        QTest::newRow("slight, 800 x 600") << QSize(800, 600) << 0.2;
        QTest::newRow("no tilt") << QSize(640, 480) << 0.0;
    }

    // Turned once through focus: the right side peaks after the left by the
    // tilt's share between the two areas' places (their bands lie 0.75 of
    // the picture apart), within a frame.
    void peakOrderFollowsTheTilt()
    {
        QFETCH(QSize, size);
        QFETCH(double, tilt);
        TiltedChart chart;
        QVERIFY(chart.open(size, tilt));
        FocusSweep sweep;
        const int fps = TiltedChart::fps;
        // From the far end of one sweep to the far end of the next: the
        // sharpest moment lies at 6 s.
        for (qint64 n = 3 * fps; n <= 9 * fps; ++n)
            sweep.add(double(n) / fps, chart.measure(n), chart.areas.measures, size);
        QVERIFY2(std::fabs(sweep.rightAfterLeft() - 0.75 * tilt) < 1.0 / fps,
                 qPrintable(QString::number(sweep.rightAfterLeft())));
        QVERIFY(sweep.text().startsWith(tilt > 0.05 ? "Right peaks" : tilt < -0.05 ? "Left peaks" : "Left and Right peak"));
    }
};

QTEST_GUILESS_MAIN(TestTiltedLens)
#include "tst_tiltedlens.moc"
