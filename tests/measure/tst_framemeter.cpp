// Several measurement areas on one frame: each reads exactly what it reads
// alone, and areas set on one frame size are measured on another where they
// are shown.

#include "capture/SimulatedCamera.h"
#include "measure/FrameMeter.h"
#include "measure/SlantedEdge.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

namespace {

// A frame of the simulated chart, partly blurred, as the loop shows it (grey).
QImage chartPicture(const QSize &size, int frame)
{
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    camera.open(0);
    camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width());
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height());
    camera.set(cv::CAP_PROP_POS_FRAMES, frame);
    cv::Mat bgr, grey;
    camera >> bgr;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    QImage picture(grey.cols, grey.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.rows; ++y)
        std::memcpy(picture.scanLine(y), grey.ptr(y), size_t(grey.cols));
    return picture;
}

const QRect white(61, 47, 199, 149), black(383, 44, 201, 151);

// Nine places an operator might drag areas to: on the bars, partly off the
// picture, on a field, and one of a single pixel.
const QVector<QRect> places{QRect(221, 283, 197, 153), QRect(17, 22, 121, 93),  QRect(503, 19, 118, 88),
                            QRect(230, 290, 61, 47),   QRect(600, 400, 121, 93), QRect(-30, 300, 90, 60),
                            QRect(259, 301, 1, 1),     QRect(70, 60, 100, 80),   QRect(330, 300, 87, 133)};

// The reading of one contrast area measured alone with its references.
Reading alone(const QImage &picture, const QRect &white, const QRect &black, const QRect &measure)
{
    return FrameMeter::measurePicture(picture, AreaSet::of(white, black, measure)).value(0);
}

} // namespace

class TestMeasureAreas : public QObject
{
    Q_OBJECT

private slots:
    void eachAreaAsAlone()
    {
        const QImage picture = chartPicture(QSize(640, 480), 37);
        AreaSet set = AreaSet::of(white, black, places.first());
        for (int i = 1; i < places.size(); ++i) {
            MeasureArea m;
            m.place.rect = places[i];
            set.measures.append(m);
        }
        const QVector<Reading> all = FrameMeter::measurePicture(picture, set);
        QCOMPARE(all.size(), places.size());
        for (int i = 0; i < places.size(); ++i) {
            const Reading one = alone(picture, white, black, places[i]);
            QCOMPARE(int(all[i].reason), int(one.reason));
            QVERIFY2(all[i].value == one.value || (std::isnan(all[i].value) && std::isnan(one.value)),
                     qPrintable(QString::number(i)));
        }
        QVERIFY(all[0].hasValue());
    }

    // Each edge area's curve comes with the readings, named by its place
    // among the areas, as its meter measures it alone; one that cannot
    // measure says so; and a set without edge areas leaves no curve behind.
    void edgeCurvesWithTheReadings()
    {
        SlantedEdge edge;
        edge.size = cv::Size(640, 480);
        edge.angleDegrees = -7.2;
        edge.sigma = 1.6;
        edge.through = cv::Point2d(311.7, 240.2);
        const cv::Mat grey = edge.render();
        QImage picture(grey.cols, grey.rows, QImage::Format_Grayscale8);
        for (int y = 0; y < grey.rows; ++y)
            std::memcpy(picture.scanLine(y), grey.ptr(y), size_t(grey.cols));

        AreaSet set = AreaSet::of(white, black, places.first());
        for (const QRect &r : {QRect(253, 171, 117, 139), QRect(503, 19, 118, 88)}) {
            MeasureArea m;
            m.kind = AreaKind::Edge;
            m.place.rect = r;
            set.measures.append(m);
        }
        QVector<AreaCurve> curves;
        const QVector<Reading> all = FrameMeter::measurePicture(picture, set, &curves);
        QCOMPARE(curves.size(), 2);
        QCOMPARE(curves[0].area, 1);
        QCOMPARE(curves[1].area, 2);
        const EdgeMeasurement alone = measureEdge(grey, cv::Rect(253, 171, 117, 139));
        QCOMPARE(int(curves[0].edge.status), int(EdgeMeasurement::Status::Measured));
        QVERIFY(curves[0].edge.mtf == alone.mtf);
        QCOMPARE(curves[0].edge.mtf50, alone.mtf50);
        QCOMPARE(all[1].value, alone.mtf50);
        QCOMPARE(int(curves[1].edge.status), int(EdgeMeasurement::Status::NoEdge));
        QVERIFY(!all[2].hasValue());

        FrameMeter::measurePicture(picture, AreaSet::of(white, black, places.first()), &curves);
        QVERIFY(curves.isEmpty());
    }

    // Areas set on 640 x 480 and measured on a frame of another size read
    // what those areas scaled to that size read, as the window shows them.
    void scaledToTheFrame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280 x 960") << QSize(1280, 960);
        QTest::newRow("1920 x 1080") << QSize(1920, 1080);
        QTest::newRow("333 x 251") << QSize(333, 251);
    }

    void scaledToTheFrame()
    {
        QFETCH(QSize, size);
        const QSize set640(640, 480);
        AreaSet set;
        set.white = {white, set640};
        set.black = {black, set640};
        for (const QRect &r : places.mid(0, 3)) {
            MeasureArea m;
            m.place = {r, set640};
            set.measures.append(m);
        }
        const QImage picture = chartPicture(size, 12);
        const QVector<Reading> all = FrameMeter::measurePicture(picture, set);
        for (int i = 0; i < 3; ++i) {
            const Reading there = alone(picture, scaledArea(white, set640, size), scaledArea(black, set640, size),
                                        scaledArea(places[i], set640, size));
            QCOMPARE(all[i].value, there.value);
        }
        QVERIFY(all[0].hasValue());
    }
};

QTEST_GUILESS_MAIN(TestMeasureAreas)
#include "tst_framemeter.moc"
