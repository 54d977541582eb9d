#include "view/RoiObject.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

namespace {

// Depth of the grip bands along each side, in widget pixels, less one.
constexpr int grip = 5;

Qt::CursorShape cursorFor(RoiObject::DragZone zone)
{
    switch (zone) {
    case RoiObject::TopEdge:
    case RoiObject::BottomEdge:
        return Qt::SizeVerCursor;
    case RoiObject::LeftEdge:
    case RoiObject::RightEdge:
        return Qt::SizeHorCursor;
    case RoiObject::TopLeftCorner:
    case RoiObject::BottomRightCorner:
        return Qt::SizeFDiagCursor;
    case RoiObject::TopRightCorner:
    case RoiObject::BottomLeftCorner:
        return Qt::SizeBDiagCursor;
    case RoiObject::Interior:
        return Qt::SizeAllCursor;
    case RoiObject::NoZone:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

RoiObject::RoiObject(QWidget *parent)
    : QWidget(parent)
    , m_pressPos(0, 0)
{
    setMouseTracking(true);
    setColor(150, 255, 150);
}

void RoiObject::setColor(int r, int g, int b)
{
    const QString style = QStringLiteral(
        "background-color:rgba(%1,%2,%3,%4);border:1px solid rgb(%5,%6,%7);");
    const auto fill = [&](int alpha) {
        return style.arg(r).arg(g).arg(b).arg(alpha).arg(255 - r).arg(255 - g).arg(255 - b);
    };
    m_normalStyle = fill(50);
    m_activeStyle = fill(100);
    setStyleSheet(m_normalStyle);
}

void RoiObject::setTextColor(int r, int g, int b)
{
    m_textColor = QColor(r, g, b);
}

void RoiObject::setName(const QString &text)
{
    m_name = text;
}

void RoiObject::setScale(double scaleX, double scaleY)
{
    const double invX = 1.0 / m_scaleX;
    const double invY = 1.0 / m_scaleY;
    const QRect g = geometry();
    setGeometry(int(g.x() * invX * scaleX), int(g.y() * invY * scaleY),
                int(g.width() * invX * scaleX), int(g.height() * invY * scaleY));
    m_scaleX = scaleX;
    m_scaleY = scaleY;
}

QRect RoiObject::imageRect() const
{
    const double invX = 1.0 / m_scaleX;
    const double invY = 1.0 / m_scaleY;
    const QRect g = geometry();
    return QRect(int(g.x() * invX), int(g.y() * invY),
                 int(g.width() * invX), int(g.height() * invY));
}

RoiObject::DragZone RoiObject::zoneAt(const QPoint &pos) const
{
    const int px = pos.x();
    const int py = pos.y();
    const int right = width() - 1;
    const int bottom = height() - 1;
    const bool top = 0 <= py && py <= grip;
    const bool low = bottom - grip <= py && py <= bottom;
    const bool left = 0 <= px && px <= grip;
    const bool high = right - grip <= px && px <= right;
    const bool midX = grip < px && px < right - grip;
    const bool midY = grip < py && py < bottom - grip;

    // Tested in this order, the first match wins: on a narrow overlay the
    // bands overlap and the earlier zone takes the pointer.
    if (top && midX)
        return TopEdge;
    if (low && midX)
        return BottomEdge;
    if (left && midY)
        return LeftEdge;
    if (high && midY)
        return RightEdge;
    if (left && top)
        return TopLeftCorner;
    if (high && top)
        return TopRightCorner;
    if (left && low)
        return BottomLeftCorner;
    if (high && low)
        return BottomRightCorner;
    return Interior;
}

QString RoiObject::caption() const
{
    const QRect r = imageRect();
    return m_name + (m_name.isEmpty() ? QString() : QStringLiteral(":"))
           + QString::asprintf("%dx%d", r.width(), r.height());
}

void RoiObject::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragZone = zoneAt(event->pos());
        setStyleSheet(m_activeStyle);
        m_pressPos = event->globalPos();
        m_pressGeometry = geometry();
        m_pressed = true;
    }
    QWidget::mousePressEvent(event);
}

void RoiObject::mouseMoveEvent(QMouseEvent *event)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (event->buttons() & Qt::LeftButton) {
        if (m_pressed && m_dragZone != NoZone) {
            // Always the geometry at the press plus the whole displacement in
            // screen pixels: the widget moving under the pointer and the
            // number of move events do not matter.
            const QPoint d = event->globalPos() - m_pressPos;
            QPoint topLeft = m_pressGeometry.topLeft();
            QPoint bottomRight = m_pressGeometry.bottomRight();
            switch (m_dragZone) {
            case TopEdge:
                topLeft.ry() += d.y();
                break;
            case BottomEdge:
                bottomRight.ry() += d.y();
                break;
            case LeftEdge:
                topLeft.rx() += d.x();
                break;
            case RightEdge:
                bottomRight.rx() += d.x();
                break;
            case TopLeftCorner:
                topLeft += d;
                break;
            case TopRightCorner:
                topLeft.ry() += d.y();
                bottomRight.rx() += d.x();
                break;
            case BottomLeftCorner:
                topLeft.rx() += d.x();
                bottomRight.ry() += d.y();
                break;
            case BottomRightCorner:
                bottomRight += d;
                break;
            case Interior:
                topLeft += d;
                bottomRight += d;
                break;
            case NoZone:
                break;
            }
            // An edge dragged past the opposite one leaves a negative size,
            // which the toolkit turns into zero.
            setGeometry(QRect(topLeft, bottomRight));
            shape = cursorFor(m_dragZone);
        }
    } else {
        shape = cursorFor(zoneAt(event->pos()));
    }
    setCursor(shape);
    event->ignore();
}

void RoiObject::mouseReleaseEvent(QMouseEvent *event)
{
    setStyleSheet(m_normalStyle);
    m_pressPos = QPoint(-1, -1);
    m_dragZone = NoZone;
    m_pressed = false;
    setCursor(Qt::ArrowCursor);
    event->ignore();
}

void RoiObject::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(QFont(QStringLiteral("Meiryo UI"), 10));
    painter.setPen(QPen(QBrush(m_textColor), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawText(QPoint(2, 14), caption());
}
