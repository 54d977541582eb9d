// The chart tracker on films: a chart drifting across the picture while the
// focus changes, squares entering and leaving; every edge keeps its name and
// no name ever moves to another edge.

#include "chart/ChartTracker.h"
#include "tests/support/ChartPicture.h"

#include <QtTest>

#include <map>

namespace {

// The true edge (square * 4 + side, among all the chart's squares) that a
// found edge lies on, or -1.
int trueEdgeOf(const ChartPicture &chart, const EdgePlace &found)
{
    ChartPicture one = chart;
    for (size_t s = 0; s < chart.squares.size(); ++s) {
        one.squares = {chart.squares[s]};
        const std::vector<ChartPicture::Edge> edges = one.edges();
        for (size_t side = 0; side < edges.size(); ++side) {
            const ChartPicture::Edge &e = edges[side];
            if (std::hypot(e.middle.x - found.center.x(), e.middle.y - found.center.y()) < 6)
                return int(s * 4 + side);
        }
    }
    return -1;
}

} // namespace

class TestChartTracker : public QObject
{
    Q_OBJECT

private slots:
    void driftingFilm_data();
    void driftingFilm();
    void lostSquareSearchedAgain();
    void filmStartingAgain();
};

void TestChartTracker::driftingFilm_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<bool>("darkOnLight");
    QTest::newRow("3 px a frame to the left, dark squares") << -3.0 << -0.5 << true;
    QTest::newRow("3 px a frame down and right, light squares") << 2.1 << 2.1 << false;
}

// 60 frames at 30 a second, the chart drifting 3 pixels a frame and the
// focus softening: no name ever moves to another edge, an edge seen in two
// frames in a row keeps its name, nothing is reported that is not an edge,
// and nearly every edge of a square well inside the picture is reported.
void TestChartTracker::driftingFilm()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(bool, darkOnLight);
    ChartPicture base = ChartPicture::grid({1600, 900}, 8, 5, 0.45, false);
    base.size = {1280, 720};
    base.darkOnLight = darkOnLight;
    base.vignetting = 0.3;
    base.noise = 0.01;
    const cv::Point2d start(dx < 0 ? -40 : -200, dy < 0 ? -20 : -120);

    ChartTracker tracker;
    std::map<QString, int> edgeOfName;
    std::map<int, QString> nameOfEdge; // in the frame before
    int expected = 0;
    int reported = 0;
    double lastSearch = -1;
    for (int frame = 0; frame < 60; ++frame) {
        ChartPicture chart = base.shifted(start.x + dx * frame, start.y + dy * frame);
        chart.sigmaCentre = 1.0 + 0.02 * frame;
        chart.sigmaCorner = chart.sigmaCentre + 0.6;
        chart.seed = std::uint64_t(frame + 1);
        const double seconds = frame / 30.0;
        QVector<EdgePlace> edges;
        tracker.track(chart.render(), seconds, &edges);
        if (tracker.searchedLast()) {
            QVERIFY(lastSearch < 0 || seconds - lastSearch <= 0.5);
            lastSearch = seconds;
        }
        std::map<int, QString> now;
        for (const EdgePlace &e : edges) {
            const int edge = trueEdgeOf(chart, e);
            QVERIFY2(edge >= 0, qPrintable(QString("frame %1: %2 is no edge").arg(frame).arg(e.name)));
            const auto known = edgeOfName.find(e.name);
            if (known != edgeOfName.end())
                QVERIFY2(known->second == edge, qPrintable(QString("frame %1: %2 moved").arg(frame).arg(e.name)));
            edgeOfName[e.name] = edge;
            QVERIFY2(!now.count(edge), qPrintable(QString("frame %1: an edge named twice").arg(frame)));
            now[edge] = e.name;
            const auto before = nameOfEdge.find(edge);
            if (before != nameOfEdge.end())
                QCOMPARE(e.name, before->second);
        }
        nameOfEdge = now;
        const std::vector<ChartPicture::Edge> wellInside = chart.edges(48);
        expected += int(wellInside.size());
        for (const ChartPicture::Edge &t : wellInside) {
            for (const EdgePlace &e : edges)
                reported += std::hypot(t.middle.x - e.center.x(), t.middle.y - e.center.y()) < 6;
        }
    }
    // Squares that came in are picked up by the next full search.
    QVERIFY2(reported >= 0.97 * expected, qPrintable(QString("%1 of %2").arg(reported).arg(expected)));
}

// A square that disappears (covered) is given up, and the very next frame
// searches the whole picture; a square that appears is then found at once.
void TestChartTracker::lostSquareSearchedAgain()
{
    ChartPicture chart = ChartPicture::grid({960, 540}, 4, 2, 0.45, false);
    chart.noise = 0.01;
    ChartTracker tracker;
    QVector<EdgePlace> edges;
    tracker.track(chart.render(), 0, &edges);
    QCOMPARE(edges.size(), 32);
    tracker.track(chart.render(), 0.033, &edges);
    QVERIFY(!tracker.searchedLast());
    QCOMPARE(edges.size(), 32);
    const auto namesOf = [](const QVector<EdgePlace> &found) {
        QSet<QString> names;
        for (const EdgePlace &e : found)
            names << e.name;
        return names;
    };
    const QSet<QString> all = namesOf(edges);
    ChartPicture covered = chart;
    covered.squares.erase(covered.squares.begin() + 2);
    tracker.track(covered.render(), 0.067, &edges);
    QVERIFY(!tracker.searchedLast());
    QCOMPARE(edges.size(), 28);
    const QSet<QString> gone = all - namesOf(edges);
    QCOMPARE(gone.size(), 4);
    tracker.track(chart.render(), 0.1, &edges);
    QVERIFY(tracker.searchedLast());
    QCOMPARE(edges.size(), 32);
    // The square that came back has new names, E33 ... E36; the old ones
    // are not handed out again.
    const QSet<QString> now = namesOf(edges);
    QCOMPARE(now - all, (QSet<QString>{"E33", "E34", "E35", "E36"}));
    QVERIFY(!now.intersects(gone));
}

// A film that starts again (its time runs back) is searched afresh; its
// edges keep their names where they are the same.
void TestChartTracker::filmStartingAgain()
{
    ChartPicture chart = ChartPicture::grid({960, 540}, 4, 2, 0.45, false);
    chart.noise = 0.01;
    const cv::Mat grey = chart.render();
    ChartTracker tracker;
    QVector<EdgePlace> first;
    tracker.track(grey, 5.0, &first);
    tracker.track(grey, 5.03, &first);
    QVector<EdgePlace> again;
    tracker.track(grey, 0, &again);
    QVERIFY(tracker.searchedLast());
    QCOMPARE(again.size(), first.size());
    for (int i = 0; i < again.size(); ++i)
        QCOMPARE(again[i].name, first[i].name);
}

QTEST_GUILESS_MAIN(TestChartTracker)
#include "tst_charttracker.moc"
