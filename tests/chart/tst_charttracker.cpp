#include <QtTest>
class TestChartTracker : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestChartTracker)
#include "tst_charttracker.moc"
