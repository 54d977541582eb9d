#pragma once

#include "measure/Areas.h"
#include "measure/Reading.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <deque>
#include <limits>

// Which side of the field reaches its best focus first while the operator
// turns the lens through focus: from the readings of the areas on each side
// (their third of the frame), the time of each side's peak in the last sweep
// through focus. The side that peaks later focuses further along the turn,
// so the order and spacing of the peaks say which way and how far to shim,
// which the sides' shares of their bests cannot (those rise and fall at
// different times through every sweep). Used on one thread (the session's).
class FocusSweep
{
public:
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // How far a side's value must fall from its peak, on both sides of it,
    // for the peak to count as focus passed: noise and small wobbles near
    // focus are not a sweep.
    static constexpr double fallRatio = 0.8;
    // How much of the past is looked at for the last sweep, in seconds.
    static constexpr double windowSeconds = 20;

    // Forgets every reading: the areas or the frame changed.
    void clear();
    // One reading: its time, its areas' readings and their rectangles on
    // the frame. Only areas of the first area's kind count (a contrast and
    // an MTF50 have no common unit).
    void add(double seconds, const QVector<Reading> &readings, const QVector<MeasureArea> &areas, const QSize &frame);

    // Seconds from the left side's peak to the right side's (negative: the
    // right peaks first), and from the top's to the bottom's; NaN until a
    // sweep through focus has shown both peaks of the pair.
    double rightAfterLeft() const { return judged().pairs[0].lag; }
    double bottomAfterTop() const { return judged().pairs[1].lag; }

    // What the field view says: "Right peaks 0.45 s after Left", "Top and
    // Bottom peak together", or, for a pair whose two sides have areas but
    // whose peaks no sweep has shown yet, that focus must be turned through.
    // One line a pair; empty when no pair has areas on both sides.
    QString text() const;

private:
    enum Side { Left, Right, Top, Bottom, Sides };
    struct Sample
    {
        double seconds;
        double value; // NaN: no area of the side measured
    };
    struct Peak
    {
        bool found = false;
        double seconds = nan;
        double from = nan; // where the fall before the peak begins
        double to = nan;   // where the fall after it ends
    };
    struct Pair
    {
        bool present = false; // areas on both sides
        double lag = nan;
    };

    // The last peak of `side` with a fall on both sides.
    Peak lastPeak(Side side) const;
    // Looks for the pairs' peaks once for the readings added since the last
    // look: a reading costs nothing more than its place in the series.
    const FocusSweep &judged() const;
    void judge(int pair, Side first, Side second) const;

    std::deque<Sample> series[Sides];
    bool seen[Sides] = {};
    mutable Pair pairs[2];
    mutable bool stale = false;
};
