// An operator's session with the real program in a real X server: the
// pointer driven with xdotool, the screen read back with the X server's
// own window grab. The program films the simulated camera, chosen in the
// settings file it starts with, never a camera attached to the machine.

#include "capture/CameraList.h"
#include "tests/support/WindowLayout.h"
#include "tests/support/XPointer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class SessionTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QProcess program;
    QString window;
    QPoint origin;
    QRect view;       // the camera view, in window pixels
    QPoint startButton; // the centre of Start, in window pixels
    int simulatedRow = -1;

    QString settingsPath() const { return dir.filePath("Lumivex.ini"); }

    // Window-relative pixel to screen pixel.
    QPoint screen(QPoint p) const { return origin + p; }
    // Picture pixel (at zoom 1) to screen pixel.
    QPoint screen(int x, int y) const { return origin + view.topLeft() + QPoint(x, y); }

    void click(QPoint at)
    {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }

    // The white area's overlay on the black view before Start: its fill, a
    // white of alpha 50 on black, is the only gray of level 50 in the left
    // part of the view, short of the black area's overlay at x = 380 (whose
    // white name has edges of all grays). Its border is black on black. The
    // fill's bounding box, in window pixels.
    QRect whiteOverlayFill() const
    {
        const QImage img = grabWindow();
        QRect fill;
        for (int y = view.top(); y <= view.bottom(); ++y) {
            for (int x = view.left(); x < view.left() + 370; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() == c.green() && c.green() == c.blue() && qAbs(c.red() - 50) <= 3)
                    fill |= QRect(x, y, 1, 1);
            }
        }
        return fill;
    }


    // The plot's box: its white frame, found in the right-hand column.
    QRect plotBox(const QImage &img) const
    {
        auto white = [&img](int x, int y) {
            const QColor c = img.pixelColor(x, y);
            return c.red() > 230 && c.green() > 230 && c.blue() > 230;
        };
        const int column = 840;
        int bottom = 540, top = 20, right = 985;
        while (bottom > 20 && !white(column, bottom))
            --bottom;
        while (top < bottom && !white(column, top))
            ++top;
        const int middle = (top + bottom) / 2;
        while (right > 700 && !white(right, middle))
            --right;
        return QRect(QPoint(700, top), QPoint(right, bottom));
    }

    // The highest point of the curve in the newest columns of the box, as a
    // fraction of the box's height (-1: no curve there).
    double newestCurveHeight() const
    {
        const QImage img = grabWindow();
        const QRect box = plotBox(img);
        int highest = -1;
        for (int x = box.right() - 20; x < box.right() - 1; ++x) {
            for (int y = box.top() + 1; y < box.bottom(); ++y) {
                const QColor c = img.pixelColor(x, y);
                if (c.green() > 40 && c.red() < 30 && c.blue() < 30)
                    highest = qMax(highest, box.bottom() - y);
            }
        }
        return highest < 0 ? -1.0 : double(highest) / box.height();
    }

    QImage grabWindow() const
    {
        return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The simulated camera is the last row of the camera list.
        const QStringList cameras = cameraDescriptions();
        simulatedRow = cameras.size() - 1;
        QCOMPARE(cameras.value(simulatedRow), QString(simulatedCameraDescription));
        {
            QSettings settings(settingsPath(), QSettings::IniFormat);
            settings.setValue("SYSTEM/DEVICE_NO", simulatedRow);
        }
        // A copy beside its own settings file, away from the build tree.
        const QString binary = dir.filePath("Lumivex");
        QVERIFY(QFile::copy(LUMIVEX_BINARY, binary));
        // The simulated camera, by its row in the camera list.
        QFile ini(settingsPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SYSTEM]\nDEVICE_NO="
                  + QByteArray::number(cameraDescriptions().indexOf(simulatedCameraDescription)) + "\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(binary, QStringList());
        QVERIFY(program.waitForStarted());

        window = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Lumivex \\["});
        QVERIFY2(!window.isEmpty(), "the window did not appear");
        window = window.split('\n').first();
        const QRect geometry = windowGeometry(window);
        origin = geometry.topLeft();
        const int width = geometry.width(), height = geometry.height();

        // Where the program has its view and its Start button: the same
        // window laid out in this process, with the same settings and size.
        view = childGeometry(settingsPath(), QSize(width, height), "CameraView");
        QCOMPARE(view.size(), QSize(640, 480));
        const QRect start = childGeometry(settingsPath(), QSize(width, height), "pshStart");
        QVERIFY(!start.isNull());
        startButton = start.center();
    }

    // The white overlay sits at (60, 45) in picture pixels. A drag in its
    // interior moves it by exactly the pointer's displacement.
    void dragMovesAnOverlay()
    {
        const QRect before = whiteOverlayFill();
        QCOMPARE(before.topLeft(), view.topLeft() + QPoint(61, 46));
        QCOMPARE(before.size(), QSize(198, 148));
        dragPointer(screen(before.center()), screen(before.center() + QPoint(40, 30)));
        QTRY_COMPARE(whiteOverlayFill(), before.translated(40, 30));
    }

    void startShowsTheSimulatedChart()
    {
        const QImage before = grabWindow();
        QCOMPARE(before.pixelColor(view.center()), QColor(0, 0, 0));
        click(screen(startButton));
        // The chart's mid-gray ground replaces the black view.
        QTRY_VERIFY_WITH_TIMEOUT(qGray(grabWindow().pixel(view.topLeft() + QPoint(320, 10))) > 60, 10000);
    }

    // Pixels of the read-out's green above the plot box: the number.
    int greenNumberPixels() const
    {
        const QImage img = grabWindow();
        const QRect box = plotBox(img);
        int count = 0;
        for (int y = qMax(0, box.top() - 60); y < box.top(); ++y)
            for (int x = box.left(); x < box.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                count += c.green() > 150 && c.red() < 60 && c.blue() < 60;
            }
        return count;
    }

    // The moves of a drag reach the window too, which hands the moved area to
    // the running worker. The measurement area dragged onto the white field
    // holds no bars: the number is no measurement any more, so it leaves the
    // screen (a grey dash and the reason take its place) and the newest part
    // of the curve stays empty.
    void dragDuringRunReachesTheWorker()
    {
        QTest::qWait(2500);
        QVERIFY2(newestCurveHeight() > 0.05, "the curve should be sweeping before the drag");
        QVERIFY(greenNumberPixels() > 20);
        dragPointer(screen(320, 360), screen(160, 120));
        QTest::qWait(1500);
        QCOMPARE(newestCurveHeight(), -1.0);
        QCOMPARE(greenNumberPixels(), 0);
    }

    void terminationWritesTheSettings()
    {
        // Only the camera was set when the program started; the file it
        // writes at its end holds everything.
        QVERIFY(QFile::remove(settingsPath()));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QSettings settings(settingsPath(), QSettings::IniFormat);
        QCOMPARE(settings.value("MTF/WHITE_AREA").toRect(), QRect(100, 75, 200, 150));
        QCOMPARE(settings.value("MTF/BLACK_AREA").toRect(), QRect(380, 45, 200, 150));
        QCOMPARE(settings.value("SYSTEM/X_SIZE").toInt(), 640);
        QCOMPARE(settings.value("SYSTEM/DEVICE_NO").toInt(), simulatedRow);
    }

    void cleanupTestCase()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
};

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
