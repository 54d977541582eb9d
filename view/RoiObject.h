#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStaticText>
#include <QWidget>

#include <functional>

// A translucent rectangle over the camera view that the operator drags to
// place one area of the measurement. The area in picture pixels is the
// master state; the widget's place in view pixels is derived from it and the
// zoom, so no change of zoom ever moves or resizes the area. A drag converts
// the pointer's way back to picture pixels once, on each move, and keeps the
// area inside the picture and at least minimumSide pixels wide and high.
//
// Deliberately without Q_OBJECT: the style system treats it as a plain
// QWidget, and its style sheet's fill and border are the whole look of the
// overlay. The look of its own two sheets (idle and dragged) it paints
// itself, pixel for pixel as the style system would and at a fraction of the
// cost, as the picture repaints every overlay at every frame; a sheet set
// on it by hand is the style system's to paint.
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

    // The smallest width and height a resize leaves, in picture pixels.
    static constexpr int minimumSide = 8;

    explicit RoiObject(QWidget *parent);

    // Fill colour (alpha 50 idle, 100 while pressed) and the opaque
    // complementary border; applies the idle style sheet.
    void setColor(int r, int g, int b);
    void setTextColor(int r, int g, int b);
    void setName(const QString &text);
    // The fill colour (opaque) and the caption's colour.
    QColor color() const { return m_color; }
    QColor textColor() const { return m_textColor; }
    // The zoom of the view: only the widget's place follows it.
    void setScale(double scaleX, double scaleY);
    // Places the area (picture pixels) as given, without checks.
    void setArea(const QRect &area);
    // The picture's rectangle, which drags keep the area inside; a null
    // rectangle (the default) sets no bounds.
    void setBounds(const QRect &bounds);
    // Called when a drag ends that changed the area.
    void setEditedHandler(std::function<void()> handler);
    // The area in picture pixels, inclusive corners.
    QRect imageRect() const { return m_area; }

    // The zone a press at pos (widget pixels) would pick.
    DragZone zoneAt(const QPoint &pos) const;
    DragZone dragZone() const { return m_dragZone; }
    bool pressed() const { return m_pressed; }
    // The text painted on the overlay: the name and the area's size in
    // picture pixels, written as the program writes sizes everywhere, e.g.
    // "White 200 x 150", or "200 x 150" without a name.
    QString caption() const;
    // What of it fits the overlay at its present size, painted at its top
    // left: the caption, else the name, its first letter, or nothing; never
    // a caption cut at the edge.
    QString shownCaption() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Keeps the context menu shut while a drag is under way: the menu would
    // take the left button's release, and the drag would never end.
    bool event(QEvent *event) override;
    // Hands the wheel to the camera view, which zooms; the event is not
    // passed on beyond it.
    void wheelEvent(QWheelEvent *event) override;

private:
    // Brings the widget's geometry to the area at the current zoom.
    void place();
    // Whether the widget wears one of its own two style sheets, whose look
    // it paints itself.
    bool ownLook() const;
    // The area a drag gives for a pointer at `pointer` (view pixels).
    QRect draggedArea(const QPoint &pointer) const;

    QString m_name;
    QString m_normalStyle;
    QString m_activeStyle;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    QColor m_textColor = Qt::black;
    QColor m_color;
    QRect m_area;               // picture pixels
    QRect m_bounds;             // picture pixels; null: none
    QPoint m_pressPos;          // screen position of the left-button press; (-1, -1) after a release
    QPoint m_pressViewPos;      // the pointer at the press, in view pixels
    QRect m_pressArea;          // the area at the left-button press
    std::function<void()> m_edited;
    DragZone m_dragZone = NoZone;
    bool m_pressed = false;
    // The last caption fitted and the overlay's size it was fitted to: the
    // picture repaints the overlays at every frame, and measuring the texts
    // is most of an overlay's paint.
    mutable QString m_fittedCaption;
    mutable QSize m_fittedSize;
    mutable QString m_fitted;
    QStaticText m_captionText;
};
