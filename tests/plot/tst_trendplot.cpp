#include "plot/TrendPlot.h"

#include <QtTest>
#include <qcustomplot.h>

#include <memory>

class TestTrendPlot : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> parent;
    QCustomPlot *plot = nullptr;
    QCPTextElement *text = nullptr;

private slots:
    void init()
    {
        parent = std::make_unique<QWidget>();
        plot = TrendPlot::build(parent.get(), &text);
        plot->resize(300, 400);
    }

    void cleanup() { parent.reset(); }

    void builtAsShown()
    {
        QCOMPARE(plot->parent(), parent.get());
        QCOMPARE(text->text(), QString("0.0000"));
        QCOMPARE(text->textColor(), QColor(0, 220, 0, 255));
        QCOMPARE(text->font().family(), QString("Meiryo"));
        QCOMPARE(text->font().pointSize(), 12);
        QVERIFY(text->font().bold());
        QCOMPARE(plot->plotLayout()->element(0, 0), text);
        QCOMPARE(plot->plotLayout()->element(1, 0), plot->axisRect(0));
        QCOMPARE(plot->plotLayout()->rowSpacing(), -10);
        QCOMPARE(plot->yAxis->range(), QCPRange(0.0, 1.1));
        QVERIFY(!plot->xAxis->tickLabels());
        QVERIFY(plot->yAxis->tickLabels());
        QCOMPARE(plot->xAxis->ticker()->tickCount(), 8);
        QCOMPARE(plot->xAxis->basePen().color(), QColor(Qt::white));
        QCOMPARE(plot->yAxis->tickPen().color(), QColor(Qt::white));
        QCOMPARE(plot->xAxis->tickLabelFont().family(), QString("Meiryo UI"));
        QVERIFY(plot->xAxis2->visible());
        QVERIFY(!plot->xAxis2->ticks());
        QVERIFY(!plot->yAxis2->ticks());
        QCOMPARE(plot->xAxis2->basePen().color(), QColor(Qt::white));
        QCOMPARE(plot->graphCount(), 1);
        QCOMPARE(plot->graph(0)->pen().color(), QColor(0, 220, 0, 255));
        QCOMPARE(plot->graph(0)->keyAxis(), plot->xAxis);
    }

    void valueText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << "0.5000";
        QTest::newRow("negative") << -0.01234 << "-0.0123";
        QTest::newRow("above range") << 1.23456 << "1.2346";
        QTest::newRow("zero") << 0.0 << "0.0000";
    }

    void valueText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TrendPlot::formatValue(value), text);
    }

    // The number trails the curve by one frame: it is set after the replot.
    void appendScrollsAndSetsText()
    {
        TrendPlot::append(plot, text, 1.5, 0.25);
        QCOMPARE(plot->graph(0)->dataCount(), 1);
        QCOMPARE(plot->xAxis->range().lower, 1.5 - 8.0);
        QCOMPARE(plot->xAxis->range().upper, 1.5);
        QCOMPARE(plot->xAxis2->range(), plot->xAxis->range());
        QCOMPARE(text->text(), QString("0.2500"));
    }

    // A run of a day holds the same memory as a run of a minute: points that
    // have scrolled out are dropped, except the one the visible line starts from.
    void oldPointsDropped()
    {
        for (int ms = 0; ms <= 20000; ms += 100)
            TrendPlot::append(plot, text, ms / 1000.0, 0.5);
        const auto data = plot->graph(0)->data();
        QCOMPARE(data->size(), 81 + 1);
        QCOMPARE(data->constBegin()->key, 11.9);
        QVERIFY(data->constBegin()->key < plot->xAxis->range().lower);
    }

    void resetEmptiesWithoutRedraw()
    {
        TrendPlot::append(plot, text, 1.0, 0.7);
        const QImage before = plot->grab().toImage();
        TrendPlot::reset(plot);
        QCOMPARE(plot->graph(0)->dataCount(), 0);
        QCOMPARE(plot->grab().toImage(), before);
    }
};

QTEST_MAIN(TestTrendPlot)
#include "tst_trendplot.moc"
