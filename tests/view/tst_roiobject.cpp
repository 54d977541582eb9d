#include "view/CameraView.h"
#include "view/RoiObject.h"

#include <QAction>
#include <QMouseEvent>
#include <QtTest>

Q_DECLARE_METATYPE(RoiObject::DragZone)

namespace {

// Screen position of the parent's origin: screen and widget positions differ,
// so a drag that measured widget positions would go wrong.
const QPoint screenOrigin(1000, 700);

// The white reference area as the main window places it at zoom 1.0.
const QRect whiteArea(60, 45, 200, 150);

// Sends a mouse event to the overlay: pos in the overlay's pixels, screen the
// pointer's screen position.
bool sendMouse(RoiObject &roi, QEvent::Type type, QPoint pos, QPoint screen,
               Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, pos, screen, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&roi, &event);
    return event.isAccepted();
}

QPoint screenPos(const RoiObject &roi, QPoint pos)
{
    return screenOrigin + roi.pos() + pos;
}

// A plain widget that Qt paints with its style sheet, and a white caption
// drawn with its baseline at y = 14.
class StyledCaption : public QWidget
{
public:
    explicit StyledCaption(const QString &caption) : caption(caption) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(QFont(QStringLiteral("Meiryo UI"), 10));
        painter.setPen(Qt::white);
        painter.drawText(QPoint(2, 14), caption);
    }

private:
    QString caption;
};

QString styleFor(int r, int g, int b, int alpha)
{
    return QStringLiteral("background-color:rgba(%1,%2,%3,%4);border:1px solid rgb(%5,%6,%7);")
        .arg(r).arg(g).arg(b).arg(alpha).arg(255 - r).arg(255 - g).arg(255 - b);
}

// A picture whose every pixel tells its own coordinates, and a view that
// shows it at a zoom: what the view paints at a view pixel says which
// picture pixel the operator sees there.
class PaintedView
{
public:
    explicit PaintedView(double zoom)
        : view(nullptr)
    {
        QImage picture(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x >> 8) | ((y >> 8) << 4)));
        view.setStyleSheet(QStringLiteral("background-color:rgba(0,0,0); border:0px;"));
        view.setFixedSize(int(640 * zoom), int(480 * zoom));
        view.setScale(zoom, zoom);
        view.setImage(picture);
        shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The picture pixel painted at view pixel p.
    QPoint pictureAt(QPoint p) const
    {
        const QRgb c = shown.pixel(p);
        return QPoint(qRed(c) | ((qBlue(c) & 0x0f) << 8), qGreen(c) | ((qBlue(c) >> 4) << 8));
    }

    CameraView view;
    QImage shown;
};

// The overlay at `g` (view pixels) covers the view pixels that show the
// picture pixels of `area` and no others. Below 100 % a view pixel stands
// for more than one picture pixel, so an edge lies on the first view pixel
// showing a pixel of the area.
bool coversExactly(const PaintedView &painted, const QRect &g, const QRect &area)
{
    const QPoint first = painted.pictureAt(g.topLeft());
    const QPoint last = painted.pictureAt(g.bottomRight());
    const QPoint before = painted.pictureAt(g.topLeft() - QPoint(1, 1));
    const QPoint after = painted.pictureAt(g.bottomRight() + QPoint(1, 1));
    const bool ok = first.x() >= area.left() && first.y() >= area.top() && before.x() < area.left()
                    && before.y() < area.top() && last.x() <= area.right() && last.y() <= area.bottom()
                    && after.x() > area.right() && after.y() > area.bottom();
    if (!ok)
        qWarning() << "overlay" << g << "shows" << first << last << "around" << before << after << "for" << area;
    return ok;
}

// Stands for the main window: records the mouse events that reach it.
class Recorder : public QWidget
{
public:
    struct Seen {
        QEvent::Type type;
        QPoint pos;
    };
    QList<Seen> seen;

protected:
    void mousePressEvent(QMouseEvent *e) override { seen.append({e->type(), e->pos()}); }
    void mouseMoveEvent(QMouseEvent *e) override { seen.append({e->type(), e->pos()}); }
    void mouseReleaseEvent(QMouseEvent *e) override { seen.append({e->type(), e->pos()}); }
};

} // namespace

class TestRoiObject : public QObject
{
    Q_OBJECT

private slots:
    void styleSheets_data();
    void styleSheets();
    void paintsFillBorderAndCaption();
    void looksAsItsStyleSheetPaints_data();
    void looksAsItsStyleSheetPaints();
    void caption_data();
    void caption();
    void captionAtSmallZooms_data();
    void captionAtSmallZooms();
    void rescale_data();
    void rescale();
    void zones_data();
    void zones();
    void drag_data();
    void drag();
    void eventsReachTheWindow();
    void rightPressDoesNothing();
    void rightReleaseEndsDrag();
    void rightPressDuringDrag_data();
    void rightPressDuringDrag();
    void dragAtZoom_data();
    void dragAtZoom();
    void keptInsideAndAboveMinimum_data();
    void keptInsideAndAboveMinimum();
    void editedWhenADragEnds();
};

void TestRoiObject::styleSheets_data()
{
    QTest::addColumn<bool>("callSetColor");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("idle");

    QTest::newRow("as constructed") << false << 150 << 255 << 150
        << "background-color:rgba(150,255,150,50);border:1px solid rgb(105,0,105);";
    QTest::newRow("white area") << true << 255 << 255 << 255
        << "background-color:rgba(255,255,255,50);border:1px solid rgb(0,0,0);";
    QTest::newRow("black area") << true << 0 << 0 << 0
        << "background-color:rgba(0,0,0,50);border:1px solid rgb(255,255,255);";
    QTest::newRow("measurement area") << true << 200 << 200 << 0
        << "background-color:rgba(200,200,0,50);border:1px solid rgb(55,55,255);";
}

// Idle sheet, the denser sheet while pressed, and the idle sheet again after
// the release.
void TestRoiObject::styleSheets()
{
    QFETCH(bool, callSetColor);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(QString, idle);

    QWidget parent;
    RoiObject roi(&parent);
    if (callSetColor)
        roi.setColor(r, g, b);
    roi.setArea(whiteArea);
    QCOMPARE(roi.styleSheet(), idle);

    const QPoint inside(100, 75);
    sendMouse(roi, QEvent::MouseButtonPress, inside, screenPos(roi, inside), Qt::LeftButton,
              Qt::LeftButton);
    QCOMPARE(roi.styleSheet(), styleFor(r, g, b, 100));
    sendMouse(roi, QEvent::MouseButtonRelease, inside, screenPos(roi, inside), Qt::LeftButton,
              Qt::NoButton);
    QCOMPARE(roi.styleSheet(), idle);
}

// The style sheet's fill and border, and the caption on top.
void TestRoiObject::paintsFillBorderAndCaption()
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::black);
    parent.setPalette(palette);
    parent.resize(320, 240);
    RoiObject roi(&parent);
    roi.setTextColor(255, 255, 255);
    roi.setColor(200, 200, 0);
    roi.setArea(whiteArea);
    parent.show();

    const QImage shown = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = whiteArea.topLeft();
    QCOMPARE(shown.pixel(origin), qRgb(55, 55, 255));
    QCOMPARE(shown.pixel(origin + QPoint(199, 149)), qRgb(55, 55, 255));
    // Yellow at 50 of 255 over black.
    const QColor fill = shown.pixelColor(origin + QPoint(150, 100));
    QVERIFY2(qAbs(fill.red() - 39) <= 1 && qAbs(fill.green() - 39) <= 1 && fill.blue() == 0,
             qPrintable(fill.name()));
    QCOMPARE(shown.pixel(origin - QPoint(1, 1)), qRgb(0, 0, 0));

    // White text in the band above the baseline at y = 14, none below it.
    const auto brightPixels = [&](int top, int bottom) {
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 2; x < 120; ++x)
                count += qGray(shown.pixel(origin + QPoint(x, y))) > 128;
        return count;
    };
    QVERIFY(brightPixels(1, 14) > 0);
    QCOMPARE(brightPixels(20, 40), 0);
}

void TestRoiObject::looksAsItsStyleSheetPaints_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QString>("sheet"); // given by hand; empty: its own
    QTest::newRow("white area") << QColor(255, 255, 255) << false << QString();
    QTest::newRow("black area, dragged") << QColor(0, 0, 0) << true << QString();
    QTest::newRow("measurement area") << QColor(200, 200, 0) << false << QString();
    QTest::newRow("measurement area, dragged") << QColor(200, 200, 0) << true << QString();
    QTest::newRow("odd colour") << QColor(37, 141, 219) << false << QString();
    QTest::newRow("another sheet") << QColor(200, 200, 0) << false
                                   << "background-color:rgba(255,0,0,80);border:3px dashed rgb(0,0,255);";
}

// The overlay paints its style sheet's look itself: pixel for pixel what Qt
// paints for a plain widget with the same sheet, over a busy picture, with
// the caption's baseline where drawing the text at (2, 14) puts it. A sheet
// it was given by hand is Qt's to paint.
void TestRoiObject::looksAsItsStyleSheetPaints()
{
    QFETCH(QColor, color);
    QFETCH(bool, pressed);
    QFETCH(QString, sheet);

    QImage picture(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff));
    const auto shownOver = [&](QWidget &overlay) {
        QWidget parent;
        parent.setAttribute(Qt::WA_StyledBackground);
        parent.setFixedSize(picture.size());
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(picture));
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        overlay.setParent(&parent);
        overlay.setGeometry(QRect(37, 21, 151, 97));
        parent.show();
        const QImage shown = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
        overlay.setParent(nullptr);
        return shown;
    };

    RoiObject roi(nullptr);
    roi.setTextColor(255, 255, 255);
    roi.setColor(color.red(), color.green(), color.blue());
    roi.setArea(QRect(37, 21, 151, 97));
    // Shown once, so that a press or a sheet restyles a widget already
    // styled.
    const QImage first = shownOver(roi);
    if (pressed)
        sendMouse(roi, QEvent::MouseButtonPress, QPoint(70, 50), QPoint(70, 50), Qt::LeftButton, Qt::LeftButton);
    if (!sheet.isEmpty())
        roi.setStyleSheet(sheet);
    const QImage painted = pressed || !sheet.isEmpty() ? shownOver(roi) : first;

    StyledCaption plain(roi.shownCaption());
    plain.setStyleSheet(roi.styleSheet());
    QVERIFY(!roi.shownCaption().isEmpty());
    QCOMPARE(painted, shownOver(plain));
}

void TestRoiObject::caption_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("text");

    QTest::newRow("white at 1.0") << "White" << 1.0 << "White 200 x 150";
    QTest::newRow("white at 2.0") << "White" << 2.0 << "White 200 x 150";
    QTest::newRow("black at 0.5") << "Black" << 0.5 << "Black 200 x 150";
    QTest::newRow("measurement") << "Measure" << 1.0 << "Measure 200 x 150";
    QTest::newRow("no name") << "" << 1.0 << "200 x 150";
}

// The caption gives the size in picture pixels, whatever the zoom.
void TestRoiObject::caption()
{
    QFETCH(QString, name);
    QFETCH(double, zoom);
    QFETCH(QString, text);

    QWidget parent;
    RoiObject roi(&parent);
    if (!name.isEmpty())
        roi.setName(name);
    roi.setArea(whiteArea);
    roi.setScale(zoom, zoom);
    QCOMPARE(roi.caption(), text);
}

void TestRoiObject::captionAtSmallZooms_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("whole");
    QTest::newRow("100 %") << 1.0 << true;
    QTest::newRow("70 %") << 0.7 << true;
    QTest::newRow("50 %") << 0.5 << false;
    QTest::newRow("20 %") << 0.2 << false;
}

// The overlay shows as much of its caption as fits its width, from the
// whole caption down to the name, its first letter or nothing; what it shows
// always fits, and at 20 % the 200 x 150 measurement area still says what
// it is.
void TestRoiObject::captionAtSmallZooms()
{
    QFETCH(double, zoom);
    QFETCH(bool, whole);
    QWidget parent;
    RoiObject roi(&parent);
    roi.setName("Measure");
    roi.setArea(whiteArea);
    roi.setScale(zoom, zoom);
    const QString shown = roi.shownCaption();
    QCOMPARE(shown == roi.caption(), whole);
    QVERIFY(QStringList({roi.caption(), "Measure", "M"}).contains(shown));
    QVERIFY(QFontMetrics(QFont("Meiryo UI", 10)).horizontalAdvance(shown) <= roi.width() - 4);
}

void TestRoiObject::rescale_data()
{
    QTest::addColumn<QList<double>>("zooms");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("1.0") << QList<double>{} << whiteArea;
    QTest::newRow("2.0") << QList<double>{2.0} << QRect(120, 90, 400, 300);
    QTest::newRow("2.0 and back") << QList<double>{2.0, 1.0} << whiteArea;
    // 45 * 1.5 = 67.5 and 195 * 1.5 = 292.5: both edges round the same way.
    QTest::newRow("1.5") << QList<double>{1.5} << QRect(90, 68, 300, 225);
    QTest::newRow("1.5 and back") << QList<double>{1.5, 1.0} << whiteArea;
    QTest::newRow("0.5") << QList<double>{0.5} << QRect(30, 23, 100, 75);
    QTest::newRow("1.3, twenty times there and back")
        << [] {
               QList<double> zooms;
               for (int i = 0; i < 20; ++i)
                   zooms << 1.3 << 1.0;
               zooms << 1.3;
               return zooms;
           }()
        << QRect(78, 59, 260, 195);
    QTest::newRow("sums of steps") << QList<double>{1.3000000000000003, 0.9999999999999983, 2.000000000000001}
                                   << QRect(120, 90, 400, 300);
    QTest::newRow("every tenth up and down")
        << [] {
               QList<double> zooms;
               for (int t = 2; t <= 30; ++t)
                   zooms << t / 10.0;
               for (int t = 30; t >= 10; --t)
                   zooms << t / 10.0;
               return zooms;
           }()
        << whiteArea;
}

// A change of zoom moves only the widget: the area in picture pixels, and
// so the caption, stay exactly as they were.
void TestRoiObject::rescale()
{
    QFETCH(QList<double>, zooms);
    QFETCH(QRect, geometry);

    QWidget parent;
    RoiObject roi(&parent);
    roi.setName("White");
    roi.setArea(whiteArea);
    for (double zoom : zooms)
        roi.setScale(zoom, zoom);
    QCOMPARE(roi.geometry(), geometry);
    QCOMPARE(roi.imageRect(), whiteArea);
    QCOMPARE(roi.caption(), QString("White 200 x 150"));
}

void TestRoiObject::zones_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<RoiObject::DragZone>("zone");
    QTest::addColumn<int>("cursor");

    const QSize wide(200, 150);
    QTest::newRow("top-left corner") << wide << QPoint(3, 3) << RoiObject::TopLeftCorner
                                     << int(Qt::SizeFDiagCursor);
    QTest::newRow("top edge") << wide << QPoint(100, 3) << RoiObject::TopEdge
                              << int(Qt::SizeVerCursor);
    QTest::newRow("top edge, first column") << wide << QPoint(6, 0) << RoiObject::TopEdge
                                            << int(Qt::SizeVerCursor);
    QTest::newRow("top edge, last column") << wide << QPoint(193, 5) << RoiObject::TopEdge
                                           << int(Qt::SizeVerCursor);
    QTest::newRow("top-right corner") << wide << QPoint(194, 0) << RoiObject::TopRightCorner
                                      << int(Qt::SizeBDiagCursor);
    QTest::newRow("interior") << wide << QPoint(100, 100) << RoiObject::Interior
                              << int(Qt::SizeAllCursor);
    QTest::newRow("interior next to the left band") << wide << QPoint(6, 75)
                                                    << RoiObject::Interior
                                                    << int(Qt::SizeAllCursor);
    QTest::newRow("interior next to the right band") << wide << QPoint(193, 75)
                                                     << RoiObject::Interior
                                                     << int(Qt::SizeAllCursor);
    QTest::newRow("left edge") << wide << QPoint(5, 75) << RoiObject::LeftEdge
                               << int(Qt::SizeHorCursor);
    QTest::newRow("right edge") << wide << QPoint(194, 75) << RoiObject::RightEdge
                                << int(Qt::SizeHorCursor);
    QTest::newRow("bottom edge") << wide << QPoint(100, 144) << RoiObject::BottomEdge
                                 << int(Qt::SizeVerCursor);
    QTest::newRow("above the bottom band") << wide << QPoint(100, 143) << RoiObject::Interior
                                           << int(Qt::SizeAllCursor);
    QTest::newRow("bottom-left corner") << wide << QPoint(0, 149)
                                        << RoiObject::BottomLeftCorner
                                        << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right corner") << wide << QPoint(199, 149)
                                         << RoiObject::BottomRightCorner
                                         << int(Qt::SizeFDiagCursor);

    // R = 9: columns 4 and 5 lie in both side bands, no column in the middle
    // band, so the top and bottom edges cannot be picked.
    const QSize narrow(10, 150);
    QTest::newRow("narrow, column 4") << narrow << QPoint(4, 75) << RoiObject::LeftEdge
                                      << int(Qt::SizeHorCursor);
    QTest::newRow("narrow, column 5") << narrow << QPoint(5, 75) << RoiObject::LeftEdge
                                      << int(Qt::SizeHorCursor);
    QTest::newRow("narrow, column 6") << narrow << QPoint(6, 75) << RoiObject::RightEdge
                                      << int(Qt::SizeHorCursor);
    QTest::newRow("narrow, top row, column 5") << narrow << QPoint(5, 0)
                                               << RoiObject::TopLeftCorner
                                               << int(Qt::SizeFDiagCursor);
    QTest::newRow("narrow, top row, column 6") << narrow << QPoint(6, 0)
                                               << RoiObject::TopRightCorner
                                               << int(Qt::SizeBDiagCursor);
    QTest::newRow("narrow, bottom row, column 4") << narrow << QPoint(4, 149)
                                                  << RoiObject::BottomLeftCorner
                                                  << int(Qt::SizeBDiagCursor);
    QTest::newRow("narrow, bottom row, column 9") << narrow << QPoint(9, 149)
                                                  << RoiObject::BottomRightCorner
                                                  << int(Qt::SizeFDiagCursor);
}

// The zone under the pointer, and the cursor that a move without a button
// shows there; hovering does not store the zone.
void TestRoiObject::zones()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QFETCH(RoiObject::DragZone, zone);
    QFETCH(int, cursor);

    QWidget parent;
    RoiObject roi(&parent);
    roi.setArea(QRect(QPoint(60, 45), size));
    QCOMPARE(roi.zoneAt(pos), zone);

    sendMouse(roi, QEvent::MouseMove, pos, screenPos(roi, pos), Qt::NoButton, Qt::NoButton);
    QCOMPARE(int(roi.cursor().shape()), cursor);
    QCOMPARE(roi.dragZone(), RoiObject::NoZone);
    QVERIFY(!roi.pressed());
}

void TestRoiObject::drag_data()
{
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<RoiObject::DragZone>("zone");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("cursor");

    // whiteArea has the corners (60, 45) and (259, 194); each row moves the
    // pointer by (3, 4) and then by (7, 11) from the press.
    const QList<QPoint> moves{QPoint(3, 4), QPoint(7, 11)};
    QTest::newRow("top edge") << QPoint(100, 2) << moves << RoiObject::TopEdge
                              << QRect(QPoint(60, 56), QPoint(259, 194))
                              << int(Qt::SizeVerCursor);
    QTest::newRow("bottom edge") << QPoint(100, 147) << moves << RoiObject::BottomEdge
                                 << QRect(QPoint(60, 45), QPoint(259, 205))
                                 << int(Qt::SizeVerCursor);
    QTest::newRow("left edge") << QPoint(2, 75) << moves << RoiObject::LeftEdge
                               << QRect(QPoint(67, 45), QPoint(259, 194))
                               << int(Qt::SizeHorCursor);
    QTest::newRow("right edge") << QPoint(197, 75) << moves << RoiObject::RightEdge
                                << QRect(QPoint(60, 45), QPoint(266, 194))
                                << int(Qt::SizeHorCursor);
    QTest::newRow("top-left corner") << QPoint(2, 2) << moves << RoiObject::TopLeftCorner
                                     << QRect(QPoint(67, 56), QPoint(259, 194))
                                     << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right corner") << QPoint(197, 2) << moves << RoiObject::TopRightCorner
                                      << QRect(QPoint(60, 56), QPoint(266, 194))
                                      << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left corner") << QPoint(2, 147) << moves
                                        << RoiObject::BottomLeftCorner
                                        << QRect(QPoint(67, 45), QPoint(259, 205))
                                        << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right corner") << QPoint(197, 147) << moves
                                         << RoiObject::BottomRightCorner
                                         << QRect(QPoint(60, 45), QPoint(266, 205))
                                         << int(Qt::SizeFDiagCursor);
    QTest::newRow("interior") << QPoint(100, 75) << moves << RoiObject::Interior
                              << QRect(67, 56, 200, 150) << int(Qt::SizeAllCursor);
    QTest::newRow("top-left corner up and left")
        << QPoint(2, 2) << QList<QPoint>{QPoint(-10, -20)} << RoiObject::TopLeftCorner
        << QRect(QPoint(50, 25), QPoint(259, 194)) << int(Qt::SizeFDiagCursor);
    QTest::newRow("interior outside the view, no bounds set")
        << QPoint(100, 75) << QList<QPoint>{QPoint(-100, -80)} << RoiObject::Interior
        << QRect(-40, -35, 200, 150) << int(Qt::SizeAllCursor);
    QTest::newRow("left edge past the right edge stops at the minimum")
        << QPoint(2, 75) << QList<QPoint>{QPoint(300, 0)} << RoiObject::LeftEdge
        << QRect(252, 45, 8, 150) << int(Qt::SizeHorCursor);
    QTest::newRow("left edge past the right edge and back")
        << QPoint(2, 75) << QList<QPoint>{QPoint(300, 0), QPoint(0, 0)} << RoiObject::LeftEdge
        << whiteArea << int(Qt::SizeHorCursor);
}

// The geometry follows the screen displacement since the press; the pointer's
// position in the widget, which moves with the widget, plays no part.
void TestRoiObject::drag()
{
    QFETCH(QPoint, pressAt);
    QFETCH(QList<QPoint>, moves);
    QFETCH(RoiObject::DragZone, zone);
    QFETCH(QRect, geometry);
    QFETCH(int, cursor);

    QWidget parent;
    RoiObject roi(&parent);
    roi.setArea(whiteArea);
    const QPoint pressScreen = screenPos(roi, pressAt);
    sendMouse(roi, QEvent::MouseButtonPress, pressAt, pressScreen, Qt::LeftButton,
              Qt::LeftButton);
    QCOMPARE(roi.dragZone(), zone);
    QVERIFY(roi.pressed());

    for (const QPoint &d : moves)
        sendMouse(roi, QEvent::MouseMove, pressAt, pressScreen + d, Qt::NoButton,
                  Qt::LeftButton);
    QCOMPARE(roi.geometry(), geometry);
    QCOMPARE(int(roi.cursor().shape()), cursor);

    // The zone's cursor stays wherever the pointer goes during the drag.
    sendMouse(roi, QEvent::MouseMove, QPoint(-50, 400), pressScreen + moves.last(),
              Qt::NoButton, Qt::LeftButton);
    QCOMPARE(int(roi.cursor().shape()), cursor);
    QCOMPARE(roi.geometry(), geometry);

    sendMouse(roi, QEvent::MouseButtonRelease, pressAt, pressScreen + moves.last(),
              Qt::LeftButton, Qt::NoButton);
    QVERIFY(!roi.pressed());
    QCOMPARE(roi.dragZone(), RoiObject::NoZone);
    QCOMPARE(int(roi.cursor().shape()), int(Qt::ArrowCursor));
    QCOMPARE(roi.geometry(), geometry);
}

// The overlay leaves its mouse events unaccepted: through the camera view
// they reach the window, which hands the areas to the worker on each move.
void TestRoiObject::eventsReachTheWindow()
{
    Recorder window;
    window.resize(400, 300);
    auto *view = new CameraView(&window);
    view->setGeometry(10, 20, 320, 240);
    RoiObject roi(view);
    roi.setArea(whiteArea);
    const QPoint offset = QPoint(10, 20) + whiteArea.topLeft();

    const QPoint at(100, 75);
    const QPoint screen = screenPos(roi, at);
    sendMouse(roi, QEvent::MouseButtonPress, at, screen, Qt::LeftButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseMove, at, screen + QPoint(5, 6), Qt::NoButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseButtonRelease, at, screen + QPoint(5, 6), Qt::LeftButton,
              Qt::NoButton);
    QCOMPARE(roi.pos(), whiteArea.topLeft() + QPoint(5, 6));

    QCOMPARE(window.seen.size(), 3);
    QCOMPARE(window.seen.at(0).type, QEvent::MouseButtonPress);
    QCOMPARE(window.seen.at(1).type, QEvent::MouseMove);
    QCOMPARE(window.seen.at(2).type, QEvent::MouseButtonRelease);
    // In the window's pixels: the pointer's place over the overlay.
    QCOMPARE(window.seen.at(0).pos, offset + at);
}

void TestRoiObject::rightPressDoesNothing()
{
    QWidget parent;
    RoiObject roi(&parent);
    roi.setArea(whiteArea);
    const QPoint at(100, 75);
    const QString idle = roi.styleSheet();

    sendMouse(roi, QEvent::MouseButtonPress, at, screenPos(roi, at), Qt::RightButton,
              Qt::RightButton);
    QVERIFY(!roi.pressed());
    QCOMPARE(roi.dragZone(), RoiObject::NoZone);
    QCOMPARE(roi.styleSheet(), idle);

    // A move with only the right button held is a hover: the cursor follows
    // the zone, the overlay stays put.
    sendMouse(roi, QEvent::MouseMove, at, screenPos(roi, at) + QPoint(7, 11), Qt::NoButton,
              Qt::RightButton);
    QCOMPARE(roi.geometry(), whiteArea);
    QCOMPARE(int(roi.cursor().shape()), int(Qt::SizeAllCursor));
}

void TestRoiObject::rightReleaseEndsDrag()
{
    QWidget parent;
    RoiObject roi(&parent);
    roi.setArea(whiteArea);
    const QString idle = roi.styleSheet();
    const QPoint at(100, 75);
    const QPoint screen = screenPos(roi, at);

    sendMouse(roi, QEvent::MouseButtonPress, at, screen, Qt::LeftButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseMove, at, screen + QPoint(7, 11), Qt::NoButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseButtonRelease, at, screen + QPoint(7, 11), Qt::RightButton,
              Qt::LeftButton);
    QVERIFY(!roi.pressed());
    QCOMPARE(roi.dragZone(), RoiObject::NoZone);
    QCOMPARE(roi.styleSheet(), idle);
    QCOMPARE(int(roi.cursor().shape()), int(Qt::ArrowCursor));

    // The left button is still held, but the drag is over.
    const QRect afterDrag(67, 56, 200, 150);
    QCOMPARE(roi.geometry(), afterDrag);
    sendMouse(roi, QEvent::MouseMove, at, screen + QPoint(40, 40), Qt::NoButton,
              Qt::LeftButton);
    QCOMPARE(roi.geometry(), afterDrag);
    QCOMPARE(int(roi.cursor().shape()), int(Qt::ArrowCursor));
}

void TestRoiObject::rightPressDuringDrag_data()
{
    QTest::addColumn<bool>("dragging");
    QTest::addColumn<bool>("menuOpens");
    QTest::newRow("during a drag") << true << false;
    QTest::newRow("without a drag") << false << true;
}

// Through the window system, as the pointer does: a right press there also
// asks for the context menu, which the window gives the overlay (Reset
// areas). During a drag the menu stays shut, so that the drag ends with its
// edit reported; without a drag it opens.
void TestRoiObject::rightPressDuringDrag()
{
    QFETCH(bool, dragging);
    QFETCH(bool, menuOpens);
    QWidget window;
    window.resize(640, 480);
    RoiObject roi(&window);
    roi.setBounds(QRect(0, 0, 640, 480));
    roi.setArea(whiteArea);
    QAction reset(QStringLiteral("Reset areas"), &roi);
    roi.addAction(&reset);
    roi.setContextMenuPolicy(Qt::ActionsContextMenu);
    int edited = 0;
    roi.setEditedHandler([&edited] { ++edited; });
    const QString idle = roi.styleSheet();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWindow *handle = window.windowHandle();

    const QPoint grip = whiteArea.topLeft() + QPoint(100, 75);
    const QPoint moved = grip + QPoint(23, 17);
    if (dragging) {
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
        QTest::mouseMove(handle, moved);
        QVERIFY(roi.pressed());
    }
    // A menu that opens runs its own event loop; the timer closes it there.
    bool menuOpened = false;
    bool looked = false;
    QTimer::singleShot(0, [&] {
        if (QWidget *menu = QApplication::activePopupWidget()) {
            menuOpened = true;
            menu->close();
        }
        looked = true;
    });
    QTest::mousePress(handle, Qt::RightButton, Qt::NoModifier, moved);
    QTRY_VERIFY(looked);
    QCOMPARE(menuOpened, menuOpens);
    QTest::mouseRelease(handle, Qt::RightButton, Qt::NoModifier, moved);
    if (dragging)
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, moved);

    QVERIFY(!roi.pressed());
    QCOMPARE(roi.styleSheet(), idle);
    QCOMPARE(edited, dragging ? 1 : 0);
    QCOMPARE(roi.imageRect(), dragging ? whiteArea.translated(23, 17) : whiteArea);
}

void TestRoiObject::dragAtZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("grip");
    QTest::addColumn<QPoint>("way");

    // The zooms as the buttons make them: whole tenths.
    for (int tenths : {13, 7, 29}) {
        const double zoom = tenths / 10.0;
        const QByteArray z = QByteArray::number(zoom);
        QTest::newRow(z + ", interior, right and down") << zoom << QPoint(40, 40) << QPoint(37, 23);
        QTest::newRow(z + ", interior, left and up") << zoom << QPoint(40, 40) << QPoint(-29, -17);
        QTest::newRow(z + ", interior, three view pixels") << zoom << QPoint(41, 41) << QPoint(3, 0);
        QTest::newRow(z + ", bottom-right corner") << zoom << QPoint(-2, -2) << QPoint(31, 19);
        QTest::newRow(z + ", top-left corner") << zoom << QPoint(2, 2) << QPoint(-13, 11);
    }
}

// A drag at a zoom that is not whole: the picture pixel grabbed at the press
// stays under the pointer, as the view paints it. The grip is given in
// overlay pixels (negative: from the right and bottom).
void TestRoiObject::dragAtZoom()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, grip);
    QFETCH(QPoint, way);

    PaintedView painted(zoom);
    RoiObject roi(&painted.view);
    roi.setBounds(QRect(0, 0, 640, 480));
    roi.setArea(QRect(200, 150, 200, 150));
    roi.setScale(zoom, zoom);

    QVERIFY(coversExactly(painted, roi.geometry(), roi.imageRect()));

    const QPoint at(grip.x() < 0 ? roi.width() + grip.x() : grip.x(),
                    grip.y() < 0 ? roi.height() + grip.y() : grip.y());
    const QPoint pressView = roi.pos() + at;
    const QPoint pressed = painted.pictureAt(pressView);
    const RoiObject::DragZone zone = roi.zoneAt(at);
    const QRect before = roi.imageRect();

    sendMouse(roi, QEvent::MouseButtonPress, at, screenPos(roi, at), Qt::LeftButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseMove, at, screenPos(roi, at) + way, Qt::NoButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseButtonRelease, at, screenPos(roi, at) + way, Qt::LeftButton, Qt::NoButton);

    const QPoint shift = painted.pictureAt(pressView + way) - pressed;
    const QRect after = roi.imageRect();
    if (zone == RoiObject::Interior) {
        QCOMPARE(after, before.translated(shift));
    } else if (zone == RoiObject::BottomRightCorner) {
        QCOMPARE(after, QRect(before.topLeft(), before.bottomRight() + shift));
    } else {
        QCOMPARE(zone, RoiObject::TopLeftCorner);
        QCOMPARE(after, QRect(before.topLeft() + shift, before.bottomRight()));
    }
    QVERIFY(!shift.isNull());
    // The widget follows the area to the pixel.
    QVERIFY(coversExactly(painted, roi.geometry(), after));
}

void TestRoiObject::keptInsideAndAboveMinimum_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("grip");
    QTest::addColumn<QPoint>("way");
    QTest::addColumn<QRect>("area");

    // The area starts at (60, 45), 200 x 150, on a 640 x 480 picture.
    const int far = 5000;
    for (double zoom : {1.0, 0.2, 2.9}) {
        const QByteArray z = QByteArray::number(zoom) + ", ";
        QTest::newRow(z + "moved far left and up") << zoom << QPoint(20, 15) << QPoint(-far, -far)
                                                   << QRect(0, 0, 200, 150);
        QTest::newRow(z + "moved far right and down") << zoom << QPoint(20, 15) << QPoint(far, far)
                                                      << QRect(440, 330, 200, 150);
        QTest::newRow(z + "left edge past the right") << zoom << QPoint(2, 15) << QPoint(far, 0)
                                                      << QRect(252, 45, 8, 150);
        QTest::newRow(z + "right edge past the left") << zoom << QPoint(-2, 15) << QPoint(-far, 0)
                                                      << QRect(60, 45, 8, 150);
        QTest::newRow(z + "top edge past the bottom") << zoom << QPoint(20, 2) << QPoint(0, far)
                                                      << QRect(60, 187, 200, 8);
        QTest::newRow(z + "bottom edge past the top") << zoom << QPoint(20, -2) << QPoint(0, -far)
                                                      << QRect(60, 45, 200, 8);
        QTest::newRow(z + "top-left corner past the other") << zoom << QPoint(2, 2) << QPoint(far, far)
                                                            << QRect(252, 187, 8, 8);
        QTest::newRow(z + "bottom-right corner out of the picture")
            << zoom << QPoint(-2, -2) << QPoint(far, far) << QRect(60, 45, 580, 435);
        QTest::newRow(z + "top-left corner out of the picture")
            << zoom << QPoint(2, 2) << QPoint(-far, -far) << QRect(0, 0, 260, 195);
    }
}

// However far the pointer goes, the area stays on the picture and keeps at
// least minimumSide pixels each way, so it can always be picked up again.
void TestRoiObject::keptInsideAndAboveMinimum()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, grip);
    QFETCH(QPoint, way);
    QFETCH(QRect, area);

    QWidget parent;
    RoiObject roi(&parent);
    roi.setBounds(QRect(0, 0, 640, 480));
    roi.setArea(whiteArea);
    roi.setScale(zoom, zoom);
    const QPoint at(grip.x() < 0 ? roi.width() + grip.x() : grip.x(),
                    grip.y() < 0 ? roi.height() + grip.y() : grip.y());
    QVERIFY(QRect(QPoint(0, 0), roi.size()).contains(at));

    sendMouse(roi, QEvent::MouseButtonPress, at, screenPos(roi, at), Qt::LeftButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseMove, at, screenPos(roi, at) + way, Qt::NoButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseButtonRelease, at, screenPos(roi, at) + way, Qt::LeftButton, Qt::NoButton);

    QCOMPARE(roi.imageRect(), area);
    QCOMPARE(RoiObject::minimumSide, 8);
    QVERIFY(roi.width() >= 1 && roi.height() >= 1);
}

// The owner hears of a drag once, when it ends, and only if the area changed.
void TestRoiObject::editedWhenADragEnds()
{
    QWidget parent;
    RoiObject roi(&parent);
    roi.setBounds(QRect(0, 0, 640, 480));
    roi.setArea(whiteArea);
    roi.setScale(1.3, 1.3);
    int edited = 0;
    roi.setEditedHandler([&edited] { ++edited; });
    const QPoint at(50, 50);
    const QPoint screen = screenPos(roi, at);

    // Hover, and a press and release in place: nothing changed.
    sendMouse(roi, QEvent::MouseMove, at, screen, Qt::NoButton, Qt::NoButton);
    sendMouse(roi, QEvent::MouseButtonPress, at, screen, Qt::LeftButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseButtonRelease, at, screen, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(edited, 0);

    // Moves during the drag, and back to where it began: nothing changed.
    sendMouse(roi, QEvent::MouseButtonPress, at, screen, Qt::LeftButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseMove, at, screen + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(edited, 0);
    sendMouse(roi, QEvent::MouseMove, at, screen, Qt::NoButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseButtonRelease, at, screen, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(edited, 0);

    sendMouse(roi, QEvent::MouseButtonPress, at, screen, Qt::LeftButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseMove, at, screen + QPoint(20, 13), Qt::NoButton, Qt::LeftButton);
    sendMouse(roi, QEvent::MouseButtonRelease, at, screen + QPoint(20, 13), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(edited, 1);
    QCOMPARE(roi.imageRect().size(), whiteArea.size());
    QVERIFY(roi.imageRect().x() > whiteArea.x() && roi.imageRect().y() > whiteArea.y());
}

QTEST_MAIN(TestRoiObject)
#include "tst_roiobject.moc"
