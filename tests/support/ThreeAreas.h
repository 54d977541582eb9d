#pragma once

#include "measure/Areas.h"

#include <QRect>

// White, Black and the first measurement area as three rectangles, for
// tests that look at the plain layout of one area.
struct ThreeAreas
{
    QRect white;
    QRect black;
    QRect measure;

    static ThreeAreas of(const AreaSet &set)
    {
        return {set.white.rect, set.black.rect, set.measures.value(0).place.rect};
    }
    bool operator==(const ThreeAreas &o) const
    {
        return white == o.white && black == o.black && measure == o.measure;
    }
    bool operator!=(const ThreeAreas &o) const { return !(*this == o); }
};
