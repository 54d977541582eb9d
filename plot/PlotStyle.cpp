/*
 * Supplies one pen and one font, and puts both on an axis with white text.
 */
#include "plot/PlotStyle.h"

#include <qcustomplot.h>

namespace PlotStyle {

QPen whitePen()
{
    return QPen(QBrush(Qt::white, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QFont tickFont()
{
    // The 9 is in points; -1 leaves the weight at normal.
    return QFont("Meiryo UI", 9, -1, false);
}

void styleAxis(QCPAxis *axis)
{
    const QPen pen = whitePen();
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->setTickLabelColor(Qt::white);
    axis->setTickLabelFont(tickFont());
    axis->setLabelColor(Qt::white);
    axis->setLabelFont(tickFont());
}

} // namespace PlotStyle
