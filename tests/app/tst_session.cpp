// An operator's session with the real program in a real X server: the
// pointer driven with xdotool, the screen read back with the X server's
// own window grab. The program films the simulated camera, chosen in the
// settings file it starts with, never a camera attached to the machine.

#include "app/MainWindow.h"
#include "capture/CameraList.h"
#include "plot/TrendPlot.h"
#include "setup/setup.h"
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

#include <qcustomplot.h>

#include <csignal>

namespace {

// The amber of a warning, with the softer edges of its text.
bool amber(QRgb p)
{
    return qRed(p) > 190 && qGreen(p) > 110 && qGreen(p) < 210 && qBlue(p) < 70 && qRed(p) - qGreen(p) > 50;
}

// Which pixels of `rect` in `img` are amber, row by row.
QVector<bool> amberMask(const QImage &img, const QRect &rect)
{
    QVector<bool> mask;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            mask << amber(img.pixel(x, y));
    return mask;
}

int count(const QVector<bool> &mask)
{
    return int(std::count(mask.begin(), mask.end(), true));
}

int differing(const QVector<bool> &a, const QVector<bool> &b)
{
    int n = 0;
    for (int i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// The state line under the number as this build draws it for a reading with
// `reason`, in its window of `windowSize` with the settings `settingsFile`
// (a copy of it is used, never shown); `line` gets its place in the plot.
QImage drawnStateLine(const QString &settingsFile, const QSize &windowSize, Reading::Reason reason, QRect &line)
{
    QImage drawn;
    withLaidOutWindow(settingsFile, windowSize, [&](MainWindow &window) {
        auto *trend = window.findChild<TrendPlot *>();
        if (trend) {
            TimedReading r;
            r.seconds = 1.0;
            r.readings = {Reading()};
            r.readings[0].reason = reason;
            r.readings[0].value = 0.9;
            trend->addReadings({r}, std::nan(""));
            // Without the number, whose foot reaches into the line's margin.
            trend->valueText()->setText(QString());
            trend->plot()->replot();
            drawn = trend->plot()->grab().toImage();
            // The line: the box of its text's pixels.
            const QRect margins = trend->stateText()->outerRect();
            line = QRect();
            for (int y = margins.top(); y <= margins.bottom(); ++y)
                for (int x = margins.left(); x <= margins.right(); ++x)
                    if (amber(drawn.pixel(x, y)))
                        line |= QRect(x, y, 1, 1);
        }
    });
    return drawn;
}

// Where the setup dialog has its child `name`, from its top-left corner: a
// dialog of this build laid out here, never shown.
QRect setupChild(const QString &name)
{
    setup dialog;
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.show();
    QApplication::processEvents();
    const QWidget *child = dialog.findChild<QWidget *>(name);
    return child ? QRect(child->mapTo(&dialog, QPoint(0, 0)), child->size()) : QRect();
}

} // namespace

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
    QPoint setupButton; // the centre of Setup, in window pixels
    QPoint stopButton;  // the centre of Stop, in window pixels
    QPoint crossButton; // the centre of the cross-hair button, in window pixels
    QRect plotRect;     // the plot, in window pixels
    QSize windowSize;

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
        QCOMPARE(cameraDescriptions().last(), QString(simulatedCameraDescription));
        {
            QSettings settings(settingsPath(), QSettings::IniFormat);
            settings.setValue("SYSTEM/DEVICE_NO", simulatedCameraNo);
        }
        // A copy beside its own settings file, away from the build tree.
        const QString binary = dir.filePath("Lumivex");
        QVERIFY(QFile::copy(LUMIVEX_BINARY, binary));
        // The simulated camera, by its device number.
        QFile ini(settingsPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SYSTEM]\nDEVICE_NO=" + QByteArray::number(simulatedCameraNo) + "\n");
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
        const QRect setupRect = childGeometry(settingsPath(), QSize(width, height), "pshSetup");
        QVERIFY(!setupRect.isNull());
        setupButton = setupRect.center();
        for (auto [name, centre] : {std::pair{"pshStop", &stopButton}, std::pair{"pshCross", &crossButton}}) {
            const QRect r = childGeometry(settingsPath(), QSize(width, height), name);
            QVERIFY(!r.isNull());
            *centre = r.center();
        }
        windowSize = QSize(width, height);
        plotRect = childGeometry(settingsPath(), windowSize, "QCustomPlot");
        QVERIFY(!plotRect.isNull());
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

    // The amber pixels of the line under the number, on screen and as this
    // build draws the White area's warning there.
    QVector<bool> stateLineOnScreen(const QRect &line) const
    {
        return amberMask(grabWindow(), line.translated(plotRect.topLeft()));
    }

    // Opens Setup, fixes the exposure (unticking Auto the first time) at
    // `ms` milliseconds by typing, as the operator does, and presses OK.
    void setExposureInSetup(const QString &ms, bool untickAuto)
    {
        click(screen(setupButton));
        const QString found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Setup$"});
        QVERIFY2(!found.isEmpty(), "the setup dialog did not appear");
        const QString dialog = found.split('\n').first();
        const QPoint at = windowGeometry(dialog).topLeft();
        const QRect autoBox = setupChild("chkAutoExposure");
        const QRect exposure = setupChild("cboExposure");
        const QRect ok = setupChild("pshOK");
        QVERIFY(!autoBox.isNull() && !exposure.isNull() && !ok.isNull());
        if (untickAuto)
            click(at + autoBox.center());
        click(at + QPoint(exposure.left() + 15, exposure.center().y()));
        xdotool({"key", "ctrl+a"});
        xdotool({"type", ms});
        click(at + ok.center());
        // The dialog is gone once the run has started again.
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({"search", "--onlyvisible", "--name", "^Setup$"}).isEmpty(), 10000);
    }

    // A longer exposure set in Setup brightens the picture until the White
    // area clips: the warning says so under the number, in amber. A shorter
    // one takes it away again and the number is green.
    void overExposureWarns()
    {
        QRect line;
        const QImage drawn = drawnStateLine(settingsPath(), windowSize, Reading::Reason::WhiteClipped, line);
        QVERIFY(!line.isEmpty() && !drawn.isNull());
        const QVector<bool> warning = amberMask(drawn, line);
        QVERIFY2(count(warning) > 100, qPrintable(QString::number(count(warning))));
        // Another warning draws other pixels there, so a match means this text.
        QRect otherLine;
        const QImage other = drawnStateLine(settingsPath(), windowSize, Reading::Reason::MeasureClipped, otherLine);
        QVERIFY(!otherLine.isEmpty());
        QVERIFY(differing(amberMask(other, line), warning) > count(warning) / 2);

        // The camera chooses its exposure: nothing clips.
        QCOMPARE(count(stateLineOnScreen(line)), 0);
        QVERIFY(greenNumberPixels() > 20);

        setExposureInSetup("13", true);
        QTRY_VERIFY_WITH_TIMEOUT(differing(stateLineOnScreen(line), warning) < count(warning) / 10, 10000);
        QCOMPARE(greenNumberPixels(), 0);

        setExposureInSetup("8", false);
        QTRY_VERIFY_WITH_TIMEOUT(count(stateLineOnScreen(line)) == 0, 10000);
        QTRY_VERIFY(greenNumberPixels() > 20);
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

    // The pixels of the cross-hair's colour on the view's middle column.
    int crossPixels() const
    {
        const QImage img = grabWindow();
        int count = 0;
        for (int y = view.top(); y <= view.bottom(); ++y)
            for (int x = view.center().x() - 1; x <= view.center().x() + 1; ++x)
                count += img.pixelColor(x, y) == QColor(255, 100, 80);
        return count;
    }

    // After Stop no frame repaints the picture: the cross-hair's button alone
    // must draw it over the last picture, and take it away.
    void crossHairOverTheStoppedPicture()
    {
        click(screen(stopButton));
        QTest::qWait(500);
        QCOMPARE(crossPixels(), 0);
        click(screen(crossButton));
        QTRY_VERIFY(crossPixels() > 100);
        QVERIFY(qGray(grabWindow().pixel(view.topLeft() + QPoint(320, 10))) > 60);
        click(screen(crossButton));
        QTRY_COMPARE(crossPixels(), 0);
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
        QCOMPARE(settings.value("SYSTEM/DEVICE_NO").toInt(), simulatedCameraNo);
        QCOMPARE(settings.value("SYSTEM/EXPOSURE_AUTO").toInt(), 0);
        QCOMPARE(settings.value("SYSTEM/EXPOSURE").toDouble(), 8.0);
    }

    void cleanupTestCase()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
};

// Not QTEST_MAIN: it fixes the font resolution at 96 dpi, and the pictures
// this test draws for comparison must come out as the program draws them,
// at the X server's resolution.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SessionTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_session.moc"
