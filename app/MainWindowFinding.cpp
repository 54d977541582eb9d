// "Find chart": the window while the chart's edges are found and measured in
// place of the operator's areas. The session finds and measures them; the
// window draws their outlines and the field plot, hides the operator's
// overlays meanwhile (their areas stay as they are) and shows one found edge
// in the number.
#include "app/MainWindow.h"
#include "app/MainWindowForm.h"

#include "plot/FieldPlot.h"
#include "plot/TrendPlot.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace {

// Light, so that it reads on the chart's dark squares and its light ground.
const QColor edgeOutline(255, 255, 170);

} // namespace

void MainWindow::addFindChart()
{
    findChartButton = new QPushButton(QStringLiteral("Find chart"));
    findChartButton->setObjectName(QStringLiteral("pshFindChart"));
    findChartButton->setCheckable(true);
    findChartButton->setFont(QFont("Meiryo UI", 9, -1, false));
    findChartButton->setFixedHeight(28);
    findChartButton->setFocusPolicy(Qt::NoFocus);
    findChartButton->setStyleSheet(QStringLiteral("QPushButton{color:rgb(255,255,255); background-color:rgb(80,80,80);}"
                                                  "QPushButton:hover{background-color:rgb(0,130,200);}"
                                                  "QPushButton:checked{background-color:rgb(0,110,0); border:1px solid rgb(160,160,160);}"));
    const QKeySequence key(Qt::Key_G);
    findChartButton->setToolTip(QStringLiteral("Find the chart's edges and measure them in place of the areas (%1)")
                                    .arg(key.toString(QKeySequence::NativeText)));
    connect(findChartButton, &QPushButton::clicked, this, &MainWindow::toggleFinding);
    ui->horizontalLayout_2->insertWidget(ui->horizontalLayout_2->indexOf(addAreaButton) + 1, findChartButton);
    connect(new QShortcut(key, this), &QShortcut::activated, this, &MainWindow::toggleFinding);
}

void MainWindow::toggleFinding()
{
    setFindingShown(!finding());
}

void MainWindow::setFindingShown(bool on)
{
    session->setFinding(on);
    findChartButton->setChecked(on);
    for (RoiObject *roi : {whiteRoi, blackRoi, measureRoi})
        roi->setVisible(!on);
    for (RoiObject *roi : qAsConst(moreRois))
        roi->setVisible(!on);
    // Nothing of the other way of measuring stays on screen.
    lastEdges.clear();
    cameraView->setOutlines({});
    fieldPlot->showEdges({}, {});
    lastReadings.clear();
    curves.clear();
    trend->setAreas(trendAreas());
    placeOverlays();
    showCurve();
    statusBar()->showMessage(on ? QStringLiteral("Finding the chart (G: the areas back)")
                                : QStringLiteral("The areas are measured again."));
}

void MainWindow::showEdges(const TimedReading &reading)
{
    lastEdges = reading.edges;
    QVector<CameraView::Outline> outlines;
    outlines.reserve(lastEdges.size());
    for (const EdgePlace &edge : qAsConst(lastEdges))
        outlines.append({QPolygonF(QRectF(edge.rect)), edgeOutline});
    cameraView->setOutlines(outlines);
    fieldPlot->showEdges(lastEdges, reading.readings);
}

QVector<MeasureArea> MainWindow::trendAreas() const
{
    if (!finding())
        return session->areas().measures;
    MeasureArea edge;
    edge.name = QStringLiteral("Edge");
    edge.kind = AreaKind::Edge;
    return {edge};
}

int MainWindow::shownEdge(const TimedReading &reading) const
{
    const FieldSummary field = FieldSummary::of(reading.edges, reading.readings);
    return showLowest && field.lowest >= 0 ? field.lowest : field.centre;
}

double MainWindow::areaBest(int index) const
{
    // While finding, the log's columns are not the operator's areas: the
    // bests of its newest reading are the edges', in the reading's order.
    return finding() ? session->readings().latestBest().value(index, std::nan("")) : session->best(index);
}

QVector<TimedReading> MainWindow::shownEdgeReadings(const QVector<TimedReading> &readings) const
{
    QVector<TimedReading> shown;
    shown.reserve(readings.size());
    for (const TimedReading &r : readings) {
        TimedReading one = r;
        // Without edges, the one reading says why ("No chart found").
        one.readings = {r.at(std::max(0, shownEdge(r)))};
        one.edges.clear();
        one.curves.clear();
        shown.append(one);
    }
    return shown;
}
