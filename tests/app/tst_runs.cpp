// Capture runs in the main window: Start, Stop, the frame display, the
// commands while running, Setup and bad settings, all with cameras the test
// controls.

#include "TestSettingsFile.h"

#include "app/MainWindow.h"
#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "capture/FrameRecorder.h"
#include "capture/SimulatedCamera.h"
#include "session/SettingsFile.h"
#include "plot/TrendPlot.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"
#include "tests/support/MainWindowProbe.h"
#include "tests/support/MjpgCamera.h"
#include "tests/support/SceneCamera.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <limits>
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

// Fields of 250 and 5 and bars of `low` and `high` at the default
// measurement area: nothing clips, so the readings are valid; bars of 5 and
// 250 give 1, bars of 63 and 186 about 0.5.
cv::Mat barChart(int low, int high)
{
    cv::Mat bgr(480, 640, CV_8UC3, cv::Scalar::all(128));
    bgr(cv::Rect(40, 30, 240, 180)).setTo(cv::Scalar::all(250));
    bgr(cv::Rect(360, 30, 240, 180)).setTo(cv::Scalar::all(5));
    for (int x = 0; x < 200; ++x)
        bgr(cv::Rect(220 + x, 285, 1, 150)).setTo(cv::Scalar::all((x / 8) % 2 ? low : high));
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

// Selects camera `deviceNo` in the setup dialog. The tests' cameras film as
// devices 0 and 1, which the machine's camera list need not have: the
// dialog gets rows for them in front of the machine's.
void chooseCamera(QWidget *dialog, int deviceNo)
{
    auto *device = dialog->findChild<QComboBox *>("cboDevice");
    for (int row = 0; row <= deviceNo; ++row)
        device->insertItem(row, QStringLiteral("Test camera %1").arg(row));
    device->setCurrentIndex(deviceNo);
}

// The scene's camera, noting the properties it is given at open and refusing
// the gain, as many USB cameras do.
class NoGainCamera : public SceneCamera
{
public:
    using Requests = QList<QPair<int, double>>;

    NoGainCamera(std::shared_ptr<Scene> scene, std::shared_ptr<Requests> requests)
        : SceneCamera(std::move(scene))
        , requests(std::move(requests))
    {
    }

    bool set(int propId, double value) override
    {
        requests->append({propId, value}); // at open, on the GUI thread
        return propId != cv::CAP_PROP_GAIN;
    }

private:
    std::shared_ptr<Requests> requests;
};

// The scene's camera behind a backend that decodes its frames itself,
// whatever it is asked.
class DecodingBackendCamera : public SceneCamera
{
public:
    using SceneCamera::SceneCamera;

    bool set(int propId, double) override { return propId != cv::CAP_PROP_CONVERT_RGB; }
};

} // namespace

class TestRuns : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettingsFile> file;
    std::shared_ptr<SceneCamera::Scene> scene;

    static QString label(MainWindow &w, const char *name) { return w.findChild<QLabel *>(name)->text(); }
    static void click(MainWindow &w, const char *button) { w.findChild<QPushButton *>(button)->click(); }
    static int points(MainWindow &w) { return MainWindowProbe::plot(w)->graph(0)->dataCount(); }
    static TrendPlot *trend(MainWindow &w) { return MainWindowProbe::trend(w); }
    // The large number as it reads.
    static QString number(MainWindow &w) { return trend(w)->valueText()->text(); }

    // The pixels of the drawn number by colour: the live green, the warning
    // amber, and greys (the white axis line reaching into its row left out).
    struct Ink {
        int green = 0;
        int amber = 0;
        int grey = 0;
        QString text() const { return QString("green %1, amber %2, grey %3").arg(green).arg(amber).arg(grey); }
    };
    static Ink numberInk(MainWindow &w)
    {
        MainWindowProbe::plot(w)->replot();
        const QImage drawn = MainWindowProbe::plot(w)->grab().toImage();
        const QRect box = trend(w)->valueText()->outerRect() & drawn.rect();
        Ink ink;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                const int high = std::max({c.red(), c.green(), c.blue()});
                if (high < 100 || std::min({c.red(), c.green(), c.blue()}) > 245)
                    continue;
                if (c.green() > c.red() + 80 && c.green() > c.blue() + 80)
                    ++ink.green;
                else if (c.red() > c.blue() + 80 && c.green() > c.blue() + 40)
                    ++ink.amber;
                else if (std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16)
                    ++ink.grey;
            }
        }
        return ink;
    }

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
        // Camera 0: a first start would take the simulated camera on a
        // machine without any.
        file->write("[SYSTEM]\nDEVICE_NO=0\n");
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
        QVERIFY(w.measuringSession().running());
        QTRY_VERIFY(points(w) >= 3);
        QCOMPARE(MainWindowProbe::view(w)->image().size(), QSize(640, 480));
        QCOMPARE(MainWindowProbe::view(w)->image().format(), QImage::Format_Grayscale8);
        QCOMPARE(number(w), QString("1.0000"));
        QVERIFY(label(w, "fpsLabel") != "0.0 fps");

        click(w, "pshStop");
        QVERIFY(!w.measuringSession().running());
        QVERIFY(!w.measuringSession().worker());
        const int kept = points(w);
        const QImage picture = MainWindowProbe::view(w)->image();
        QTest::qWait(100);
        QCOMPARE(points(w), kept);
        QCOMPARE(MainWindowProbe::view(w)->image(), picture);
        // The rate is no longer measured.
        QCOMPARE(label(w, "fpsLabel"), QString("stopped"));
        QCOMPARE(number(w), QString("1.0000"));
    }

    // What the status bar says at the end of a run is cleared when the
    // next run starts.
    void runMessageClearedAtNextStart()
    {
        MainWindow w;
        QTemporaryDir dir;
        click(w, "pshStart");
        QVERIFY(w.startRecording(dir.filePath("take.avi")));
        QTRY_VERIFY(points(w) >= 3);
        click(w, "pshStop");
        QVERIFY2(w.statusBar()->currentMessage().startsWith("Recorded "), qPrintable(w.statusBar()->currentMessage()));
        click(w, "pshStart");
        QVERIFY(w.measuringSession().running());
        QCOMPARE(w.statusBar()->currentMessage(), QString());
        click(w, "pshStop");
    }

    // The number as drawn: live green only while a running source delivers,
    // a grey dash before the first frame, a neutral grey after Stop.
    void numberLiveOnlyWhileMeasured()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto dashOnly = [&](const Ink &ink) { return ink.green == 0 && ink.amber == 0 && ink.grey > 0; };
        QVERIFY(dashOnly(numberInk(w)));
        QCOMPARE(number(w), QString("\u2014"));

        // Started, but no frame yet: still a dash.
        scene->show(cv::Mat());
        click(w, "pshStart");
        QVERIFY(w.measuringSession().running());
        QCOMPARE(number(w), QString("\u2014"));
        QVERIFY(dashOnly(numberInk(w)));

        // The chart's white clips: a warning, in its live amber.
        scene->show(chart());
        QTRY_COMPARE(number(w), QString("1.0000"));
        Ink ink = numberInk(w);
        QVERIFY2(ink.amber > 20 && ink.green == 0 && ink.grey == 0, qPrintable(ink.text()));

        click(w, "pshStop");
        QCOMPARE(number(w), QString("1.0000"));
        QCOMPARE(trend(w)->stateText()->text(), QString("Stopped  \u00b7  White area over-exposed: value reads high"));
        ink = numberInk(w);
        QVERIFY2(ink.green == 0 && ink.grey > 20, qPrintable(ink.text()));
        QCOMPARE(label(w, "fpsLabel"), QString("stopped"));

        // A new run: a dash again until its first frame.
        scene->show(cv::Mat());
        click(w, "pshStart");
        QVERIFY(dashOnly(numberInk(w)));
        QCOMPARE(label(w, "fpsLabel"), QString("0.0 fps"));
        click(w, "pshStop");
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
            values.insert(number(w));
        }
        const int perSecond = int((points(w) - first) / (clock.elapsed() / 1000.0));
        QVERIFY2(perSecond >= 10 && perSecond <= 40, qPrintable(QString::number(perSecond)));
        QVERIFY(values.size() > 10);
        QCOMPARE(MainWindowProbe::view(w)->image().size(), QSize(640, 480));
        click(w, "pshStop");
        const QString kept = number(w);
        QTest::qWait(100);
        QCOMPARE(number(w), kept);
    }

    void startWhileRunningAndStopWhileIdleDoNothing()
    {
        MainWindow w;
        click(w, "pshStop");
        QVERIFY(!w.measuringSession().running());
        click(w, "pshStart");
        QPointer<Capture> worker = w.measuringSession().worker();
        QVERIFY(worker);
        click(w, "pshStart");
        QCOMPARE(w.measuringSession().worker(), worker.data());
        QVERIFY(worker);
    }

    void cameraThatDoesNotOpen()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 2);
        click(w, "pshStop");
        const QImage curve = MainWindowProbe::plot(w)->grab().toImage();

        scene->opens = false;
        QString title, text, detail;
        answerNextDialog([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            detail = box->informativeText();
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        });
        click(w, "pshStart");
        QCOMPARE(title, QString("Lumivex"));
        QCOMPARE(text, QString("Device open error."));
        // Which camera, and what could be chosen instead.
        QVERIFY2(detail.contains("device number 0") && detail.contains("Connected: ") && detail.contains("Simulated target"),
                 qPrintable(detail));
        QVERIFY(!w.measuringSession().running());
        QVERIFY(!w.measuringSession().worker());
        QCOMPARE(points(w), 0);
        QCOMPARE(MainWindowProbe::plot(w)->grab().toImage(), curve);
    }

    // With the machine's own camera list: the simulated camera plays only
    // when chosen, by its own number, or on a first start without any
    // camera. The number of a camera that has gone away (such as the row
    // after the cameras, where the list shows the simulated one) opens
    // nothing, and Start says so.
    void simulatedCameraOnlyWhenChosen_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QString>("camera");
        QTest::newRow("chosen") << "[SYSTEM]\nDEVICE_NO=" + QByteArray::number(simulatedCameraNo) + "\n" << true
                                << "Simulated target";
        QTest::newRow("first start") << QByteArray() << true << "Simulated target";
        QTest::newRow("a camera gone")
            << "[SYSTEM]\nDEVICE_NO=" + QByteArray::number(availableCameraEntries().size()) + "\n" << false << "";
    }

    void simulatedCameraOnlyWhenChosen()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, plays);
        QFETCH(QString, camera);
        if (ini.isEmpty() && !availableCameraEntries().isEmpty())
            QSKIP("a first start on this machine opens its camera");
        Capture::setCameraFactory({});
        file->write(ini);
        MainWindow w;
        QCOMPARE(w.windowTitle(), "Lumivex [640 x 480] - " + camera);
        QString text, detail;
        answerNextDialog([&](QWidget *modal) {
            text = qobject_cast<QMessageBox *>(modal)->text();
            detail = qobject_cast<QMessageBox *>(modal)->informativeText();
        });
        click(w, "pshStart");
        QCOMPARE(w.measuringSession().running(), plays);
        QCOMPARE(text, plays ? QString() : QString("Device open error."));
        if (!plays)
            QCOMPARE(detail, QString("No camera has device number %1. Connected: %2. Choose one in Setup.")
                                 .arg(availableCameraEntries().size())
                                 .arg(cameraDescriptions().join(", ")));
        if (plays)
            QTRY_VERIFY(points(w) >= 2);
    }

    // Any negative device number is no camera, kept as read: Start does
    // nothing and says nothing.
    void negativeDeviceDoesNothing_data()
    {
        QTest::addColumn<int>("device");
        QTest::newRow("-1") << -1;
        QTest::newRow("-3") << -3;
        QTest::newRow("int minimum") << std::numeric_limits<int>::min();
    }

    void negativeDeviceDoesNothing()
    {
        QFETCH(int, device);
        file->write("[SYSTEM]\nDEVICE_NO=" + QByteArray::number(device) + "\n");
        {
            MainWindow w;
            click(w, "pshStart");
            // Asked for as read, and nothing runs.
            QCOMPARE(w.measuringSession().settings().deviceNo, device);
            QVERIFY(!w.measuringSession().running());
            QVERIFY(!w.measuringSession().worker());
            QVERIFY(!QApplication::activeModalWidget());
        }
        QCOMPARE(file->value("SYSTEM/DEVICE_NO").toInt(), device);
    }

    // The label shows the rate at which the camera delivers, measured by the
    // worker, with one decimal; never "inf".
    void fpsText_data()
    {
        QTest::addColumn<double>("cameraFps");
        QTest::addColumn<QString>("text");
        QTest::newRow("30.3") << 30.3 << "30.3 fps";
        QTest::newRow("5") << 5.0 << "5.0 fps";
        QTest::newRow("none") << 0.0 << "0.0 fps";
    }

    void fpsText()
    {
        QFETCH(double, cameraFps);
        QFETCH(QString, text);
        MainWindow w;
        CapturedFrame frame;
        frame.picture = QImage(4, 4, QImage::Format_Grayscale8);
        frame.cameraFps = cameraFps;
        w.redraw(frame, {frame.reading});
        QCOMPARE(label(w, "fpsLabel"), text);
    }

    // The camera's rate, not the window's: a window that shows a third of
    // the frames still reads the camera's rate, and its tooltip tells both.
    void fpsIsTheCameraRate()
    {
        scene->periodMs = 10;
        MainWindow w;
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 10);
        const double fps = label(w, "fpsLabel").section(' ', 0, 0).toDouble();
        QVERIFY2(fps > 40 && fps < 110, qPrintable(label(w, "fpsLabel")));
        QTRY_VERIFY_WITH_TIMEOUT(w.findChild<QLabel *>("fpsLabel")->toolTip().contains("Shown:"), 3000);
        QVERIFY(w.findChild<QLabel *>("fpsLabel")->toolTip().startsWith("Camera:"));
    }

    void tooltipSaysHowFramesAreDecoded_data()
    {
        QTest::addColumn<bool>("handsOverJpeg");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<QString>("line");
        QTest::newRow("MJPG, grey") << true << false << "Frames: MJPG decoded straight to grey (TurboJPEG)";
        QTest::newRow("MJPG, colour") << true << true << "Frames: MJPG decoded to colour (TurboJPEG)";
        QTest::newRow("MJPG decoded by the backend")
            << false << false << "Frames: pixels as OpenCV's capture backend gives them";
    }

    // An MJPG camera's frames are decoded by the worker where the backend
    // hands them over, and the fps tooltip says which way they take.
    void tooltipSaysHowFramesAreDecoded()
    {
        QFETCH(bool, handsOverJpeg);
        QFETCH(bool, colour);
        QFETCH(QString, line);
        Capture::setCameraFactory([scene = scene, handsOverJpeg](int) {
            std::unique_ptr<cv::VideoCapture> camera = handsOverJpeg ? std::make_unique<SceneCamera>(scene)
                                                                     : std::make_unique<DecodingBackendCamera>(scene);
            return std::make_unique<MjpgCamera>(std::move(camera));
        });
        MainWindow w;
        if (colour)
            click(w, "pshColor");
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 3);
        QLabel *fps = w.findChild<QLabel *>("fpsLabel");
        QTRY_VERIFY_WITH_TIMEOUT(fps->toolTip().contains("Shown:"), 3000);
        QVERIFY2(fps->toolTip().split('\n').contains(line), qPrintable(fps->toolTip()));
        QCOMPARE(fps->toolTip().contains("Corrupt frames dropped: 0"), handsOverJpeg);
    }

    // Areas that cannot measure give no value: no new point is plotted as a
    // measurement and the number is not the old one. Back on the chart, the
    // values resume.
    void areasThatCannotMeasure_data()
    {
        QTest::addColumn<QRect>("white");
        QTest::addColumn<QRect>("measure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("measurement area off the picture")
            << QRect(60, 45, 200, 150) << QRect(700, 500, 200, 150) << "Measurement area has no pixel in the picture";
        QTest::newRow("measurement area on the white field")
            << QRect(60, 45, 200, 150) << QRect(60, 45, 100, 100) << "No bars in the measurement area";
        // The bars are lighter than White: White is the rectangle that lies wrong.
        QTest::newRow("white on the black field")
            << QRect(400, 50, 100, 100) << QRect(220, 285, 200, 150)
            << "White area does not look like the chart's white field";
    }

    void areasThatCannotMeasure()
    {
        QFETCH(QRect, white);
        QFETCH(QRect, measure);
        QFETCH(QString, reason);
        MainWindow w;
        click(w, "pshStart");
        QTRY_COMPARE(number(w), QString("1.0000"));
        const QRect whiteBefore = MainWindowProbe::white(w)->imageRect(), measureBefore = MainWindowProbe::measure(w)->imageRect();
        w.measuringSession().worker()->setAreas(white, MainWindowProbe::black(w)->imageRect(), measure);
        QTRY_COMPARE(trend(w)->stateText()->text(), reason);
        QCOMPARE(number(w), QString("\u2014"));
        QTest::qWait(100);
        const auto data = MainWindowProbe::plot(w)->graph(0)->data();
        QVERIFY(std::isnan((data->constEnd() - 1)->value));
        QCOMPARE(number(w), QString("\u2014"));

        w.measuringSession().worker()->setAreas(whiteBefore, MainWindowProbe::black(w)->imageRect(), measureBefore);
        QTRY_COMPARE(number(w), QString("1.0000"));
        QVERIFY(!std::isnan((MainWindowProbe::plot(w)->graph(0)->data()->constEnd() - 1)->value));
    }

    // The best follows better frames, never takes a reading without value,
    // and starts again at Start, on a drag, on a display mode and on Reset.
    void bestFocus()
    {
        const cv::Mat sharp = barChart(5, 250);
        const cv::Mat half = barChart(63, 186);
        cv::Mat nearEqual = sharp.clone();
        nearEqual(cv::Rect(360, 30, 240, 180)).setTo(cv::Scalar::all(240));

        scene->show(half);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        click(w, "pshStart");
        QTRY_VERIFY(!std::isnan(trend(w)->best()));
        const double halfBest = trend(w)->best();
        QVERIFY2(halfBest > 0.4 && halfBest < 0.6, qPrintable(QString::number(halfBest)));
        scene->show(sharp);
        QTRY_VERIFY(trend(w)->best() > 0.9);
        scene->show(nearEqual);
        QTRY_COMPARE(number(w), QString("\u2014"));
        QVERIFY(trend(w)->best() > 0.9 && trend(w)->best() <= 1.0);

        scene->show(half);
        QTRY_COMPARE(number(w).left(3), QString("0.5"));
        struct Reset
        {
            const char *name;
            std::function<void()> act;
        };
        const Reset resets[] = {
            {"button", [&] { click(w, "pshResetBest"); }},
            {"key R", [&] { QTest::keyClick(&w, Qt::Key_R); }},
            {"display mode", [&] { click(w, "pshColor"); }},
            {"drag", [&] {
                 drag(MainWindowProbe::measure(w), QPoint(16, 0));
                 drag(MainWindowProbe::measure(w), QPoint(-16, 0));
             }},
            {"start", [&] { click(w, "pshStop"); click(w, "pshStart"); }},
        };
        // Shows the picture and waits until a frame filmed after it is the
        // newest reading, so that no frame filmed before can come in after
        // the reset: the number and the best alone may still stand from the
        // last time the same picture was shown.
        const auto film = [&](const cv::Mat &picture, const QString &value) {
            const qint64 before = w.readings().size();
            scene->show(picture);
            return QTest::qWaitFor([&] {
                return w.readings().size() > before && number(w).startsWith(value);
            });
        };
        for (const Reset &r : resets) {
            QVERIFY2(film(sharp, "1.0"), r.name);
            QVERIFY2(trend(w)->best() > 0.9, r.name);
            QVERIFY2(film(half, "0.5"), r.name);
            r.act();
            QTRY_VERIFY2(trend(w)->best() < 0.6, r.name);
        }
    }

    // A camera that dies (reads come back empty at once) or hangs in a read:
    // within about two seconds the operator reads "No frames from the camera"
    // and the curve gets no point; Stop returns and a new Start works.
    void cameraStopsDelivering_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::newRow("returns at once") << false;
        QTest::newRow("hangs") << true;
    }

    void cameraStopsDelivering()
    {
        QFETCH(bool, hangs);
        MainWindow w;
        click(w, "pshStart");
        QTRY_COMPARE(number(w), QString("1.0000"));
        if (hangs)
            scene->setHang(true);
        else
            scene->show(cv::Mat());
        QTRY_COMPARE_WITH_TIMEOUT(trend(w)->stateText()->text(), QString("No frames from the camera"), 4000);
        QCOMPARE(number(w), QString("\u2014"));
        QCOMPARE(label(w, "fpsLabel"), QString("0.0 fps"));
        QVERIFY(std::isnan((MainWindowProbe::plot(w)->graph(0)->data()->constEnd() - 1)->value));

        QElapsedTimer stopping;
        stopping.start();
        click(w, "pshStop");
        QVERIFY(!w.measuringSession().running());
        QVERIFY2(stopping.elapsed() < 3000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(Capture::loopsRunning(), hangs ? 1 : 0);

        scene->setHang(false);
        scene->show(chart());
        QTRY_COMPARE(Capture::loopsRunning(), 0);
        click(w, "pshStart");
        QTRY_COMPARE(number(w), QString("1.0000"));
    }

    void keysStartAndStop()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QPushButton *>("pshZoomIn")->setFocus();
        QTest::keyClick(&w, Qt::Key_Space);
        QVERIFY(w.measuringSession().running());
        // The focused button was not pressed.
        QCOMPARE(label(w, "zoomLabel"), QString("100 %"));
        QVERIFY(MainWindowProbe::view(w)->scaleX() == 1.0);
        QTest::keyClick(&w, Qt::Key_Space);
        QVERIFY(!w.measuringSession().running());
        QTest::keyClick(&w, Qt::Key_L);
        QVERIFY(trend(w)->largeReadout());
        QVERIFY(w.findChild<QPushButton *>("pshLargeReadout")->isChecked());
        for (const char *name : {"pshStart", "pshStop", "pshZoomIn", "pshZoomOut", "pshDiff", "pshFit",
                                 "pshResetBest", "pshLargeReadout"})
            QVERIFY2(w.findChild<QPushButton *>(name)->toolTip().contains(QRegularExpression("\\(.+\\)")), name);
    }

    void displayModeWhileRunning()
    {
        MainWindow w;
        click(w, "pshStart");
        click(w, "pshColor");
        QTRY_COMPARE(MainWindowProbe::view(w)->image().format(), QImage::Format_RGB888);
        click(w, "pshGray");
        QTRY_COMPARE(MainWindowProbe::view(w)->image().format(), QImage::Format_Grayscale8);
    }

    // The drag's moves pass the overlay up to the window, which hands the
    // moved area to the worker: the value follows.
    // Drags an overlay by `by` as the pointer does: press, a move with the
    // button held, release.
    static void drag(RoiObject *roi, QPoint by)
    {
        const QPoint grip(100, 75);
        const QPoint screen = roi->mapToGlobal(grip);
        QTest::mousePress(roi, Qt::LeftButton, Qt::NoModifier, grip);
        QMouseEvent move(QEvent::MouseMove, grip + by, screen + by, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(roi, &move);
        QTest::mouseRelease(roi, Qt::LeftButton, Qt::NoModifier, grip + by);
    }

    void dragDuringRunMovesTheMeasuredArea()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w, "pshStart");
        QTRY_COMPARE(number(w), QString("1.0000"));

        drag(MainWindowProbe::measure(w), QPoint(210, 0));
        QCOMPARE(MainWindowProbe::measure(w)->imageRect().topLeft(), QPoint(430, 285));
        QTRY_COMPARE(number(w), QString("0.4980"));
    }

    // After Stop the picture stays on screen, and so does its number: an area
    // moved then is measured on that picture at once, exactly as the loop
    // measured the frame, in either display mode. No point is added to the
    // curve, and the best of the run, measured on other areas, is gone.
    void areasMovedAfterStopMeasureTheStillPicture_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("gray") << "pshGray";
        QTest::newRow("color") << "pshColor";
    }

    void areasMovedAfterStopMeasureTheStillPicture()
    {
        QFETCH(QString, mode);
        // Fields that do not clip, and bars in colours whose grey depends on
        // which channel is red: a still picture measured with its channels
        // swapped reads another value.
        cv::Mat bgr(480, 640, CV_8UC3, cv::Scalar::all(128));
        bgr(cv::Rect(40, 30, 240, 180)).setTo(cv::Scalar::all(250));
        bgr(cv::Rect(360, 30, 240, 180)).setTo(cv::Scalar::all(5));
        for (int x = 0; x < 200; ++x)
            bgr(cv::Rect(220 + x, 285, 1, 150)).setTo((x / 8) % 2 ? cv::Scalar(20, 40, 90) : cv::Scalar(230, 180, 60));
        scene->show(bgr);

        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w, qPrintable(mode));
        click(w, "pshStart");
        QTRY_VERIFY(!std::isnan(trend(w)->best()));
        click(w, "pshStop");
        const QString measured = number(w);
        const int kept = points(w);

        // Onto the white field: no bars there, so no number.
        drag(MainWindowProbe::measure(w), QPoint(-160, -240));
        QCOMPARE(MainWindowProbe::measure(w)->imageRect().topLeft(), QPoint(60, 45));
        QCOMPARE(number(w), QString("\u2014"));
        QCOMPARE(trend(w)->stateText()->text(), QString("Stopped  \u00b7  No bars in the measurement area"));
        QVERIFY(std::isnan(trend(w)->best()));

        // Back on the bars: the number the loop measured there.
        drag(MainWindowProbe::measure(w), QPoint(160, 240));
        QCOMPARE(MainWindowProbe::measure(w)->imageRect().topLeft(), QPoint(220, 285));
        QCOMPARE(number(w), measured);
        QCOMPARE(trend(w)->stateText()->text(), QString("Stopped"));
        // No point added: the curve measured before the move is only
        // dimmed, since the best started again.
        QCOMPARE(points(w), 0);
        QCOMPARE(trend(w)->beforeResetGraph()->dataCount(), kept + 1);
    }

    // A left-button drag that moves no area changes nothing: one over the
    // window's background (the gap in the button row), and one on an
    // overlay at 300 % whose pointer moves less than a picture pixel. The
    // best stands, while running and after Stop, and so does a stopped
    // picture's number.
    void strayDragKeepsTheBest_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("onOverlay");
        QTest::newRow("running, background") << false << false;
        QTest::newRow("stopped, background") << true << false;
        QTest::newRow("running, overlay at 300 %") << false << true;
        QTest::newRow("stopped, overlay at 300 %") << true << true;
    }

    void strayDragKeepsTheBest()
    {
        QFETCH(bool, stopped);
        QFETCH(bool, onOverlay);
        scene->show(barChart(5, 250));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (onOverlay) {
            for (int i = 0; i < 20; ++i)
                click(w, "pshZoomIn");
            QCOMPARE(label(w, "zoomLabel"), QString("300 %"));
        }
        click(w, "pshStart");
        QTRY_COMPARE(number(w), QString("1.0000"));
        QTRY_VERIFY(!std::isnan(trend(w)->best()));
        if (stopped)
            click(w, "pshStop");
        const double best = trend(w)->best();
        const QString value = number(w);
        const QRect measure = MainWindowProbe::measure(w)->imageRect();

        if (onOverlay) {
            drag(MainWindowProbe::measure(w), QPoint(1, 1));
        } else {
            const QPushButton *stop = w.findChild<QPushButton *>("pshStop");
            const QPoint gap = stop->mapTo(&w, QPoint(stop->width() + 3, stop->height() / 2));
            for (const QPoint &at : {gap, gap + QPoint(40, 3), gap + QPoint(90, -2)}) {
                QMouseEvent move(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(&w, &move);
            }
        }
        QCOMPARE(MainWindowProbe::measure(w)->imageRect(), measure);
        QTest::qWait(100); // frames keep coming while running
        // No reset: nothing of the curve went under, dimmed, and the
        // session's best is the one shown.
        QCOMPARE(trend(w)->beforeResetGraph()->dataCount(), 0);
        QCOMPARE(w.measuringSession().best(0), best);
        QCOMPARE(trend(w)->best(), best);
        if (stopped)
            QCOMPARE(number(w), value);
    }

    // A camera faster than its film can be encoded (noise at 1920 x 1080,
    // read as fast as the worker can): the film drops what it cannot take,
    // and Stop says how many of the frames measured it dropped. Every
    // frame measured is a reading.
    void recordingDropsWhatItCannotEncode()
    {
        file->write("[SYSTEM]\nDEVICE_NO=0\nX_SIZE=1920\nY_SIZE=1080\n");
        cv::Mat noise(1080, 1920, CV_8UC3);
        cv::randu(noise, 0, 256);
        scene->show(noise);
        scene->periodMs = 0;
        QTemporaryDir films;
        const QString film = films.filePath("fast.avi");
        MainWindow w;
        QVERIFY(w.startRecording(film));
        QTRY_VERIFY_WITH_TIMEOUT(w.measuringSession().recordingNow()->dropped() > 0, 20000);
        click(w, "pshStop");

        const QString message = w.statusBar()->currentMessage();
        const QRegularExpressionMatch said =
            QRegularExpression("^Recorded (\\d+) frames to (.+)\\. (\\d+) of the (\\d+) frames measured were dropped: "
                               "the encoding could not keep up\\.$")
                .match(message);
        QVERIFY2(said.hasMatch(), qPrintable(message));
        QCOMPARE(said.captured(2), QDir::toNativeSeparators(film));
        const qint64 recorded = said.captured(1).toLongLong();
        const qint64 dropped = said.captured(3).toLongLong();
        const qint64 measured = said.captured(4).toLongLong();
        QVERIFY(recorded > 0 && dropped > 0);
        QCOMPARE(recorded + dropped, measured);
        QCOMPARE(measured, w.readings().size());
    }

    void dragWhileIdleSendsNothingUntilStart()
    {
        MainWindow w;
        MainWindowProbe::measure(w)->setArea(QRect(430, 285, 200, 150));
        click(w, "pshStart");
        QTRY_COMPARE(number(w), QString("0.4980"));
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
        QVERIFY(!w.measuringSession().running());
        QVERIFY(!w.measuringSession().worker());
        QVERIFY(!(w.measuringSession().state() == Session::State::Stopping));
    }

    // A Start right after Stop, while a slow camera's loop is still ending,
    // is carried out once it has: never lost.
    void startRightAfterStop_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int ms : {0, 5, 10, 20})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }

    void startRightAfterStop()
    {
        QFETCH(int, delayMs);
        scene->periodMs = 600; // a read outlasts Stop's own wait
        MainWindow w;
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 1);
        QTest::qWait(300);
        click(w, "pshStop");
        QVERIFY(!w.measuringSession().running());
        QTest::qWait(delayMs);
        click(w, "pshStart");
        QTRY_VERIFY_WITH_TIMEOUT(w.measuringSession().running(), 3000);
        const qint64 before = w.readings().size();
        QTRY_VERIFY_WITH_TIMEOUT(w.readings().size() > before, 3000);
    }

    // A camera stranded in a read is not opened a second time while it
    // hangs; another camera may start, and the camera itself once it answers.
    void hungCameraIsNotOpenedTwice()
    {
        MainWindow w;
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 1);
        scene->setHang(true);
        QTest::qWait(200); // the loop is in its next read
        click(w, "pshStop");
        QTRY_VERIFY2_WITH_TIMEOUT(w.statusBar()->currentMessage().contains("does not answer"), qPrintable(w.statusBar()->currentMessage()), 3000);
        QCOMPARE(Capture::loopsRunning(), 1);

        click(w, "pshStart");
        QVERIFY(!w.measuringSession().running());
        QVERIFY2(w.statusBar()->currentMessage().contains("still busy"), qPrintable(w.statusBar()->currentMessage()));
        QCOMPARE(Capture::loopsRunning(), 1);

        answerNextDialog([](QWidget *dialog) { chooseCamera(dialog, 1); });
        click(w, "pshSetup");
        click(w, "pshStart");
        QVERIFY(w.measuringSession().running());
        QCOMPARE(w.measuringSession().settings().deviceNo, 1);
        click(w, "pshStop");

        scene->setHang(false);
        QTRY_COMPARE(Capture::loopsRunning(), 0);
        answerNextDialog([](QWidget *dialog) { chooseCamera(dialog, 0); });
        click(w, "pshSetup");
        click(w, "pshStart");
        QCOMPARE(w.measuringSession().settings().deviceNo, 0);
        QVERIFY(w.measuringSession().running());
        QTRY_VERIFY(points(w) >= 1);
    }

    // Closing the window at any moment of a Stop that waits for a hung
    // camera ends the program, its settings written.
    void closeDuringAStopEnds_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int ms : {0, 100, 400, 700, 950, 1300})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }

    void closeDuringAStopEnds()
    {
        QFETCH(int, delayMs);
        QTemporaryDir dir;
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(LUMIVEX_PROBE, {"close-while-stopping", dir.filePath("Lumivex.ini"), QString::number(delayMs)});
        QVERIFY(probe.waitForFinished(15000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY(QFileInfo(dir.filePath("Lumivex.ini")).size() > 0);
    }

    void setupAcceptedWhileRunningRestarts()
    {
        MainWindow w;
        click(w, "pshStart");
        QTRY_VERIFY(points(w) >= 1);
        QTest::qWait(300);
        QPointer<Capture> firstRun = w.measuringSession().worker();
        scene->show([] {
            cv::Mat big;
            cv::resize(chart(), big, cv::Size(800, 600), 0, 0, cv::INTER_NEAREST);
            return big;
        }());
        answerNextDialog([](QWidget *dialog) {
            chooseCamera(dialog, 0);
            dialog->findChild<QComboBox *>("cboSizeX")->setCurrentText("800");
            dialog->findChild<QComboBox *>("cboSizeY")->setCurrentText("600");
        });
        click(w, "pshSetup");
        QVERIFY(w.measuringSession().running());
        QVERIFY(!firstRun);
        QCOMPARE(label(w, "sizeLabel"), QString("800 x 600"));
        QVERIFY(w.windowTitle().startsWith("Lumivex [800 x 600] - "));
        QCOMPARE(MainWindowProbe::view(w)->size(), QSize(800, 600));
        QTRY_VERIFY(points(w) >= 1);
        QVERIFY(MainWindowProbe::plot(w)->graph(0)->data()->constBegin()->key < 0.25);
        QTRY_COMPARE(MainWindowProbe::view(w)->image().size(), QSize(800, 600));
    }

    // Exposure, gain and format chosen in Setup reach the camera at the
    // restart, are kept in the file and read back by the next window; the
    // gain the camera refuses is named in the status bar, and the run goes on.
    void setupControlsReachTheCamera()
    {
        auto requests = std::make_shared<NoGainCamera::Requests>();
        Capture::setCameraFactory([scene = scene, requests](int) {
            requests->clear();
            return std::make_unique<NoGainCamera>(scene, requests);
        });
        CameraControls chosen;
        chosen.autoExposure = false;
        chosen.exposureMs = 12.5;
        chosen.gain = 40;
        chosen.format = CameraControls::Mjpg;
        // The chosen format first, then the chosen controls.
        const auto reachedTheCamera = [&] {
            QCOMPARE(requests->first(), qMakePair(int(cv::CAP_PROP_FOURCC), double(cv::VideoWriter::fourcc('M', 'J', 'P', 'G'))));
            const NoGainCamera::Requests controls = requests->mid(requests->size() - 3);
            QCOMPARE(controls, (NoGainCamera::Requests{{cv::CAP_PROP_AUTO_EXPOSURE, 1},
                                                       {cv::CAP_PROP_EXPOSURE, 125},
                                                       {cv::CAP_PROP_GAIN, 40}}));
        };
        {
            MainWindow w;
            click(w, "pshStart");
            QTRY_VERIFY(points(w) >= 1);
            QVERIFY(requests->contains({cv::CAP_PROP_AUTO_EXPOSURE, 3}));
            QVERIFY(w.statusBar()->currentMessage().isEmpty());

            answerNextDialog([](QWidget *dialog) {
                chooseCamera(dialog, 0);
                dialog->findChild<QComboBox *>("cboFormat")->setCurrentText("MJPG");
                dialog->findChild<QCheckBox *>("chkAutoExposure")->setChecked(false);
                dialog->findChild<QComboBox *>("cboExposure")->setCurrentText("12.5");
                dialog->findChild<QComboBox *>("cboGain")->setCurrentText("40");
            });
            click(w, "pshSetup");
            QVERIFY(w.measuringSession().running());
            reachedTheCamera();
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(w.statusBar()->currentMessage(), QString("The camera does not take the gain set in Setup."));
            const int before = points(w);
            QTRY_VERIFY(points(w) > before);

            QCOMPARE(file->value("SYSTEM/EXPOSURE_AUTO").toInt(), 0);
            QCOMPARE(file->value("SYSTEM/EXPOSURE").toDouble(), 12.5);
            QCOMPARE(file->value("SYSTEM/GAIN").toInt(), 40);
            QCOMPARE(file->value("SYSTEM/PIXEL_FORMAT").toString(), QString("MJPG"));
            QVERIFY(SettingsFile(file->path()).load().controls == chosen);
        }
        // Read back by the next window, which hands them to the camera.
        MainWindow again;
        click(again, "pshStart");
        QVERIFY(again.measuringSession().running());
        reachedTheCamera();
    }

    void setupWithoutCameraStops()
    {
        MainWindow w;
        click(w, "pshStart");
        answerNextDialog([](QWidget *dialog) { dialog->findChild<QComboBox *>("cboDevice")->setCurrentIndex(-1); });
        click(w, "pshSetup");
        QVERIFY(!w.measuringSession().running());
        QCOMPARE(file->value("SYSTEM/DEVICE_NO").toInt(), -1);
        QVERIFY(w.windowTitle().endsWith("] - "));
    }

    void setupCancelledChangesNothing()
    {
        MainWindow w;
        click(w, "pshStart");
        Capture *worker = w.measuringSession().worker();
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
        QCOMPARE(w.measuringSession().worker(), worker);
        QCOMPARE(label(w, "sizeLabel"), QString("640 x 480"));
        QCOMPARE(file->value("SYSTEM/X_SIZE").toInt(), 640);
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
        // Camera 0 unless the row's own [SYSTEM] names another.
        file->write("[SYSTEM]\nDEVICE_NO=0\n" + ini);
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
            const QRect view(QPoint(0, 0), MainWindowProbe::view(w)->size());
            for (RoiObject *roi : {MainWindowProbe::white(w), MainWindowProbe::black(w), MainWindowProbe::measure(w)}) {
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
