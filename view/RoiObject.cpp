#include "view/RoiObject.h"

#include "view/FittedText.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <cmath>

namespace {

// Stands for "no bounds": far beyond any picture, small enough that edges
// computed from it cannot overflow.
constexpr int unbounded = 1 << 24;

// The view's painter shows at view pixel v the picture pixel that covers
// the view pixel's centre, (v + 0.5) / zoom; a centre on the border between
// two picture pixels shows the lower one. The two functions below follow
// that rule; the small margin keeps products like 5 * 0.7 that should land
// on such a border from falling either side of it by rounding.
constexpr double border = 1e-9;

// The picture pixel shown at view pixel v.
int pictureAt(int v, double scale)
{
    return int(std::floor((v + 0.5) / scale - border));
}

// The first view pixel that shows picture column or row v.
int viewAt(int v, double scale)
{
    return int(std::floor(v * scale + 0.5 + border));
}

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
    m_captionText.setTextFormat(Qt::PlainText);
    setColor(150, 255, 150);
}

void RoiObject::setColor(int r, int g, int b)
{
    m_color = QColor(r, g, b);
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
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    place();
}

void RoiObject::setArea(const QRect &area)
{
    m_area = area;
    place();
}

void RoiObject::setBounds(const QRect &bounds)
{
    m_bounds = bounds;
}

void RoiObject::setEditedHandler(std::function<void()> handler)
{
    m_edited = std::move(handler);
}

// Each edge lands on the view pixel where its picture pixel begins, so the
// overlay covers exactly the picture pixels of the area; at least one view
// pixel stays, so that a tiny area at a small zoom can still be picked up.
void RoiObject::place()
{
    const int left = viewAt(m_area.x(), m_scaleX);
    const int top = viewAt(m_area.y(), m_scaleY);
    const int right = viewAt(m_area.x() + m_area.width(), m_scaleX);
    const int bottom = viewAt(m_area.y() + m_area.height(), m_scaleY);
    setGeometry(left, top, qMax(1, right - left), qMax(1, bottom - top));
    update();
}

// The picture pixel under the pointer moves by as many pixels as the one
// grabbed at the press: the area follows the pointer exactly at any zoom.
// The moved edges stop at the picture's border and minimumSide short of the
// opposite edge; a moved area stops at the border with its size unchanged.
QRect RoiObject::draggedArea(const QPoint &pointer) const
{
    const int dx = pictureAt(pointer.x(), m_scaleX) - pictureAt(m_pressViewPos.x(), m_scaleX);
    const int dy = pictureAt(pointer.y(), m_scaleY) - pictureAt(m_pressViewPos.y(), m_scaleY);
    const QRect b = m_bounds.isNull() ? QRect(-unbounded, -unbounded, 2 * unbounded, 2 * unbounded)
                                      : m_bounds;
    const int minW = qMax(1, qMin(minimumSide, b.width()));
    const int minH = qMax(1, qMin(minimumSide, b.height()));
    const QRect &a = m_pressArea;
    int left = a.left(), top = a.top(), right = a.right(), bottom = a.bottom();

    // An edge moved towards the low side, and one towards the high side.
    const auto lowEdge = [](int v, int border, int opposite, int minSide) {
        return qBound(border, v, qMax(border, opposite - minSide + 1));
    };
    const auto highEdge = [](int v, int border, int opposite, int minSide) {
        return qBound(qMin(border, opposite + minSide - 1), v, border);
    };
    const auto shifted = [](int low, int size, int d, int lo, int hi) {
        return qMax(lo, qMin(low + d, hi - size + 1));
    };

    const bool moveLeft = m_dragZone & (LeftEdge | TopLeftCorner | BottomLeftCorner);
    const bool moveRight = m_dragZone & (RightEdge | TopRightCorner | BottomRightCorner);
    const bool moveTop = m_dragZone & (TopEdge | TopLeftCorner | TopRightCorner);
    const bool moveBottom = m_dragZone & (BottomEdge | BottomLeftCorner | BottomRightCorner);
    if (m_dragZone == Interior) {
        left = shifted(a.left(), a.width(), dx, b.left(), b.right());
        top = shifted(a.top(), a.height(), dy, b.top(), b.bottom());
        return QRect(QPoint(left, top), a.size());
    }
    if (moveLeft)
        left = lowEdge(a.left() + dx, b.left(), right, minW);
    if (moveRight)
        right = highEdge(a.right() + dx, b.right(), left, minW);
    if (moveTop)
        top = lowEdge(a.top() + dy, b.top(), bottom, minH);
    if (moveBottom)
        bottom = highEdge(a.bottom() + dy, b.bottom(), top, minH);
    return QRect(QPoint(left, top), QPoint(right, bottom));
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
    const QString size = QStringLiteral("%1 x %2").arg(r.width()).arg(r.height());
    return m_name.isEmpty() ? size : m_name + QLatin1Char(' ') + size;
}

QString RoiObject::shownCaption() const
{
    const QString full = caption();
    if (full == m_fittedCaption && size() == m_fittedSize)
        return m_fitted;
    m_fittedCaption = full;
    m_fittedSize = size();
    const QFontMetrics metrics(QFont(QStringLiteral("Meiryo UI"), 10));
    m_fitted = height() < 14 + metrics.descent()
                   ? QString()
                   : FittedText::firstThatFits({full, m_name, m_name.left(1)}, metrics, width() - 4);
    return m_fitted;
}

void RoiObject::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragZone = zoneAt(event->pos());
        setStyleSheet(m_activeStyle);
        m_pressPos = event->globalPos();
        m_pressViewPos = pos() + event->pos();
        m_pressArea = m_area;
        m_pressed = true;
    }
    QWidget::mousePressEvent(event);
}

void RoiObject::mouseMoveEvent(QMouseEvent *event)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (event->buttons() & Qt::LeftButton) {
        if (m_pressed && m_dragZone != NoZone) {
            // Always from the press and the whole displacement in screen
            // pixels: the widget moving under the pointer and the number of
            // move events do not matter.
            const QRect area = draggedArea(m_pressViewPos + (event->globalPos() - m_pressPos));
            if (area != m_area)
                setArea(area);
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
    const bool edited = m_pressed && m_area != m_pressArea;
    setStyleSheet(m_normalStyle);
    m_pressPos = QPoint(-1, -1);
    m_dragZone = NoZone;
    m_pressed = false;
    setCursor(Qt::ArrowCursor);
    event->ignore();
    if (edited && m_edited)
        m_edited();
}

bool RoiObject::event(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && m_pressed) {
        event->accept();
        return true;
    }
    const bool done = QWidget::event(event);
    // Qt takes the style sheet's background on when the widget is polished
    // and whenever its sheet changes. The look of the overlay's own two
    // sheets it paints itself; any other sheet is Qt's to paint.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) && ownLook())
        setAttribute(Qt::WA_StyledBackground, false);
    return done;
}

void RoiObject::wheelEvent(QWheelEvent *event)
{
    if (!parentWidget()) {
        event->ignore();
        return;
    }
    // At its place on the parent, which zooms about it.
    QWheelEvent moved(QPointF(pos()) + event->position(), event->globalPosition(), event->pixelDelta(),
                      event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                      event->source());
    QCoreApplication::sendEvent(parentWidget(), &moved);
    event->setAccepted(moved.isAccepted());
}

bool RoiObject::ownLook() const
{
    const QString sheet = styleSheet();
    return sheet == m_normalStyle || sheet == m_activeStyle;
}

void RoiObject::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The look its style sheet gives, painted here: the picture repaints
    // every overlay at every frame, and Qt's style-sheet painting costs
    // several times as much. The fill lies under the whole overlay, the
    // opaque border over its outermost pixels.
    if (!testAttribute(Qt::WA_StyledBackground) && ownLook()) {
        QColor fill = m_color;
        fill.setAlpha(styleSheet() == m_activeStyle ? 100 : 50);
        painter.fillRect(rect(), fill);
        const QColor border(255 - m_color.red(), 255 - m_color.green(), 255 - m_color.blue());
        const int w = width();
        const int h = height();
        for (const QRect &edge : {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h)})
            painter.fillRect(edge, border);
    }
    // Laid out once for each caption shown; its baseline 14 pixels down.
    const QFont font(QStringLiteral("Meiryo UI"), 10);
    const QString caption = shownCaption();
    if (caption != m_captionText.text()) {
        m_captionText.setText(caption);
        m_captionText.prepare(QTransform(), font);
    }
    painter.setFont(font);
    painter.setPen(QPen(QBrush(m_textColor), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawStaticText(QPointF(2, 14 - QFontMetricsF(font).ascent()), m_captionText);
}
