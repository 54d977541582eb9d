// "Find chart" in the window: the found edges drawn over the picture as light
// outlines and plotted against field height while the operator's areas
// hide, untouched, and come back with a second press or Ctrl+R; a picture
// without a chart says so.

#include "tests/support/ChartPicture.h"
#include "tests/support/MainWindowProbe.h"
#include "TestSettingsFile.h"

#include "app/MainWindow.h"
#include "capture/CameraList.h"
#include "plot/FieldPlot.h"
#include "plot/TrendPlot.h"
#include "view/FieldView.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <qcustomplot.h>

namespace {

const QColor outlineColor(255, 255, 170);

// Pixels of the painted view in the outlines' colour (the grey picture has none).
int outlinePixels(CameraView *view)
{
    const QImage painted = view->viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            count += painted.pixelColor(x, y) == outlineColor;
    return count;
}

QPushButton *findButton(const MainWindow &w)
{
    return w.findChild<QPushButton *>(QStringLiteral("pshFindChart"));
}

QVector<QRect> overlayRects(const MainWindow &w)
{
    QVector<QRect> rects;
    for (RoiObject *roi : {MainWindowProbe::white(w), MainWindowProbe::black(w), MainWindowProbe::measure(w)})
        rects << roi->imageRect();
    for (RoiObject *roi : MainWindowProbe::further(w))
        rects << roi->imageRect();
    return rects;
}

QVector<bool> overlaysShown(const MainWindow &w)
{
    QVector<bool> shown;
    for (RoiObject *roi : {MainWindowProbe::white(w), MainWindowProbe::black(w), MainWindowProbe::measure(w)})
        shown << roi->isVisible();
    for (RoiObject *roi : MainWindowProbe::further(w))
        shown << roi->isVisible();
    return shown;
}

} // namespace

class TestFindChart : public QObject
{
    Q_OBJECT

private slots:
    void findAndGiveBack_data()
    {
        QTest::addColumn<bool>("simulated"); // the simulated camera, or a chart picture played
        QTest::addColumn<bool>("byKey");     // G, or the button
        QTest::addColumn<bool>("backByReset"); // Ctrl+R, or the button again
        QTest::newRow("simulated camera, button, button") << true << false << false;
        QTest::newRow("chart picture, button, button") << false << false << false;
        QTest::newRow("chart picture, G, Ctrl+R") << false << true << true;
        QTest::newRow("chart picture, button, Ctrl+R") << false << false << true;
    }

    void findAndGiveBack()
    {
        QFETCH(bool, simulated);
        QFETCH(bool, byKey);
        QFETCH(bool, backByReset);
        TestSettingsFile settings;
        // The operator's areas at odd places, which Reset areas would move.
        settings.write("[MTF]\nAREA=@Rect(221 283 197 153)\nBLACK_AREA=@Rect(383 44 201 151)\n"
                       "WHITE_AREA=@Rect(61 47 199 149)\n\n[SYSTEM]\nDEVICE_NO="
                       + QByteArray::number(simulatedCameraNo) + "\n");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (!simulated) {
            ChartPicture chart = ChartPicture::grid({960, 540}, 4, 2, 0.45, false);
            chart.noise = 0.01;
            const QString picture = dir.filePath("chart.png");
            QVERIFY(cv::imwrite(picture.toStdString(), chart.render()));
            QVERIFY(w.playVideoFile(picture));
        }
        // An area of the operator's beside the three, moved off its place.
        findChild(w, "pshAddArea")->click();
        QCOMPARE(MainWindowProbe::further(w).size(), 1);
        int lastCount = -1; // readings of the newest frame
        connect(MainWindowProbe::session(w), &Session::readingAdded, this,
                [&lastCount](const TimedReading &r, const QVector<double> &) { lastCount = r.readings.size(); });
        findChild(w, "pshStart")->click();
        QTRY_COMPARE_WITH_TIMEOUT(lastCount, 2, 20000);
        const AreaSet own = w.measuringSession().areas();
        const QVector<QRect> ownRects = overlayRects(w);
        QCOMPARE(overlaysShown(w), QVector<bool>(4, true));
        CameraView *view = MainWindowProbe::view(w);
        QCOMPARE(outlinePixels(view), 0);
        QCOMPARE(MainWindowProbe::measure(w)->imageRect(), simulated ? QRect(221, 283, 197, 153) : QRect(332, 318, 295, 173));

        if (byKey)
            QTest::keyClick(&w, Qt::Key_G);
        else
            findButton(w)->click();
        QVERIFY(findButton(w)->isChecked());
        QVERIFY(w.measuringSession().finding());
        QCOMPARE(overlaysShown(w), QVector<bool>(4, false));
        QTRY_VERIFY_WITH_TIMEOUT(!view->outlines().isEmpty(), 20000);
        if (!simulated)
            QTRY_COMPARE_WITH_TIMEOUT(view->outlines().size(), 32, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(lastCount > 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(outlinePixels(view) > 0, 20000);
        // The number names the edge it shows.
        TrendPlot *trend = MainWindowProbe::trend(w);
        QTRY_VERIFY_WITH_TIMEOUT(trend->stateText()->text().contains(QStringLiteral("Centre: E")), 20000);
        QCOMPARE(w.measuringSession().areas(), own);
        // With the edge's best.
        QTRY_VERIFY_WITH_TIMEOUT(trend->bestText()->text().startsWith(QStringLiteral("Best 0.")), 20000);
        // Beside the curve the field plot, in the field view's place, with
        // a point for every edge that read a value and lies one way or the
        // other.
        auto *field = w.findChild<FieldPlot *>(QStringLiteral("fieldPlot"));
        QVERIFY(field->isVisible());
        QVERIFY(!w.findChild<FieldView *>()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(field->sagittalGraph()->dataCount() + field->tangentialGraph()->dataCount() > 0, 20000);
        QVERIFY(field->sagittalGraph()->dataCount() + field->tangentialGraph()->dataCount() <= view->outlines().size());
        if (!simulated) {
            QVERIFY(field->sagittalGraph()->dataCount() > 0);
            QVERIFY(field->tangentialGraph()->dataCount() > 0);
        }
        QVERIFY(field->lowestText()->text().startsWith(QStringLiteral("Lowest: E")));
        // Show lowest: the number is the lowest edge's, named.
        findChild(w, "pshShowLowest")->click();
        QTRY_VERIFY_WITH_TIMEOUT(trend->stateText()->text().contains(QStringLiteral("Lowest: E")), 20000);
        findChild(w, "pshShowLowest")->click();

        if (backByReset)
            QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        else
            findButton(w)->click();
        QVERIFY(!findButton(w)->isChecked());
        QVERIFY(!w.measuringSession().finding());
        QVERIFY(view->outlines().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(outlinePixels(view), 0, 20000);
        QCOMPARE(overlaysShown(w), QVector<bool>(4, true));
        QVERIFY(!field->isVisible());
        QVERIFY(w.findChild<FieldView *>()->isVisible());
        QCOMPARE(w.measuringSession().areas(), own);
        QCOMPARE(overlayRects(w), ownRects);
        // The areas are measured again: a reading for each of the two
        // measurement areas.
        QTRY_COMPARE_WITH_TIMEOUT(lastCount, 2, 20000);
        w.on_pshStop_clicked();
    }

    // A picture without a chart: the grey dash and "No chart found", no
    // outline, the operator's areas as they were.
    void noChart()
    {
        TestSettingsFile settings;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString picture = dir.filePath("grey.png");
        QVERIFY(cv::imwrite(picture.toStdString(), cv::Mat(480, 640, CV_8UC1, cv::Scalar(150))));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.playVideoFile(picture));
        const AreaSet own = w.measuringSession().areas();
        findButton(w)->click();
        findChild(w, "pshStart")->click();
        TrendPlot *trend = MainWindowProbe::trend(w);
        QTRY_VERIFY_WITH_TIMEOUT(trend->stateText()->text().contains(QStringLiteral("No chart found")), 20000);
        QCOMPARE(trend->valueText()->text(), QStringLiteral("\u2014"));
        QVERIFY(MainWindowProbe::view(w)->outlines().isEmpty());
        QCOMPARE(w.measuringSession().areas(), own);
        w.on_pshStop_clicked();
    }

private:
    static QPushButton *findChild(const MainWindow &w, const char *name)
    {
        auto *b = w.findChild<QPushButton *>(QLatin1String(name));
        if (!b)
            qFatal("no button %s", name);
        return b;
    }
};

QTEST_MAIN(TestFindChart)
#include "tst_findchart.moc"
