#include "plot/TrendPlot.h"

#include <qcustomplot.h>

namespace TrendPlot {

namespace {

QPen whitePen()
{
    return QPen(QBrush(Qt::white, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

QCustomPlot *build(QWidget *parent, QCPTextElement **valueText)
{
    auto *plot = new QCustomPlot(parent);

    const QFont valueFont("Meiryo", 12, 75, false);
    auto *text = new QCPTextElement(plot, "0.0000", valueFont);
    text->setTextColor(QColor(0, 220, 0, 255));
    *valueText = text;

    QCPLayoutGrid *grid = plot->plotLayout();
    grid->insertRow(0);
    grid->addElement(0, 0, text);
    grid->setRowSpacing(-10);

    plot->setBackground(QBrush(Qt::black, Qt::SolidPattern));

    const QPen pen = whitePen();
    plot->xAxis->setBasePen(pen);
    plot->yAxis->setBasePen(pen);
    plot->xAxis->setTickPen(pen);
    plot->yAxis->setTickPen(pen);
    plot->xAxis->setSubTickPen(pen);
    plot->yAxis->setSubTickPen(pen);

    plot->xAxis->setTickLabelColor(Qt::white);
    plot->yAxis->setTickLabelColor(Qt::white);

    const QFont tickFont("Meiryo UI", 9, -1, false);
    plot->xAxis->setTickLabelFont(tickFont);
    plot->yAxis->setTickLabelFont(tickFont);

    plot->xAxis->setTickLabels(false);
    plot->yAxis->setTickLabels(true);

    plot->xAxis->ticker()->setTickCount(8);

    QCPAxisRect *rect = plot->axisRect(0);
    rect->setupFullAxesBox(true);
    QCPAxis *top = rect->axis(QCPAxis::atTop, 0);
    QCPAxis *right = rect->axis(QCPAxis::atRight, 0);
    top->setBasePen(pen);
    right->setBasePen(pen);
    top->setTicks(false);
    right->setTicks(false);

    plot->yAxis->setRange(0.0, 1.1);

    plot->addGraph();
    plot->graph(0)->setPen(QPen(QColor(0, 220, 0, 255), 1, Qt::SolidLine));
    return plot;
}

void reset(QCustomPlot *plot)
{
    plot->graph(0)->data()->clear();
}

void append(QCustomPlot *plot, QCPTextElement *valueText, double seconds, double value)
{
    QCPGraph *graph = plot->graph(0);
    graph->addData(seconds, value);

    // Drop what has scrolled out of view, but keep the last point before the
    // left edge so that the line entering the box is drawn as before.
    const auto data = graph->data();
    const auto firstKept = data->findBegin(seconds - windowSeconds, true);
    if (firstKept != data->constBegin())
        data->removeBefore(firstKept->key);

    plot->xAxis->setRange(seconds, windowSeconds, Qt::AlignRight);
    plot->replot(QCustomPlot::rpRefreshHint);
    valueText->setText(formatValue(value));
}

QString formatValue(double value)
{
    return QString("%1").arg(value, 1, 'f', 4, QLatin1Char(' '));
}

} // namespace TrendPlot
