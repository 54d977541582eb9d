#pragma once

#include "measure/Areas.h"
#include "measure/Reading.h"

#include <QString>

// How values are written for the operator, the same on screen, in the
// snapshot and on the MTF curve: a dot as decimal separator whatever the
// locale.
namespace ValueText {

// A measured value: four decimals, e.g. "0.5000", "-0.0123".
QString formatValue(double value);
// The best with the current value's share of it, for a caption: "Best
// 0.9000  ·  95 %", "Best 0.9000", "Best —".
QString formatBest(double best, double current);
// The current value as a percentage of the best: "95 %"; a blank without
// either.
QString formatPercent(double current, double best);
// That percentage as it is shown, in whole percent, so that a cue drawn for
// it agrees with the number; NaN without either.
double shownPercent(double current, double best);
// "59.4 lp/mm" for an MTF50 of `cyclesPerPixel` on a sensor of pitch `um`
// micrometres; empty when either is unknown.
QString formatLinePairs(double cyclesPerPixel, double um);
// The same in line pairs per mm as a number; NaN when either is unknown.
double linePairsPerMm(double cyclesPerPixel, double um);

// The names of a reading's state in each output; each is part of its
// output's format.
enum class StateNames {
    Json,    // "ok", "warning", "none"
    Csv,     // "valid", "warning", "no value"
    Caption, // "Valid", "Warning", "No value"
};
QString stateName(Reading::State state, StateNames names);
// "contrast" or "edge".
QString kindName(AreaKind kind);

} // namespace ValueText
