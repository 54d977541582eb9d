#include "plot/MtfCurvePlot.h"
#include "plot/TrendPlot.h"

#include "measure/SlantedEdge.h"
#include "measure/ValueText.h"

#include <QtTest>

#include <cmath>

namespace {

// A blurred edge as a camera films it, slanted and off-centre, measured in
// an area at an odd place: a real measurement, curve and all.
EdgeMeasurement measuredEdge(double angleDegrees, double sigma, double contrast = 1.0)
{
    SlantedEdge edge;
    edge.size = cv::Size(173, 141);
    edge.angleDegrees = angleDegrees;
    edge.through = cv::Point2d(88.3, 69.6);
    edge.sigma = sigma;
    edge.dark = 40;
    edge.light = 40 + 170 * contrast;
    edge.noise = 0.004;
    edge.seed = 7;
    return measureEdge(edge.render(), cv::Rect(37, 19, 101, 97));
}

// The curve as drawn at `frequency`: straight between its points.
double drawnAt(const QCPGraph *curve, double frequency)
{
    const auto data = curve->data();
    auto after = data->findBegin(frequency, false);
    if (after == data->constEnd())
        return std::nan("");
    if (after == data->constBegin() || after->key == frequency)
        return after->value;
    const auto before = after - 1;
    const double t = (frequency - before->key) / (after->key - before->key);
    return before->value + t * (after->value - before->value);
}

} // namespace

class TestMtfCurvePlot : public QObject
{
    Q_OBJECT

private slots:
    // A measured edge: its curve from 0 to 0.5 cycles per pixel, MTF50
    // marked where the drawn curve crosses one half and the MTF at
    // Nyquist/4 on the curve at 0.125, each with its value written; both
    // markers drawn where they stand.
    void markedCurve_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("sigma");
        QTest::newRow("sharp lens, 5.3 degrees") << 5.3 << 0.9;
        QTest::newRow("soft lens, -11.7 degrees") << -11.7 << 2.3;
    }

    void markedCurve()
    {
        QFETCH(double, angle);
        QFETCH(double, sigma);
        const EdgeMeasurement edge = measuredEdge(angle, sigma);
        QCOMPARE(int(edge.status), int(EdgeMeasurement::Status::Measured));
        const Reading reading = Reading::ofEdge(edge);

        MtfCurvePlot plot;
        plot.resize(240, 220);
        plot.showCurve(QStringLiteral("TL edge"), TrendPlot::areaColor(1), reading, &edge);
        QVERIFY(plot.hasCurve());
        QCOMPARE(plot.titleText()->text(), QString("TL edge  \u00b7  MTF"));
        QVERIFY(!plot.noCurveText()->visible());

        const auto data = plot.curveGraph()->data();
        QCOMPARE(data->size(), 65);
        QCOMPARE(data->constBegin()->key, 0.0);
        QCOMPARE((data->constEnd() - 1)->key, 0.5);
        QCOMPARE(plot.xAxis->range(), QCPRange(0.0, 0.5));
        QCOMPARE(plot.curveGraph()->pen().color(), TrendPlot::areaColor(1));

        // MTF50: where the curve falls to one half, near the lens's truth.
        QVERIFY(plot.mtf50Marker()->visible());
        const QPointF at50 = plot.mtf50Marker()->position->coords();
        QCOMPARE(at50, QPointF(edge.mtf50, 0.5));
        QVERIFY2(std::abs(drawnAt(plot.curveGraph(), edge.mtf50) - 0.5) < 0.01, qPrintable(QString::number(edge.mtf50)));
        QVERIFY(std::abs(edge.mtf50 - trueMtf50(sigma, angle)) < 0.02);
        QCOMPARE(plot.mtf50Label()->text(), QString("MTF50 %1 c/px").arg(ValueText::formatValue(edge.mtf50)));
        // With the sensor's pitch, in line pairs per mm as well.
        plot.setPixelPitch(1.55);
        plot.showCurve(QStringLiteral("TL edge"), TrendPlot::areaColor(1), reading, &edge);
        QCOMPARE(plot.mtf50Label()->text(), QString("MTF50 %1 c/px\n%2 lp/mm")
                                                .arg(ValueText::formatValue(edge.mtf50))
                                                .arg(edge.mtf50 * 1000 / 1.55, 0, 'f', 1));

        // Nyquist/4: on the curve at 0.125 cycles per pixel.
        QVERIFY(plot.quarterNyquistMarker()->visible());
        const QPointF atQuarter = plot.quarterNyquistMarker()->position->coords();
        QCOMPARE(atQuarter.x(), 0.125);
        QCOMPARE(atQuarter.y(), edge.mtfAtQuarterNyquist);
        QVERIFY(std::abs(drawnAt(plot.curveGraph(), 0.125) - edge.mtfAtQuarterNyquist) < 1e-9);
        QCOMPARE(plot.quarterNyquistLabel()->text(),
                 QString("MTF %1 at Nyquist/4").arg(ValueText::formatValue(edge.mtfAtQuarterNyquist)));

        // Drawn: each marker's ring in its colour where its point lies.
        plot.replot();
        const QImage drawn = plot.grab().toImage();
        const auto ringColour = [&](const QPointF &coords, int side) {
            const QPointF px(plot.xAxis->coordToPixel(coords.x()), plot.yAxis->coordToPixel(coords.y()));
            return drawn.pixelColor(int(std::round(px.x())) + side, int(std::round(px.y())));
        };
        bool white = false;
        bool blue = false;
        for (int side : {-4, -3, 3, 4}) {
            white |= ringColour(at50, side).lightness() > 200 && ringColour(at50, side).blue() > 200
                     && ringColour(at50, side).red() > 200;
            const QColor q = ringColour(atQuarter, side);
            blue |= q.blue() > 200 && q.red() < 140;
        }
        QVERIFY(white);
        QVERIFY(blue);
    }

    // Where the area cannot measure, no curve at all: not the last one,
    // no markers, and "no curve" with the reading's reason.
    void noCurve_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("contrast");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<int>("reason");
        QTest::newRow("edge too steep") << 31.0 << 1.0 << true << int(Reading::Reason::EdgeAngle);
        QTest::newRow("too little contrast") << 6.0 << 0.1 << true << int(Reading::Reason::EdgeContrast);
        QTest::newRow("no frames, no measurement") << 6.0 << 1.0 << false << int(Reading::Reason::NoFrames);
    }

    void noCurve()
    {
        QFETCH(double, angle);
        QFETCH(double, contrast);
        QFETCH(bool, measured);
        QFETCH(int, reason);
        MtfCurvePlot plot;
        plot.resize(240, 220);
        const EdgeMeasurement good = measuredEdge(4.2, 1.3);
        plot.showCurve(QStringLiteral("C edge"), TrendPlot::areaColor(0), Reading::ofEdge(good), &good);
        QVERIFY(plot.hasCurve());

        const EdgeMeasurement edge = measuredEdge(angle, 1.3, contrast);
        const Reading reading = measured ? Reading::ofEdge(edge) : Reading::without(Reading::Reason::NoFrames);
        QCOMPARE(int(reading.reason), reason);
        plot.showCurve(QStringLiteral("C edge"), TrendPlot::areaColor(0), reading, measured ? &edge : nullptr);
        QVERIFY(!plot.hasCurve());
        QCOMPARE(plot.curveGraph()->dataCount(), 0);
        for (const QCPAbstractItem *item : std::initializer_list<const QCPAbstractItem *>{
                 plot.mtf50Marker(), plot.quarterNyquistMarker(), plot.mtf50Label(), plot.quarterNyquistLabel()})
            QVERIFY(!item->visible());
        QVERIFY(plot.noCurveText()->visible());
        const QString said = plot.noCurveText()->text();
        QVERIFY(said.startsWith(QStringLiteral("no curve\n")));
        QCOMPARE(said.mid(9).replace(QLatin1Char('\n'), QLatin1Char(' ')), reading.text());
        // Every line of the reason fits the plot.
        const QFontMetrics metrics(plot.noCurveText()->font());
        for (const QString &line : said.split(QLatin1Char('\n')))
            QVERIFY2(metrics.horizontalAdvance(line) < plot.width(), qPrintable(line));
    }
};

QTEST_MAIN(TestMtfCurvePlot)
#include "tst_mtfcurveplot.moc"
