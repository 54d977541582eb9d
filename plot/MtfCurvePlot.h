#pragma once

#include "measure/EdgeMtf.h"
#include "measure/Reading.h"

#include <QColor>
#include <QString>

#include <qcustomplot.h>

// The MTF curve of one edge area on the current frame, from 0 to 0.5 cycles
// per pixel, with its MTF50 and its MTF at Nyquist/4 (0.125 cycles per
// pixel) marked and written beside their points. When the area cannot
// measure on the frame it shows no curve, plainly, with the reading's
// reason. Shows what it is given; GUI thread only.
class MtfCurvePlot : public QCustomPlot
{
    Q_OBJECT

public:
    static constexpr double quarterNyquist = 0.125;

    explicit MtfCurvePlot(QWidget *parent = nullptr);

    // Area `name`'s reading on the frame and its curve (null when the frame
    // brought none), drawn in `color`, the area's colour in the trend. The
    // curve shows only for a reading with a value from a measured edge.
    void showCurve(const QString &name, const QColor &color, const Reading &reading, const EdgeMeasurement *edge);

    // The sensor's pixel pitch in micrometres (0: unknown): the MTF50 is
    // then also written in line pairs per mm, from the next curve on.
    void setPixelPitch(double um) { pitchUm = um > 0 ? um : 0; }

    bool hasCurve() const { return shown; }
    QCPTextElement *titleText() const { return title; }
    QCPGraph *curveGraph() const { return curve; }
    // The marked points and their values' texts.
    QCPItemTracer *mtf50Marker() const { return mtf50Point; }
    QCPItemTracer *quarterNyquistMarker() const { return quarterPoint; }
    QCPItemText *mtf50Label() const { return mtf50Text; }
    QCPItemText *quarterNyquistLabel() const { return quarterText; }
    // "no curve" and the reason, while there is none.
    QCPItemText *noCurveText() const { return noCurve; }

    QSize sizeHint() const override { return QSize(240, 200); }

private:
    // A point marked on the curve with dashed lines to both axes.
    QCPItemTracer *addMarker(QCPItemText **label, QCPItemLine **down, QCPItemLine **across);
    void placeMarker(QCPItemTracer *point, QCPItemText *label, QCPItemLine *down, QCPItemLine *across,
                     double frequency, double mtf, const QString &text);

    QCPTextElement *title;
    QCPGraph *curve;
    QCPItemTracer *mtf50Point;
    QCPItemText *mtf50Text;
    QCPItemLine *mtf50Down;
    QCPItemLine *mtf50Across;
    QCPItemTracer *quarterPoint;
    QCPItemText *quarterText;
    QCPItemLine *quarterDown;
    QCPItemLine *quarterAcross;
    QCPItemText *noCurve;
    bool shown = false;
    double pitchUm = 0;
};
