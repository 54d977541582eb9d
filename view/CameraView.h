#pragma once

#include "shown/ShownPicture.h"

#include <QColor>
#include <QGraphicsView>
#include <QImage>
#include <QPolygonF>
#include <QVector>

// The live camera picture: holds the last frame and paints it
// at the top-left corner of the viewport, scaled by the zoom, with the
// outlines given to it and an optional dashed cross-hair through the middle
// of the widget, all in one paint. It paints the picture at the size it is
// shown: the frame's shown picture where it was made for the part in sight
// (see ShownPicture), else one it makes itself from the frame at once, and
// it says which part it shows (shownPartChanged) so that the next frames
// come made for it. The view has no scene;
// its owner removes the frame by style sheet, so viewport pixels are view
// pixels and picture pixel (u, v) lies at view pixel (u * scaleX, v * scaleY).
// GUI thread only.
class CameraView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit CameraView(QWidget *parent);

    // A shape drawn over the picture, in picture pixels: its border in
    // `pen` (one view pixel wide), filled with `fill` where that is not
    // transparent.
    struct Outline
    {
        QPolygonF shape;
        QColor pen;
        QColor fill = Qt::transparent;
    };

    // Holds img (a shared copy: the capture ring does not write a picture
    // while anyone holds it) with its shown picture, if the worker made one,
    // and repaints with the next paint of the window.
    void setImage(const QImage &img, const ShownPicture &shown = ShownPicture());
    // The outlines painted over the picture from the next paint on, in
    // place of those before.
    void setOutlines(const QVector<Outline> &outlines);
    const QVector<Outline> &outlines() const { return m_outlines; }
    // The part of the picture in sight at the zoom: the view's size at the
    // zoom, clipped by whatever holds the view (a scroll area). Invalid
    // while nothing is in sight or there is no picture.
    ShownPart shownPart() const;
    // The shown picture painted last.
    const ShownPicture &shownPicture() const { return m_shown; }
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
    // The part in sight changed (zoom, scrolling, a picture of another
    // size), noticed as the view paints.
    void shownPartChanged(const ShownPart &part);

protected:
    // Turns the wheel into whole notches (120 units of angle each; the finer
    // units of touchpads and smooth wheels add up) and consumes the event,
    // so that the scroll area around the view does not also scroll.
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Takes the wheel events that the overlays pass on as well.
    bool event(QEvent *event) override;

private:
    // The shown picture for `part`: the frame's, or made here from the frame.
    void makeShown(const ShownPart &part);

    QImage m_image;
    ShownPicture m_shown;
    qint64 m_shownFrom = 0; // the cacheKey of the picture m_shown shows
    ShownPart m_announced;  // the part last said by shownPartChanged
    ShownPictureMaker m_maker;
    QVector<Outline> m_outlines;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    bool m_cross = false;
    int m_wheelRest = 0; // angle units short of a whole notch
};
