// The chart finder on charts as a bench films them: every slanted square's
// edges found, measured to within their exact MTF50, placed in the field and
// named sagittal or tangential; nothing found in clutter.

#include "chart/ChartFinder.h"
#include "chart/ChartMeter.h"
#include "chart/ChartTracker.h"
#include "measure/EdgePlace.h"
#include "tests/support/ChartPicture.h"

#include <QtTest>

#include <algorithm>

// Draws charts with known edges, runs the chart code on them and checks the result against the
// drawing. Most tests pass the picture through a new ChartTracker, whose edges are then scored by
// ChartScore or measured one by one; the clutter test asks ChartFinder directly for squares. Each
// test builds its own picture and tracker or finder, so no state passes between tests or rows.
// Declaring ChartPicture as a metatype lets a whole picture be a column of test data.
Q_DECLARE_METATYPE(ChartPicture)

namespace {

// Percentile by nearest rank, without interpolation: of 10 values, p = 95 gives rank ceil(9.5) =
// 10, the largest, and p = 50 gives rank 5, the lower of the two middle ones. Takes a copy because
// it sorts.
double percentileOf(std::vector<double> v, double p)
{
    // On an empty vector the index below would come out as 0 and read past the end.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p / 100 * double(v.size())));
    return v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
}

} // namespace

class TestChartFinder : public QObject
{
    Q_OBJECT

private slots:
    void findsAndMeasures_data();
    void findsAndMeasures();
    void clutterAlone();
    void squareTooSmallOrUpright_data();
    void squareTooSmallOrUpright();
    void edgeAreaClearOfCorners();
};

void TestChartFinder::findsAndMeasures_data()
{
    QTest::addColumn<ChartPicture>("chart");
    // What the rows share: clutter, uneven light and 1 % noise. A row may override any of it
    // afterwards, as the one with 2 % noise does.
    const auto chart = [](cv::Size size, int columns, int rows, double share) {
        ChartPicture c = ChartPicture::grid(size, columns, rows, share, true);
        c.vignetting = 0.3;
        c.noise = 0.01;
        return c;
    };
    {
        ChartPicture c = chart({1920, 1080}, 7, 4, 0.45);
        c.sigmaCentre = 1.0;
        c.sigmaCorner = 2.2;
        QTest::newRow("1080p dark on light, curved focus") << c;
    }
    {
        ChartPicture c = chart({1920, 1080}, 7, 4, 0.45);
        c.darkOnLight = false;
        // Equal blur at centre and corner leaves the tilt alone to vary the focus.
        c.sigmaCentre = 1.3;
        c.sigmaCorner = 1.3;
        c.tilt = 0.8;
        QTest::newRow("1080p light on dark, tilted focus") << c;
    }
    {
        ChartPicture c = chart({1280, 720}, 7, 4, 0.45);
        c.contrast = 1.7;
        c.sigmaCentre = 0.8;
        c.sigmaCorner = 1.6;
        QTest::newRow("720p contrast 1.7") << c;
    }
    {
        ChartPicture c = chart({1280, 720}, 7, 4, 0.45);
        c.contrast = 1.7;
        c.darkOnLight = false;
        c.sigmaCentre = 1.0;
        c.sigmaCorner = 2.0;
        QTest::newRow("720p light on dark, contrast 1.7") << c;
    }
    {
        // 1280 / 9 gives columns of about 142 px, and 0.42 of that is about 60 px, close to the
        // smallest squares the tests below expect to be found.
        ChartPicture c = chart({1280, 720}, 9, 5, 0.42);
        c.sigmaCentre = 0.9;
        c.sigmaCorner = 1.5;
        QTest::newRow("720p squares of 60 px") << c;
    }
    {
        ChartPicture c = chart({1920, 1080}, 7, 4, 0.45);
        c.sigmaCentre = 2.0;
        c.sigmaCorner = 2.5;
        c.noise = 0.02;
        QTest::newRow("1080p blur 2 to 2.5, noise 2 %") << c;
    }
    {
        ChartPicture c = chart({3840, 2160}, 7, 4, 0.45);
        c.sigmaCentre = 0.7;
        c.sigmaCorner = 2.5;
        QTest::newRow("2160p, sharp centre, soft corners") << c;
    }
}

// Every edge found, none that is not there, each measured within the goals
// (MTF50 within 2 % at the 95th percentile and 0.7 % at the median), its
// orientation right where it is plain and its field height within 0.02.
void TestChartFinder::findsAndMeasures()
{
    QFETCH(ChartPicture, chart);
    const cv::Mat grey = chart.render();
    ChartTracker tracker;
    QVector<EdgePlace> edges;
    tracker.track(grey, 0, &edges);
    ChartMeter meter;
    QVector<Reading> readings;
    meter.measure(grey, edges, &readings);
    const ChartScore score = ChartScore::of(chart, edges, readings);
    const double p95 = percentileOf(score.mtfErrors, 95);
    const double med = percentileOf(score.mtfErrors, 50);
    qInfo("%d of %d found, %d false, MTF50 error p95 %.2f %% median %.2f %%, field off by %.4f at worst",
          score.found, score.edges, score.falseEdges, 100 * p95, 100 * med, score.worstFieldError);
    // The same limits as in the checks below, so change both together. The notes have to be
    // printed here, since a failing check returns from the function at once.
    if (score.foundShare() < 0.99 || score.falseEdges > 0 || p95 > 0.02 || med > 0.007 || score.orientationWrong > 0)
        qInfo("%s", qPrintable(score.notes.join('\n')));
    // In a grid of 7 x 4 squares with 112 edges, one miss still passes (111 / 112 = 0.991) and two
    // do not (0.982).
    QVERIFY(score.foundShare() >= 0.99);
    QCOMPARE(score.falseEdges, 0);
    QVERIFY2(p95 <= 0.02, qPrintable(QString::number(100 * p95)));
    QVERIFY2(med <= 0.007, qPrintable(QString::number(100 * med)));
    // Without this, no wrong orientation could also mean that hardly any had been compared.
    QVERIFY(score.orientationChecked > score.edges / 2);
    QCOMPARE(score.orientationWrong, 0);
    QVERIFY(score.worstFieldError <= 0.02);
}

// Dots, words, lines and squares cut by the border, without a whole square:
// nothing is found.
void TestChartFinder::clutterAlone()
{
    for (const bool darkOnLight : {true, false}) {
        ChartPicture chart = ChartPicture::grid({1920, 1080}, 7, 4, 0.45, true);
        // Takes away only the whole squares; the clutter drawn by grid() stays.
        chart.squares.clear();
        chart.darkOnLight = darkOnLight;
        chart.vignetting = 0.3;
        chart.noise = 0.01;
        ChartFinder finder;
        std::vector<ChartSquare> squares;
        finder.find(chart.render(), &squares);
        QVERIFY2(squares.empty(), qPrintable(QString::number(squares.size())));
    }
}

// The rows close in on the limits from both sides: 40 px is refused and 58 px accepted, 1 degree
// refused and 3 accepted, 19 accepted and 30 refused. A square gives all four edges or none.
void TestChartFinder::squareTooSmallOrUpright_data()
{
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("turn");
    QTest::addColumn<int>("edges");
    QTest::newRow("40 px: too small") << 40.0 << 8.0 << 0;
    QTest::newRow("upright") << 120.0 << 0.0 << 0;
    QTest::newRow("turned 1 degree") << 120.0 << 1.0 << 0;
    QTest::newRow("turned 30 degrees") << 120.0 << 30.0 << 0;
    QTest::newRow("turned 3 degrees") << 120.0 << 3.0 << 4;
    QTest::newRow("turned 19 degrees") << 120.0 << 19.0 << 4;
    QTest::newRow("turned -12 degrees") << 120.0 << -12.0 << 4;
    QTest::newRow("58 px, 10 degrees") << 58.0 << 10.0 << 4;
}

// A square whose edges the edge meter cannot measure gives no edge.
void TestChartFinder::squareTooSmallOrUpright()
{
    QFETCH(double, side);
    QFETCH(double, turn);
    QFETCH(int, edges);
    ChartPicture chart;
    chart.size = {400, 300};
    // Centred off the pixel grid. Even 120 px turned 30 degrees reaches only about 82 px from the
    // centre, so the border never cuts the square and a refusal is due to its size or turn.
    chart.squares.push_back({{200.3, 150.6}, side, turn});
    chart.noise = 0.01;
    ChartTracker tracker;
    QVector<EdgePlace> found;
    tracker.track(chart.render(), 0, &found);
    QCOMPARE(found.size(), edges);
    const ChartScore score = ChartScore::of(chart, found);
    // The count alone could be met by edges in the wrong places; the score matches them with the
    // drawn ones.
    QCOMPARE(score.found, edges);
}

// Each edge area lies across its edge from end to end and clear of the
// square's corners: the edge meter measures every one of them.
void TestChartFinder::edgeAreaClearOfCorners()
{
    // Turns near both ends of the accepted range, in both directions.
    for (const double turn : {2.5, 6.0, 12.0, 19.5, -4.0, -19.5}) {
        for (const double side : {56.0, 80.0, 200.0}) {
            ChartPicture chart;
            chart.size = {400, 400};
            chart.squares.push_back({{200.4, 199.7}, side, turn});
            // Strong, even blur widens the edges' transitions, which makes it harder for an area
            // to hold the whole edge profile and still miss the corners.
            chart.sigmaCentre = chart.sigmaCorner = 2.5;
            const cv::Mat grey = chart.render();
            ChartTracker tracker;
            QVector<EdgePlace> found;
            tracker.track(grey, 0, &found);
            // Has to come before the loop, which would pass without checking anything if no edge
            // were found.
            QCOMPARE(found.size(), 4);
            for (const EdgePlace &e : found) {
                const EdgeMeasurement m = measureEdge(grey, cv::Rect(e.rect.x(), e.rect.y(), e.rect.width(), e.rect.height()));
                QVERIFY2(m.status == EdgeMeasurement::Status::Measured,
                         qPrintable(QString("turn %1 side %2 %3: status %4").arg(turn).arg(side).arg(e.name).arg(int(m.status))));
            }
        }
    }
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestChartFinder)
#include "tst_chartfinder.moc"
