#pragma once

#include "measure/FrameReading.h"
#include "measure/Areas.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVector>

#include <limits>
#include <optional>

class QCPAxis;
class QCPGraph;
class QCustomPlot;
class QCPItemStraightLine;
class QCPLegend;
class QCPTextElement;
class QWidget;

// The right-hand column of the main window: the first measurement area's
// value as a large number above a curve of every measurement area's value
// over the last eight seconds, each area in its own colour (named in a
// legend when there are several), the first area's state under the number,
// and its best with a line on the curve at its height. Contrast areas are
// plotted on the left axis, edge areas (MTF50 in cycles per pixel) on the
// right one, which shows only while there is an edge area. A reading without
// value shows a grey dash and its reason and leaves a gap in its curve; a
// warning is drawn in amber. The best is the session's, as the window hands
// it over; the plot keeps none of its own. Only the readings of a running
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
    // The first area's curve is plot()->graph(0); each area has its curve,
    // its warnings drawn over it, and its curve before the best was last
    // reset, dimmed, under both.
    QCPGraph *curveGraph(int area) const { return lanes.value(area).curve; }
    QCPGraph *warningGraph(int area = 0) const { return lanes.value(area).warnings; }
    QCPGraph *beforeResetGraph(int area = 0) const { return lanes.value(area).beforeReset; }
    // The value axes: contrast on the left, cycles per pixel on the right.
    QCPAxis *contrastAxis() const;
    QCPAxis *edgeAxis() const;
    QCPLegend *legend() const;

    // The measurement areas, in order, whose readings come next (their names
    // and kinds; the first is the one shown large). A curve stays with its
    // area while the area is the same one: moved, or others added or removed;
    // an area that changed its kind starts its curve again on its new axis.
    void setAreas(const QVector<MeasureArea> &areas);
    int areaCount() const { return lanes.size(); }
    // The area whose number the read-out shows (0, the first, unless the
    // operator asks for the lowest), and `label`, which names it under the
    // number (empty: nothing). The best addReadings is handed is then that
    // area's, and its line lies on that area's axis. An area the areas no
    // longer hold shows the first.
    void setShownArea(int area, const QString &label);
    int shownArea() const { return shownIndex; }
    // The sensor's pixel pitch in micrometres (0: unknown): an edge area's
    // MTF50 shown large is then also given in line pairs per mm under it.
    void setPixelPitch(double um);
    // The colour of measurement area `area`'s curve.
    static QColor areaColor(int area);

    // Empties the curves and the best shown, without redrawing: the old
    // curves stay on screen until the next readings.
    void reset();
    // A run has started: a dash until its first reading.
    void showStarted();
    // Adds the readings of the running source to the curves (a gap for each
    // area without value), scrolls the time axis to the newest, and redraws
    // it with the newest reading's number and state in the live colours and
    // `best`, the first area's best as the session has it after them (NaN:
    // none).
    void addReadings(const QVector<TimedReading> &readings, double best);
    // The run has ended: the last number stays, no longer live.
    void showStopped();
    // Shows a reading's number and state without a point on the curve: a
    // still picture measured again after Stop, so not live either.
    void showReading(const Reading &reading);
    // The session started its best again: the curves so far go under,
    // dimmed, and no best shows until the next readings bring one.
    void resetBest();
    // The first area's best as last handed over; NaN when there is none.
    double best() const { return bestValue; }

    // The large read-out: number, state and best fill most of the plot, for
    // reading from across the bench; off restores the normal layout.
    void setLargeReadout(bool on);
    bool largeReadout() const { return large; }
    // Sizes the read-out for a window of size `window`: the panel is
    // `normalWidth` wide in the normal view, its fonts grown with it, and in
    // the large view as wide as its digits need, a quarter of the window's
    // height, but never wider than `widest`: where the window has no room
    // for such digits beside the picture and the field view, they are made
    // smaller rather than cut. Until called, the plot keeps the width its
    // parent gives it.
    void fitWindow(const QSize &window, int normalWidth, int widest = std::numeric_limits<int>::max());

    // From this share of the best on, a live value is at the best: the
    // read-out's background says so.
    static constexpr double nearBestShare = 0.98;

private:
    // One measurement area's graphs.
    struct Lane
    {
        QCPGraph *curve = nullptr;
        QCPGraph *warnings = nullptr;
        QCPGraph *beforeReset = nullptr;
        MeasureArea area;
    };

    // The number, state and best texts of a reading of the running source,
    // or of the last one (none: null) once it has stopped, and the best
    // line; drawn by the next replot.
    void setLiveTexts(const Reading &reading);
    // The state line: the reason (or `idle` without one), after the shown
    // area's label.
    QString stateLine(const QString &reason, const QString &idle) const;
    // The shown reading in line pairs per mm, when it is an edge area's and
    // the pitch is known; else empty.
    QString linePairs(const Reading &reading) const;
    void setStoppedTexts(const Reading *reading);
    void followValues();
    void showBest();
    void applyFonts();
    Lane newLane();
    void removeLane(const Lane &lane);
    // The lanes' colours, axes and legend, and the axes for their kinds.
    void dressLanes();

    QCustomPlot *customPlot;
    QCPTextElement *value;
    QCPTextElement *state;
    QCPTextElement *percent;
    QCPTextElement *bestLabel;
    QCPItemStraightLine *bestMarker;
    QVector<Lane> lanes;   // one per measurement area, in their order; never empty
    double bestValue;
    // The best the shown value had when it last fell clearly below it
    // (focus passed); NaN while it has only risen since the best started
    // again. The number's cue needs it.
    double passedBest = std::numeric_limits<double>::quiet_NaN();
    double currentValue;
    int shownIndex = 0;  // the area the read-out shows
    QString shownLabel;  // names it under the number; empty: the first, unnamed
    double pitchUm = 0;  // the sensor's pixel pitch; 0: unknown
    // The newest reading shown since the run started, for showing it stopped.
    std::optional<Reading> shown;
    // The newest reading shown is of a running source.
    bool live = false;
    bool large = false;
    QSize windowSize;   // as given to fitWindow; invalid until then
    int panelWidth = 0; // the normal panel width; 0 until fitWindow
    int widestPanel = std::numeric_limits<int>::max(); // the large panel's bound, from fitWindow
};
