/*
 * Plots the values of edges over their field height, one series per orientation, with two summary
 * lines below. showEdges drives it: FieldSummary::of first reduces the edges to a few indices and
 * the largest astigmatism, then the graphs, the value axis and the lines are filled from the same
 * input. Edges and readings are paired by index, and an edge without a reading is treated as
 * NoPicture. The summary's indices point into the edges passed in, so they hold only for that
 * list.
 */
#include "plot/FieldPlot.h"

#include "measure/ValueText.h"
#include "plot/PlotStyle.h"

#include <algorithm>
#include <cmath>

namespace {

const QColor sagittalColor(90, 170, 255);
const QColor tangentialColor(255, 170, 60);

// The longer side of an edge's area: how close two middles lie to be one place.
int longerSide(const EdgePlace &edge)
{
    return std::max(edge.rect.width(), edge.rect.height());
}

} // namespace

// Finds the edge nearest the centre, the lowest value and the sagittal and tangential pair that
// differ most. A negative index means none found. The centre is chosen whether or not its edge has
// a value, and ties keep the earlier edge.
FieldSummary FieldSummary::of(const QVector<EdgePlace> &edges, const QVector<Reading> &readings)
{
    FieldSummary s;
    const auto valueOf = [&readings](int i) {
        // The fallback covers a readings list shorter than edges, which would otherwise be indexed
        // past its end.
        const Reading r = readings.value(i, Reading::without(Reading::Reason::NoPicture));
        return r.hasValue() ? r.value : std::numeric_limits<double>::quiet_NaN();
    };
    for (int i = 0; i < edges.size(); ++i) {
        if (s.centre < 0 || edges[i].field < edges[s.centre].field)
            s.centre = i;
        const double v = valueOf(i);
        if (!std::isnan(v) && (s.lowest < 0 || v < valueOf(s.lowest)))
            s.lowest = i;
    }
    // Each sagittal edge with a value is compared with each tangential one that has a value, so
    // the work grows with the product of their numbers.
    for (int i = 0; i < edges.size(); ++i) {
        const double sv = valueOf(i);
        if (edges[i].orientation != EdgeOrientation::Sagittal || std::isnan(sv))
            continue;
        for (int j = 0; j < edges.size(); ++j) {
            const double tv = valueOf(j);
            if (edges[j].orientation != EdgeOrientation::Tangential || std::isnan(tv))
                continue;
            const QPointF apart = edges[i].center - edges[j].center;
            // The larger area sets the reach: areas of 40 x 80 and 60 x 30 pixels pair up if their
            // middles lie at most 80 apart.
            const double reach = std::max(longerSide(edges[i]), longerSide(edges[j]));
            const double larger = std::max(sv, tv);
            if (std::hypot(apart.x(), apart.y()) > reach || !(larger > 0))
                continue;
            // Values of 0.30 and 0.24 give 0.06 / 0.30, a gap of 20 %. The check of larger above
            // keeps zero out of the divisor.
            const double gap = std::abs(sv - tv) / larger;
            // A comparison with NaN is false, so the first pair needs the isnan test to get in.
            // The gap and both indices are set together, so one valid index implies the other.
            if (std::isnan(s.astigmatism) || gap > s.astigmatism) {
                s.astigmatism = gap;
                s.sagittal = i;
                s.tangential = j;
            }
        }
    }
    return s;
}

FieldPlot::FieldPlot(QWidget *parent)
    : QCustomPlot(parent)
{
    setBackground(QBrush(Qt::black, Qt::SolidPattern));
    setLocale(QLocale::c());

    QCPAxisRect *rect = axisRect(0);
    rect->setupFullAxesBox(false);
    for (QCPAxis *axis : {xAxis, yAxis, xAxis2, yAxis2})
        PlotStyle::styleAxis(axis);
    // The full box makes the top and right axes visible; they serve as a frame only, so their
    // ticks and labels go.
    for (QCPAxis *axis : {xAxis2, yAxis2}) {
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    xAxis->setRange(0.0, 1.0);
    xAxis->setLabel(QStringLiteral("field height"));
    xAxis->ticker()->setTickCount(5);
    yAxis->setRange(0.0, 0.5);
    yAxis->setLabel(QStringLiteral("MTF50 cycles/pixel"));

    const auto series = [this](const QString &name, const QColor &color, QCPScatterStyle::ScatterShape shape) {
        QCPGraph *graph = addGraph();
        graph->setName(name);
        graph->setLineStyle(QCPGraph::lsNone);
        graph->setPen(QPen(color));
        graph->setScatterStyle(QCPScatterStyle(shape, color, color, 6));
        return graph;
    };
    sagittal = series(QStringLiteral("Sagittal"), sagittalColor, QCPScatterStyle::ssDisc);
    tangential = series(QStringLiteral("Tangential"), tangentialColor, QCPScatterStyle::ssSquare);
    legend->setVisible(true);
    legend->setBrush(QBrush(QColor(0, 0, 0, 160)));
    legend->setBorderPen(QPen(QColor(120, 120, 120)));
    legend->setTextColor(Qt::white);
    legend->setFont(PlotStyle::tickFont());
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Above the axes, in a row of its own: inside, it would hide points.
    rect->insetLayout()->take(legend);
    // The new row 0 moves the axis rect down one row.
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, legend);
    // A tiny stretch factor keeps the row near its minimum height and leaves the rest to the plot.
    plotLayout()->setRowStretchFactor(0, 0.001);

    // Appends a text row below the present last one, so the order of the calls is the order on
    // screen.
    const auto line = [this] {
        auto *text = new QCPTextElement(this, QString(), PlotStyle::tickFont());
        text->setTextColor(Qt::white);
        const int row = plotLayout()->rowCount();
        plotLayout()->insertRow(row);
        plotLayout()->addElement(row, 0, text);
        plotLayout()->setRowStretchFactor(row, 0.001);
        return text;
    };
    lowestLine = line();
    astigmatismLine = line();
    plotLayout()->setRowSpacing(0);
    // Starts with dashes in both lines and the value axis at 0 to 0.1. It must come after the
    // graphs and lines exist, since showEdges writes to them.
    showEdges({}, {});
}

void FieldPlot::showEdges(const QVector<EdgePlace> &edges, const QVector<Reading> &readings)
{
    shownSummary = FieldSummary::of(edges, readings);
    QVector<double> sx, sy, tx, ty;
    double top = 0;
    for (int i = 0; i < edges.size(); ++i) {
        const Reading r = readings.value(i, Reading::without(Reading::Reason::NoPicture));
        if (!r.hasValue())
            continue;
        // The highest value sets the axis: 0.31 with 15 % headroom is 0.3565, rounded up to 0.4.
        top = std::max(top, r.value);
        if (edges[i].orientation == EdgeOrientation::Sagittal) {
            sx.append(edges[i].field);
            sy.append(r.value);
        } else if (edges[i].orientation == EdgeOrientation::Tangential) {
            tx.append(edges[i].field);
            ty.append(r.value);
        }
    }
    // The points come in the order of the edges; setData sorts them by field height itself.
    sagittal->setData(sx, sy);
    tangential->setData(tx, ty);
    // Tenths of a cycle per pixel, the highest point clear of the top.
    yAxis->setRange(0.0, std::clamp(std::ceil(top * 1.15 * 10.0) / 10.0, 0.1, 1.0));

    const QString dash = QStringLiteral("\u2014");
    const FieldSummary &s = shownSummary;
    // Indexing readings directly is within range here, because lowest is only set for an edge
    // whose reading has a value.
    lowestLine->setText(QStringLiteral("Lowest: ")
                        + (s.lowest < 0 ? dash
                                        : edges[s.lowest].name + QStringLiteral("  ")
                                              + ValueText::formatValue(readings[s.lowest].value)));
    astigmatismLine->setText(QStringLiteral("Astigmatism: ")
                             + (s.sagittal < 0 ? dash
                                               : QStringLiteral("%1 % (%2 / %3)")
                                                     .arg(std::lround(s.astigmatism * 100.0))
                                                     .arg(edges[s.sagittal].name, edges[s.tangential].name)));
    // A queued replot waits for the event loop, so several updates in a row are drawn once.
    replot(QCustomPlot::rpQueuedReplot);
}
