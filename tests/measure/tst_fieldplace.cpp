/*
 * Checks that a point's field height runs from 0 at the frame's centre to 1 at its corners, and
 * that an edge line is classed by its angle to the radius through its middle. Qt Test runs each
 * _data slot first, then the slot of the same name once per row.
 */
#include "measure/FieldPlace.h"

#include <QtTest>

class FieldPlaceTest : public QObject
{
    Q_OBJECT

private slots:
    void heightAcrossTheField_data();
    void heightAcrossTheField();
    void orientationAgainstTheRadius_data();
    void orientationAgainstTheRadius();
};

void FieldPlaceTest::heightAcrossTheField_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("height");
    // A 1921 x 1081 frame: centre at (960, 540), corner distance hypot(960, 540).
    const double corner = std::hypot(960.0, 540.0);
    QTest::newRow("centre") << QPointF(960, 540) << 0.0;
    QTest::newRow("top left corner") << QPointF(0, 0) << 1.0;
    QTest::newRow("bottom right corner") << QPointF(1920, 1080) << 1.0;
    // The scale is the half diagonal, not the half width, so an edge middle stays below 1: 960 /
    // 1101.45 is about 0.872.
    QTest::newRow("right edge middle") << QPointF(1920, 540) << 960.0 / corner;
    QTest::newRow("top edge middle") << QPointF(960, 0) << 540.0 / corner;
    QTest::newRow("halfway to a corner") << QPointF(480, 270) << 0.5;
}

void FieldPlaceTest::heightAcrossTheField()
{
    QFETCH(QPointF, point);
    QFETCH(double, height);
    // An absolute tolerance also suits the centre row, where a relative one would shrink to
    // nothing at 0.
    QVERIFY(std::fabs(fieldHeight(point, QSize(1921, 1081)) - height) < 1e-12);
}

void FieldPlaceTest::orientationAgainstTheRadius_data()
{
    QTest::addColumn<QPointF>("middle");
    QTest::addColumn<double>("lineDegrees");
    QTest::addColumn<int>("orientation");
    // Kept as int so that the enum needs no metatype declaration for the column.
    const int sag = int(EdgeOrientation::Sagittal);
    const int tan = int(EdgeOrientation::Tangential);
    // Frame 1001 x 801: centre (500, 400).
    QTest::newRow("right of centre, line along x") << QPointF(900, 400) << 5.0 << sag;
    QTest::newRow("right of centre, line along y") << QPointF(900, 400) << 95.0 << tan;
    // Line angles repeat every 180 degrees: -85 equals 95, only 5 off the vertical radius.
    QTest::newRow("above centre, line along y") << QPointF(500, 50) << -85.0 << sag;
    QTest::newRow("above centre, line along x") << QPointF(500, 50) << 175.0 << tan;
    // The offset from the centre is (-400, -400), so 45 degrees lies along the radius only with y
    // counted downwards.
    QTest::newRow("diagonal, line along the diagonal") << QPointF(100, 0) << 45.0 << sag;
    QTest::newRow("diagonal, line across it") << QPointF(100, 0) << 135.0 << tan;
    // No radius direction exists here, so neither class applies.
    QTest::newRow("at the centre") << QPointF(500, 400) << 10.0 << int(EdgeOrientation::Unknown);
}

void FieldPlaceTest::orientationAgainstTheRadius()
{
    QFETCH(QPointF, middle);
    QFETCH(double, lineDegrees);
    QFETCH(int, orientation);
    QCOMPARE(int(edgeOrientation(middle, lineDegrees, QSize(1001, 801))), orientation);
}

QTEST_APPLESS_MAIN(FieldPlaceTest)
#include "tst_fieldplace.moc"
