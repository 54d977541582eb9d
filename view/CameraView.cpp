#include "view/CameraView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>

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

void CameraView::setImage(const QImage &img)
{
    m_image = img;
    viewport()->repaint();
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

    // Drawn through the painter's transform, unsmoothed: no scaled copy. The
    // painter is clipped to the exposed region, so inside the scroll area only
    // the visible part of a large frame costs anything.
    painter.scale(m_scaleX, m_scaleY);
    if (!m_image.isNull())
        painter.drawImage(0, 0, m_image);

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
