#include "plot/TrendPlot.h"

#include <QFontMetricsF>
#include <QLocale>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

const QColor validColor(0, 220, 0, 255);
const QColor warningColor(255, 176, 0, 255);
const QColor noValueColor(150, 150, 150, 255);
// A number that is no longer measured: readable, but plainly not live.
const QColor stoppedColor(200, 200, 200, 255);
const QString dash = QStringLiteral("\u2014");
// Behind the number while it is within nearBestShare of the best: the
// operator sees the top of the focus without reading digits.
const QColor nearBestColor(0, 70, 120, 255);
// The value panel's width in the window's first size, for which the normal
// fonts are made.
constexpr int normalPanelWidth = 300;
// The best line: dashed, in a blue that no state of a reading wears.
const QColor bestColor(90, 170, 255, 255);
// The curve before the best was last reset: there, but out of the way.
const QColor beforeResetColor(60, 100, 60, 255);
// The value axis shows at least this span, so that noise is not blown up
// to fill the box, and moves in steps of this size, so that it does not
// twitch with every frame.
constexpr double minimumValueSpan = 0.2;
constexpr double valueAxisStep = 0.05;

// The time axis in whole seconds since Start: "12 s"; nothing before it.
class SecondsTicker : public QCPAxisTickerFixed
{
protected:
    QString getTickLabel(double tick, const QLocale &, QChar, int) override
    {
        return tick < 0 ? QString() : QStringLiteral("%1 s").arg(std::llround(tick));
    }
};

// A text row of the read-out. It asks for the height its text takes when
// wrapped at the plot's width, never for more width than the plot has, so
// a long reason breaks into lines instead of being cut; and it can fill its
// row with a background.
class ReadoutText : public QCPTextElement
{
public:
    ReadoutText(QCustomPlot *plot, const QString &text, const QFont &font)
        : QCPTextElement(plot, text, font)
    {
        setTextFlags(Qt::AlignCenter | Qt::TextWordWrap);
    }

    void setBackground(const QColor &color) { background = color; }

protected:
    void draw(QCPPainter *painter) override
    {
        if (background.isValid())
            painter->fillRect(mOuterRect, background);
        QCPTextElement::draw(painter);
    }

    QSize minimumOuterSizeHint() const override
    {
        const int width = std::max(1, mParentPlot->width() - mMargins.left() - mMargins.right());
        const QRect text = QFontMetrics(mFont).boundingRect(QRect(0, 0, width, 1 << 20), mTextFlags, mText);
        return QSize(mMargins.left() + mMargins.right(), text.height() + mMargins.top() + mMargins.bottom());
    }

    QSize maximumOuterSizeHint() const override
    {
        return QSize(QWIDGETSIZE_MAX, minimumOuterSizeHint().height());
    }

private:
    QColor background;
};

// The pixel size at which the font's digits are at least `height` pixels high.
int pixelSizeForDigits(QFont font, double height)
{
    const QString digits = QStringLiteral("0123456789");
    font.setPixelSize(100);
    const double per = QFontMetricsF(font).tightBoundingRect(digits).height() / 100.0;
    int size = std::max(1, int(std::ceil(height / std::max(per, 0.1))));
    font.setPixelSize(size);
    while (QFontMetricsF(font).tightBoundingRect(digits).height() < height) {
        font.setPixelSize(++size);
    }
    return size;
}

QPen whitePen()
{
    return QPen(QBrush(Qt::white, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The plot widget, painting as the library does but for one step: it fills
// the black background before the painter turns antialiasing on, where the
// raster engine fills the rectangle span by span at several times the cost
// (the same pixels: the background is a whole-pixel rectangle). The plot is
// painted once per frame, so this is a good part of the window's own work.
class PlotCanvas : public QCustomPlot
{
public:
    using QCustomPlot::QCustomPlot;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // A new pixel ratio (another screen) first rebuilds the buffers.
        if (!qFuzzyCompare(mBufferDevicePixelRatio, devicePixelRatioF())) {
            QCustomPlot::paintEvent(event);
            return;
        }
        QCPPainter painter(this);
        if (!painter.isActive())
            return;
        if (mBackgroundBrush.style() != Qt::NoBrush)
            painter.fillRect(mViewport, mBackgroundBrush);
        painter.setRenderHint(QPainter::Antialiasing);
        drawBackground(&painter);
        for (const QSharedPointer<QCPAbstractPaintBuffer> &buffer : qAsConst(mPaintBuffers))
            buffer->draw(&painter);
    }
};

} // namespace

TrendPlot::TrendPlot(QWidget *parent)
    : QObject(parent)
    , customPlot(new PlotCanvas(parent))
    , bestValue(std::nan(""))
    , currentValue(std::nan(""))
{
    QCustomPlot *plot = customPlot;

    // Nothing measured yet: a dash, not a number that looks measured.
    value = new ReadoutText(plot, dash, QFont("Meiryo", 12, 75, false));
    value->setTextColor(noValueColor);
    state = new ReadoutText(plot, " ", QFont("Meiryo UI", 9, -1, false));
    state->setTextColor(validColor);
    // The layout's negative row spacing tucks the number onto the plot box;
    // these lines keep clear of each other.
    state->setMargins(QMargins(4, 6, 4, 4));
    percent = new ReadoutText(plot, " ", QFont("Meiryo UI", 11, 75, false));
    percent->setTextColor(Qt::white);
    percent->setMargins(QMargins(0, 6, 0, 4));
    bestLabel = new ReadoutText(plot, formatBest(bestValue, currentValue), QFont("Meiryo UI", 9, -1, false));
    bestLabel->setTextColor(Qt::white);
    bestLabel->setMargins(QMargins(0, 6, 0, 8));

    QCPLayoutGrid *grid = plot->plotLayout();
    int row = 0;
    for (QCPTextElement *text : {value, state, percent, bestLabel}) {
        grid->insertRow(row);
        grid->addElement(row++, 0, text);
    }
    grid->setRowSpacing(-10);

    plot->setBackground(QBrush(Qt::black, Qt::SolidPattern));
    // The axis writes its numbers with a dot, as the read-out, the best and
    // the readings file do, whatever the operator's locale.
    plot->setLocale(QLocale::c());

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

    plot->xAxis->setTickLabels(true);
    plot->yAxis->setTickLabels(true);

    // Whole seconds, every second or every few as the width allows.
    auto seconds = QSharedPointer<SecondsTicker>::create();
    seconds->setTickStep(1.0);
    seconds->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    seconds->setTickCount(4);
    plot->xAxis->setTicker(seconds);

    QCPAxisRect *rect = plot->axisRect(0);
    rect->setupFullAxesBox(true);
    QCPAxis *top = rect->axis(QCPAxis::atTop, 0);
    QCPAxis *right = rect->axis(QCPAxis::atRight, 0);
    top->setBasePen(pen);
    right->setBasePen(pen);
    top->setTicks(false);
    right->setTicks(false);

    plot->yAxis->setRange(0.0, 1.1);

    // Graph 0 the curve since the best was last reset, graph 1 its warnings
    // drawn over it, graph 2 the curve before, under both.
    plot->addGraph();
    plot->graph(0)->setPen(QPen(validColor, 1, Qt::SolidLine));
    warnings = plot->addGraph();
    warnings->setPen(QPen(warningColor, 1, Qt::SolidLine));
    warnings->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, warningColor, warningColor, 4));
    plot->addLayer(QStringLiteral("beforeReset"), plot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    beforeReset = plot->addGraph();
    beforeReset->setLayer(QStringLiteral("beforeReset"));
    beforeReset->setPen(QPen(beforeResetColor, 1, Qt::SolidLine));

    bestMarker = new QCPItemStraightLine(plot);
    bestMarker->setPen(QPen(bestColor, 1, Qt::DashLine));
    bestMarker->point1->setCoords(0, 0);
    bestMarker->point2->setCoords(1, 0);
    bestMarker->setVisible(false);
}

void TrendPlot::reset()
{
    for (QCPGraph *graph : {customPlot->graph(0), warnings, beforeReset})
        graph->data()->clear();
    bestValue = std::nan("");
    currentValue = std::nan("");
    emit bestReset();
}

void TrendPlot::resetBest()
{
    bestValue = std::nan("");
    // The old curve goes under, dimmed, so that its peak does not stand over
    // the new best; a gap separates it from the new one.
    QCPGraph *curve = customPlot->graph(0);
    if (!curve->data()->isEmpty()) {
        beforeReset->data()->add(*curve->data());
        beforeReset->addData((curve->data()->constEnd() - 1)->key, std::nan(""));
        curve->data()->clear();
        warnings->data()->clear();
    }
    showBest();
    customPlot->replot(QCustomPlot::rpQueuedReplot);
    emit bestReset();
}

void TrendPlot::showStarted()
{
    shown.reset();
    live = false;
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
        // A warning's point again over the curve, in its colour; a gap
        // ends a run of them.
        if (r.reading.state() == Reading::State::Warning)
            warnings->addData(r.seconds, r.reading.value);
        else if (!warnings->data()->isEmpty() && !std::isnan((warnings->data()->constEnd() - 1)->value))
            warnings->addData(r.seconds, std::nan(""));
        if (r.reading.state() == Reading::State::Valid && !(r.reading.value <= bestValue))
            bestValue = r.reading.value;
    }
    const double seconds = readings.last().seconds;

    // Drop what has scrolled out of view, but keep the last point before the
    // left edge so that the line entering the box is drawn as before.
    for (QCPGraph *g : {graph, warnings, beforeReset}) {
        const auto data = g->data();
        const auto firstKept = data->findBegin(seconds - windowSeconds, true);
        if (firstKept != data->constBegin() && firstKept != data->constEnd())
            data->removeBefore(firstKept->key);
    }

    customPlot->xAxis->setRange(seconds, windowSeconds, Qt::AlignRight);
    followValues();
    // The number, its state and the best go into the same replot as their
    // curve: a number drawn a frame late would belong to no picture on
    // screen, and the last frame's would never be drawn at all.
    setLiveTexts(readings.last().reading);
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

// The value axis spans what the visible curves and the best line hold, with
// a margin, never below 0 and never narrower than minimumValueSpan; with
// nothing to show it stays as it was.
void TrendPlot::followValues()
{
    const QCPRange keys = customPlot->xAxis->range();
    double low = bestValue;
    double high = bestValue;
    for (const QCPGraph *g : {customPlot->graph(0), warnings, beforeReset}) {
        const auto data = g->data();
        for (auto it = data->findBegin(keys.lower), end = data->findEnd(keys.upper); it != end; ++it) {
            if (std::isnan(it->value))
                continue;
            low = std::isnan(low) ? it->value : std::min(low, it->value);
            high = std::isnan(high) ? it->value : std::max(high, it->value);
        }
    }
    if (std::isnan(low))
        return;
    const double margin = std::max(minimumValueSpan / 10, (high - low) / 10);
    double lower = std::max(0.0, low - margin);
    double upper = high + margin;
    if (upper - lower < minimumValueSpan) {
        lower = std::max(0.0, (lower + upper - minimumValueSpan) / 2);
        upper = lower + minimumValueSpan;
    }
    customPlot->yAxis->setRange(std::floor(lower / valueAxisStep) * valueAxisStep,
                                std::ceil(upper / valueAxisStep) * valueAxisStep);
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
    live = false;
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
    live = true;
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
    bestLabel->setText(formatBest(bestValue, std::nan("")));
    percent->setText(formatPercent(currentValue, bestValue));
    // Only a live valid value can be at the best.
    const bool atBest = live && shown && shown->state() == Reading::State::Valid && bestValue > 0
                        && currentValue / bestValue >= nearBestShare;
    const QColor background = atBest ? nearBestColor : QColor();
    static_cast<ReadoutText *>(value)->setBackground(background);
    static_cast<ReadoutText *>(percent)->setBackground(background);
}

void TrendPlot::setLargeReadout(bool on)
{
    large = on;
    applyFonts();
    customPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendPlot::fitWindow(const QSize &window, int normalWidth)
{
    windowSize = window;
    panelWidth = normalWidth;
    applyFonts();
}

// Normal: the fonts grow with the panel from their sizes at its first width.
// Large: the number's digits a quarter of the window's height, the
// percentage's half of that, and the panel as wide as the number needs.
void TrendPlot::applyFonts()
{
    QFont valueFont("Meiryo", 12, 75, false);
    QFont percentFont("Meiryo UI", 11, 75, false);
    QFont smallFont("Meiryo UI", 9, -1, false);
    int width = panelWidth;
    if (large && windowSize.isValid()) {
        // Two pixels over, for the antialiased rows at the digits' edges.
        const double digits = std::ceil(windowSize.height() / 4.0) + 2;
        valueFont.setPixelSize(pixelSizeForDigits(valueFont, digits));
        percentFont.setPixelSize(pixelSizeForDigits(percentFont, std::ceil(digits / 2) + 1));
        smallFont.setPixelSize(std::max(14, int(digits / 7)));
        width = std::max(width, QFontMetrics(valueFont).horizontalAdvance(QStringLiteral("0.0000")) + 24);
    } else if (panelWidth > 0) {
        const double grow = double(panelWidth) / normalPanelWidth;
        for (QFont *font : {&valueFont, &percentFont, &smallFont})
            font->setPointSizeF(font->pointSizeF() * grow);
    }
    value->setFont(valueFont);
    percent->setFont(percentFont);
    state->setFont(smallFont);
    bestLabel->setFont(smallFont);
    customPlot->plotLayout()->setRowStretchFactor(4, large ? 0.001 : 1.0);
    if (width > 0)
        customPlot->setFixedWidth(width);
}

QString TrendPlot::formatValue(double value)
{
    return QString("%1").arg(value, 1, 'f', 4, QLatin1Char(' '));
}

QString TrendPlot::formatPercent(double current, double best)
{
    if (std::isnan(current) || !(best > 0))
        return QStringLiteral(" ");
    return QStringLiteral("%1 %").arg(current / best * 100.0, 0, 'f', 0);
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
