#pragma once

#include <QString>

class QCustomPlot;
class QCPTextElement;
class QWidget;

// The right-hand column of the main window: the MTF value as a large green
// number above a green curve of the value over the last eight seconds.
// All functions run on the GUI thread.
namespace TrendPlot {

// Seconds of trend that stay visible; older points are dropped.
constexpr double windowSeconds = 8.0;

// Creates the plot with its value text (stored in *valueText, owned by the
// plot's layout) and graph 0, styled as the window shows them.
QCustomPlot *build(QWidget *parent, QCPTextElement **valueText);

// Empties graph 0 without redrawing: the old curve stays on screen until
// the next append.
void reset(QCustomPlot *plot);

// Adds the point (seconds, value), scrolls the time axis so that it ends at
// the new point, redraws, and then sets the number: the number on screen
// therefore trails the curve by one frame.
void append(QCustomPlot *plot, QCPTextElement *valueText, double seconds, double value);

// The read-out's text: four decimals, e.g. "0.5000", "-0.0123".
QString formatValue(double value);

} // namespace TrendPlot
