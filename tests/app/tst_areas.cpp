// The three areas in the window: whatever the operator does with zoom,
// display modes, runs, Setup and restarts, an area moves only when the
// operator moves it, and every finished change is in the file at once.

#include "tests/support/MainWindowProbe.h"
#include "tests/support/SceneCamera.h"
#include "TestSettingsFile.h"

#include "app/MainWindow.h"
#include "session/SettingsFile.h"
#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "measure/SlantedEdge.h"
#include "measure/ValueText.h"
#include "plot/MtfCurvePlot.h"
#include "plot/TrendPlot.h"
#include "view/CameraView.h"
#include "view/FieldView.h"
#include "view/RoiObject.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <qcustomplot.h>

#include <functional>
#include <memory>

namespace {

// Presses OK on the next setup dialog, after `edit` ran on it.
void answerNextDialog(std::function<void(QWidget *)> edit = {})
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, edit] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->deleteLater();
        if (edit)
            edit(modal);
        if (auto *ok = modal->findChild<QPushButton *>("pshOK"))
            ok->click();
    });
    poll->start(20);
}

void chooseFrameSize(int width, int height)
{
    answerNextDialog([width, height](QWidget *dialog) {
        dialog->findChild<QComboBox *>("cboSizeX")->setCurrentText(QString::number(width));
        dialog->findChild<QComboBox *>("cboSizeY")->setCurrentText(QString::number(height));
    });
}

// Areas at odd places, as an operator leaves them.
const ThreeAreas oddAreas{QRect(61, 47, 199, 149), QRect(383, 44, 201, 151), QRect(221, 283, 197, 153)};

// The camera is the simulated camera's number, which every machine's list
// has, so that Setup keeps it; the tests' cameras film the scene whatever
// the number.
QByteArray iniWith(const ThreeAreas &a, const QByteArray &system)
{
    const auto rect = [](const QRect &r) {
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toLatin1();
    };
    return "[MTF]\nAREA=" + rect(a.measure) + "\nBLACK_AREA=" + rect(a.black) + "\nWHITE_AREA=" + rect(a.white)
           + "\n\n[SYSTEM]\nDEVICE_NO=" + QByteArray::number(simulatedCameraNo) + "\n" + system;
}

const char *describe(const ThreeAreas &a)
{
    static QByteArray text;
    text = QByteArray("white ") + QByteArray::number(a.white.x()) + "," + QByteArray::number(a.white.y()) + " "
           + QByteArray::number(a.white.width()) + "x" + QByteArray::number(a.white.height()) + ", black "
           + QByteArray::number(a.black.x()) + "," + QByteArray::number(a.black.y()) + " "
           + QByteArray::number(a.black.width()) + "x" + QByteArray::number(a.black.height()) + ", measure "
           + QByteArray::number(a.measure.x()) + "," + QByteArray::number(a.measure.y()) + " "
           + QByteArray::number(a.measure.width()) + "x" + QByteArray::number(a.measure.height());
    return text.constData();
}

} // namespace

class TestAreas : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettingsFile> file;
    std::shared_ptr<SceneCamera::Scene> scene;

    static void click(MainWindow &w, const char *button) { w.findChild<QPushButton *>(button)->click(); }
    static QString label(MainWindow &w, const char *name) { return w.findChild<QLabel *>(name)->text(); }
    SettingsFile::Values saved() const { return SettingsFile(file->path()).load(); }
    static TrendPlot *trend(const MainWindow &w) { return MainWindowProbe::trend(w); }
    static QVector<RoiObject *> further(const MainWindow &w) { return MainWindowProbe::further(w); }
    static MtfCurvePlot *curvePlot(const MainWindow &w) { return w.findChild<MtfCurvePlot *>("mtfCurvePlot"); }
    // The run's newest reading, every area's.
    static ReadingLog::Entry newest(const MainWindow &w)
    {
        ReadingLog::Entry last;
        w.readings().forEach([&](const ReadingLog::Entry &e) {
            last = e;
            return true;
        });
        return last;
    }

    static void wheel(QWidget *target, int delta, const QPointF &pos = QPointF(5, 5))
    {
        QWheelEvent event(pos, target->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }

    // A left-button drag on the overlay by `way` screen pixels.
    static void drag(RoiObject *roi, QPoint grip, QPoint way)
    {
        const QPoint screen = roi->mapToGlobal(grip);
        QTest::mousePress(roi, Qt::LeftButton, Qt::NoModifier, grip);
        QMouseEvent move(QEvent::MouseMove, grip + way, screen + way, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(roi, &move);
        QTest::mouseRelease(roi, Qt::LeftButton, Qt::NoModifier, grip + way);
    }

private slots:
    void init()
    {
        file = std::make_unique<TestSettingsFile>();
        scene = std::make_shared<SceneCamera::Scene>();
        scene->show(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)));
        Capture::setCameraFactory([scene = scene](int) { return std::make_unique<SceneCamera>(scene); });
    }

    void cleanup()
    {
        Capture::setCameraFactory({});
        file.reset();
    }

    // Further areas: added at the default layout's places up to nine in
    // all, first where no area lies (not on White or Black), each named by
    // its place, dragged and removed on its own, kept in the file across a
    // restart and a frame size, measured by the run, and shown in the field
    // view; the first area has no Remove.
    void furtherAreas()
    {
        {
            MainWindow w;
            QVERIFY(w.findChild<FieldView *>("fieldView")->isHidden());
            for (int i = 0; i < 10; ++i)
                click(w, "pshAddArea");
            QCOMPARE(further(w).size(), SettingsFile::maxMeasureAreas - 1);
            QVERIFY(!w.findChild<QPushButton *>("pshAddArea")->isEnabled());
            QVERIFY(!w.findChild<FieldView *>("fieldView")->isHidden());
            QStringList names;
            for (const RoiObject *roi : further(w))
                names << roi->caption().section(' ', 0, 0);
            QCOMPARE(names, QStringList({"BL", "BR", "T", "L", "R", "TL", "TR", "B"}));
            QCOMPARE(further(w)[0]->imageRect(), MeasureArea::defaultPlace(3, QSize(640, 480)));
            QCOMPARE(further(w)[0]->caption(), QString("BL 120 x 90"));
            for (const QAction *a : MainWindowProbe::measure(w)->actions())
                QVERIFY(a->objectName() != "actRemoveArea");

            // The bottom right one moved, the bottom left one removed: the
            // names stay with their areas.
            drag(further(w)[1], QPoint(60, 45), QPoint(-13, 7));
            const QRect moved = further(w)[1]->imageRect();
            QCOMPARE(moved, QRect(487, 377, 120, 90));
            QAction *remove = nullptr;
            for (QAction *a : further(w)[0]->actions())
                if (a->objectName() == "actRemoveArea")
                    remove = a;
            QVERIFY(remove);
            remove->trigger();
            QCOMPARE(further(w).size(), 7);
            QCOMPARE(further(w)[0]->caption(), QString("BR 120 x 90"));
            QCOMPARE(further(w)[0]->imageRect(), moved);

            const SettingsFile::Values v = saved();
            QCOMPARE(v.areas.measures.size(), 8);
            QCOMPARE(v.areas.measures[1].place.rect, moved);

            // An area switched to an edge area is measured as one, and saved.
            QAction *edge = nullptr;
            for (QAction *a : further(w)[2]->actions())
                if (a->objectName() == "actEdgeArea")
                    edge = a;
            QVERIFY(edge && !edge->isChecked());
            edge->trigger();
            QCOMPARE(further(w)[2]->caption(), QString("L edge 120 x 90"));
            QCOMPARE(saved().areas.measures[3].kind, AreaKind::Edge);
            QCOMPARE(MainWindowProbe::measure(w)->caption(), QString("C 200 x 150"));

            // The run measures every area; the field view shows them.
            click(w, "pshStart");
            QTRY_VERIFY(w.measuringSession().readings().size() > 2);
            QTRY_COMPARE(w.measuringSession().areas().measures.size(), 8);
        }
        // Across a restart, and through another frame size and back.
        MainWindow w;
        QCOMPARE(further(w).size(), 7);
        QCOMPARE(further(w)[0]->imageRect(), QRect(487, 377, 120, 90));
        chooseFrameSize(1280, 960);
        click(w, "pshSetup");
        QCOMPARE(further(w)[0]->imageRect(), QRect(974, 754, 240, 180));
        // The place left free by the removed area.
        click(w, "pshAddArea");
        QCOMPARE(further(w).size(), 8);
        QCOMPARE(further(w)[7]->imageRect(), MeasureArea::defaultPlace(3, QSize(1280, 960)));
        QCOMPARE(further(w)[7]->caption(), QString("BL 240 x 180"));
        chooseFrameSize(640, 480);
        click(w, "pshSetup");
        QCOMPARE(further(w)[0]->imageRect(), QRect(487, 377, 120, 90));
        QCOMPARE(saved().areas.measures.size(), 9);
    }

    // The field view's column comes beside the plot without taking the
    // picture's width: the window grows by it, and gives it back when the
    // last further area goes; the plot keeps its width.
    void fieldColumnWidensTheWindow()
    {
        MainWindow w;
        QWidget *picture = w.findChild<QWidget *>("scrollArea");
        const QSize window = w.size();
        const int pictureWidth = picture->width();
        const int plotWidth = trend(w)->plot()->width();
        click(w, "pshAddArea");
        click(w, "pshAddArea");
        const int column = w.findChild<FieldView *>("fieldView")->width();
        QVERIFY(w.width() > window.width() + column);
        QCOMPARE(w.height(), window.height());
        QCOMPARE(picture->width(), pictureWidth);
        QCOMPARE(trend(w)->plot()->width(), plotWidth);
        for (int i = 0; i < 2; ++i)
            further(w).last()->findChild<QAction *>("actRemoveArea")->trigger();
        QCOMPARE(w.size(), window);
        QCOMPARE(picture->width(), pictureWidth);
        QCOMPARE(trend(w)->plot()->width(), plotWidth);
    }

    // "Show lowest" puts the lowest area's number in the read-out, named,
    // and the first area's back when off; it is kept across a restart.
    void readoutShowsTheLowest()
    {
        {
            MainWindow w;
            QVERIFY(w.findChild<QPushButton *>("pshShowLowest")->isHidden());
            click(w, "pshAddArea");
            QVERIFY(!w.findChild<QPushButton *>("pshShowLowest")->isHidden());
            // White and Black on their fields, sharp bars in the centre,
            // faint ones in the bottom left corner.
            cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(128));
            const auto fill = [&](const QRect &r, int level) {
                picture(cv::Rect(r.x(), r.y(), r.width(), r.height())).setTo(cv::Scalar::all(level));
            };
            const auto bars = [&](const QRect &r, int dark, int light) {
                for (int x = r.left(); x <= r.right(); ++x)
                    fill(QRect(x, r.top(), 1, r.height()), (x / 3) % 2 ? light : dark);
            };
            fill(MainWindowProbe::white(w)->imageRect(), 231);
            fill(MainWindowProbe::black(w)->imageRect(), 23);
            bars(MainWindowProbe::measure(w)->imageRect(), 27, 226);
            bars(further(w)[0]->imageRect(), 97, 163);
            scene->show(picture);
            click(w, "pshStart");
            QTRY_VERIFY(w.measuringSession().readings().size() > 3);
            QVERIFY(!trend(w)->stateText()->text().contains("Lowest"));
            QCOMPARE(trend(w)->valueText()->text(), ValueText::formatValue(newest(w).reading.value));

            click(w, "pshShowLowest");
            QTRY_COMPARE(trend(w)->stateText()->text(), QString("Lowest: BL"));
            const ReadingLog::Entry last = newest(w);
            QCOMPARE(last.further.size(), 1);
            QVERIFY(last.further[0].reading.value < last.reading.value - 0.2);
            QCOMPARE(trend(w)->valueText()->text(), ValueText::formatValue(last.further[0].reading.value));
            QCOMPARE(trend(w)->best(), w.measuringSession().best(1));
            QCOMPARE(file->value("SYSTEM/SHOW_LOWEST").toInt(), 1);
        }
        MainWindow w;
        QVERIFY(w.findChild<QPushButton *>("pshShowLowest")->isChecked());
        click(w, "pshShowLowest");
        QVERIFY(!w.findChild<QPushButton *>("pshShowLowest")->isChecked());
        QVERIFY(!file->keys().contains("SYSTEM/SHOW_LOWEST"));
    }

    void zoomSequences_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<double>("zoom");

        const auto times = [](const QString &step, int n) { return QStringList(QVector<QString>(n, step).toList()); };
        QTest::newRow("buttons in to the limit and out to it")
            << QByteArray() << times("in", 25) + times("out", 35) + times("in", 8) << 1.0;
        QTest::newRow("twenty in and twenty out") << QByteArray() << times("in", 20) + times("out", 20) << 1.0;
        QTest::newRow("ten in") << QByteArray() << times("in", 10) << 2.0;
        QTest::newRow("wheel steps") << QByteArray()
                                     << times("wheel+", 7) + times("wheel-", 12) + times("wheel+", 5) << 1.0;
        QTest::newRow("wheel over an overlay") << QByteArray() << times("wheel-over", 4) << 1.4;
        QTest::newRow("130 %, six restarts") << QByteArray() << times("in", 3) + times("restart", 6) << 1.3;
        QTest::newRow("stored sum of steps, six restarts")
            << QByteArray("SCALE=1.3000000000000003\n") << times("restart", 6) << 1.3;
        QTest::newRow("Gray twenty times at 160 %") << QByteArray() << times("in", 6) + times("gray", 20) << 1.6;
        QTest::newRow("modes, runs and restarts at odd zooms")
            << QByteArray("SCALE=0.7\n")
            << QStringList{"color", "start", "gray", "stop", "in", "in", "in", "start", "color", "restart",
                           "start", "out", "gray", "stop", "restart"}
            << 0.9;
        QTest::newRow("Setup accepted unchanged at 130 % and 70 %")
            << QByteArray() << times("in", 3) + QStringList{"setup", "setup", "restart"} + times("out", 6)
                   + QStringList{"setup", "restart"}
            << 0.7;
        QTest::newRow("Setup during a run at 290 %") << QByteArray("SCALE=2.9\n")
                                                     << QStringList{"start", "setup", "stop", "restart"} << 2.9;
        QTest::newRow("fit and 100%") << QByteArray() << QStringList{"fit", "100", "in", "fit", "restart", "100"}
                                      << 1.0;
    }

    // Each sequence ends with the areas where they began, to the pixel, in
    // the window and in the file.
    void zoomSequences()
    {
        QFETCH(QByteArray, system);
        QFETCH(QStringList, steps);
        QFETCH(double, zoom);
        file->write(iniWith(oddAreas, system));

        auto w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (const QString &step : steps) {
            if (step == "in")
                click(*w, "pshZoomIn");
            else if (step == "out")
                click(*w, "pshZoomOut");
            else if (step == "wheel+")
                wheel(MainWindowProbe::view(*w)->viewport(), 120);
            else if (step == "wheel-")
                wheel(MainWindowProbe::view(*w)->viewport(), -120);
            else if (step == "wheel-over")
                wheel(MainWindowProbe::measure(*w), 120);
            else if (step == "gray")
                click(*w, "pshGray");
            else if (step == "color")
                click(*w, "pshColor");
            else if (step == "start")
                click(*w, "pshStart");
            else if (step == "stop")
                click(*w, "pshStop");
            else if (step == "fit")
                click(*w, "pshFit");
            else if (step == "100")
                click(*w, "pshDiff");
            else if (step == "setup") {
                answerNextDialog();
                click(*w, "pshSetup");
            } else if (step == "restart") {
                w.reset();
                w = std::make_unique<MainWindow>();
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
            QVERIFY2(MainWindowProbe::areas(*w) == oddAreas, qPrintable(step + ": " + describe(MainWindowProbe::areas(*w))));
        }
        const double shown = MainWindowProbe::view(*w)->scaleX();
        QVERIFY2(shown == zoom, qPrintable(QString::number(shown, 'g', 17)));
        QCOMPARE(label(*w, "zoomLabel"), QString("%1 %").arg(zoom * 100, 3, 'f', 0, QLatin1Char(' ')));
        QCOMPARE(MainWindowProbe::white(*w)->caption(), QString("White 199 x 149"));
        const SettingsFile::Values inFile = saved();
        QVERIFY2(ThreeAreas::of(inFile.areas) == oddAreas, describe(ThreeAreas::of(inFile.areas)));
        QVERIFY(inFile.scale == zoom);
        w.reset();
        QVERIFY2(ThreeAreas::of(saved().areas) == oddAreas, describe(ThreeAreas::of(saved().areas)));
    }

    // The wheel takes the window's zoom the same way the buttons do: label,
    // view and overlays follow, the areas stay.
    void wheelZoomsTheWindow()
    {
        MainWindow w;
        wheel(MainWindowProbe::measure(w), 120);
        wheel(MainWindowProbe::view(w)->viewport(), 240);
        QCOMPARE(saved().scale, 1.3);
        QCOMPARE(label(w, "zoomLabel"), QString("130 %"));
        QCOMPARE(MainWindowProbe::view(w)->size(), QSize(832, 624));
        QCOMPARE(MainWindowProbe::view(w)->scaleX(), 1.3);
        QCOMPARE(MainWindowProbe::measure(w)->imageRect(), QRect(220, 285, 200, 150));
        QCOMPARE(MainWindowProbe::measure(w)->geometry(), QRect(286, 371, 260, 195));
        wheel(MainWindowProbe::view(w)->viewport(), -120 * 40);
        QCOMPARE(MainWindowProbe::view(w)->scaleX(), 0.2);
        QCOMPARE(label(w, "zoomLabel"), QString(" 20 %"));
    }

    // The wheel zooms about the pointer: the picture's point under it stays
    // under it, in and out, wherever the picture was scrolled to.
    void wheelZoomsAboutThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer"); // in the scroll area's room
        QTest::addColumn<int>("delta");
        QTest::newRow("in, right of the middle") << QPoint(300, 200) << 3 * 120;
        QTest::newRow("in, near the top left") << QPoint(40, 30) << 2 * 120;
        QTest::newRow("out, low right") << QPoint(350, 260) << -120;
    }

    void wheelZoomsAboutThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(int, delta);
        file->write(iniWith(oddAreas, "SCALE=1.5\n"));
        MainWindow w;
        w.resize(900, 640);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *area = w.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
        CameraView *view = MainWindowProbe::view(w);
        QVERIFY(area->horizontalScrollBar()->maximum() > 0 && area->verticalScrollBar()->maximum() > 0);
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum() / 3);
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
        const QPoint at = view->viewport()->mapFrom(area->viewport(), pointer);
        const QPointF picturePoint = QPointF(at) / view->scaleX();
        wheel(view->viewport(), delta, at);
        QVERIFY(view->scaleX() != 1.5);
        const QPoint now = view->viewport()->mapTo(area->viewport(), (picturePoint * view->scaleX()).toPoint());
        QVERIFY2((now - pointer).manhattanLength() <= 2,
                 qPrintable(QString("%1,%2 instead of %3,%4").arg(now.x()).arg(now.y()).arg(pointer.x()).arg(pointer.y())));
    }

    // The large number beside the field view, from the smallest window up:
    // the picture keeps room to be seen, the panel and the field view lie
    // side by side within the window, the number whole in its panel.
    void largeNumberBesideTheFieldView_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("smallest") << QSize(0, 0);
        QTest::newRow("1024 x 768") << QSize(1010, 700);
        QTest::newRow("1280 x 720") << QSize(1270, 660);
        QTest::newRow("1920 x 1080") << QSize(1900, 1020);
    }

    void largeNumberBesideTheFieldView()
    {
        QFETCH(QSize, window);
        file->write(iniWith(oddAreas, "LARGE_VALUE=1\n").replace("[MTF]\n", "[MTF]\nAREA_2=@Rect(20 20 120 90)\n"));
        MainWindow w;
        w.resize(window.expandedTo(w.minimumSize()));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(MainWindowProbe::trend(w)->largeReadout());
        auto *field = w.findChild<QWidget *>(QStringLiteral("fieldView"));
        QVERIFY(field && field->isVisible());
        const auto box = [&w](QWidget *widget) { return QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size()); };
        const QRect picture = box(w.findChild<QWidget *>(QStringLiteral("scrollArea")));
        const QRect panel = box(MainWindowProbe::plot(w));
        const QRect fieldBox = box(field);
        QVERIFY2(picture.width() >= 160, qPrintable(QString::number(picture.width())));
        QVERIFY2(picture.right() < panel.left() && panel.right() < fieldBox.left() && fieldBox.right() < w.width(),
                 qPrintable(QString("picture %1-%2, panel %3-%4, field %5-%6, window %7")
                                .arg(picture.left()).arg(picture.right()).arg(panel.left()).arg(panel.right())
                                .arg(fieldBox.left()).arg(fieldBox.right()).arg(w.width())));
        const QFontMetrics digits(MainWindowProbe::trend(w)->valueText()->font());
        QVERIFY(digits.horizontalAdvance(QStringLiteral("0.0000")) < panel.width());
    }

    // An area added where the zoom shows only part of the picture is
    // scrolled into sight.
    void addedAreaIsInSight()
    {
        file->write(iniWith(oddAreas, "SCALE=2.5\n"));
        MainWindow w;
        w.resize(900, 640);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *area = w.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
        for (int k = 0; k < 4; ++k) {
            click(w, "pshAddArea");
            QWidget *added = further(w).last();
            const QRect shown(added->mapTo(area->viewport(), QPoint(0, 0)), added->size());
            QVERIFY2(area->viewport()->rect().intersects(shown),
                     qPrintable(QString("area %1 at %2,%3").arg(k).arg(shown.x()).arg(shown.y())));
        }
    }

    void savedWhenTheOperatorFinishes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("zoom button") << "zoom";
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("display mode") << "color";
        QTest::newRow("drag released") << "drag";
        QTest::newRow("reset areas") << "reset";
        QTest::newRow("setup accepted") << "setup";
    }

    // Each finished change is in the file while the window is still open,
    // so that no ending of the program can lose it.
    void savedWhenTheOperatorFinishes()
    {
        QFETCH(QString, action);
        file->write(iniWith(oddAreas, "SCALE=1.3\n"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SettingsFile::Values expected = saved();
        if (action == "zoom") {
            click(w, "pshZoomIn");
            expected.scale = 1.4;
        } else if (action == "wheel") {
            wheel(MainWindowProbe::view(w)->viewport(), -120);
            expected.scale = 1.2;
        } else if (action == "color") {
            click(w, "pshColor");
            expected.displayMode = 1;
        } else if (action == "drag") {
            // 26 screen pixels at 130 % are 20 picture pixels.
            const QPoint grip(100, 75);
            const QPoint screen = MainWindowProbe::measure(w)->mapToGlobal(grip);
            QTest::mousePress(MainWindowProbe::measure(w), Qt::LeftButton, Qt::NoModifier, grip);
            QMouseEvent move(QEvent::MouseMove, grip + QPoint(26, -13), screen + QPoint(26, -13), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(MainWindowProbe::measure(w), &move);
            // During the drag the file keeps the area of the press.
            QCOMPARE(saved().areas.measures[0].place.rect, oddAreas.measure);
            QTest::mouseRelease(MainWindowProbe::measure(w), Qt::LeftButton, Qt::NoModifier, grip + QPoint(26, -13));
            expected.areas.measures[0].place.rect = oddAreas.measure.translated(20, -10);
            QCOMPARE(MainWindowProbe::measure(w)->imageRect(), expected.areas.measures[0].place.rect);
        } else if (action == "reset") {
            w.findChild<QAction *>("actResetAreas")->trigger();
            expected.areas = defaultChartAreas(QSize(640, 480));
        } else if (action == "setup") {
            chooseFrameSize(1280, 960);
            click(w, "pshSetup");
            expected.frameWidth = 1280;
            expected.frameHeight = 960;
            expected.areas = AreaSet::of(QRect(122, 94, 398, 298), QRect(766, 88, 402, 302), QRect(442, 566, 394, 306));
        }
        // Each save also holds the window's place, shown since the first.
        expected.window = w.normalGeometry();
        QVERIFY(saved() == expected);
        QVERIFY2(MainWindowProbe::areas(w) == ThreeAreas::of(expected.areas), describe(MainWindowProbe::areas(w)));
    }

    // Setup 640 x 480 -> 1280 x 960 -> 640 x 480 and through sizes of other
    // ratios: the areas stay on the same parts of the picture and come back
    // exactly as they were, however many sizes lie between; the view, label
    // and title follow. An area moved at another size is what later sizes
    // scale.
    void setupCarriesTheAreas()
    {
        file->write(iniWith(oddAreas, "SCALE=0.7\n"));
        MainWindow w;
        chooseFrameSize(1280, 960);
        click(w, "pshSetup");
        QCOMPARE(MainWindowProbe::white(w)->imageRect(), QRect(122, 94, 398, 298));
        QCOMPARE(MainWindowProbe::measure(w)->imageRect(), QRect(442, 566, 394, 306));
        QCOMPARE(label(w, "sizeLabel"), QString("1280 x 960"));
        QVERIFY(w.windowTitle().startsWith("Lumivex [1280 x 960] - "));
        QCOMPARE(MainWindowProbe::view(w)->size(), QSize(896, 672));
        chooseFrameSize(640, 480);
        click(w, "pshSetup");
        QVERIFY2(MainWindowProbe::areas(w) == oddAreas, describe(MainWindowProbe::areas(w)));

        for (const QSize &size : {QSize(333, 251), QSize(800, 600), QSize(1600, 1200), QSize(1024, 768),
                                  QSize(333, 251), QSize(640, 480)}) {
            chooseFrameSize(size.width(), size.height());
            click(w, "pshSetup");
            QCOMPARE(label(w, "sizeLabel"), QString("%1 x %2").arg(size.width()).arg(size.height()));
            const QRect frame(QPoint(0, 0), size);
            for (const QRect &a : {MainWindowProbe::white(w)->imageRect(), MainWindowProbe::black(w)->imageRect(), MainWindowProbe::measure(w)->imageRect()})
                QVERIFY(frame.contains(a));
        }
        QVERIFY2(MainWindowProbe::areas(w) == oddAreas, describe(MainWindowProbe::areas(w)));
        QVERIFY(ThreeAreas::of(saved().areas) == oddAreas);

        // Moved at 333 x 251: that place, scaled, is where it goes at 640 x 480.
        chooseFrameSize(333, 251);
        click(w, "pshSetup");
        const QRect before = MainWindowProbe::white(w)->imageRect();
        drag(MainWindowProbe::white(w), QPoint(20, 20), QPoint(7, 0));
        const QRect moved = MainWindowProbe::white(w)->imageRect();
        QCOMPARE(moved, before.translated(10, 0)); // 7 screen pixels at 70 %
        chooseFrameSize(640, 480);
        click(w, "pshSetup");
        QCOMPARE(MainWindowProbe::white(w)->imageRect(), SettingsFile::scaledArea(moved, QSize(333, 251), QSize(640, 480)));
        QCOMPARE(MainWindowProbe::black(w)->imageRect(), oddAreas.black);
        QCOMPARE(MainWindowProbe::measure(w)->imageRect(), oddAreas.measure);
    }

    // A camera that delivers another size than asked: the window carries
    // the areas to it, and a running worker measures the carried areas. The
    // settings keep the size asked and the areas as set.
    void cameraDeliversAnotherSizeDuringRun()
    {
        file->write(iniWith(oddAreas, QByteArray()));
        MainWindow w;
        click(w, "pshStart");
        QVERIFY(w.measuringSession().running());
        scene->show(cv::Mat(960, 1280, CV_8UC3, cv::Scalar::all(128)));
        QTRY_COMPARE(label(w, "sizeLabel"), QString("1280 x 960"));
        QCOMPARE(MainWindowProbe::white(w)->imageRect(), QRect(122, 94, 398, 298));
        QCOMPARE(w.measuringSession().areas().white.on(QSize(1280, 960)), QRect(122, 94, 398, 298));
        QCOMPARE(saved().frameWidth, 640);
        QVERIFY(ThreeAreas::of(saved().areas) == oddAreas);
        click(w, "pshStop");
    }

    // Films of 1 x 1 and 7 x 5 played in turn, the program restarted between
    // them: the settings keep the camera's size and the areas as set, and
    // the areas come back exactly at 640 x 480.
    void tinyFilmsChangeNoSettings()
    {
        file->write(iniWith(oddAreas, QByteArray()));
        QTemporaryDir films;
        for (const QSize size : {QSize(1, 1), QSize(7, 5)}) {
            const QString path = films.filePath(QStringLiteral("tiny-%1.avi").arg(size.width()));
            {
                cv::VideoWriter writer(path.toStdString(), cv::CAP_OPENCV_MJPEG,
                                       cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                                       cv::Size(size.width(), size.height()));
                QVERIFY(writer.isOpened());
                for (int i = 0; i < 3; ++i)
                    writer.write(cv::Mat(size.height(), size.width(), CV_8UC3, cv::Scalar::all(90 * i)));
            }
            MainWindow w;
            QVERIFY(w.playVideoFile(path));
            QTRY_COMPARE(label(w, "sizeLabel"), QString("%1 x %2").arg(size.width()).arg(size.height()));
            QCOMPARE(saved().frameWidth, 640);
            QVERIFY2(ThreeAreas::of(saved().areas) == oddAreas, describe(ThreeAreas::of(saved().areas)));
        }
        MainWindow w;
        QCOMPARE(label(w, "sizeLabel"), QString("640 x 480"));
        QVERIFY2(MainWindowProbe::areas(w) == oddAreas, describe(MainWindowProbe::areas(w)));
    }

    // The MTF curve of one edge area, chosen in its menu: the entry is
    // there for edge areas only, choosing another area moves the curve to
    // it, and the plot hides when its area turns to contrast or goes. On a
    // filmed slanted edge it shows that area's curve with the value the
    // trend plots for it; moved off the edge after Stop, the still picture
    // measured again has no curve, and says why.
    void mtfCurveOfTheChosenArea()
    {
        const QRect bottomLeft = MeasureArea::defaultPlace(3, QSize(640, 480));
        SlantedEdge edge;
        edge.size = cv::Size(640, 480);
        edge.angleDegrees = 6.3;
        edge.sigma = 1.4;
        edge.through = cv::Point2d(bottomLeft.center().x() + 3.4, bottomLeft.center().y());
        cv::Mat filmed;
        cv::cvtColor(edge.render(), filmed, cv::COLOR_GRAY2BGR);
        scene->show(filmed);

        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w, "pshAddArea");
        click(w, "pshAddArea");
        const auto action = [](RoiObject *roi, const char *name) {
            QAction *found = roi->findChild<QAction *>(QLatin1String(name));
            return found;
        };
        for (RoiObject *roi : {MainWindowProbe::measure(w), further(w)[0], further(w)[1]})
            QVERIFY(!action(roi, "actShowMtfCurve")->isVisible());

        action(further(w)[0], "actEdgeArea")->trigger();
        QVERIFY(action(further(w)[0], "actShowMtfCurve")->isVisible());
        QVERIFY(curvePlot(w)->isHidden());
        QCOMPARE(trend(w)->areaCount(), 3);
        QCOMPARE(trend(w)->curveGraph(1)->valueAxis(), trend(w)->edgeAxis());
        QVERIFY(trend(w)->legend()->visible());
        action(further(w)[0], "actShowMtfCurve")->trigger();
        QVERIFY(!curvePlot(w)->isHidden());
        QCOMPARE(curvePlot(w)->titleText()->text(), QString("BL edge  \u00b7  MTF"));
        // Under the field view, in its column.
        QCOMPARE(curvePlot(w)->geometry().left(), w.findChild<FieldView *>("fieldView")->geometry().left());
        QVERIFY(curvePlot(w)->geometry().top() > w.findChild<FieldView *>("fieldView")->geometry().bottom());

        // Another edge area chosen: the curve moves to it, one entry checked.
        action(further(w)[1], "actEdgeArea")->trigger();
        action(further(w)[1], "actShowMtfCurve")->trigger();
        QVERIFY(!action(further(w)[0], "actShowMtfCurve")->isChecked());
        QVERIFY(action(further(w)[1], "actShowMtfCurve")->isChecked());
        QCOMPARE(curvePlot(w)->titleText()->text(), QString("BR edge  \u00b7  MTF"));
        // Back to contrast: no entry, no plot.
        action(further(w)[1], "actEdgeArea")->trigger();
        QVERIFY(!action(further(w)[1], "actShowMtfCurve")->isVisible());
        QVERIFY(!action(further(w)[1], "actShowMtfCurve")->isChecked());
        QVERIFY(curvePlot(w)->isHidden());

        // Running over the edge: the bottom left area's curve, its MTF50 the
        // value its curve in the trend has.
        action(further(w)[0], "actShowMtfCurve")->trigger();
        click(w, "pshStart");
        QTRY_VERIFY(curvePlot(w)->hasCurve());
        click(w, "pshStop");
        const double mtf50 = curvePlot(w)->mtf50Marker()->position->coords().x();
        const auto plotted = trend(w)->curveGraph(1)->data();
        QCOMPARE((plotted->constEnd() - 1)->value, mtf50);
        QVERIFY(std::abs(mtf50 - trueMtf50(edge.sigma, edge.angleDegrees)) < 0.03);

        // Off the edge, onto the light side: no curve, and the reason.
        drag(further(w)[0], QPoint(60, 45), QPoint(150, 0));
        QVERIFY(!curvePlot(w)->hasCurve());
        QVERIFY(curvePlot(w)->noCurveText()->visible());
        QCOMPARE(curvePlot(w)->noCurveText()->text().replace('\n', ' '),
                 "no curve " + Reading::without(Reading::Reason::NoEdge).text());

        // Removed: no plot.
        action(further(w)[0], "actRemoveArea")->trigger();
        QVERIFY(curvePlot(w)->isHidden());
        QCOMPARE(trend(w)->areaCount(), 2);
    }

    // A recording that plays with its own areas takes the area of the curve
    // shown away: the plot hides. The operator's areas, back with the next
    // film, have their kinds, and their curve is chosen afresh.
    void curveAreaGoesWithARecordingsAreas()
    {
        QTemporaryDir films;
        const auto film = [&](const QString &name) {
            const QString path = films.filePath(name);
            cv::VideoWriter writer(path.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                                   30, cv::Size(640, 480));
            for (int i = 0; i < 3; ++i)
                writer.write(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(40 + 70 * i)));
            return path;
        };
        const QString recorded = film("recorded.avi");
        QVERIFY(SettingsFile(SettingsFile::areasFilePath(recorded)).save(SettingsFile::Values()));
        const QString plain = film("plain.avi");
        const auto action = [](RoiObject *roi, const char *name) { return roi->findChild<QAction *>(QLatin1String(name)); };

        MainWindow w;
        click(w, "pshAddArea");
        action(further(w)[0], "actEdgeArea")->trigger();
        action(further(w)[0], "actShowMtfCurve")->trigger();
        QVERIFY(!curvePlot(w)->isHidden());
        QVERIFY(w.playVideoFile(recorded));
        QVERIFY(further(w).isEmpty());
        QVERIFY(curvePlot(w)->isHidden());
        QVERIFY(w.playVideoFile(plain));
        QCOMPARE(further(w).size(), 1);
        QCOMPARE(w.measuringSession().areas().measures[1].kind, AreaKind::Edge);
        QVERIFY(curvePlot(w)->isHidden());
        QVERIFY(!action(further(w)[0], "actShowMtfCurve")->isChecked());
        action(further(w)[0], "actShowMtfCurve")->trigger();
        QVERIFY(!curvePlot(w)->isHidden());
        QCOMPARE(curvePlot(w)->titleText()->text(), QString("BL edge  \u00b7  MTF"));
        click(w, "pshStop");
    }

    // Reset areas, by its shortcut in the window and from the menus of the
    // picture and of the overlays, puts the defaults of the frame size back.
    void resetAreas()
    {
        file->write(iniWith(oddAreas, "X_SIZE=1280\nY_SIZE=960\nSCALE=0.5\n"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QAction *reset = w.findChild<QAction *>("actResetAreas");
        QVERIFY(reset);
        QCOMPARE(reset->text(), QString("Reset areas"));
        QCOMPARE(reset->shortcut(), QKeySequence("Ctrl+R"));
        // A right-click on the picture or on an overlay opens its menu.
        QWidget *picture = MainWindowProbe::view(w)->viewport();
        for (QWidget *target : {picture, static_cast<QWidget *>(MainWindowProbe::white(w)),
                                static_cast<QWidget *>(MainWindowProbe::black(w)), static_cast<QWidget *>(MainWindowProbe::measure(w))}) {
            QStringList shown;
            int contrast = 0;
            QTimer::singleShot(0, [&shown, &contrast] {
                QWidget *popup = QApplication::activePopupWidget();
                if (!popup)
                    return;
                for (QAction *a : popup->actions())
                    shown << a->text();
                // Its words stand out from its ground: the lightness of the
                // ground (beside the words' end) against the farthest pixel.
                const QImage drawn = popup->grab().toImage();
                const int ground = drawn.pixelColor(drawn.width() - 4, drawn.height() / 2).lightness();
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x)
                        contrast = std::max(contrast, std::abs(drawn.pixelColor(x, y).lightness() - ground));
                popup->close();
            });
            const QPoint at = target == picture ? QPoint(picture->width() / 2, 5) : QPoint(5, 5);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &event);
            QVERIFY2(shown.contains("Reset areas"), qPrintable(target->objectName() + ": " + shown.join(", ")));
            QVERIFY2(contrast > 120, qPrintable(QString::number(contrast)));
            if (target == picture)
                QVERIFY2(shown.contains("Add area"), qPrintable(shown.join(", ")));
        }
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        const ThreeAreas defaults = ThreeAreas::of(defaultChartAreas(QSize(1280, 960)));
        QVERIFY2(MainWindowProbe::areas(w) == defaults, describe(MainWindowProbe::areas(w)));
        QCOMPARE(MainWindowProbe::white(w)->geometry(), QRect(60, 45, 200, 150));
        QVERIFY(ThreeAreas::of(saved().areas) == defaults);
    }

    // A name of the default layout goes with its place when the areas go
    // back to theirs; a name the operator gave stays with its area.
    void resetAreasNamesFollowThePlaces()
    {
        file->write(iniWith(oddAreas, "").replace("[MTF]\n", "[MTF]\nAREA_2=@Rect(20 20 120 90)\nAREA_2_NAME=BL\n"
                                                             "AREA_3=@Rect(20 370 120 90)\nAREA_3_NAME=Lens rim\n"));
        MainWindow w;
        QCOMPARE(further(w).size(), 2);
        QVERIFY(further(w)[0]->caption().startsWith("BL "));
        w.findChild<QAction *>("actResetAreas")->trigger();
        QCOMPARE(further(w)[0]->imageRect(), MeasureArea::defaultPlace(1, QSize(640, 480)));
        QCOMPARE(further(w)[0]->caption(), QString("TL 120 x 90"));
        QCOMPARE(further(w)[1]->caption(), QString("Lens rim 120 x 90"));
        const SettingsFile::Values v = saved();
        QCOMPARE(v.areas.measures.size(), 3);
        QVERIFY(v.areas.measures[1].name.isEmpty());
        QCOMPARE(v.areas.measures[2].name, QStringLiteral("Lens rim"));
        QCOMPARE(ReadingLog::columnNames(w.measuringSession().areas()).mid(1), QStringList({"TL", "Lens rim"}));
    }

    // An area moved far outside and one shrunk past zero stay on the picture
    // and above the minimum, in the window and in the file.
    void dragsCannotLoseAnArea()
    {
        file->write(iniWith(oddAreas, "SCALE=1.3\n"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        drag(MainWindowProbe::white(w), QPoint(100, 75), QPoint(-3000, -3000));
        QCOMPARE(MainWindowProbe::white(w)->imageRect(), QRect(0, 0, 199, 149));
        drag(MainWindowProbe::black(w), QPoint(100, 75), QPoint(3000, 3000));
        QCOMPARE(MainWindowProbe::black(w)->imageRect(), QRect(439, 329, 201, 151));
        drag(MainWindowProbe::measure(w), QPoint(3, 80), QPoint(3000, 0));
        QCOMPARE(MainWindowProbe::measure(w)->imageRect(), QRect(410, 283, 8, 153));
        QVERIFY(ThreeAreas::of(saved().areas) == MainWindowProbe::areas(w));
    }
};

QTEST_MAIN(TestAreas)
#include "tst_areas.moc"
