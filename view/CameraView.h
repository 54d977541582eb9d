#pragma once

#include <QGraphicsView>
#include <QImage>

// The live camera picture: holds the last frame and paints it
// at the top-left corner of the viewport, scaled by the zoom, with an optional
// dashed cross-hair through the middle of the widget. The view has no scene;
// its owner removes the frame by style sheet, so viewport pixels are view
// pixels and picture pixel (u, v) lies at view pixel (u * scaleX, v * scaleY).
// GUI thread only.
class CameraView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit CameraView(QWidget *parent);

    // Holds img (a shared copy: the capture ring does not write a picture
    // while anyone holds it) and paints it before returning.
    void setImage(const QImage &img);
    // Stores the drawing scale; no range check and no repaint.
    void setScale(double scaleX, double scaleY);
    // Stores the cross-hair flag; the caller repaints.
    void setCross(bool on);

    const QImage &image() const { return m_image; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    bool cross() const { return m_cross; }

signals:
    // The wheel was turned over the picture or an overlay: `steps` notches,
    // positive away from the user, with the pointer at `at` (the view's
    // pixels). The view itself does not zoom; whoever owns the zoom applies
    // it, about that point.
    void wheelZoom(int steps, const QPointF &at);

protected:
    // Turns the wheel into whole notches (120 units of angle each; the finer
    // units of touchpads and smooth wheels add up) and consumes the event,
    // so that the scroll area around the view does not also scroll.
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Takes the wheel events that the overlays pass on as well.
    bool event(QEvent *event) override;

private:
    QImage m_image;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    bool m_cross = false;
    int m_wheelRest = 0; // angle units short of a whole notch
};
