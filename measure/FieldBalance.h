#pragma once

#include "measure/Areas.h"
#include "measure/Reading.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <limits>

// How sharp the whole field is, from the readings of several measurement
// areas: each area's share of its own best, the lowest value, and the
// balance of the left against the right side and the top against the
// bottom, which tells the operator which way the lens tilts.
struct FieldArea
{
    QString name;
    AreaKind kind = AreaKind::Contrast;
    QRect rect;      // on the frame, corners inclusive
    Reading reading; // the newest
    double best = std::numeric_limits<double>::quiet_NaN();

    // The newest value as a share of the best in percent; NaN without both.
    double percentOfBest() const;
};

struct FieldBalance
{
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    // The area with the lowest value of those with one and of the first
    // area's kind (a contrast and an MTF50 have no common unit); -1 when
    // none has.
    int lowest = -1;
    // The mean share of best of the areas on each side, in percent; NaN for
    // a side without an area that has one. An area counts for a side when
    // its centre lies in that side's third of the frame.
    double left = nan;
    double right = nan;
    double top = nan;
    double bottom = nan;

    static FieldBalance of(const QVector<FieldArea> &areas, const QSize &frame);
    // "Left 97 % · Right 81 %", "Top 90 % · Bottom 88 %": the pairs that have
    // both sides, joined by two spaces; empty when neither has.
    QString text() const;
};
