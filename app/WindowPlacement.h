#pragma once

#include <QRect>
#include <QSize>
#include <QVector>

// Where a window saved at `saved` opens again: on the screen (of the
// available areas `screens`, the first the primary) that holds most of it,
// or centred on the first when none does; no larger than that screen and
// no smaller than `minimum`, and moved in so that all of it is on it as far
// as it fits.
QRect placedOnScreen(const QRect &saved, const QVector<QRect> &screens, const QSize &minimum);
