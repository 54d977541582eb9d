// The main window without a camera: its form, title, zoom commands, clock
// and settings file.

#include "TestSettingsFile.h"

#include "app/MainWindow.h"
#include "app/WindowPlacement.h"
#include "capture/CameraList.h"
#include "plot/TrendPlot.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"
#include "session/SettingsFile.h"
#include "tests/support/MainWindowProbe.h"
#include "tests/support/QtWarnings.h"
#include "tests/support/WindowLayout.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <climits>
#include <memory>

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettingsFile> file;

    static QString label(MainWindow &w, const char *name)
    {
        return w.findChild<QLabel *>(name)->text();
    }
    static QStringList allKeys()
    {
        return {"MTF/AREA",           "MTF/BLACK_AREA",      "MTF/WHITE_AREA",
                "SYSTEM/DEVICE_NO",   "SYSTEM/DISP_MODE",    "SYSTEM/EXPOSURE",      "SYSTEM/EXPOSURE_AUTO",
                "SYSTEM/FPS",         "SYSTEM/GAIN",         "SYSTEM/LARGE_VALUE",   "SYSTEM/PIXEL_FORMAT",
                "SYSTEM/SCALE",       "SYSTEM/USE_VIDEO_FILE", "SYSTEM/VIDEO_FILE",  "SYSTEM/VIDEO_LOOP",
                "SYSTEM/WINDOW",      "SYSTEM/X_SIZE",       "SYSTEM/Y_SIZE"};
    }
    static void click(MainWindow &w, const char *button, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            w.findChild<QPushButton *>(button)->click();
    }

private slots:
    void init() { file = std::make_unique<TestSettingsFile>(); }
    void cleanup() { file.reset(); }

    void startsWithDefaults()
    {
        MainWindow w;
        QCOMPARE(w.minimumSize(), QSize(992, 589));
        QCOMPARE(label(w, "sizeLabel"), QString("640 x 480"));
        QCOMPARE(label(w, "zoomLabel"), QString("100 %"));
        QCOMPARE(label(w, "fpsLabel"), QString("0.0 fps"));
        QCOMPARE(label(w, "clockLabel"), QString("AM 00:00:00"));
        CameraView *view = MainWindowProbe::view(w);
        RoiObject *white = MainWindowProbe::white(w);
        RoiObject *black = MainWindowProbe::black(w);
        RoiObject *measure = MainWindowProbe::measure(w);
        QVERIFY(view && white && black && measure);
        QCOMPARE(view->size(), QSize(640, 480));
        QCOMPARE(view->styleSheet(), QString("background-color:rgb(0,0,0); border:0px;"));
        QCOMPARE(w.styleSheet(), QString("background-color:rgb(90,90,90)"));
        QCOMPARE(w.findChild<QWidget *>("gridLayoutWidget")->geometry(), QRect(10, 10, 971, 551));

        // Children of the view in the order white, black, measurement, so
        // the measurement area lies on top where they overlap.
        const QObjectList children = view->children();
        QVERIFY(white->parent() == view);
        QVERIFY(children.indexOf(white) < children.indexOf(black));
        QVERIFY(children.indexOf(black) < children.indexOf(measure));
        QCOMPARE(white->imageRect(), QRect(QPoint(60, 45), QPoint(259, 194)));
        QCOMPARE(black->imageRect(), QRect(QPoint(380, 45), QPoint(579, 194)));
        QCOMPARE(measure->imageRect(), QRect(QPoint(220, 285), QPoint(419, 434)));
        QCOMPARE(white->styleSheet(),
                 QString("background-color:rgba(255,255,255,50);border:1px solid rgb(0,0,0);"));

        // Status bar: the four labels then the logo, all on the right.
        const QList<QLabel *> bar = w.statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(bar.size(), 5);
        QCOMPARE(bar.at(0)->size(), QSize(80, 20));
        QCOMPARE(bar.at(3)->size(), QSize(100, 20));
        const QPixmap logo = bar.at(4)->pixmap(Qt::ReturnByValue);
        QVERIFY(!logo.isNull());
        QVERIFY(logo.width() <= 80 && logo.height() <= 20);
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("iconSide");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("sheetStart");
        QTest::newRow("start") << "pshStart" << 28 << "Start (F5, Space)" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
        QTest::newRow("stop") << "pshStop" << 28 << "Stop (Shift+F5, Space)" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
        QTest::newRow("setup") << "pshSetup" << 28 << "Setup" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
        QTest::newRow("zoom in") << "pshZoomIn" << 24 << "Zoom in (+)" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
        QTest::newRow("zoom out") << "pshZoomOut" << 24 << "Zoom out (-)" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
        QTest::newRow("100%") << "pshDiff" << 24 << "100% (0)" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
        QTest::newRow("fit") << "pshFit" << 24 << "Fit size (F)" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
        QTest::newRow("gray") << "pshGray" << 28 << "Gray image" << "QPushButton {border-radius:18px;background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, stop:0 rgb(200, 200, 200)";
        QTest::newRow("color") << "pshColor" << 28 << "Color image" << "QPushButton {border-radius:18px;background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, stop:0.25 rgb(200, 50, 50)";
        QTest::newRow("cross") << "pshCross" << 28 << "Cross On/Off" << "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}";
    }

    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(int, iconSide);
        QFETCH(QString, toolTip);
        QFETCH(QString, sheetStart);
        MainWindow w;
        auto *b = w.findChild<QPushButton *>(name);
        QVERIFY(b);
        QCOMPARE(b->size(), QSize(40, 40));
        QCOMPARE(b->minimumSize(), QSize(40, 40));
        QCOMPARE(b->maximumSize(), QSize(40, 40));
        QVERIFY(b->isFlat());
        QVERIFY(b->text().isEmpty());
        QVERIFY(!b->icon().isNull());
        QCOMPARE(b->iconSize(), QSize(iconSide, iconSide));
        QCOMPARE(b->toolTip(), toolTip);
        QVERIFY2(b->styleSheet().startsWith(sheetStart), qPrintable(b->styleSheet()));
        QCOMPARE(b->isCheckable(), name == "pshCross");
    }

    // What the buttons' sheets paint: a plain dark grey, a grey running
    // from light to dark, and red, green and blue in turn, each along the
    // button's diagonal and clear of its icon.
    void buttonsPaintTheirLook()
    {
        MainWindow w;
        const auto paint = [&](const char *name) {
            QPushButton *b = w.findChild<QPushButton *>(name);
            b->setIcon(QIcon());
            return b->grab().toImage();
        };
        const QImage start = paint("pshStart");
        QCOMPARE(start.pixelColor(20, 20), QColor(80, 80, 80));
        const QImage gray = paint("pshGray");
        const QColor light = gray.pixelColor(10, 10), dark = gray.pixelColor(30, 30);
        QVERIFY2(light.red() > 150 && dark.red() < 100, qPrintable(light.name() + " " + dark.name()));
        QVERIFY(light.red() == light.green() && light.green() == light.blue());
        const QImage color = paint("pshColor");
        const QColor red = color.pixelColor(10, 10), green = color.pixelColor(20, 20), blue = color.pixelColor(30, 30);
        QVERIFY2(red.red() > 150 && red.green() < 100, qPrintable(red.name()));
        QVERIFY2(green.green() > 150 && green.red() < 100, qPrintable(green.name()));
        QVERIFY2(blue.blue() > 150 && blue.green() < 100, qPrintable(blue.name()));
    }

    // Every sheet of the window, its overlays and the checked cross button
    // parses without a complaint from Qt's style sheet parser (which warns,
    // for one, about an alpha colour written without its alpha).
    void sheetsParseWithoutWarnings()
    {
        WarningCollector collector;
        {
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            click(w, "pshCross");
            w.grab();
        }
        const QStringList sheetWarnings = collector.warnings("color") + collector.warnings("stylesheet")
                                          + collector.warnings("QCss");
        QVERIFY2(sheetWarnings.isEmpty(), qPrintable(sheetWarnings.join('\n')));
    }

    void resizeFollowsWindow()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(1200, 800);
        QTRY_COMPARE(w.findChild<QWidget *>("gridLayoutWidget")->geometry(), QRect(10, 10, 1179, 762));
        w.resize(500, 300);
        QTRY_COMPARE(w.size(), QSize(992, 589));
        QTRY_COMPARE(w.findChild<QWidget *>("gridLayoutWidget")->geometry(), QRect(10, 10, 971, 551));
    }

    void title_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("title");
        // Camera 0, or none on a machine without a camera; a first start
        // there takes the simulated target.
        const QList<CameraEntry> cameras = availableCameraEntries();
        const QString first = cameras.value(0).description;
        QTest::newRow("defaults") << QByteArray()
                                  << "Lumivex [640 x 480] - " + (cameras.isEmpty() ? "Simulated target" : first);
        QTest::newRow("1280 x 960, device 0")
            << QByteArray("[SYSTEM]\nX_SIZE=1280\nY_SIZE=960\nDEVICE_NO=0\n") << "Lumivex [1280 x 960] - " + first;
        QTest::newRow("device beyond the list")
            << QByteArray("[SYSTEM]\nDEVICE_NO=99\n") << QString("Lumivex [640 x 480] - ");
        QTest::newRow("no device") << QByteArray("[SYSTEM]\nDEVICE_NO=-1\n") << QString("Lumivex [640 x 480] - ");
        QTest::newRow("simulated target") << "[SYSTEM]\nDEVICE_NO=" + QByteArray::number(simulatedCameraNo) + "\n"
                                          << QString("Lumivex [640 x 480] - Simulated target");
        // A camera unplugged since, in the row where the list now shows the
        // simulated target.
        QTest::newRow("the row after the cameras")
            << "[SYSTEM]\nDEVICE_NO=" + QByteArray::number(availableCameraEntries().size()) + "\n"
            << QString("Lumivex [640 x 480] - ");
    }

    void title()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, title);
        file->write(ini);
        MainWindow w;
        QCOMPARE(w.windowTitle(), title);
    }

    // Without stored areas a 1280 x 960 frame gets the default areas of its
    // size, the same parts of the chart as on 640 x 480.
    void storedZoomAppliedToViewAndOverlays()
    {
        file->write("[SYSTEM]\nX_SIZE=1280\nY_SIZE=960\nSCALE=0.5\n");
        MainWindow w;
        QCOMPARE(label(w, "zoomLabel"), QString(" 50 %"));
        QCOMPARE(MainWindowProbe::view(w)->size(), QSize(640, 480));
        QCOMPARE(MainWindowProbe::view(w)->scaleX(), 0.5);
        QCOMPARE(MainWindowProbe::white(w)->imageRect(), QRect(120, 90, 400, 300));
        QCOMPARE(MainWindowProbe::white(w)->geometry(), QRect(60, 45, 200, 150));
        QCOMPARE(MainWindowProbe::black(w)->geometry(), QRect(380, 45, 200, 150));
        QCOMPARE(MainWindowProbe::measure(w)->geometry(), QRect(220, 285, 200, 150));
    }

    // The zoom moves in whole tenths: every step lands on the double nearest
    // its tenth, whatever the path to it.
    void zoomSteps_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QSize>("view");
        QTest::newRow("in once") << QByteArray() << "pshZoomIn" << 1 << 1.1 << "110 %" << QSize(704, 528);
        QTest::newRow("in twenty times") << QByteArray() << "pshZoomIn" << 20 << 3.0 << "300 %" << QSize(1920, 1440);
        QTest::newRow("in ten times") << QByteArray() << "pshZoomIn" << 10 << 2.0 << "200 %" << QSize(1280, 960);
        QTest::newRow("in three times") << QByteArray() << "pshZoomIn" << 3 << 1.3 << "130 %" << QSize(832, 624);
        QTest::newRow("out eight times") << QByteArray() << "pshZoomOut" << 8 << 0.2 << " 20 %" << QSize(128, 96);
        QTest::newRow("out nine times") << QByteArray() << "pshZoomOut" << 9 << 0.2 << " 20 %" << QSize(128, 96);
        QTest::newRow("stored 5.0 is held at 3.0, in") << QByteArray("[SYSTEM]\nSCALE=5\n") << "pshZoomIn" << 1 << 3.0 << "300 %" << QSize(1920, 1440);
        QTest::newRow("stored 5.0 is held at 3.0, out") << QByteArray("[SYSTEM]\nSCALE=5\n") << "pshZoomOut" << 1 << 2.9 << "290 %" << QSize(1856, 1392);
        QTest::newRow("stored sum of steps, in") << QByteArray("[SYSTEM]\nSCALE=1.3000000000000003\n") << "pshZoomIn" << 1 << 1.4 << "140 %" << QSize(896, 672);
        QTest::newRow("100% after zooming") << QByteArray("[SYSTEM]\nSCALE=0.7\n") << "pshDiff" << 1 << 1.0 << "100 %" << QSize(640, 480);
    }

    void zoomSteps()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, button);
        QFETCH(int, clicks);
        QFETCH(double, scale);
        QFETCH(QString, label);
        QFETCH(QSize, view);
        file->write(ini);
        MainWindow w;
        click(w, qPrintable(button), clicks);
        // Exact, not within QCOMPARE's fuzz for doubles: the zoom the view
        // draws with is the window's.
        const CameraView *shown = MainWindowProbe::view(w);
        QVERIFY2(shown->scaleX() == scale && shown->scaleY() == scale,
                 qPrintable(QString::number(shown->scaleX(), 'g', 17)));
        QCOMPARE(TestMainWindow::label(w, "zoomLabel"), label);
        QCOMPARE(shown->size(), view);
        QCOMPARE(file->value("SYSTEM/SCALE").toDouble(), scale);
    }

    void fit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("fits");
        QTest::newRow("640 x 480") << 640 << 480 << 1.0 << true;
        QTest::newRow("1280 x 960") << 1280 << 960 << 0.5 << true;
        QTest::newRow("4000 x 3000, held at 0.2") << 4000 << 3000 << 0.2 << false;
        QTest::newRow("160 x 120, held at 3.0") << 160 << 120 << 3.0 << true;
    }

    // A 700 x 500 scroll area: the fitted picture needs no scroll bars, so
    // the whole view is its room, and it is centred in it; one held at the
    // smallest zoom still larger than the view scrolls.
    void fit()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, scale);
        QFETCH(bool, fits);
        file->write(QString("[SYSTEM]\nX_SIZE=%1\nY_SIZE=%2\n").arg(width).arg(height).toLatin1());
        MainWindow w;
        auto *scrollArea = w.findChild<QScrollArea *>("scrollArea");
        QVERIFY(scrollArea);
        scrollArea->setFixedSize(700, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w, "pshFit");
        QCOMPARE(MainWindowProbe::view(w)->scaleX(), scale);
        QCOMPARE(label(w, "zoomLabel"), QString("%1 %").arg(scale * 100, 3, 'f', 0, QLatin1Char(' ')));
        QTRY_COMPARE(scrollArea->verticalScrollBar()->isVisible(), !fits);
        QCOMPARE(scrollArea->horizontalScrollBar()->isVisible(), !fits);
        if (!fits)
            return;
        const QRect view = MainWindowProbe::view(w)->geometry();
        const QSize room = scrollArea->viewport()->size();
        QVERIFY(std::abs(view.left() - (room.width() - view.right() - 1)) <= 1);
        QVERIFY(std::abs(view.top() - (room.height() - view.bottom() - 1)) <= 1);
    }

    void crossToggle()
    {
        MainWindow w;
        auto *cross = w.findChild<QPushButton *>("pshCross");
        const QString plain = cross->styleSheet();
        cross->click();
        QVERIFY(MainWindowProbe::view(w)->cross());
        QCOMPARE(cross->styleSheet(),
                 QString("QPushButton {border-radius:18px;background-color:rgb(0,80,150);}"
                         "QPushButton:hover {background-color:rgb(0,130,200);}"
                         "QPushButton:pressed {background-color:rgb(0,80,150);}"));
        cross->click();
        QVERIFY(!MainWindowProbe::view(w)->cross());
        QCOMPARE(cross->styleSheet(), plain);
    }

    void clockTicks()
    {
        MainWindow w;
        // A tick of a timer that is not the clock's: timer ids are unique
        // among the timers alive, so another object's is never the clock's.
        QObject elsewhere;
        QTimerEvent other(elsewhere.startTimer(60000));
        QCoreApplication::sendEvent(&w, &other);
        QCOMPARE(label(w, "clockLabel"), QString("AM 00:00:00"));
        QTRY_VERIFY_WITH_TIMEOUT(label(w, "clockLabel") != "AM 00:00:00", 3000);
        // The time of the last tick as "AP h:mm:ss" in the user's language (in
        // Chinese, for one, AM and PM are not "AM" and "PM"): the time now or
        // a moment ago.
        const QString shown = label(w, "clockLabel");
        const QDateTime now = QDateTime::currentDateTime();
        QStringList recent;
        for (int ago = 0; ago <= 2; ++ago)
            recent << QLocale::system().toString(now.addSecs(-ago), "AP h:mm:ss");
        QVERIFY2(recent.contains(shown), qPrintable(shown + " not in " + recent.join(", ")));
    }

    void modeWhileIdleOnlyStored()
    {
        MainWindow w;
        click(w, "pshColor");
        QCOMPARE(file->value("SYSTEM/DISP_MODE").toInt(), 1);
        QVERIFY(!w.measuringSession().worker());
        click(w, "pshGray");
        QCOMPARE(file->value("SYSTEM/DISP_MODE").toInt(), 0);
    }

    // The value panel keeps its width at the first window size and widens
    // with a wider window; with Large value the digits are a quarter of the
    // window's height and the percentage of the best half as tall, as drawn.
    void largeValueReadFromAcrossTheBench_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("panel");
        QTest::newRow("first size") << QSize(992, 589) << 300;
        QTest::newRow("maximised at 1920 x 1080") << QSize(1920, 1050) << 300 + (1920 - 992) / 4;
    }

    void largeValueReadFromAcrossTheBench()
    {
        QFETCH(QSize, window);
        QFETCH(int, panel);
        MainWindow w;
        w.resize(window);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), window);
        QCOMPARE(MainWindowProbe::plot(w)->width(), panel);
        TimedReading best, now;
        best.seconds = 1.0;
        best.readings = {Reading()};
        best.readings[0].reason = Reading::Reason::None;
        best.readings[0].value = 0.8123;
        now = best;
        now.seconds = 1.033;
        now.readings[0].value = 0.7146;
        MainWindowProbe::trend(w)->addReadings({best, now}, best.at(0).value);

        click(w, "pshLargeReadout");
        QVERIFY(MainWindowProbe::plot(w)->width() > panel);
        MainWindowProbe::plot(w)->replot();
        const QImage drawn = w.grab().toImage();
        const QPoint plotAt = MainWindowProbe::plot(w)->mapTo(&w, QPoint(0, 0));
        const auto inkHeight = [&](const QCPTextElement *text) {
            int top = INT_MAX, bottom = -1;
            const QRect area = text->rect().translated(plotAt) & drawn.rect();
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(drawn.pixel(x, y)) > 100) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            return bottom - top + 1;
        };
        const int digits = inkHeight(MainWindowProbe::trend(w)->valueText());
        QVERIFY2(digits >= window.height() / 4.0, qPrintable(QString::number(digits)));
        QVERIFY2(inkHeight(MainWindowProbe::trend(w)->percentText()) >= digits / 2.0, qPrintable(QString::number(digits)));
        QCOMPARE(MainWindowProbe::trend(w)->percentText()->text(), QString("88 %"));
        // Within the window, and the picture keeps a column of its own.
        const QRect grid = w.findChild<QWidget *>("gridLayoutWidget")->geometry();
        QVERIFY(QRect(plotAt, MainWindowProbe::plot(w)->size()).right() <= grid.right());
        QVERIFY(w.findChild<QScrollArea *>("scrollArea")->width() > 100);

        click(w, "pshLargeReadout");
        QCOMPARE(MainWindowProbe::plot(w)->width(), panel);
    }

    // A message naming a file too long for the status bar shortens the
    // path in its middle, keeping the file name while it fits by itself;
    // the whole message is the tooltip, which goes with the next message.
    void longPathShortenedInTheStatusBar_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("ending");
        QTest::newRow("1600 x 1000") << QSize(1600, 1000) << "/Lumivex-snapshot-2026-12-16_09-41-07.png.";
        // The buttons and labels on the right leave the message some 230
        // pixels: the words stay, the path gives way, the tooltip has it.
        QTest::newRow("first size") << QSize(992, 589) << ".";
    }

    void longPathShortenedInTheStatusBar()
    {
        QFETCH(QSize, window);
        QFETCH(QString, ending);
        MainWindow w;
        w.resize(window);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QImage picture(640, 480, QImage::Format_Grayscale8);
        picture.fill(128);
        MainWindowProbe::show(w, picture, 0.5);
        QTemporaryDir dir;
        const QString folder = dir.filePath("bench 3/lens trials/december/second week/afternoon");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/Lumivex-snapshot-2026-12-16_09-41-07.png";
        QVERIFY(w.saveSnapshot(path));
        const QString whole = "Saved the snapshot to " + QDir::toNativeSeparators(path) + ".";
        const QString shown = w.statusBar()->currentMessage();
        QVERIFY2(shown != whole && shown.startsWith("Saved the snapshot to ")
                     && shown.endsWith(ending) && shown.contains("\u2026"),
                 qPrintable(shown));
        int room = w.statusBar()->width();
        for (QWidget *child : w.statusBar()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                room = std::min(room, child->x());
        QVERIFY(QFontMetrics(w.statusBar()->font()).horizontalAdvance(shown) < room);
        QCOMPARE(w.statusBar()->toolTip(), whole);

        QVERIFY(!w.saveReadings(dir.filePath("a.csv")));
        QCOMPARE(w.statusBar()->currentMessage(), QString("No readings to save yet: start a run first."));
        QVERIFY(w.statusBar()->toolTip().isEmpty());
    }

    // ---- Settings file ----

    // A saved window opens on the screen that holds most of it, all of it
    // on that screen as far as it fits; on none, centred on the first.
    void windowPlacedOnScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QVector<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        const QRect laptop(0, 0, 1920, 1050);
        const QVector<QRect> one{laptop};
        const QVector<QRect> two{laptop, QRect(-1280, 0, 1280, 1024)};
        QTest::newRow("as left") << QRect(137, 64, 1600, 900) << one << QRect(137, 64, 1600, 900);
        QTest::newRow("hanging off the right") << QRect(1500, 64, 1600, 900) << one << QRect(320, 64, 1600, 900);
        QTest::newRow("above the top") << QRect(100, -400, 1200, 700) << one << QRect(100, 0, 1200, 700);
        QTest::newRow("on the monitor that is gone") << QRect(-1240, 30, 1200, 800) << one << QRect(360, 125, 1200, 800);
        QTest::newRow("on the monitor that is there") << QRect(-1240, 30, 1200, 800) << two << QRect(-1240, 30, 1200, 800);
        QTest::newRow("larger than the screen") << QRect(-20, -20, 4000, 3000) << one << laptop;
        QTest::newRow("smaller than the window can be") << QRect(200, 100, 300, 200) << one << QRect(200, 100, 992, 589);
    }

    void windowPlacedOnScreen()
    {
        QFETCH(QRect, saved);
        QFETCH(QVector<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(placedOnScreen(saved, screens, QSize(992, 589)), placed);
    }

    // The window opens as the operator left it: the place from the file
    // (brought onto a screen there is) and maximised; at close the file
    // holds its place. A place the file cannot give leaves the first size.
    void windowAsLeft()
    {
        QVector<QRect> screens{QGuiApplication::primaryScreen()->availableGeometry()};
        {
            file->write("[SYSTEM]\nWINDOW=40 30 1000 600 1\n");
            MainWindow w;
            QCOMPARE(w.geometry(), placedOnScreen(QRect(40, 30, 1000, 600), screens, QSize(992, 589)));
            QVERIFY(w.windowState() & Qt::WindowMaximized);
        }
        {
            file->write("[SYSTEM]\nWINDOW=40 30 -1000 600 0\n");
            MainWindow w;
            QCOMPARE(w.size(), QSize(992, 589));
            QVERIFY(!(w.windowState() & Qt::WindowMaximized));
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.resize(1010, 620);
        }
        const QStringList place = file->value("SYSTEM/WINDOW").toString().split(' ');
        QCOMPARE(place.size(), 5);
        QCOMPARE(place.mid(2), QStringList({"1010", "620", "0"}));
    }

    // The large read-out is written when switched, and the next start has it
    // as the operator left it; the read-out's button looks on while it is.
    // The cross-hair is not kept: every start begins with it off, also from
    // the file of an earlier version that holds CROSS=1, whose key the next
    // write drops.
    void readoutKeptCrossHairNot()
    {
        {
            MainWindow w;
            QVERIFY(!MainWindowProbe::trend(w)->largeReadout());
            QVERIFY(!MainWindowProbe::view(w)->cross());
            auto *large = w.findChild<QPushButton *>("pshLargeReadout");
            const QColor off = mostCommonColor(w.findChild<QPushButton *>("pshResetBest"));
            QCOMPARE(mostCommonColor(large), off);
            click(w, "pshLargeReadout");
            QCOMPARE(mostCommonColor(large), QColor(0, 110, 0));
            click(w, "pshLargeReadout");
            QCOMPARE(mostCommonColor(large), off);
            click(w, "pshLargeReadout");
            click(w, "pshCross");
            QVERIFY(MainWindowProbe::view(w)->cross());
            QCOMPARE(file->value("SYSTEM/LARGE_VALUE").toInt(), 1);
        }
        QCOMPARE(file->keys(), allKeys());
        {
            MainWindow w;
            QVERIFY(MainWindowProbe::trend(w)->largeReadout());
            QVERIFY(w.findChild<QPushButton *>("pshLargeReadout")->isChecked());
            QCOMPARE(mostCommonColor(w.findChild<QPushButton *>("pshLargeReadout")), QColor(0, 110, 0));
            QVERIFY(!MainWindowProbe::view(w)->cross());
            QVERIFY(!w.findChild<QPushButton *>("pshCross")->isChecked());
        }
        file->write("[SYSTEM]\nCROSS=1\nLARGE_VALUE=1\n");
        {
            MainWindow w;
            QVERIFY(!MainWindowProbe::view(w)->cross());
            QVERIFY(!w.findChild<QPushButton *>("pshCross")->isChecked());
            QVERIFY(MainWindowProbe::trend(w)->largeReadout());
        }
        QCOMPARE(file->keys(), allKeys());
    }

    // Keys that only some benches set: a change of the operator's (a zoom
    // step) writes the file again, and each stays as it was.
    void optionalKeysKeptThroughSaves_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("mtf");
        QTest::addColumn<QByteArrayList>("lines"); // as the file holds them after the save

        QTest::newRow("pixel pitch") << QByteArray("PIXEL_PITCH_UM=2.9\n") << QByteArray()
                                     << QByteArrayList{"PIXEL_PITCH_UM=2.9"};
        QTest::newRow("a named edge area and a second area")
            << QByteArray() << QByteArray("AREA_NAME=Centre\nAREA_KIND=edge\nAREA_2=@Rect(31 27 77 61)\n")
            << QByteArrayList{"AREA_NAME=Centre", "AREA_KIND=edge", "AREA_2=@Rect(31 27 77 61)"};
    }

    void optionalKeysKeptThroughSaves()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, mtf);
        QFETCH(QByteArrayList, lines);

        file->write("[SYSTEM]\nSCALE=1\n" + system + "[MTF]\n" + mtf);
        {
            MainWindow w;
            click(w, "pshZoomIn");
            QCOMPARE(file->value("SYSTEM/SCALE").toDouble(), 1.1);
        }
        QFile saved(file->path());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArrayList held = saved.readAll().split('\n');
        for (const QByteArray &line : lines)
            QVERIFY2(held.contains(line), line.constData());
    }

    // A settings file that cannot be written: the operator is told at the
    // first failed write, not again at each change, and told again when a
    // write works.
    void unwritableSettingsAreSaid()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath("folder"); // a file where the folder should be
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString path = blocker + "/Lumivex.ini";
        MainWindow::setSettingsFilePath(path);
        MainWindow w;
        QPointer<QMessageBox> box = w.findChild<QMessageBox *>("msgFailure");
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY2(box->text().startsWith("The settings cannot be saved to " + QDir::toNativeSeparators(path)),
                 qPrintable(box->text()));
        QVERIFY(box->text().endsWith("Changes made now are lost when Lumivex ends."));
        QCOMPARE(w.statusBar()->currentMessage(), box->text());

        w.statusBar()->clearMessage();
        click(w, "pshZoomIn");
        QVERIFY(w.statusBar()->currentMessage().isEmpty());

        QVERIFY(QFile::remove(blocker));
        click(w, "pshZoomIn");
        QCOMPARE(w.statusBar()->currentMessage(),
                 "The settings are saved again to " + QDir::toNativeSeparators(path) + ".");
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("SYSTEM/SCALE").toDouble(), MainWindowProbe::view(w)->scaleX());
        // The message that they cannot be saved is no longer true: it goes.
        QTRY_VERIFY(!box || !box->isVisible());
    }

    void noFileWritesAllKeys()
    {
        QVERIFY(!QFile::exists(file->path()));
        { MainWindow w; }
        QCOMPARE(file->keys(), allKeys());
        QCOMPARE(file->value("SYSTEM/X_SIZE").toInt(), 640);
        QCOMPARE(file->value("SYSTEM/SCALE").toDouble(), 1.0);
        QCOMPARE(file->value("MTF/AREA").toRect(), QRect(220, 285, 200, 150));
        QCOMPARE(file->value("MTF/WHITE_AREA").toRect(), QRect(60, 45, 200, 150));
        // The camera chooses its exposure, gain and format until the operator does.
        QCOMPARE(file->value("SYSTEM/EXPOSURE_AUTO").toInt(), 1);
        QCOMPARE(file->value("SYSTEM/GAIN").toInt(), -1);
        QCOMPARE(file->value("SYSTEM/PIXEL_FORMAT").toString(), QString("AUTO"));
    }

    void partialFiles_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("device");
        // Without DEVICE_NO: the first camera, or the simulated target on a
        // machine without one.
        const int fresh = availableCameraEntries().isEmpty() ? simulatedCameraNo : 0;
        QTest::newRow("some keys") << QByteArray("[SYSTEM]\nFPS=15\nDEVICE_NO=2\n") << 640 << 480 << 15 << 2;
        QTest::newRow("key in the wrong group") << QByteArray("[MTF]\nX_SIZE=800\n") << 640 << 480 << 30 << fresh;
        QTest::newRow("present but empty") << QByteArray("[SYSTEM]\nX_SIZE=\n") << 640 << 480 << 30 << fresh;
        QTest::newRow("not a number") << QByteArray("[SYSTEM]\nY_SIZE=abc\n") << 640 << 480 << 30 << fresh;
    }

    void partialFiles()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fps);
        QFETCH(int, device);
        file->write(ini);
        {
            MainWindow w;
            // The size shown, and what the window uses as it has written
            // it at once: the file had gaps.
            QCOMPARE(label(w, "sizeLabel"), QString("%1 x %2").arg(width).arg(height));
            const SettingsFile::Values used = SettingsFile(file->path()).load();
            QCOMPARE(used.frameWidth, width);
            QCOMPARE(used.frameHeight, height);
            QCOMPARE(used.frameRate, fps);
            QCOMPARE(used.deviceNo, device);
        }
        // The key in the wrong group stays where it was.
        for (const QString &key : allKeys())
            QVERIFY2(file->keys().contains(key), qPrintable(key));
        QCOMPARE(file->value("SYSTEM/X_SIZE").toInt(), width);
        QCOMPARE(file->value("SYSTEM/FPS").toInt(), fps);
    }

    void savedAtZoomRestoresImageAreas()
    {
        file->write("[SYSTEM]\nSCALE=2\n");
        {
            MainWindow w;
            QCOMPARE(label(w, "zoomLabel"), QString("200 %"));
            MainWindowProbe::measure(w)->setArea(QRect(101, 203, 150, 77));
            QCOMPARE(MainWindowProbe::measure(w)->geometry(), QRect(202, 406, 300, 154));
        }
        QCOMPARE(file->value("MTF/AREA").toRect(), QRect(101, 203, 150, 77));
        MainWindow again;
        QCOMPARE(MainWindowProbe::measure(again)->imageRect(), QRect(101, 203, 150, 77));
        QCOMPARE(MainWindowProbe::measure(again)->geometry(), QRect(202, 406, 300, 154));
        QCOMPARE(MainWindowProbe::white(again)->imageRect(), QRect(60, 45, 200, 150));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
