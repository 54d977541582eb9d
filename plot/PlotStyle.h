#pragma once

#include <QColor>
#include <QFont>
#include <QPen>

class QCPAxis;

// The look the program's plots share: white axes and numbers on black.
namespace PlotStyle {

// A white line of one pixel: the axes' base lines and ticks.
QPen whitePen();
// The axes' numbers and labels.
QFont tickFont();
// White base line, ticks, sub-ticks and numbers, in tickFont.
void styleAxis(QCPAxis *axis);

} // namespace PlotStyle
