#include "view/CameraView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {

// Angle units of one wheel notch.
constexpr int notch = 120;

} // namespace

CameraView::CameraView(QWidget *parent)
    : QGraphicsView(parent)
{
    // paintEvent covers every pixel it is asked for, so Qt need not fill the
    // background first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraView::setImage(const QImage &img, const ShownPicture &shown)
{
    m_image = img;
    if (!shown.image.isNull()) {
        m_shown = shown;
        m_shownFrom = img.cacheKey();
    } else if (img.cacheKey() != m_shownFrom) {
        // Made when it is painted, for the part in sight then.
        m_shown = ShownPicture();
        m_shownFrom = 0;
    }
    viewport()->update();
}

void CameraView::setOutlines(const QVector<Outline> &outlines)
{
    m_outlines = outlines;
    viewport()->update();
}

ShownPart CameraView::shownPart() const
{
    ShownPart part;
    if (m_image.isNull() || m_scaleX != m_scaleY)
        return part;
    part.frame = m_image.size();
    part.scale = m_scaleX;
    part.view = viewport()->visibleRegion().boundingRect().intersected(
        QRect(QPoint(), ShownPart::viewSize(part.frame, part.scale)));
    return part.isValid() ? part : ShownPart();
}

void CameraView::makeShown(const ShownPart &part)
{
    if (m_shown.fits(part) || !part.isValid())
        return;
    // A still picture, or the first frames after the zoom or the scrolling
    // changed: made here, at once, into the last one's buffer where no one
    // else holds it (a worker's never is, while its slot has it).
    QImage buffer = std::exchange(m_shown.image, QImage());
    m_shown = m_maker.make(m_image, part, &buffer);
    m_shownFrom = m_image.cacheKey();
}

void CameraView::setScale(double scaleX, double scaleY)
{
    m_scaleX = scaleX;
    m_scaleY = scaleY;
}

void CameraView::setCross(bool on)
{
    m_cross = on;
}

void CameraView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // A turn against the direction of the rest starts afresh.
    if ((delta > 0) != (m_wheelRest > 0))
        m_wheelRest = 0;
    m_wheelRest += delta;
    const int steps = m_wheelRest / notch;
    m_wheelRest -= steps * notch;
    if (steps != 0)
        emit wheelZoom(steps, event->position());
}

bool CameraView::event(QEvent *event)
{
    // Wheel events on the view itself come from its children (the overlays
    // leave them unhandled); the scroll-area base would pass them on.
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QGraphicsView::event(event);
}

void CameraView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int halfW = width() >> 1;
    const int halfH = height() >> 1;

    // Black first where the picture does not cover whole pixels (no picture
    // yet, or its last pixel's rounding at the zoom).
    const QRect picture = m_image.isNull() ? QRect()
                                           : QRect(0, 0, int(m_image.width() * m_scaleX),
                                                   int(m_image.height() * m_scaleY));
    for (const QRect &r : event->region().subtracted(picture))
        painter.fillRect(r, Qt::black);

    ShownPart part = shownPart();
    if (part != m_announced) {
        m_announced = part;
        emit shownPartChanged(part);
    }
    // A grab paints what is out of sight too: made here for that paint, so
    // that every part looks as it does when it comes into sight.
    if (part.isValid() && !part.view.contains(event->region().boundingRect())) {
        const QRect whole(QPoint(), ShownPart::viewSize(part.frame, part.scale));
        part.view = whole.intersected(event->region().boundingRect().united(part.view));
    }
    makeShown(part);
    QRegion rest = event->region();
    if (m_shown.fits(part)) {
        // In the screen's format, so that this is a copy.
        if (part.reduces()) {
            painter.drawImage(part.view.topLeft(), m_shown.image);
            rest -= part.view;
        } else {
            const QRect source = part.pictureRect();
            painter.save();
            painter.scale(m_scaleX, m_scaleY);
            painter.drawImage(source.topLeft(), m_shown.image);
            painter.restore();
            rest -= QRect(QPoint(int(source.left() * m_scaleX), int(source.top() * m_scaleY)),
                          QPoint(int((source.right() + 1) * m_scaleX) - 1, int((source.bottom() + 1) * m_scaleY) - 1));
        }
    }
    // What lies out of sight (a grab of the whole view) from the frame
    // itself, through the painter's transform, unsmoothed.
    if (!m_image.isNull() && !rest.isEmpty()) {
        painter.save();
        painter.setClipRegion(rest, Qt::IntersectClip);
        painter.scale(m_scaleX, m_scaleY);
        painter.drawImage(0, 0, m_image);
        painter.restore();
    }
    painter.scale(m_scaleX, m_scaleY);

    for (const Outline &o : m_outlines) {
        QPen pen(o.pen, 1.0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(o.fill.alpha() > 0 ? QBrush(o.fill) : QBrush(Qt::NoBrush));
        painter.drawPolygon(o.shape);
    }
    painter.setBrush(Qt::NoBrush);

    if (!m_cross)
        return;

    painter.setPen(QPen(QBrush(QColor(255, 100, 80)), 1.0, Qt::DashLine, Qt::SquareCap,
                        Qt::BevelJoin));
    const double invX = 1.0 / m_scaleX;
    const double invY = 1.0 / m_scaleY;
    const int y = int(halfH * invY);
    const int x = int(halfW * invX);
    painter.drawLine(0, y, int(width() * invX), y);
    painter.drawLine(x, 0, x, int(height() * invY));
}
