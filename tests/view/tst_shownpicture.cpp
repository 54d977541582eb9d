#include "shown/ShownPicture.h"
#include "view/CameraView.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

// A bench's picture: an edge whose blur grows across the field, low
// contrast, noise and a few dark specks.
QImage benchPicture(QSize size, QImage::Format format)
{
    QImage img(size, format);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 4.0);
    for (int v = 0; v < size.height(); ++v) {
        for (int u = 0; u < size.width(); ++u) {
            const double blur = 0.5 + 3.0 * u / size.width();
            const double edge = 1.0 / (1.0 + std::exp(-(u - 0.4 * size.width() - 0.2 * v) / blur));
            double level = 90 + 80 * edge + noise(random);
            if ((u * 7 + v * 13) % 97 == 0)
                level = 30;
            const int g = std::clamp(int(std::lround(level)), 0, 255);
            if (format == QImage::Format_Grayscale8)
                img.scanLine(v)[u] = uchar(g);
            else
                img.setPixel(u, v, qRgb(g, std::clamp(g + 20, 0, 255), std::clamp(255 - g, 0, 255)));
        }
    }
    return img;
}

// The mean of the picture over view pixel (x, y)'s square at the zoom, in
// doubles, one channel (0 red, 1 green, 2 blue).
double areaMean(const QImage &picture, double scale, int x, int y, int channel)
{
    const double x0 = x / scale, x1 = std::min((x + 1) / scale, double(picture.width()));
    const double y0 = y / scale, y1 = std::min((y + 1) / scale, double(picture.height()));
    double sum = 0;
    for (int v = int(y0); v < int(std::ceil(y1)); ++v) {
        const double h = std::min(y1, v + 1.0) - std::max(y0, double(v));
        for (int u = int(x0); u < int(std::ceil(x1)); ++u) {
            const double w = std::min(x1, u + 1.0) - std::max(x0, double(u));
            const QRgb p = picture.pixel(u, v);
            const int c = channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
            sum += w * h * c;
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

// The largest difference of `shown` (its pixel (0, 0) at view pixel `at`)
// from the area means.
double worstDifference(const QImage &shown, QPoint at, const QImage &picture, double scale)
{
    double worst = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            const int got[] = {qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[c] - areaMean(picture, scale, at.x() + x, at.y() + y, c)));
        }
    return worst;
}

QImage painted(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The view in a window, sized for the zoom as the main window sizes it.
struct ShownView
{
    QScrollArea area;
    CameraView *view = new CameraView(nullptr);

    explicit ShownView(QSize room)
    {
        view->setStyleSheet("border: 0px");
        area.setWidget(view);
        area.resize(room);
    }
    void zoom(const QSize &frame, double scale)
    {
        view->setScale(scale, scale);
        view->setFixedSize(ShownPart::viewSize(frame, scale));
    }
};

} // namespace

class TestShownPicture : public QObject
{
    Q_OBJECT

private slots:
    void reducedIsTheAreaMean_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QRect>("view"); // null: the whole view
        for (double s : {0.2, 0.3, 0.4, 0.5, 0.7, 0.9})
            QTest::newRow(qPrintable(QString("grey %1").arg(s))) << s << true << QRect();
        QTest::newRow("colour 0.3") << 0.3 << false << QRect();
        QTest::newRow("colour 0.7") << 0.7 << false << QRect();
        QTest::newRow("grey 0.15, eight taps") << 0.15 << true << QRect();
        QTest::newRow("grey 0.3, a part") << 0.3 << true << QRect(7, 5, 31, 20);
        QTest::newRow("grey 0.9, the top left corner") << 0.9 << true << QRect(0, 0, 9, 9);
        QTest::newRow("grey 0.5, the right edge") << 0.5 << true << QRect(70, 50, 16, 9);
        QTest::newRow("grey 0.5, narrower than eight") << 0.5 << true << QRect(40, 10, 5, 30);
        QTest::newRow("colour 0.6, a part") << 0.6 << false << QRect(13, 3, 40, 41);
    }

    // Below 100 % every pixel is the mean of the picture under it, whatever
    // the part made, to within a grey level of rounding.
    void reducedIsTheAreaMean()
    {
        QFETCH(double, scale);
        QFETCH(bool, grey);
        QFETCH(QRect, view);
        const QSize frame(173, 129); // sides that no zoom divides
        const QImage picture = benchPicture(frame, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        ShownPart part{frame, scale, view.isNull() ? QRect(QPoint(), ShownPart::viewSize(frame, scale)) : view};
        QVERIFY(part.isValid());
        ShownPictureMaker maker;
        const ShownPicture shown = maker.make(picture, part);
        QCOMPARE(shown.image.size(), part.view.size());
        QCOMPARE(shown.image.format(), QImage::Format_RGB32);
        QVERIFY(shown.fits(part));
        QVERIFY2(worstDifference(shown.image, part.view.topLeft(), picture, scale) <= 1.0,
                 "a view pixel is not the mean of the picture under it");
    }

    // At and above 100 % the part's picture pixels, as they are.
    void enlargedIsThePartCopied()
    {
        const QSize frame(120, 90);
        const QImage picture = benchPicture(frame, QImage::Format_RGB888);
        const ShownPart part{frame, 1.5, QRect(31, 20, 60, 45)};
        const QRect source = part.pictureRect();
        QCOMPARE(source, QRect(20, 13, 41, 30)); // view pixels 31 ... 90 sample 20 ... 60
        const ShownPicture shown = ShownPictureMaker().make(picture, part);
        QCOMPARE(shown.image, picture.copy(source).convertToFormat(QImage::Format_RGB32));
    }

    // At the fit zoom the view paints, at every pixel, the mean of the
    // picture under it, and says which part it shows.
    void fitZoomPaintsTheMean()
    {
        const QSize frame(640, 360);
        const QImage picture = benchPicture(frame, QImage::Format_Grayscale8);
        ShownView shown(QSize(260, 160));
        shown.zoom(frame, 0.3);
        QSignalSpy parts(shown.view, &CameraView::shownPartChanged);
        shown.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.area));
        shown.view->setImage(picture);
        QTRY_VERIFY(!parts.isEmpty());
        const ShownPart part = parts.last().at(0).value<ShownPart>();
        QCOMPARE(part.view, QRect(0, 0, 192, 108));
        const QImage screen = painted(*shown.view);
        QCOMPARE(screen.size(), QSize(192, 108));
        QVERIFY2(worstDifference(screen, QPoint(), picture, 0.3) <= 1.0, "a painted pixel is not the mean under it");
    }

    // A still picture (no frame comes after Stop) is made again at once at
    // another zoom; and a frame's own shown picture is painted where it
    // fits the part in sight, one the worker made for another part not.
    void stillPictureFollowsTheZoom()
    {
        const QSize frame(400, 300);
        const QImage picture = benchPicture(frame, QImage::Format_Grayscale8);
        ShownView shown(QSize(300, 250));
        shown.zoom(frame, 0.5);
        shown.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.area));
        shown.view->setImage(picture);
        QTRY_COMPARE(shown.view->shownPicture().part.scale, 0.5);

        shown.zoom(frame, 0.7);
        QTRY_COMPARE(shown.view->shownPicture().part.scale, 0.7);
        const QImage screen = painted(*shown.view);
        QCOMPARE(screen.size(), QSize(280, 210));
        QVERIFY(worstDifference(screen.copy(0, 0, 280, 200), QPoint(), picture, 0.7) <= 1.0);

        // A frame whose shown picture fits: painted as it is.
        const ShownPart part = shown.view->shownPart();
        ShownPicture made;
        made.part = part;
        made.image = QImage(part.view.size(), QImage::Format_RGB32);
        made.image.fill(qRgb(0, 120, 240));
        shown.view->setImage(picture, made);
        QTRY_COMPARE(painted(*shown.area.viewport()).pixel(10, 10), qRgb(0, 120, 240));
        // One made for the zoom before: the view makes its own.
        made.part.scale = 0.5;
        shown.view->setImage(picture, made);
        shown.view->viewport()->repaint();
        QVERIFY(painted(*shown.area.viewport()).pixel(10, 10) != qRgb(0, 120, 240));
        QCOMPARE(shown.view->shownPicture().part, part);
    }

    // The outlines given to the view are painted over the picture, at their
    // place in picture pixels at the zoom.
    void outlinesArePainted()
    {
        const QSize frame(100, 80);
        QImage picture(frame, QImage::Format_Grayscale8);
        picture.fill(100);
        ShownView shown(QSize(300, 250));
        shown.zoom(frame, 2.0);
        shown.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.area));
        shown.view->setImage(picture);
        shown.view->setOutlines({{QPolygonF(QRectF(10, 10, 20, 15)), QColor(255, 0, 0)}});
        QTRY_COMPARE(painted(*shown.view).pixel(20, 40), qRgb(255, 0, 0));
        const QImage screen = painted(*shown.view);
        QCOMPARE(screen.pixel(60, 20), qRgb(255, 0, 0)); // the top side
        QCOMPARE(screen.pixel(40, 40), qRgb(100, 100, 100)); // inside, unfilled
        shown.view->setOutlines({});
        QTRY_COMPARE(painted(*shown.view).pixel(20, 40), qRgb(100, 100, 100));
    }
};

QTEST_MAIN(TestShownPicture)
#include "tst_shownpicture.moc"
