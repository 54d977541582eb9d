#pragma once

#include <QMetaType>
#include <QRect>
#include <QSize>

// Which part of a picture the camera view shows, and at what zoom: the
// picture's size, the zoom, and the part of the view in sight, in view
// pixels (picture pixel (u, v) lies at view pixel (u * scale, v * scale);
// the view is viewSize(frame, scale) large). A plain value: the view works
// it out, the worker makes each frame's shown picture for it.
struct ShownPart
{
    QSize frame;
    double scale = 0;
    QRect view; // within QRect(QPoint(), viewSize(frame, scale))

    // The view's size at a zoom: each side truncated toward zero.
    static QSize viewSize(const QSize &frame, double scale);

    // A part with a picture, a zoom and something in sight.
    bool isValid() const;
    // Below 100 % the shown picture is reduced to view pixels; at and above
    // it holds picture pixels, which the view paints enlarged.
    bool reduces() const { return scale < 1.0; }
    // The picture pixels the part shows (at and above 100 %): every one that
    // a view pixel of the part samples.
    QRect pictureRect() const;

    bool operator==(const ShownPart &o) const { return frame == o.frame && scale == o.scale && view == o.view; }
    bool operator!=(const ShownPart &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(ShownPart)
