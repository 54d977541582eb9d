// The printable chart: it renders, it is the chart the simulated camera
// films, and the meter reads a sharp print of it as near 1.0.

#include "measure/MtfMeter.h"
#include "capture/FocusChart.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

#include <opencv2/core.hpp>

#include <array>
#include <cstring>

// Rasterises the built SVG once in initTestCase, which Qt Test runs before the other slots and
// whose failure skips them. The resulting gray image is shared, read only, by the layout
// comparison and the meter test. The two tests between them read the SVG as raw bytes instead.
class ChartTest : public QObject
{
    Q_OBJECT

private:
    QImage print; // the chart part of the page at 640 x 480, 8-bit gray

private slots:
    void initTestCase()
    {
        QSvgRenderer svg(QString(LUMIVEX_CHART));
        QVERIFY(svg.isValid());
        // Red turns into a gray of about 87, neither paper nor ink, so a spot the SVG leaves
        // unpainted counts as a difference in the layout test.
        QImage page(640, 480, QImage::Format_RGB32);
        page.fill(Qt::red);
        // Maps one chart unit to one pixel, so the areas of focusChart() can be used on the print
        // unscaled.
        svg.setViewBox(QRectF(0, 0, 640, 480));
        QPainter painter(&page);
        svg.render(&painter);
        painter.end();
        print = page.convertToFormat(QImage::Format_Grayscale8);
    }

    void printsAtA4AndLetter()
    {
        QFile file(LUMIVEX_CHART);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // A4 on its side is 297 x 210 mm and Letter 279 x 216 mm, so this size fits both.
        QVERIFY(text.contains("width=\"256mm\""));
        QVERIFY(text.contains("height=\"200mm\""));
    }

    // The copy in docs/, for printing without a build, is the current chart.
    void documentedCopyIsCurrent()
    {
        QFile built(LUMIVEX_CHART), documented(LUMIVEX_SOURCE_DIR "/docs/lumivex-chart.svg");
        QVERIFY(built.open(QIODevice::ReadOnly));
        QVERIFY(documented.open(QIODevice::ReadOnly));
        QVERIFY2(built.readAll() == documented.readAll(), "copy the built chart to docs/lumivex-chart.svg");
    }

    void sameLayoutAsTheSimulatedCamera()
    {
        cv::Mat filmed;
        renderFocusChart(filmed, cv::Size(640, 480), 0);
        // Print levels are paper and ink; the camera's are 230 and 25.
        int differing = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const int printed = qGray(print.pixel(x, y));
                const int seen = filmed.at<quint8>(y, x);
                // The middle class takes blended edge pixels, which may differ between the two
                // renderers.
                const int printClass = printed > 200 ? 2 : printed < 55 ? 0 : 1;
                const int seenClass = seen > 180 ? 2 : seen < 75 ? 0 : 1;
                differing += printClass != seenClass;
            }
        }
        // The integer limit is 307, so at most 306 pixels may differ.
        QVERIFY2(differing < 640 * 480 / 1000, qPrintable(QString::number(differing)));
    }

    void sharpPrintMeasuresNearOne()
    {
        const FocusChart &chart = focusChart();
        std::vector<quint8> gray(640 * 480);
        // Copied by rows because QImage may pad its scan lines, while the buffer is packed.
        for (int y = 0; y < 480; ++y)
            memcpy(gray.data() + y * 640, print.constScanLine(y), 640);
        MtfMeter meter;
        QCOMPARE(meter.setImage(gray.data(), 640, 480, 8), 0);
        auto area = [](const QRect &r) { return std::array<int, 4>{r.x(), r.y(), r.width(), r.height()}; };
        const auto w = area(chart.whiteArea), b = area(chart.blackArea), m = area(chart.measureArea);
        meter.setWhiteArea(w[0], w[1], w[2], w[3]);
        meter.setBlackArea(b[0], b[1], b[2], b[3]);
        meter.setMeasureArea(m[0], m[1], m[2], m[3]);
        // Starts outside the accepted range, so a value left unwritten fails below.
        double value = -1;
        QCOMPARE(meter.compute(&value), 0);
        QVERIFY2(value > 0.97 && value <= 1.0, qPrintable(QString::number(value)));
    }
};

QTEST_MAIN(ChartTest)
#include "tst_chart.moc"
