// The field plot: which points each series holds for a set of found edges,
// which edge is the lowest and nearest the centre, and the astigmatism
// between a sagittal and a tangential edge at one place.

#include "plot/FieldPlot.h"

#include <QtTest>

#include <cmath>

namespace {

// One input edge of a test row; series() turns it into an EdgePlace and a Reading with the same
// index.
struct Edge
{
    const char *name;
    double field;
    EdgeOrientation orientation;
    double value; // NaN: no value
    QPointF center;
    QSize area;
};

using Points = QVector<QPointF>;

// Sides of an edge area across and along an edge.
const QSize upright(20, 60);
const QSize lying(60, 20);
const double none = std::numeric_limits<double>::quiet_NaN();

// Copies the graph's points out as (field, value) pairs, so that a whole series can be compared
// with the expected list at once.
Points pointsOf(const QCPGraph *graph)
{
    Points points;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points << QPointF(it->key, it->value);
    return points;
}

} // namespace

// Lets addColumn and QFETCH carry the edges in a QVariant. It must stand at global scope, outside
// the unnamed namespace; Points needs no such line, as Qt knows vectors of QPointF itself.
Q_DECLARE_METATYPE(QVector<Edge>)

class TestFieldPlot : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs series() once for each row. Values are streamed in the order of the columns,
    // and QFETCH finds them by column name and type.
    void series_data()
    {
        QTest::addColumn<QVector<Edge>>("edges");
        QTest::addColumn<Points>("sagittal");
        QTest::addColumn<Points>("tangential");
        // Index into edges of the edge with the smallest field, -1 when there are none.
        QTest::addColumn<int>("centre");
        QTest::addColumn<QString>("lowest");
        QTest::addColumn<QString>("astigmatism");
        // Each series in the order of field height, as the plot keeps its points.

        const auto S = EdgeOrientation::Sagittal;
        const auto T = EdgeOrientation::Tangential;
        const auto U = EdgeOrientation::Unknown;
        QTest::newRow("no edges") << QVector<Edge>{} << Points{} << Points{} << -1
                                  << "Lowest: \u2014" << "Astigmatism: \u2014";
        // The centres are 30 px apart, within the areas' longer side of 60, so the two pair up.
        // The percentage is the gap over the larger value: (0.30 - 0.20) / 0.30 = 33 %.
        QTest::newRow("one of each at one place")
            << QVector<Edge>{{"E1", 0.5, S, 0.30, {100, 100}, upright}, {"E2", 0.25, T, 0.20, {130, 100}, lying}}
            << Points{{0.5, 0.30}} << Points{{0.25, 0.20}} << 1 << "Lowest: E2  0.2000"
            << "Astigmatism: 33 % (E1 / E2)";
        // 61 px apart: farther than either area's longer side.
        QTest::newRow("one of each, apart")
            << QVector<Edge>{{"E1", 0.5, S, 0.30, {100, 100}, upright}, {"E2", 0.25, T, 0.20, {161, 100}, lying}}
            << Points{{0.5, 0.30}} << Points{{0.25, 0.20}} << 1 << "Lowest: E2  0.2000" << "Astigmatism: \u2014";
        // The edges come in falling field order, yet the expected points rise from 0.6 to 0.7.
        QTest::newRow("two sagittal edges: no astigmatism")
            << QVector<Edge>{{"E1", 0.7, S, 0.30, {100, 100}, upright}, {"E2", 0.6, S, 0.10, {110, 100}, lying}}
            << Points{{0.6, 0.10}, {0.7, 0.30}} << Points{} << 1 << "Lowest: E2  0.1000" << "Astigmatism: \u2014";
        // E3 gives no point but is still the centre, at field 0.0. E1 lies 10 px from E2, but
        // without a value it makes no pair.
        QTest::newRow("without value or orientation: no point")
            << QVector<Edge>{{"E1", 0.3, S, none, {100, 100}, upright},
                             {"E2", 0.4, T, 0.25, {110, 100}, lying},
                             {"E3", 0.0, U, 0.40, {480, 270}, lying}}
            << Points{} << Points{{0.4, 0.25}} << 2 << "Lowest: E2  0.2500" << "Astigmatism: \u2014";
        // The first place gives (0.30 - 0.27) / 0.30 = 10 %, the second (0.20 - 0.10) / 0.20 = 50
        // %, which wins. E1 and E2 tie at field 0.2, and the first index is expected as centre.
        QTest::newRow("the largest gap of two places")
            << QVector<Edge>{{"E1", 0.2, S, 0.30, {100, 100}, upright},
                             {"E2", 0.2, T, 0.27, {110, 100}, lying},
                             {"E3", 0.9, S, 0.10, {500, 500}, upright},
                             {"E4", 0.9, T, 0.20, {510, 500}, lying}}
            << Points{{0.2, 0.30}, {0.9, 0.10}} << Points{{0.2, 0.27}, {0.9, 0.20}} << 0 << "Lowest: E3  0.1000"
            << "Astigmatism: 50 % (E3 / E4)";
    }

    void series()
    {
        QFETCH(QVector<Edge>, edges);
        QFETCH(Points, sagittal);
        QFETCH(Points, tangential);
        QFETCH(int, centre);
        QFETCH(QString, lowest);
        QFETCH(QString, astigmatism);
        QVector<EdgePlace> places;
        QVector<Reading> readings;
        for (const Edge &e : edges) {
            EdgePlace place;
            place.name = QLatin1String(e.name);
            place.field = e.field;
            place.orientation = e.orientation;
            place.center = e.center;
            // The corner is the centre less half the size: an upright area at (100, 100) starts at
            // (90, 70).
            place.rect = QRect(QPoint(int(e.center.x()) - e.area.width() / 2, int(e.center.y()) - e.area.height() / 2), e.area);
            places << place;
            // A NaN value keeps this reason, so the edge still has its reading and both lists stay
            // equally long.
            Reading r = Reading::without(Reading::Reason::NoEdge);
            if (!std::isnan(e.value)) {
                r.reason = Reading::Reason::None;
                r.value = e.value;
            }
            readings << r;
        }
        // With no edges, value(0) below yields a default EdgePlace, so the first call still gets
        // one place and one reading.
        FieldPlot plot;
        // What was shown before leaves nothing behind.
        plot.showEdges({places.value(0)}, {Reading::without(Reading::Reason::NoEdge)});
        plot.showEdges(places, readings);
        QCOMPARE(pointsOf(plot.sagittalGraph()), sagittal);
        QCOMPARE(pointsOf(plot.tangentialGraph()), tangential);
        QCOMPARE(plot.summary().centre, centre);
        QCOMPARE(plot.lowestText()->text(), lowest);
        QCOMPARE(plot.astigmatismText()->text(), astigmatism);
        // Every point lies within the axes.
        for (const Points &points : {sagittal, tangential})
            for (const QPointF &p : points)
                QVERIFY(plot.yAxis->range().contains(p.y()) && plot.xAxis->range().contains(p.x()));
    }
};

// The plot is a widget and needs the application object this main creates.
QTEST_MAIN(TestFieldPlot)
#include "tst_fieldplot.moc"
