#include "view/CameraView.h"
#include "view/RoiObject.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

const QRgb black = qRgb(0, 0, 0);
const QRgb crossColor = qRgb(255, 100, 80);

// A picture whose every pixel is different from its neighbours, so that a
// shifted or smoothed drawing shows.
QImage pattern(QImage::Format format, QSize size)
{
    QImage img(size, format);
    for (int v = 0; v < size.height(); ++v) {
        for (int u = 0; u < size.width(); ++u) {
            if (format == QImage::Format_Grayscale8)
                img.scanLine(v)[u] = uchar(10 + 20 * u + 60 * v);
            else
                img.setPixel(u, v, qRgb(20 + 30 * u, 10 + 40 * v, 200 - 10 * u));
        }
    }
    return img;
}

QImage painted(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Columns (or rows) that hold at least one cross-hair pixel.
QList<int> crossColumns(const QImage &img, bool columns)
{
    QList<int> found;
    const int outer = columns ? img.width() : img.height();
    const int inner = columns ? img.height() : img.width();
    for (int i = 0; i < outer; ++i) {
        for (int j = 0; j < inner; ++j) {
            const QRgb px = columns ? img.pixel(i, j) : img.pixel(j, i);
            if (px == crossColor) {
                found << i;
                break;
            }
        }
    }
    return found;
}

} // namespace

class TestCameraView : public QObject
{
    Q_OBJECT

private:
    // The view as the main window sets it up: no frame, black background.
    static void setUpView(CameraView &view, QSize size, double scale)
    {
        view.setStyleSheet(QStringLiteral("background-color:rgb(0,0,0); border:0px;"));
        view.setFixedSize(size);
        view.setScale(scale, scale);
    }

private slots:
    void picture_data();
    void picture();
    void pictureInScrolledArea_data();
    void pictureInScrolledArea();
    void setImageHoldsOnlyTheShownPicture();
    void nullImageShowsBlack();
    void crossHair_data();
    void crossHair();
    void wheel_data();
    void wheel();
    void wheelOverChild();
};

void TestCameraView::picture_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<int>("scale");

    QTest::newRow("colour 1.0, smaller than the view")
        << int(QImage::Format_RGB888) << QSize(5, 4) << QSize(8, 6) << 1;
    QTest::newRow("colour 1.0, larger than the view")
        << int(QImage::Format_RGB888) << QSize(8, 6) << QSize(5, 4) << 1;
    QTest::newRow("colour 2.0, fills part of the view")
        << int(QImage::Format_RGB888) << QSize(5, 4) << QSize(13, 11) << 2;
    QTest::newRow("gray 3.0, fills the view")
        << int(QImage::Format_Grayscale8) << QSize(4, 3) << QSize(12, 9) << 3;
    QTest::newRow("gray 2.0, cut off")
        << int(QImage::Format_Grayscale8) << QSize(4, 3) << QSize(7, 5) << 2;
}

// Picture pixel (u, v) covers view pixels (u * scale .. u * scale + scale - 1)
// unsmoothed; view pixels that no picture pixel covers stay black.
void TestCameraView::picture()
{
    QFETCH(int, format);
    QFETCH(QSize, imageSize);
    QFETCH(QSize, viewSize);
    QFETCH(int, scale);

    const QImage frame = pattern(QImage::Format(format), imageSize);
    CameraView view(nullptr);
    setUpView(view, viewSize, scale);
    view.show();
    view.setImage(frame);

    const QImage shown = painted(view);
    QCOMPARE(shown.size(), viewSize);
    for (int y = 0; y < viewSize.height(); ++y) {
        for (int x = 0; x < viewSize.width(); ++x) {
            const QPoint source(x / scale, y / scale);
            const QRgb expected = frame.rect().contains(source) ? frame.pixel(source) : black;
            if (shown.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("view pixel (%1, %2) is %3, expected %4")
                                     .arg(x).arg(y)
                                     .arg(shown.pixel(x, y), 8, 16, QLatin1Char('0'))
                                     .arg(expected, 8, 16, QLatin1Char('0'))));
        }
    }
}

void TestCameraView::pictureInScrolledArea_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1.0") << 1.0;
    QTest::newRow("2.0") << 2.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("0.75") << 0.75;
}

// Inside a scroll area only part of the view is exposed; that part must look
// exactly like the same part of the whole view painted at once.
void TestCameraView::pictureInScrolledArea()
{
    QFETCH(double, scale);

    const QImage frame = pattern(QImage::Format_RGB888, QSize(120, 90));
    const QSize viewSize(int(frame.width() * scale), int(frame.height() * scale));

    QScrollArea area;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *view = new CameraView(nullptr);
    setUpView(*view, viewSize, scale);
    area.setWidget(view);
    area.resize(70, 60);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    view->setImage(frame);
    const QImage whole = painted(*view);

    area.horizontalScrollBar()->setValue(23);
    area.verticalScrollBar()->setValue(17);
    const QPoint offset = -view->pos();
    QCOMPARE(offset, QPoint(23, 17));
    const QImage part = painted(*area.viewport());
    QCOMPARE(part, whole.copy(QRect(offset, part.size())));
}

void TestCameraView::setImageHoldsOnlyTheShownPicture()
{
    // The capture ring rewrites a picture only when nobody holds it: the view
    // must hold the one it shows, and let go of it for the next.
    QImage first(5, 3, QImage::Format_RGB888);
    first.fill(QColor(200, 30, 40));
    QImage second(5, 3, QImage::Format_RGB888);
    second.fill(QColor(10, 220, 60));

    CameraView view(nullptr);
    setUpView(view, QSize(5, 3), 1.0);
    view.show();
    view.setImage(first);
    QVERIFY(!first.isDetached());
    QCOMPARE(painted(view).pixel(2, 1), qRgb(200, 30, 40));

    view.setImage(second);
    QVERIFY(first.isDetached());
    QVERIFY(!second.isDetached());
    QCOMPARE(painted(view).pixel(2, 1), qRgb(10, 220, 60));

    view.setImage(QImage());
    QVERIFY(second.isDetached());
}

void TestCameraView::nullImageShowsBlack()
{
    CameraView view(nullptr);
    setUpView(view, QSize(6, 4), 1.0);
    view.show();
    view.setImage(pattern(QImage::Format_RGB888, QSize(6, 4)));
    view.setImage(QImage());

    QVERIFY(view.image().isNull());
    QImage allBlack(6, 4, QImage::Format_RGB32);
    allBlack.fill(black);
    QCOMPARE(painted(view), allBlack);
}

void TestCameraView::crossHair_data()
{
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QList<int>>("rows");

    QTest::newRow("641 wide, zoom 1.0, no frame yet")
        << QSize(641, 480) << 1.0 << false << QList<int>{320} << QList<int>{240};
    QTest::newRow("640 x 480 frame at zoom 2.0")
        << QSize(1280, 960) << 2.0 << true << QList<int>{639, 640} << QList<int>{479, 480};
}

// The lines run through the middle of the view over its whole width and
// height; the pen is scaled with the picture, so at zoom 2.0 the lines are
// two pixels wide (centred on x = 640 and y = 480) and the dash pattern is
// twice as long.
void TestCameraView::crossHair()
{
    QFETCH(QSize, viewSize);
    QFETCH(double, scale);
    QFETCH(bool, withImage);
    QFETCH(QList<int>, columns);
    QFETCH(QList<int>, rows);

    const QRgb fill = qRgb(0, 0, 200);
    CameraView view(nullptr);
    setUpView(view, viewSize, scale);
    view.show();
    if (withImage) {
        QImage frame(int(viewSize.width() / scale), int(viewSize.height() / scale),
                     QImage::Format_RGB888);
        frame.fill(fill);
        view.setImage(frame);
    }
    view.setCross(true);

    // Both lines start at the view's edge: column 0 and row 0.
    const QImage shown = painted(view);
    QCOMPARE(crossColumns(shown, true).mid(0, 1), QList<int>{0});
    QCOMPARE(crossColumns(shown, false).mid(0, 1), QList<int>{0});

    // Away from the horizontal line only the vertical one shows, and the
    // reverse; everything else is the picture (or black without one).
    const QRgb background = withImage ? fill : black;
    const QImage belowHorizontal = shown.copy(0, rows.last() + 2, shown.width(),
                                              shown.height() - rows.last() - 2);
    const QImage rightOfVertical = shown.copy(columns.last() + 2, 0,
                                              shown.width() - columns.last() - 2,
                                              shown.height());
    QCOMPARE(crossColumns(belowHorizontal, true), columns);
    QCOMPARE(crossColumns(rightOfVertical, false), rows);
    for (int y = 0; y < belowHorizontal.height(); ++y)
        for (int x = 0; x < belowHorizontal.width(); ++x)
            if (!columns.contains(x))
                QCOMPARE(belowHorizontal.pixel(x, y), background);

    // Both lines reach the far side of the view.
    const int period = int(6 * scale); // dash 4 and gap 2 pen widths
    bool reachesRight = false, reachesBottom = false;
    for (int i = 1; i <= period; ++i) {
        reachesRight |= shown.pixel(shown.width() - i, rows.first()) == crossColor;
        reachesBottom |= shown.pixel(columns.first(), shown.height() - i) == crossColor;
    }
    QVERIFY(reachesRight);
    QVERIFY(reachesBottom);

    // Dashes start every 'period' pixels along the horizontal line.
    QList<int> dashStarts;
    for (int x = 0; x < shown.width() && dashStarts.size() < 3; ++x) {
        const bool on = shown.pixel(x, rows.first()) == crossColor;
        const bool before = x > 0 && shown.pixel(x - 1, rows.first()) == crossColor;
        if (on && !before)
            dashStarts << x;
    }
    QCOMPARE(dashStarts.size(), 3);
    QCOMPARE(dashStarts.at(2) - dashStarts.at(1), period);
}

void TestCameraView::wheel_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<QList<int>>("steps");

    QTest::newRow("towards the user") << QList<int>{-120} << QList<int>{-1};
    QTest::newRow("away from the user") << QList<int>{120} << QList<int>{1};
    QTest::newRow("three notches at once") << QList<int>{-360} << QList<int>{-3};
    QTest::newRow("fine units add up to a notch") << QList<int>{40, 40, 40, 40} << QList<int>{1};
    QTest::newRow("a fine turn back starts afresh") << QList<int>{100, -20, -100} << QList<int>{-1};
    QTest::newRow("less than a notch") << QList<int>{1} << QList<int>{};
    QTest::newRow("horizontal wheel") << QList<int>{0} << QList<int>{};
}

// The wheel asks its owner to zoom, in whole notches, and is consumed there
// so that the scroll area around the view does not also scroll. The view's
// own scale and size stay; the owner sets them.
void TestCameraView::wheel()
{
    QFETCH(QList<int>, deltas);
    QFETCH(QList<int>, steps);

    QScrollArea area;
    area.resize(200, 150);
    auto *view = new CameraView(nullptr);
    setUpView(*view, QSize(640, 480), 1.0);
    area.setWidget(view);
    area.show();
    area.verticalScrollBar()->setValue(100);
    QSignalSpy spy(view, &CameraView::wheelZoom);

    const QPointF pos(10, 10);
    for (int delta : deltas) {
        const QPoint angle = delta == 0 ? QPoint(120, 0) : QPoint(0, delta);
        QWheelEvent event(pos, view->viewport()->mapToGlobal(pos.toPoint()), QPoint(), angle,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
        QVERIFY(event.isAccepted());
    }

    QList<int> emitted;
    for (const QList<QVariant> &args : spy)
        emitted << args.at(0).toInt();
    QCOMPARE(emitted, steps);
    QCOMPARE(view->scaleX(), 1.0);
    QCOMPARE(view->size(), QSize(640, 480));
    QCOMPARE(area.verticalScrollBar()->value(), 100);
    QCOMPARE(area.horizontalScrollBar()->value(), 0);
}

// Over an overlay the wheel zooms the same way and is consumed as well.
void TestCameraView::wheelOverChild()
{
    QScrollArea area;
    area.resize(200, 150);
    auto *view = new CameraView(nullptr);
    setUpView(*view, QSize(640, 480), 1.0);
    auto *child = new RoiObject(view);
    child->setArea(QRect(60, 45, 200, 150));
    area.setWidget(view);
    area.show();
    area.verticalScrollBar()->setValue(100);
    QSignalSpy spy(view, &CameraView::wheelZoom);

    const QPointF pos(20, 20);
    QWheelEvent event(pos, child->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(child, &event);

    QVERIFY(event.isAccepted());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), -1);
    // Where the pointer was, in the view's pixels.
    QCOMPARE(spy.at(0).at(1).toPointF(), QPointF(child->mapTo(view, pos.toPoint())));
    QCOMPARE(area.verticalScrollBar()->value(), 100);
}

QTEST_MAIN(TestCameraView)
#include "tst_cameraview.moc"
