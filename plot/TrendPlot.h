#pragma once

#include "capture/FrameHandoff.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <optional>

class QCPGraph;
class QCustomPlot;
class QCPItemStraightLine;
class QCPTextElement;
class QWidget;

// The right-hand column of the main window: the MTF value as a large number
// above a curve of the value over the last eight seconds, the reading's
// state under the number, and the best value of the run with a line on the
// curve at its height. A reading without value shows a grey dash and its
// reason and leaves a gap in the curve; a warning keeps the number in amber.
// The best value counts valid readings only. Only the readings of a running
// source are coloured as live: before a run's first reading the number is a
// dash, and after Stop the last number stays in a neutral colour, marked
// "Stopped". GUI thread only.
class TrendPlot : public QObject
{
    Q_OBJECT

public:
    // Seconds of trend that stay visible; older points are dropped.
    static constexpr double windowSeconds = 8.0;

    // Builds the plot as a child widget of `parent`.
    explicit TrendPlot(QWidget *parent);

    QCustomPlot *plot() const { return customPlot; }
    QCPTextElement *valueText() const { return value; }
    QCPTextElement *stateText() const { return state; }
    QCPTextElement *percentText() const { return percent; }
    QCPTextElement *bestText() const { return bestLabel; }
    QCPItemStraightLine *bestLine() const { return bestMarker; }
    QCPGraph *warningGraph() const { return warnings; }
    QCPGraph *beforeResetGraph() const { return beforeReset; }

    // Empties the curve and forgets the best value, without redrawing: the old
    // curve stays on screen until the next readings.
    void reset();
    // A run has started: a dash until its first reading.
    void showStarted();
    // Adds the readings of the running source to the curve (a gap for each
    // without value), takes the best of the valid ones, scrolls the time axis
    // to the newest, and redraws it with the newest reading's number and
    // state in the live colours.
    void addReadings(const QVector<TimedReading> &readings);
    // The run has ended: the last number stays, no longer live.
    void showStopped();
    // Shows a reading's number and state without a point on the curve: a
    // still picture measured again after Stop, so not live either.
    void showReading(const Reading &reading);
    // Forgets the best value; the next valid reading starts it again. The
    // curve so far stays, dimmed, under the new one.
    void resetBest();
    // The best valid value since the last reset; NaN when there is none.
    double best() const { return bestValue; }

    // The large read-out: number, state and best fill most of the plot, for
    // reading from across the bench; off restores the normal layout.
    void setLargeReadout(bool on);
    bool largeReadout() const { return large; }
    // Sizes the read-out for a window of size `window`: the panel is
    // `normalWidth` wide in the normal view, its fonts grown with it, and in
    // the large view as wide as its digits need, a quarter of the window's
    // height. Until called, the plot keeps the width its parent gives it.
    void fitWindow(const QSize &window, int normalWidth);

    // From this share of the best on, a live value is at the best: the
    // read-out's background says so.
    static constexpr double nearBestShare = 0.98;

    // The read-out's text: four decimals, e.g. "0.5000", "-0.0123".
    static QString formatValue(double value);
    // The best with the current value's share of it, for a caption: "Best
    // 0.9000  ·  95 %", "Best 0.9000", "Best —"; the best line says it without
    // the share, which the read-out shows large on its own line.
    static QString formatBest(double best, double current);
    // The current value as a percentage of the best: "95 %"; a blank
    // without either.
    static QString formatPercent(double current, double best);

signals:
    // The best value was forgotten (reset or resetBest).
    void bestReset();

private:
    // The number, state and best texts of a reading of the running source,
    // or of the last one (none: null) once it has stopped, and the best
    // line; drawn by the next replot.
    void setLiveTexts(const Reading &reading);
    void setStoppedTexts(const Reading *reading);
    void followValues();
    void showBest();
    void applyFonts();

    QCustomPlot *customPlot;
    QCPTextElement *value;
    QCPTextElement *state;
    QCPTextElement *percent;
    QCPTextElement *bestLabel;
    QCPItemStraightLine *bestMarker;
    QCPGraph *warnings;    // the warnings' points, over graph 0
    QCPGraph *beforeReset; // the curve before the best was last reset, dimmed
    double bestValue;
    double currentValue;
    // The newest reading shown since the run started, for showing it stopped.
    std::optional<Reading> shown;
    // The newest reading shown is of a running source.
    bool live = false;
    bool large = false;
    QSize windowSize;   // as given to fitWindow; invalid until then
    int panelWidth = 0; // the normal panel width; 0 until fitWindow
};
