#include "plot/TrendPlot.h"

#include <QEvent>

#include <qcustomplot.h>

#include <cmath>

namespace {

const QColor validColor(0, 220, 0, 255);
const QColor warningColor(255, 176, 0, 255);
const QColor noValueColor(150, 150, 150, 255);
// A number that is no longer measured: readable, but plainly not live.
const QColor stoppedColor(200, 200, 200, 255);
const QString dash = QStringLiteral("\u2014");

QPen whitePen()
{
    return QPen(QBrush(Qt::white, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

TrendPlot::TrendPlot(QWidget *parent)
    : QObject(parent)
    , customPlot(new QCustomPlot(parent))
    , bestValue(std::nan(""))
    , currentValue(std::nan(""))
{
    QCustomPlot *plot = customPlot;

    // Nothing measured yet: a dash, not a number that looks measured.
    value = new QCPTextElement(plot, dash, QFont("Meiryo", 12, 75, false));
    value->setTextColor(noValueColor);
    state = new QCPTextElement(plot, " ", QFont("Meiryo UI", 9, -1, false));
    state->setTextColor(validColor);
    // The layout's negative row spacing tucks the number onto the plot box;
    // these two lines keep clear of each other.
    state->setMargins(QMargins(0, 6, 0, 4));
    bestLabel = new QCPTextElement(plot, formatBest(bestValue, currentValue), QFont("Meiryo UI", 9, -1, false));
    bestLabel->setTextColor(Qt::white);
    bestLabel->setMargins(QMargins(0, 6, 0, 8));

    QCPLayoutGrid *grid = plot->plotLayout();
    grid->insertRow(0);
    grid->addElement(0, 0, value);
    grid->insertRow(1);
    grid->addElement(1, 0, state);
    grid->insertRow(2);
    grid->addElement(2, 0, bestLabel);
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
    plot->graph(0)->setPen(QPen(validColor, 1, Qt::SolidLine));

    bestMarker = new QCPItemStraightLine(plot);
    bestMarker->setPen(QPen(warningColor, 1, Qt::DashLine));
    bestMarker->point1->setCoords(0, 0);
    bestMarker->point2->setCoords(1, 0);
    bestMarker->setVisible(false);

    plot->installEventFilter(this);
}

void TrendPlot::reset()
{
    customPlot->graph(0)->data()->clear();
    bestValue = std::nan("");
    currentValue = std::nan("");
    emit bestReset();
}

void TrendPlot::resetBest()
{
    bestValue = std::nan("");
    showBest();
    customPlot->replot(QCustomPlot::rpQueuedReplot);
    emit bestReset();
}

void TrendPlot::showStarted()
{
    shown.reset();
    currentValue = std::nan("");
    value->setTextColor(noValueColor);
    value->setText(dash);
    state->setText(QStringLiteral(" "));
    showBest();
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void TrendPlot::showStopped()
{
    setStoppedTexts(shown ? &*shown : nullptr);
    // At once: a replot left queued would draw whatever a failed next Start
    // has emptied.
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void TrendPlot::addReadings(const QVector<TimedReading> &readings)
{
    if (readings.isEmpty())
        return;
    QCPGraph *graph = customPlot->graph(0);
    for (const TimedReading &r : readings) {
        // A reading without value is a gap, never a point.
        graph->addData(r.seconds, r.reading.hasValue() ? r.reading.value : std::nan(""));
        if (r.reading.state() == Reading::State::Valid && !(r.reading.value <= bestValue))
            bestValue = r.reading.value;
    }
    const double seconds = readings.last().seconds;

    // Drop what has scrolled out of view, but keep the last point before the
    // left edge so that the line entering the box is drawn as before.
    const auto data = graph->data();
    const auto firstKept = data->findBegin(seconds - windowSeconds, true);
    if (firstKept != data->constBegin())
        data->removeBefore(firstKept->key);

    customPlot->xAxis->setRange(seconds, windowSeconds, Qt::AlignRight);
    // The number, its state and the best go into the same replot as their
    // curve: a number drawn a frame late would belong to no picture on
    // screen, and the last frame's would never be drawn at all.
    setLiveTexts(readings.last().reading);
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void TrendPlot::showReading(const Reading &reading)
{
    shown = reading;
    setStoppedTexts(&reading);
    customPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendPlot::setStoppedTexts(const Reading *reading)
{
    const bool has = reading && reading->hasValue();
    currentValue = has ? reading->value : std::nan("");
    value->setTextColor(stoppedColor);
    value->setText(has ? formatValue(reading->value) : dash);
    state->setTextColor(stoppedColor);
    const QString reason = reading ? reading->text() : QString();
    state->setText(reason.isEmpty() ? QStringLiteral("Stopped") : QStringLiteral("Stopped  \u00b7  ") + reason);
    showBest();
}

void TrendPlot::setLiveTexts(const Reading &reading)
{
    shown = reading;
    currentValue = reading.hasValue() ? reading.value : std::nan("");
    switch (reading.state()) {
    case Reading::State::Valid:
        value->setTextColor(validColor);
        value->setText(formatValue(reading.value));
        state->setText(QStringLiteral(" "));
        break;
    case Reading::State::Warning:
        value->setTextColor(warningColor);
        value->setText(formatValue(reading.value));
        state->setTextColor(warningColor);
        state->setText(reading.text());
        break;
    case Reading::State::NoValue:
        value->setTextColor(noValueColor);
        value->setText(dash);
        state->setTextColor(noValueColor);
        state->setText(reading.text());
        break;
    }
    showBest();
}

void TrendPlot::showBest()
{
    const bool has = !std::isnan(bestValue);
    bestMarker->setVisible(has);
    if (has) {
        bestMarker->point1->setCoords(0, bestValue);
        bestMarker->point2->setCoords(1, bestValue);
    }
    bestLabel->setText(formatBest(bestValue, currentValue));
}

void TrendPlot::setLargeReadout(bool on)
{
    large = on;
    applyFonts();
    customPlot->replot(QCustomPlot::rpQueuedReplot);
}

// The normal fonts, or in the large read-out fonts that grow with the plot:
// the number takes about half its height.
void TrendPlot::applyFonts()
{
    QFont valueFont("Meiryo", 12, 75, false);
    QFont smallFont("Meiryo UI", 9, -1, false);
    if (large) {
        // As high as the plot allows, as long as the texts still fit its
        // width: six bold digits of the number, about forty characters of a reason.
        const int h = customPlot->height();
        const int w = customPlot->width();
        valueFont.setPixelSize(std::max(16, std::min(h * 45 / 100, w * 10 / 42)));
        smallFont.setPixelSize(std::max(12, std::min(h * 8 / 100, w * 10 / 240)));
    }
    value->setFont(valueFont);
    state->setFont(smallFont);
    bestLabel->setFont(smallFont);
    customPlot->plotLayout()->setRowStretchFactor(3, large ? 0.001 : 1.0);
}

bool TrendPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == customPlot && event->type() == QEvent::Resize && large)
        applyFonts();
    return QObject::eventFilter(watched, event);
}

QString TrendPlot::formatValue(double value)
{
    return QString("%1").arg(value, 1, 'f', 4, QLatin1Char(' '));
}

QString TrendPlot::formatBest(double best, double current)
{
    if (std::isnan(best))
        return QStringLiteral("Best ") + dash;
    const QString text = QStringLiteral("Best ") + formatValue(best);
    if (std::isnan(current) || !(best > 0))
        return text;
    return text + QStringLiteral("  \u00b7  %1 %").arg(current / best * 100.0, 0, 'f', 0);
}
