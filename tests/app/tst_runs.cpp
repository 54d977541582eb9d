// Capture runs in the main window: Start, Stop, the frame display, the
// commands while running, Setup and bad settings, all with cameras the test
// controls.

#include "TestSettingsFile.h"

#include "app/MainWindow.h"
#include "capture/Capture.h"
#include "capture/SimulatedCamera.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"
#include "tests/support/SceneCamera.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <qcustomplot.h>

#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>

namespace {

// A 640 x 480 chart: white and black fields under the default reference
// areas, and two bar patterns in the lower half: full contrast at the
// default measurement area, half contrast to its right.
cv::Mat chart()
{
    cv::Mat bgr(480, 640, CV_8UC3, cv::Scalar::all(128));
    bgr(cv::Rect(40, 30, 240, 180)).setTo(cv::Scalar::all(255));
    bgr(cv::Rect(360, 30, 240, 180)).setTo(cv::Scalar::all(0));
    for (int x = 0; x < 200; ++x) {
        const bool dark = (x / 8) % 2;
        bgr(cv::Rect(220 + x, 285, 1, 150)).setTo(cv::Scalar::all(dark ? 0 : 255));
        bgr(cv::Rect(430 + x, 285, 1, 150)).setTo(cv::Scalar::all(dark ? 64 : 191));
    }
    return bgr;
}

// Presses OK on the next message box or setup dialog, after `edit` ran on it.
// The polling timer is a child of the application until it answers; a test's
// cleanup() ends one still waiting, so that it never answers a later test's
// dialog.
void answerNextDialog(std::function<void(QWidget *)> edit = {})
{
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setObjectName("dialogAnswerer");
    QObject::connect(poll, &QTimer::timeout, poll, [poll, edit] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->deleteLater();
        if (edit)
            edit(modal);
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->button(QMessageBox::Ok)->click();
        else if (auto *ok = modal->findChild<QPushButton *>("pshOK"))
            ok->click();
    });
    poll->start(20);
}

} // namespace

class TestRuns : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettingsFile> file;
    std::shared_ptr<SceneCamera::Scene> scene;

    static QString label(MainWindow &w, const char *name) { return w.findChild<QLabel *>(name)->text(); }
    static void click(MainWindow &w, const char *button) { w.findChild<QPushButton *>(button)->click(); }
    static int points(MainWindow &w) { return w.customPlot->graph(0)->dataCount(); }

    // Device 0 films the scene, device 1 is the simulated camera, others do
    // not exist.
    void useCameras()
    {
        Capture::setCameraFactory([scene = scene](int deviceNo) -> std::unique_ptr<cv::VideoCapture> {
            if (deviceNo == 0)
                return std::make_unique<SceneCamera>(scene);
            if (deviceNo == 1)
                return std::make_unique<SimulatedCamera>();
            return nullptr;
        });
    }

private slots:
    void init()
    {
        file = std::make_unique<TestSettingsFile>();
        scene = std::make_shared<SceneCamera::Scene>();
        scene->show(chart());
        useCameras();
    }

    void cleanup()
    {
        qDeleteAll(QCoreApplication::instance()->findChildren<QTimer *>("dialogAnswerer", Qt::FindDirectChildrenOnly));
        Capture::setCameraFactory({});
        file.reset();
    }

    void runShowsFramesAndStopKeepsThem()
    {
        MainWindow w;
        click(w, "pshStart");
        QVERIFY(w.captureThread.isRunning());
        QTRY_VERIFY(points(w) >= 3);
        QCOMPARE(w.cameraView->image().size(), QSize(640, 480));
        QCOMPARE(w.cameraView->image().format(), QImage::Format_Grayscale8);
        QCOMPARE(w.valueText->text(), QString("1.0000"));
        QVERIFY(label(w, "fpsLabel") != "0.0 fps");

        click(w, "pshStop");
        QVERIFY(!w.captureThread.isRunning());
        QVERIFY(!w.capture);
        const int kept = points(w);
        const QImage picture = w.cameraView->image();
        const QString fps = label(w, "fpsLabel");
        QTest::qWait(100);
        QCOMPARE(points(w), kept);
        QCOMPARE(w.cameraView->image(), picture);
        QCOMPARE(label(w, "fpsLabel"), fps);
        QCOMPARE(w.valueText->text(), QString("1.0000"));
    }

    // The simulated camera at 30 fps: frames come at about its rate and the
    // value follows its lens through focus.
    void simulatedCameraRun()
    {
        file->write("[SYSTEM]\nDEVICE_NO=1\nFPS=30\n");
        MainWindow w;
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 1);
        const int first = points(w);
        QSet<QString> values;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) {
            QTest::qWait(50);
            values.insert(w.valueText->text());
        }
        const int perSecond = int((points(w) - first) / (clock.elapsed() / 1000.0));
        QVERIFY2(perSecond >= 10 && perSecond <= 40, qPrintable(QString::number(perSecond)));
        QVERIFY(values.size() > 10);
        QCOMPARE(w.cameraView->image().size(), QSize(640, 480));
        click(w, "pshStop");
        const QString kept = w.valueText->text();
        QTest::qWait(100);
        QCOMPARE(w.valueText->text(), kept);
    }

    void startWhileRunningAndStopWhileIdleDoNothing()
    {
        MainWindow w;
        click(w, "pshStop");
        QVERIFY(!w.captureThread.isRunning());
        click(w, "pshStart");
        Capture *worker = w.capture;
        QVERIFY(worker);
        const quint64 run = w.runNumber;
        click(w, "pshStart");
        QCOMPARE(w.capture, worker);
        QCOMPARE(w.runNumber, run);
    }

    void cameraThatDoesNotOpen()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 2);
        click(w, "pshStop");
        const QImage curve = w.customPlot->grab().toImage();

        scene->opens = false;
        QString title, text;
        answerNextDialog([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        });
        click(w, "pshStart");
        QCOMPARE(title, QString("Lumivex"));
        QCOMPARE(text, QString("Device open error."));
        QVERIFY(!w.captureThread.isRunning());
        QVERIFY(!w.capture);
        QCOMPARE(points(w), 0);
        QCOMPARE(w.customPlot->grab().toImage(), curve);
    }

    void negativeDeviceDoesNothing()
    {
        file->write("[SYSTEM]\nDEVICE_NO=-3\n");
        MainWindow w;
        click(w, "pshStart");
        QVERIFY(!w.captureThread.isRunning());
        QVERIFY(!w.capture);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void fpsText_data()
    {
        QTest::addColumn<double>("cycTime");
        QTest::addColumn<QString>("text");
        QTest::newRow("33 ms") << 33.0 << "30.3 fps";
        QTest::newRow("200 ms") << 200.0 << "5.0 fps";
        QTest::newRow("0 ms") << 0.0 << "inf fps";
    }

    void fpsText()
    {
        QFETCH(double, cycTime);
        QFETCH(QString, text);
        scene->show(cv::Mat()); // a camera that gives no frames
        MainWindow w;
        click(w, "pshStart");
        w.redraw(QImage(4, 4, QImage::Format_Grayscale8), 0.5, cycTime);
        QCOMPARE(label(w, "fpsLabel"), text);
        QCOMPARE(points(w), 1);
    }

    void frameOfAnEarlierRunDropped()
    {
        MainWindow w;
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 1);
        // As if a new run had begun while this worker's frames are queued.
        ++w.runNumber;
        const int before = points(w);
        QTest::qWait(150);
        QCOMPARE(points(w), before);
    }

    void frameWhileIdleDropped()
    {
        MainWindow w;
        w.redraw(QImage(4, 4, QImage::Format_Grayscale8), 0.5, 10);
        QCOMPARE(points(w), 0);
        QCOMPARE(label(w, "fpsLabel"), QString("0.0 fps"));
        QVERIFY(w.cameraView->image().isNull());
    }

    void displayModeWhileRunning()
    {
        MainWindow w;
        click(w, "pshStart");
        click(w, "pshColor");
        QTRY_COMPARE(w.cameraView->image().format(), QImage::Format_RGB888);
        click(w, "pshGray");
        QTRY_COMPARE(w.cameraView->image().format(), QImage::Format_Grayscale8);
    }

    // The drag's moves pass the overlay up to the window, which hands the
    // moved area to the worker: the value follows.
    void dragDuringRunMovesTheMeasuredArea()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w, "pshStart");
        QTRY_COMPARE(w.valueText->text(), QString("1.0000"));

        RoiObject *roi = w.measureRoi;
        const QPoint grip(100, 75);
        const QPoint screen = roi->mapToGlobal(grip);
        QTest::mousePress(roi, Qt::LeftButton, Qt::NoModifier, grip);
        QMouseEvent move(QEvent::MouseMove, grip + QPoint(210, 0), screen + QPoint(210, 0), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(roi, &move);
        QTest::mouseRelease(roi, Qt::LeftButton, Qt::NoModifier, grip + QPoint(210, 0));
        QCOMPARE(roi->imageRect().topLeft(), QPoint(430, 285));
        QTRY_COMPARE(w.valueText->text(), QString("0.4980"));
    }

    void dragWhileIdleSendsNothingUntilStart()
    {
        MainWindow w;
        w.measureRoi->move(430, 285);
        click(w, "pshStart");
        QTRY_COMPARE(w.valueText->text(), QString("0.4980"));
    }

    // While the stop procedure waits, a second Stop and a close arrive; the
    // worker is stopped and deleted once.
    void commandsDuringStop()
    {
        scene->periodMs = 200;
        MainWindow w;
        w.show();
        click(w, "pshStart");
        QTest::qWait(50);
        QTimer::singleShot(20, &w, [&w] {
            click(w, "pshStop");
            w.close();
            click(w, "pshStart");
        });
        click(w, "pshStop");
        QVERIFY(!w.captureThread.isRunning());
        QVERIFY(!w.capture);
        QVERIFY(!w.stopping);
    }

    void setupAcceptedWhileRunningRestarts()
    {
        MainWindow w;
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 1);
        QTest::qWait(300);
        const quint64 firstRun = w.runNumber;
        scene->show([] {
            cv::Mat big;
            cv::resize(chart(), big, cv::Size(800, 600), 0, 0, cv::INTER_NEAREST);
            return big;
        }());
        answerNextDialog([](QWidget *dialog) {
            dialog->findChild<QComboBox *>("cboSizeX")->setCurrentText("800");
            dialog->findChild<QComboBox *>("cboSizeY")->setCurrentText("600");
        });
        click(w, "pshSetup");
        QVERIFY(w.captureThread.isRunning());
        QCOMPARE(w.runNumber, firstRun + 1);
        QCOMPARE(label(w, "sizeLabel"), QString("800 x 600"));
        QVERIFY(w.windowTitle().startsWith("Lumivex [800 x 600] - "));
        QCOMPARE(w.cameraView->size(), QSize(800, 600));
        QTRY_VERIFY(points(w) >= 1);
        QVERIFY(w.customPlot->graph(0)->data()->constBegin()->key < 0.25);
        QTRY_COMPARE(w.cameraView->image().size(), QSize(800, 600));
    }

    void setupWithoutCameraStops()
    {
        MainWindow w;
        click(w, "pshStart");
        answerNextDialog([](QWidget *dialog) { dialog->findChild<QComboBox *>("cboDevice")->setCurrentIndex(-1); });
        click(w, "pshSetup");
        QVERIFY(!w.captureThread.isRunning());
        QCOMPARE(w.deviceNo, -1);
        QVERIFY(w.windowTitle().endsWith("] - "));
    }

    void setupCancelledChangesNothing()
    {
        MainWindow w;
        click(w, "pshStart");
        Capture *worker = w.capture;
        auto *poll = new QTimer(&w);
        connect(poll, &QTimer::timeout, [poll] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                poll->stop();
                dialog->findChild<QComboBox *>("cboSizeX")->setCurrentText("320");
                dialog->findChild<QPushButton *>("pshCancel")->click();
            }
        });
        poll->start(20);
        click(w, "pshSetup");
        QCOMPARE(w.capture, worker);
        QCOMPARE(w.frameWidth, 640);
        const int before = points(w);
        QTRY_VERIFY(points(w) > before);
    }

    // Only a hand-edited file (or typing) gives these: start, Start, run a
    // moment, close. Nothing crashes or hangs, and the file stays readable
    // with three usable areas.
    void badSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("scale 0") << QByteArray("[SYSTEM]\nSCALE=0\n");
        QTest::newRow("scale negative") << QByteArray("[SYSTEM]\nSCALE=-2\n");
        QTest::newRow("scale huge") << QByteArray("[SYSTEM]\nSCALE=1e300\n");
        QTest::newRow("scale nan") << QByteArray("[SYSTEM]\nSCALE=nan\n");
        QTest::newRow("display mode 7") << QByteArray("[SYSTEM]\nDISP_MODE=7\n");
        QTest::newRow("width 0") << QByteArray("[SYSTEM]\nX_SIZE=0\n");
        QTest::newRow("height negative") << QByteArray("[SYSTEM]\nY_SIZE=-480\n");
        QTest::newRow("width huge") << QByteArray("[SYSTEM]\nX_SIZE=100000000\n");
        QTest::newRow("both huge") << QByteArray("[SYSTEM]\nX_SIZE=100000000\nY_SIZE=100000000\n");
        QTest::newRow("fps 0") << QByteArray("[SYSTEM]\nFPS=0\nDEVICE_NO=1\n");
        QTest::newRow("fps negative") << QByteArray("[SYSTEM]\nFPS=-5\nDEVICE_NO=1\n");
        QTest::newRow("simulated camera huge") << QByteArray("[SYSTEM]\nX_SIZE=100000000\nDEVICE_NO=1\n");
        QTest::newRow("device -3") << QByteArray("[SYSTEM]\nDEVICE_NO=-3\n");
        QTest::newRow("device 99") << QByteArray("[SYSTEM]\nDEVICE_NO=99\n");
        QTest::newRow("garbage areas") << QByteArray("[MTF]\nAREA=garbage\nWHITE_AREA=@Rect(\nBLACK_AREA=@Rect(a b c d)\n");
        QTest::newRow("negative areas") << QByteArray("[MTF]\nAREA=@Rect(-500 -500 -20 -30)\n");
        QTest::newRow("areas far outside") << QByteArray("[MTF]\nAREA=@Rect(2000000000 2000000000 2000000000 2000000000)\nWHITE_AREA=@Rect(100000 5 10 10)\n");
    }

    void badSettings()
    {
        QFETCH(QByteArray, ini);
        file->write(ini);
        {
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            answerNextDialog();
            click(w, "pshStart");
            QTest::qWait(300);
            for (const char *b : {"pshZoomIn", "pshFit", "pshColor", "pshZoomOut"})
                click(w, b);
            QTest::qWait(100);
            w.close();
            const QRect view(QPoint(0, 0), w.cameraView->size());
            for (RoiObject *roi : {w.whiteRoi, w.blackRoi, w.measureRoi}) {
                QVERIFY(roi->width() > 0 && roi->height() > 0);
                QVERIFY(view.isEmpty() || roi->geometry().intersects(view));
            }
        }
        QSettings settings(file->path(), QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        for (const char *key : {"MTF/AREA", "MTF/WHITE_AREA", "MTF/BLACK_AREA"})
            QVERIFY2(!settings.value(key).toRect().isEmpty(), key);
    }
};

QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
