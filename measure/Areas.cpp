/*
 * Carries measurement areas between frame sizes and hands out default names and places for new
 * ones. All scaling goes through scaledArea, reached from PlacedArea::on with the size an area was
 * set on. The AreaSet conversions work on a copy and leave the original set untouched; they differ
 * in which frame size each area ends up with. freePlace tests the default places against the areas
 * as they lie on the given frame.
 */
#include "measure/Areas.h"

#include <algorithm>
#include <cmath>
#include <iterator>

QRect scaledArea(const QRect &area, const QSize &from, const QSize &to)
{
    // An empty size also has to leave here because the factors below divide by from's width and
    // height.
    if (from == to || from.isEmpty() || to.isEmpty())
        return area;
    const double fx = double(to.width()) / from.width();
    const double fy = double(to.height()) / from.height();
    // Left and top edges, and the edges just past the right and bottom.
    const auto edge = [](int v, double f) { return int(std::lround(v * f)); };
    // Edges are rounded instead of the width, so areas that touch still touch after scaling. At
    // half size, x 0 width 3 becomes 0 to 2, and x 3 width 3 becomes 2 to 3.
    const int left = edge(area.x(), fx);
    const int top = edge(area.y(), fy);
    const int right = edge(area.x() + area.width(), fx);
    const int bottom = edge(area.y() + area.height(), fy);
    const QRect scaled(left, top, qMax(1, right - left), qMax(1, bottom - top));
    // Rounding can push a border area a pixel past the frame.
    const QRect inside = scaled.intersected(QRect(QPoint(0, 0), to));
    // An area wholly off the frame has no overlap and is returned unclipped, so the result is
    // never empty.
    return inside.isEmpty() ? scaled : inside;
}

AreaSet AreaSet::of(const QRect &white, const QRect &black, const QRect &measure)
{
    AreaSet set;
    set.white.rect = white;
    set.black.rect = black;
    MeasureArea m;
    m.place.rect = measure;
    set.measures.append(m);
    return set;
}

AreaSet AreaSet::placedOn(const QSize &size) const
{
    AreaSet on = *this;
    on.white = {white.on(size), size};
    on.black = {black.on(size), size};
    for (MeasureArea &m : on.measures)
        m.place = {m.place.on(size), size};
    return on;
}

AreaSet AreaSet::standingOn(const QSize &size) const
{
    AreaSet on = placedOn(size);
    // With an empty frame, on() returns these rectangles unscaled for any later size.
    on.white.frame = on.black.frame = QSize();
    for (MeasureArea &m : on.measures)
        m.place.frame = QSize();
    return on;
}

AreaSet AreaSet::setOn(const QSize &size) const
{
    AreaSet on = *this;
    const auto settle = [&](PlacedArea &area) {
        if (area.frame.isEmpty())
            area.frame = size;
    };
    settle(on.white);
    settle(on.black);
    for (MeasureArea &m : on.measures)
        settle(m.place);
    return on;
}

QString MeasureArea::defaultName(int index)
{
    static const char *const names[] = {"C", "TL", "TR", "BL", "BR", "T", "B", "L", "R"};
    if (index >= 0 && index < int(std::size(names)))
        return QString::fromLatin1(names[index]);
    return QStringLiteral("A%1").arg(index + 1);
}

QRect MeasureArea::defaultPlace(int index, const QSize &frame)
{
    // On a 640 x 480 frame, 120 x 90 each, 20 pixels in from the edges.
    static const QPoint corners[] = {{20, 20},  {500, 20}, {20, 370}, {500, 370},
                                     {260, 20}, {260, 370}, {20, 195}, {500, 195}};
    static_assert(std::size(corners) == MeasureArea::defaultPlaces);
    // Index 1 takes the first corner, matching "TL" in defaultName; index 0 or less is clamped to
    // it too, and anything above 8 to the last place.
    const QPoint at = corners[qBound(1, index, defaultPlaces) - 1];
    return scaledArea(QRect(at, QSize(120, 90)), QSize(640, 480), frame);
}

int AreaSet::freePlace(const QSize &frame) const
{
    // Taken in pass 0 when any area covers the place, White and Black
    // included; in pass 1 when a measurement area covers it; in pass 2 when
    // one stands exactly on it.
    const auto taken = [&](int place, int pass) {
        const QRect r = MeasureArea::defaultPlace(place, frame);
        if (pass == 0 && (white.on(frame).intersects(r) || black.on(frame).intersects(r)))
            return true;
        return std::any_of(measures.cbegin(), measures.cend(), [&](const MeasureArea &m) {
            const QRect at = m.place.on(frame);
            return pass == 2 ? at == r : at.intersects(r);
        });
    };
    // Passes are the outer loop, so a later place free under a stricter test beats an earlier one
    // free only under a looser test.
    for (int pass = 0; pass < 3; ++pass) {
        for (int place = 1; place <= MeasureArea::defaultPlaces; ++place) {
            if (!taken(place, pass))
                return place;
        }
    }
    return MeasureArea::defaultPlaces;
}
