#pragma once

#include "measure/EdgeMtf.h"
#include "measure/MtfMeter.h"

#include <QString>

#include <limits>

// What one frame says about the focus: a value the operator can trust, a
// value with a warning, or no value at all, always with the reason. The
// worker decides it next to the meter; the window only shows it.
struct Reading
{
    enum class State { Valid, Warning, NoValue };

    enum class Reason {
        None,            // a valid value
        WhiteClipped,    // warnings: the value stands but reads high
        BlackClipped,
        MeasureClipped,
        NoPicture,       // no value from here on
        WhiteOutside,
        BlackOutside,
        MeasureOutside,
        TooAlike,
        Swapped,
        NoBars,
        AboveOne,
        NoFrames,
        UnsupportedFrame,
        WhiteNotWhite,   // White is no lighter than the bars: not on the white field
        BlackNotBlack,   // Black is no darker than the bars: not on the black field
        NoEdge,          // an edge area's: no value
        EdgeAngle,
        EdgeContrast,
        EdgeClipped,
        EdgeTooSmall,
        TwoEdges,        // an edge area's: no value
        EdgeCorner,
        EdgeBars,
        EdgeTooNarrow,   // an edge area's warning: the value stands but reads high
        NoChart,         // the chart is looked for and no edge of it is seen: no value
    };
    // The last of the reasons: a new one goes after it and becomes it.
    static constexpr Reason lastReason = Reason::NoChart;

    // White must be brighter than Black by this many grey levels of 255.
    static constexpr double minimumReference = 20.0;
    // A real chart cannot give more than 1; above this the areas lie wrong.
    static constexpr double highestPlausible = 1.05;
    // More clipped pixels than this share of an area, and the area is clipped.
    static constexpr double clippedShare = 0.005;
    // The measurement area's mean must lie this share of the white-to-black
    // contrast away from both fields, or it holds no bars (it lies on a field).
    static constexpr double barsMargin = 0.05;
    // The light and dark parts of the measurement area must lie this many
    // grey levels apart for it to hold bars; less is a flat field and its
    // noise. Bars that clear it also tell which reference lies wrong.
    static constexpr double minimumBars = 10.0;
    // Bars are stripes: the measurement area's profile across them must turn
    // from light to dark or back this many times (MeterStats::alternations),
    // two whole periods. A border turns once and a square or a line at most
    // twice; they are not bars.
    static constexpr int minimumAlternations = 4;

    Reason reason = Reason::NoPicture;
    double value = std::numeric_limits<double>::quiet_NaN(); // NaN without a value
    // An edge area's MTF at Nyquist/4 (0.125 cycles per pixel), with its
    // value; NaN for a contrast area and without a value.
    double mtfQuarterNyquist = std::numeric_limits<double>::quiet_NaN();

    State state() const;
    bool hasValue() const { return state() != State::NoValue; }
    // The short text shown beside the number; empty for a valid value.
    QString text() const;

    // Judges one measurement.
    static Reading judge(const MeterStats &stats);
    // An edge area's reading: its MTF50 in cycles per pixel, or the reason
    // it has none.
    static Reading ofEdge(const EdgeMeasurement &edge);
    // A reading without value for a reason that is not the meter's.
    static Reading without(Reason reason);
};
