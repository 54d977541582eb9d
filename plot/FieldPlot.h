#pragma once

#include "measure/EdgePlace.h"
#include "measure/Reading.h"

#include <QVector>

#include <limits>

#include <qcustomplot.h>

// What the found edges of one frame say of the field, as plain data.
struct FieldSummary
{
    int centre = -1; // the edge nearest the picture's centre; -1 without edges
    int lowest = -1; // the edge with the lowest MTF50; -1 without a value
    // The largest |sagittal - tangential| / the larger of the two, between a
    // sagittal and a tangential edge (both with values) whose middles lie
    // within the longer side of either's area: the same place of the field
    // seen both ways. NaN without such a pair; the pair is `sagittal`,
    // `tangential`.
    double astigmatism = std::numeric_limits<double>::quiet_NaN();
    int sagittal = -1;
    int tangential = -1;

    // `readings` in the order of `edges` (a reading each).
    static FieldSummary of(const QVector<EdgePlace> &edges, const QVector<Reading> &readings);
};

// MTF50 (cycles per pixel) against field height (0 at the centre, 1 in a
// corner) of every edge found on the frame, sagittal and tangential edges as
// two series of points, as lens datasheets draw MTF against image height;
// under it the lowest edge and the astigmatism. Shows what it is given; GUI
// thread only.
class FieldPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit FieldPlot(QWidget *parent = nullptr);

    // The found edges of one frame and their readings, in the same order
    // (a reading without value is left out of the series).
    void showEdges(const QVector<EdgePlace> &edges, const QVector<Reading> &readings);

    const FieldSummary &summary() const { return shownSummary; }
    QCPGraph *sagittalGraph() const { return sagittal; }
    QCPGraph *tangentialGraph() const { return tangential; }
    // "Lowest: E7  0.2130", and "Astigmatism: 12 % (E3 / E4)"; a dash
    // where there is none.
    QCPTextElement *lowestText() const { return lowestLine; }
    QCPTextElement *astigmatismText() const { return astigmatismLine; }

    QSize sizeHint() const override { return QSize(240, 260); }

private:
    QCPGraph *sagittal;
    QCPGraph *tangential;
    QCPTextElement *lowestLine;
    QCPTextElement *astigmatismLine;
    FieldSummary shownSummary;
};
