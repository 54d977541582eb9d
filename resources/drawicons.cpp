// drawicons: paints the program's pictures (the button icons, the status bar
// logo and the application icon) and writes them as PNG files.
//
// Usage: drawicons <output directory>
//
// The build runs it on the offscreen platform; the pictures are then compiled
// into the program's resources. Icons are drawn in white on transparency so
// that they read on the dark round buttons; the button shows them at 24 or 28
// pixels, so shapes are kept bold and simple.
#include <QColor>
#include <QConicalGradient>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QTransform>

#include <cstdio>
#include <functional>

namespace {

const QColor ink(Qt::white);

// Line width of outlines on the 32-unit grid of a button icon.
constexpr qreal lineWidth = 2.75;

// The area a pen of `width` paints along `path`, so that outlines can take
// part in path arithmetic (cut-outs) like any filled shape.
QPainterPath outlineOf(const QPainterPath &path, qreal width,
                       Qt::PenCapStyle cap = Qt::RoundCap,
                       Qt::PenJoinStyle join = Qt::RoundJoin)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(path).simplified();
}

QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QPainterPath path;
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
    return path;
}

QPainterPath circle(const QPointF &centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

// START: a filled disc with a play triangle cut out of it.
void drawStart(QPainter &p)
{
    // The triangle's centroid sits at the disc's centre, so it looks centred.
    const QPainterPath play = polygon({{12.0, 8.5}, {24.0, 16.0}, {12.0, 23.5}});
    p.fillPath(circle({16, 16}, 15).subtracted(play), ink);
}

// STOP: a filled disc with a square cut out of it.
void drawStop(QPainter &p)
{
    QPainterPath square;
    square.addRoundedRect(QRectF(10.5, 10.5, 11, 11), 1.5, 1.5);
    p.fillPath(circle({16, 16}, 15).subtracted(square), ink);
}

// SETUP: the outline of a computer monitor on its stand.
void drawSetup(QPainter &p)
{
    QPainterPath screen;
    screen.addRoundedRect(QRectF(3, 5, 26, 17), 2.5, 2.5);
    QPainterPath shape = outlineOf(screen, lineWidth);
    shape = shape.united(polygon({{13.5, 22}, {18.5, 22}, {19.5, 27}, {12.5, 27}}));
    shape = shape.united(outlineOf(line(9.5, 27.5, 22.5, 27.5), lineWidth));
    p.fillPath(shape, ink);
}

// The magnifying glass shared by ZOOM_IN, ZOOM_OUT and DIFF; returns the
// lens centre.
QPointF drawMagnifier(QPainter &p)
{
    const QPointF centre(13.5, 13.5);
    const qreal radius = 9.0;
    p.setPen(QPen(ink, 3.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    // The handle starts just outside the rim and is thicker than the rim.
    const qreal d = (radius + 1.0) * 0.7071;
    p.setPen(QPen(ink, 5.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(d, d), QPointF(27.5, 27.5));
    return centre;
}

void drawSign(QPainter &p, const QPointF &c, bool plus)
{
    const qreal half = 4.5;
    p.setPen(QPen(ink, lineWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c - QPointF(half, 0), c + QPointF(half, 0));
    if (plus)
        p.drawLine(c - QPointF(0, half), c + QPointF(0, half));
}

// ZOOM_IN: a magnifying glass with a plus sign in the lens.
void drawZoomIn(QPainter &p)
{
    drawSign(p, drawMagnifier(p), true);
}

// ZOOM_OUT: a magnifying glass with a minus sign in the lens.
void drawZoomOut(QPainter &p)
{
    drawSign(p, drawMagnifier(p), false);
}

// DIFF (the 100 % button): a plain magnifying glass.
void drawDiff(QPainter &p)
{
    drawMagnifier(p);
}

// FIT: a square frame with four diagonal arrows pointing out to its corners.
void drawFit(QPainter &p)
{
    QPainterPath frame;
    frame.addRoundedRect(QRectF(3.5, 3.5, 25, 25), 3, 3);
    QPainterPath shape = outlineOf(frame, 2.25);
    // One arrow towards the top left corner, turned for the other three.
    QPainterPath arrow = polygon({{7.5, 7.5}, {14.5, 7.5}, {7.5, 14.5}});
    arrow = arrow.united(outlineOf(line(10, 10, 14, 14), 2.75, Qt::FlatCap));
    for (int quarter = 0; quarter < 4; ++quarter) {
        QTransform turn;
        turn.translate(16, 16).rotate(90 * quarter).translate(-16, -16);
        shape = shape.united(turn.map(arrow));
    }
    p.fillPath(shape, ink);
}

// PALETTE (48 × 48): a painter's palette with a brush.
void drawPalette(QPainter &p)
{
    // The board: a tilted oval with a thumb hole, a notch beside it and four
    // paint wells, all cut out.
    QPainterPath board;
    board.addEllipse(QPointF(0, 0), 19, 15.5);
    board = QTransform().translate(20.5, 27).rotate(-10).map(board);
    board = board.subtracted(circle({39.0, 35.5}, 5.5));
    board = board.subtracted(circle({29.0, 34.0}, 3.2));
    for (const QPointF &well : {QPointF(8.5, 30.0), QPointF(10.5, 21.0),
                                QPointF(18.5, 15.5), QPointF(15.5, 37.0)})
        board = board.subtracted(circle(well, 3.3));

    // The brush, drawn lying along the x axis with its tip at the origin,
    // then turned so that it rests on the board with the handle out to the
    // top right corner.
    QPainterPath bristles;
    bristles.moveTo(0, 0);
    bristles.cubicTo(3, -1, 6, -3.2, 9, -2.8);
    bristles.lineTo(9, 2.8);
    bristles.cubicTo(6, 3.2, 3, 1, 0, 0);
    QPainterPath ferrule;
    ferrule.addRect(QRectF(9.8, -2.8, 4.4, 5.6));
    QPainterPath brush = bristles.united(ferrule)
                             .united(outlineOf(line(15.5, 0, 31.5, 0), 3.4));
    brush = QTransform().translate(22.0, 26.0).rotate(-45).map(brush);

    // A transparent gap keeps the brush apart from the board below it.
    board = board.subtracted(outlineOf(brush, 3.0).united(brush));
    p.fillPath(board.united(brush), ink);
}

// CROSS: four dashed corner brackets around a small plus sign.
void drawCross(QPainter &p)
{
    p.setBrush(Qt::NoBrush);
    QPen pen(ink, 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    for (int quarter = 0; quarter < 4; ++quarter) {
        p.save();
        p.translate(16, 16);
        p.rotate(90 * quarter);
        p.translate(-16, -16);
        // Corner piece, then one dash along each side.
        p.drawPolyline(QPolygonF({{4, 9}, {4, 4}, {9, 4}}));
        p.drawLine(QPointF(4, 11.5), QPointF(4, 14));
        p.drawLine(QPointF(11.5, 4), QPointF(14, 4));
        p.restore();
    }
    const qreal half = 4.0;
    p.drawLine(QPointF(16 - half, 16), QPointF(16 + half, 16));
    p.drawLine(QPointF(16, 16 - half), QPointF(16, 16 + half));
}

// The colour wheel of the logo and the application icon: a hue ring around a
// disc shaded from black to white around its centre.
void drawWheel(QPainter &p, const QPointF &centre, qreal radius)
{
    QConicalGradient hues(centre, 90);
    for (int step = 0; step <= 12; ++step)
        hues.setColorAt(step / 12.0, QColor::fromHsv((step * 30) % 360, 255, 255));
    const qreal ringInner = radius * 0.74;
    p.setPen(Qt::NoPen);
    p.setBrush(hues);
    p.drawPath(circle(centre, radius).subtracted(circle(centre, ringInner)));

    QConicalGradient grays(centre, 90);
    grays.setColorAt(0.0, Qt::black);
    grays.setColorAt(1.0, Qt::white);
    // A thin clear gap separates the disc from the ring.
    const qreal discRadius = ringInner - radius * 0.05;
    p.setBrush(grays);
    p.drawEllipse(centre, discRadius, discRadius);
}

// LOGO (420 × 150): the colour wheel at the left, the white wordmark at its right.
void drawLogo(QPainter &p)
{
    drawWheel(p, {75, 75}, 68);

    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(100);
    // Fit the word into the space right of the wheel.
    const QString word = QStringLiteral("Lumivex");
    const QRectF space(160, 20, 252, 110);
    const QRectF natural = QFontMetricsF(font).tightBoundingRect(word);
    const qreal fit = qMin(space.width() / natural.width(), space.height() / natural.height());
    font.setPixelSize(qMax(1, int(100 * fit)));
    const QRectF bounds = QFontMetricsF(font).tightBoundingRect(word);
    QPainterPath text;
    text.addText(space.left() - bounds.left(),
                 space.center().y() - bounds.center().y(), font, word);
    p.fillPath(text, ink);
}

// The application icon (256 × 256): the colour wheel alone.
void drawAppIcon(QPainter &p)
{
    drawWheel(p, {128, 128}, 124);
}

struct Picture
{
    const char *name;
    QSize size;
    qreal units; // size of the drawing grid; drawing is scaled from it
    std::function<void(QPainter &)> draw;
};

bool render(const Picture &picture, const QDir &dir)
{
    QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(picture.size.width() / picture.units, picture.size.width() / picture.units);
        picture.draw(p);
    }
    // Straight (not premultiplied) 8-bit RGBA, as the PNG file stores it.
    const QString path = dir.filePath(QString::fromLatin1(picture.name) + ".png");
    if (!image.convertToFormat(QImage::Format_RGBA8888).save(path, "PNG")) {
        std::fprintf(stderr, "drawicons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawicons <output directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "drawicons: cannot create %s\n", argv[1]);
        return 1;
    }

    const Picture pictures[] = {
        {"START", {32, 32}, 32, drawStart},
        {"STOP", {32, 32}, 32, drawStop},
        {"SETUP", {32, 32}, 32, drawSetup},
        {"ZOOM_IN", {32, 32}, 32, drawZoomIn},
        {"ZOOM_OUT", {32, 32}, 32, drawZoomOut},
        {"DIFF", {32, 32}, 32, drawDiff},
        {"FIT", {32, 32}, 32, drawFit},
        {"PALETTE", {48, 48}, 48, drawPalette},
        {"CROSS", {32, 32}, 32, drawCross},
        {"LOGO", {420, 150}, 420, drawLogo},
        {"lumivex", {256, 256}, 256, drawAppIcon},
    };
    for (const Picture &picture : pictures) {
        if (!render(picture, dir))
            return 1;
    }
    return 0;
}
