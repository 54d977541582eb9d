#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

// `area` on a frame of size `from`, carried to a frame of size `to` so that
// it covers the same part of the picture. Edges are rounded to the nearest
// pixel, so a size change and its reverse give the area back within a pixel
// (exactly for whole-number ratios). An empty size on either side leaves the
// area as it is.
QRect scaledArea(const QRect &area, const QSize &from, const QSize &to);

// An area as it was set (by a drag, a reset, the settings or a recording's
// areas file) and the frame size it was set on. Every frame size shows it
// scaled from here, never from another scaled copy, so any trip through
// sizes gives it back exactly. Corners inclusive, in picture pixels.
struct PlacedArea
{
    QRect rect;
    QSize frame; // empty: the rectangle stands as it is on any frame

    // The rectangle on a frame of `size`.
    QRect on(const QSize &size) const { return scaledArea(rect, frame, size); }
    bool operator==(const PlacedArea &o) const { return rect == o.rect && frame == o.frame; }
    bool operator!=(const PlacedArea &o) const { return !(*this == o); }
};

// What a measurement area measures: the contrast of bars against White and
// Black, or the sharpness of one slanted edge.
enum class AreaKind { Contrast, Edge };

struct MeasureArea
{
    // The short names of the default layout's places, in order: centre,
    // corners, edge middles ("C", "TL", ... "R"); "A<n>" past them.
    static QString defaultName(int index);
    // Where the default layout puts measurement area `index` (1 ... 8, the
    // first area having its own place) on a frame of `frame`: the corners,
    // then the edge middles.
    static QRect defaultPlace(int index, const QSize &frame);
    static constexpr int defaultPlaces = 8;

    // Empty: the default name of the area's place, which follows the area
    // when one before it is removed.
    QString name;
    AreaKind kind = AreaKind::Contrast;
    PlacedArea place;

    // The name shown for the area as measurement area `index`.
    QString shownName(int index) const { return name.isEmpty() ? defaultName(index) : name; }

    bool operator==(const MeasureArea &o) const
    {
        return name == o.name && kind == o.kind && place == o.place;
    }
    bool operator!=(const MeasureArea &o) const { return !(*this == o); }
};

// Everything a frame is measured with: the two reference areas and the
// measurement areas, in order; the first measurement area is the one whose
// value is shown large.
struct AreaSet
{
    PlacedArea white;
    PlacedArea black;
    QVector<MeasureArea> measures;

    // The three areas of a single contrast measurement, standing as they are.
    static AreaSet of(const QRect &white, const QRect &black, const QRect &measure);

    // Every area as it lies on a frame of `size`, placed there (that size
    // its frame): set again on that size, it stays exactly where it is.
    AreaSet placedOn(const QSize &size) const;
    // Every area as it lies on a frame of `size`, standing as it is there
    // (no frame of its own).
    AreaSet standingOn(const QSize &size) const;
    // Every area that stands as it is taken as set on a frame of `size`;
    // the others as they are.
    AreaSet setOn(const QSize &size) const;

    // The place of the default layout (1 ... MeasureArea::defaultPlaces) for
    // an area added on a frame of `frame`: the first that no area covers,
    // White and Black included; else the first that no measurement area
    // covers; else the first where no measurement area stands; else the
    // last.
    int freePlace(const QSize &frame) const;

    bool operator==(const AreaSet &o) const
    {
        return white == o.white && black == o.black && measures == o.measures;
    }
    bool operator!=(const AreaSet &o) const { return !(*this == o); }
};
