#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

// A translucent rectangle over the camera view that the operator drags to
// place one area of the measurement. Its widget geometry, in view pixels, is
// the master state; imageRect() derives the area in picture pixels from it
// through the overlay's own copy of the zoom.
//
// Deliberately without Q_OBJECT: the style system then treats it as a plain
// QWidget and paints the style-sheet fill and border before paintEvent, and
// that fill and border are the whole look of the overlay.
//
// The mouse handlers leave every event unaccepted so that the moves of a
// drag also reach the main window. GUI thread only.
class RoiObject : public QWidget
{
public:
    // What a left-button drag started at a given place changes.
    enum DragZone {
        NoZone = 0,
        TopEdge = 1,
        BottomEdge = 2,
        LeftEdge = 4,
        RightEdge = 8,
        TopLeftCorner = 16,
        TopRightCorner = 32,
        BottomLeftCorner = 64,
        BottomRightCorner = 128,
        Interior = 256
    };

    explicit RoiObject(QWidget *parent);

    // Fill colour (alpha 50 idle, 100 while pressed) and the opaque
    // complementary border; applies the idle style sheet.
    void setColor(int r, int g, int b);
    void setTextColor(int r, int g, int b);
    void setName(const QString &text);
    // Converts the geometry from the current zoom to the new one, truncating
    // each value, then keeps the new zoom.
    void setScale(double scaleX, double scaleY);
    // The area in picture pixels, inclusive corners.
    QRect imageRect() const;

    // The zone a press at pos (widget pixels) would pick.
    DragZone zoneAt(const QPoint &pos) const;
    DragZone dragZone() const { return m_dragZone; }
    bool pressed() const { return m_pressed; }
    // The text painted on the overlay: the name, ":" and the area size in
    // picture pixels, e.g. "White:200x150", or "200x150" without a name.
    QString caption() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QString m_normalStyle;
    QString m_activeStyle;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    QColor m_textColor = Qt::black;
    QPoint m_pressPos;          // screen position of the left-button press; (-1, -1) after a release
    QRect m_pressGeometry;      // geometry at the left-button press
    DragZone m_dragZone = NoZone;
    bool m_pressed = false;
};
