#include "plot/TrendPlot.h"

#include "measure/ValueText.h"

#include "plot/PlotStyle.h"

#include <QFontMetricsF>
#include <QLocale>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <iterator>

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
// The further areas' curves: clear of each other and of the first area's
// green, the warnings' amber and the best line's blue.
const QColor furtherColors[] = {
    {255, 80, 220}, {0, 215, 255}, {255, 70, 70}, {165, 120, 255},
    {240, 240, 90}, {255, 165, 165}, {0, 165, 145}, {190, 190, 190},
};
// A contrast value axis shows at least this span, so that noise is not
// blown up to fill the box, and moves in steps of this size, so that it
// does not twitch with every frame. The edge axis, whose values reach half
// as far (0.5 cycles per pixel), takes half of each.
constexpr double minimumValueSpan = 0.2;
constexpr double valueAxisStep = 0.05;
constexpr double edgeAxisShare = 0.5;
const QString edgeUnit = QStringLiteral("cycles/pixel");
const QString beforeResetLayer = QStringLiteral("beforeReset");
// The first area's curve over the others'.
const QString firstAreaLayer = QStringLiteral("firstArea");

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
        // The layout asks at every replot, and laying the text out is dear:
        // the height is kept for the text, font and width it was found for.
        // A line of ASCII that fits with room to spare (the number, which
        // changes at every frame) is as high as any such line of the font;
        // its width is the sum of its characters' advances, which kerning
        // changes by far less than the spare room.
        const int width = std::max(1, mParentPlot->width() - mMargins.left() - mMargins.right());
        const QRect room(0, 0, width, 1 << 20);
        if (mFont != hintFont || width != hintWidth || mTextFlags != hintFlags) {
            hintFont = mFont;
            hintWidth = width;
            hintFlags = mTextFlags;
            hintText.clear();
            asciiLineHeight = QFontMetrics(mFont).boundingRect(room, mTextFlags, QStringLiteral("0")).height();
        }
        if (mText != hintText) {
            hintText = mText;
            const QFontMetrics metrics(mFont);
            int advances = 0;
            bool ascii = true;
            for (const QChar c : mText) {
                ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
                advances += metrics.horizontalAdvance(c);
            }
            hintHeight = ascii && advances + metrics.averageCharWidth() <= width
                             ? asciiLineHeight
                             : metrics.boundingRect(room, mTextFlags, mText).height();
        }
        return QSize(mMargins.left() + mMargins.right(), hintHeight + mMargins.top() + mMargins.bottom());
    }

    QSize maximumOuterSizeHint() const override
    {
        return QSize(QWIDGETSIZE_MAX, minimumOuterSizeHint().height());
    }

private:
    QColor background;
    mutable QString hintText;
    mutable QFont hintFont;
    mutable int hintWidth = -1;
    mutable int hintFlags = 0;
    mutable int hintHeight = 0;
    mutable int asciiLineHeight = 0;
};

// An area's entry in the legend. Its name seldom changes, but the layout
// asks for its size at every replot, and the library lays the name out for
// each answer: the size is kept for the name, font and icon it was found for.
class LegendEntry : public QCPPlottableLegendItem
{
public:
    using QCPPlottableLegendItem::QCPPlottableLegendItem;

protected:
    QSize minimumOuterSizeHint() const override
    {
        const QString name = mPlottable ? mPlottable->name() : QString();
        const QFont font = getFont();
        const QSize icon = mParentLegend->iconSize();
        const int padding = mParentLegend->iconTextPadding();
        if (name != hintName || font != hintFont || icon != hintIcon || padding != hintPadding || mMargins != hintMargins) {
            hintName = name;
            hintFont = font;
            hintIcon = icon;
            hintPadding = padding;
            hintMargins = mMargins;
            hint = QCPPlottableLegendItem::minimumOuterSizeHint();
        }
        return hint;
    }

private:
    mutable QString hintName;
    mutable QFont hintFont;
    mutable QSize hintIcon;
    mutable int hintPadding = -1;
    mutable QMargins hintMargins;
    mutable QSize hint;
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

// A curve before the best was last reset, in its area's colour, dimmed.
QColor dimmed(const QColor &color)
{
    return QColor(color.red() * 45 / 100, color.green() * 45 / 100, color.blue() * 45 / 100);
}

// The legend's name of an area: as its overlay shows it.
QString legendName(const MeasureArea &area, int index)
{
    const QString name = area.shownName(index);
    return area.kind == AreaKind::Edge ? name + QStringLiteral(" edge") : name;
}

// The plot's one paint buffer: an opaque picture that every replot fills
// with the plot's background, so that the widget's paint is a plain copy of
// it. The library's own buffer is transparent, cleared at every replot and
// blended over a background filled at every paint: three passes over the
// plot's pixels for what one copy does (the same pixels: the background is
// opaque, so drawing onto it equals blending a transparent layer over it).
class OpaquePaintBuffer : public QCPAbstractPaintBuffer
{
public:
    OpaquePaintBuffer(const QSize &size, double devicePixelRatio, const QBrush &ground)
        : QCPAbstractPaintBuffer(size, devicePixelRatio)
        , ground(ground)
    {
        OpaquePaintBuffer::reallocateBuffer();
    }

    QCPPainter *startPainting() override
    {
        auto *painter = new QCPPainter(&picture);
        painter->setRenderHint(QPainter::Antialiasing);
        return painter;
    }

    void draw(QCPPainter *painter) const override
    {
        if (painter && painter->isActive())
            painter->drawImage(0, 0, picture);
    }

    // The library clears its buffers to transparent; this one stands on
    // the plot's background.
    void clear(const QColor &) override { picture.fill(ground.color()); }

protected:
    void reallocateBuffer() override
    {
        setInvalidated();
        picture = QImage(mSize * mDevicePixelRatio, QImage::Format_RGB32);
        picture.setDevicePixelRatio(mDevicePixelRatio);
    }

private:
    const QBrush &ground;
    QImage picture;
};

// The plot widget, painting as the library does on one opaque buffer. The
// plot is painted once per frame, so this is a good part of the window's
// own work.
class PlotCanvas : public QCustomPlot
{
public:
    explicit PlotCanvas(QWidget *parent)
        : QCustomPlot(parent)
    {
        // Nothing is drawn on the library's top layer (no selection
        // rectangle), so every layer shares the one buffer.
        layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
        mPaintBuffers.clear();
        mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(
            new OpaquePaintBuffer(viewport().size(), devicePixelRatioF(), mBackgroundBrush)));
        // The buffer covers the whole widget; Qt need not fill it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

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
    bestLabel = new ReadoutText(plot, ValueText::formatBest(bestValue, currentValue), QFont("Meiryo UI", 9, -1, false));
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

    for (QCPAxis *axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2})
        PlotStyle::styleAxis(axis);
    plot->xAxis->setTickLabels(true);
    plot->yAxis->setTickLabels(true);

    // Whole seconds, every second or every few as the width allows.
    auto seconds = QSharedPointer<SecondsTicker>::create();
    seconds->setTickStep(1.0);
    seconds->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    seconds->setTickCount(4);
    plot->xAxis->setTicker(seconds);

    // A closed white box, with ticks on the bottom and left sides; the right
    // axis keeps its own range, for edge areas.
    QCPAxisRect *rect = plot->axisRect(0);
    rect->setupFullAxesBox(false);
    connect(plot->xAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), plot->xAxis2,
            QOverload<const QCPRange &>::of(&QCPAxis::setRange));
    plot->xAxis2->setTicks(false);

    plot->yAxis->setRange(0.0, 1.1);
    plot->yAxis2->setRange(0.0, 1.1 * edgeAxisShare);

    // The legend under the box, in rows of three; it shows only with
    // several areas.
    plot->setAutoAddPlottableToLegend(false);
    QCPLegend *names = plot->legend;
    names->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    names->setWrap(3);
    names->setBrush(Qt::NoBrush);
    names->setBorderPen(Qt::NoPen);
    names->setTextColor(Qt::white);
    names->setFont(QFont("Meiryo UI", 8, -1, false));
    names->setIconSize(16, 8);
    names->setMargins(QMargins(4, 0, 4, 2));

    // Graph 0 the first area's curve since the best was last reset, graph
    // 1 its warnings drawn over it, graph 2 the curve before, under both.
    plot->addLayer(beforeResetLayer, plot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    plot->addLayer(firstAreaLayer, plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    Lane first = newLane();
    first.curve->setLayer(firstAreaLayer);
    first.warnings->setLayer(firstAreaLayer);
    lanes.append(first);

    bestMarker = new QCPItemStraightLine(plot);
    bestMarker->setPen(QPen(bestColor, 1, Qt::DashLine));
    bestMarker->point1->setCoords(0, 0);
    bestMarker->point2->setCoords(1, 0);
    bestMarker->setVisible(false);
    bestMarker->setLayer(firstAreaLayer);
    dressLanes();
}

QCPAxis *TrendPlot::contrastAxis() const
{
    return customPlot->yAxis;
}

QCPAxis *TrendPlot::edgeAxis() const
{
    return customPlot->yAxis2;
}

QCPLegend *TrendPlot::legend() const
{
    return customPlot->legend;
}

QColor TrendPlot::areaColor(int area)
{
    if (area <= 0)
        return validColor;
    return furtherColors[(area - 1) % int(std::size(furtherColors))];
}

TrendPlot::Lane TrendPlot::newLane()
{
    Lane lane;
    lane.curve = customPlot->addGraph();
    lane.warnings = customPlot->addGraph();
    lane.warnings->setPen(QPen(warningColor, 1, Qt::SolidLine));
    lane.warnings->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, warningColor, warningColor, 4));
    lane.beforeReset = customPlot->addGraph();
    lane.beforeReset->setLayer(beforeResetLayer);
    return lane;
}

void TrendPlot::removeLane(const Lane &lane)
{
    for (QCPGraph *graph : {lane.curve, lane.warnings, lane.beforeReset})
        customPlot->removeGraph(graph);
}

void TrendPlot::setAreas(const QVector<MeasureArea> &areas)
{
    const QVector<MeasureArea> next = areas.isEmpty() ? QVector<MeasureArea>{MeasureArea()} : areas;
    // Which lane each area takes over: the same place in the order while the
    // areas are as many as before (an area dragged is still the same area);
    // otherwise the lane of the area at the same place on the picture.
    const bool sameCount = next.size() == lanes.size();
    QVector<bool> taken(lanes.size(), false);
    QVector<Lane> kept;
    for (int i = 0; i < next.size(); ++i) {
        int from = -1;
        if (sameCount || i == 0) {
            from = i;
        } else {
            for (int j = 1; j < lanes.size() && from < 0; ++j)
                if (!taken[j] && lanes[j].area.place == next[i].place && lanes[j].area.kind == next[i].kind)
                    from = j;
        }
        Lane lane;
        if (from >= 0) {
            taken[from] = true;
            lane = lanes[from];
            // Values of another kind never join the curve on the other axis.
            if (lane.area.kind != next[i].kind)
                for (QCPGraph *graph : {lane.curve, lane.warnings, lane.beforeReset})
                    graph->data()->clear();
        } else {
            lane = newLane();
        }
        lane.area = next[i];
        kept.append(lane);
    }
    for (int j = 1; j < lanes.size(); ++j)
        if (!taken[j])
            removeLane(lanes[j]);
    lanes = kept;
    dressLanes();
    followValues();
    showBest();
    customPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendPlot::dressLanes()
{
    QCPLegend *names = customPlot->legend;
    names->clearItems();
    bool edges = false;
    bool contrasts = false;
    for (int i = 0; i < lanes.size(); ++i) {
        const Lane &lane = lanes[i];
        const bool edge = lane.area.kind == AreaKind::Edge;
        edges |= edge;
        contrasts |= !edge;
        QCPAxis *axis = edge ? edgeAxis() : contrastAxis();
        for (QCPGraph *graph : {lane.curve, lane.warnings, lane.beforeReset})
            graph->setValueAxis(axis);
        const QColor color = areaColor(i);
        lane.curve->setPen(QPen(color, 1, Qt::SolidLine));
        lane.beforeReset->setPen(QPen(i == 0 ? beforeResetColor : dimmed(color), 1, Qt::SolidLine));
        lane.curve->setName(legendName(lane.area, i));
        names->addItem(new LegendEntry(names, lane.curve));
    }
    // The shown area's best belongs to its own axis.
    if (shownIndex >= lanes.size())
        shownIndex = 0;
    bestMarker->point1->setAxes(customPlot->xAxis,
                                lanes[shownIndex].area.kind == AreaKind::Edge ? edgeAxis() : contrastAxis());
    bestMarker->point2->setAxes(customPlot->xAxis, bestMarker->point1->valueAxis());

    // Each value axis shows while an area of its kind is plotted; alone, the
    // contrast axis needs no name, beside the other it says which it is.
    contrastAxis()->setTicks(contrasts);
    contrastAxis()->setTickLabels(contrasts);
    contrastAxis()->setLabel(contrasts && edges ? QStringLiteral("contrast") : QString());
    edgeAxis()->setTicks(edges);
    edgeAxis()->setTickLabels(edges);
    edgeAxis()->setLabel(edges ? edgeUnit : QString());

    // The legend is a row under the box while it shows; hidden, it stays in
    // the box's inset layout, where the library keeps it, out of the way.
    QCPLayoutGrid *grid = customPlot->plotLayout();
    QCPLayoutInset *inset = customPlot->axisRect(0)->insetLayout();
    const bool several = lanes.size() > 1;
    names->setVisible(several);
    if (several && names->layout() != grid) {
        inset->take(names);
        grid->addElement(grid->rowCount(), 0, names);
        grid->setRowStretchFactor(grid->rowCount() - 1, 0.001);
    } else if (!several && names->layout() == grid) {
        grid->take(names);
        grid->simplify();
        inset->addElement(names, Qt::AlignRight | Qt::AlignTop);
    }
}

void TrendPlot::reset()
{
    for (const Lane &lane : qAsConst(lanes))
        for (QCPGraph *graph : {lane.curve, lane.warnings, lane.beforeReset})
            graph->data()->clear();
    bestValue = std::nan("");
    passedBest = std::nan("");
    currentValue = std::nan("");
}

void TrendPlot::resetBest()
{
    bestValue = std::nan("");
    passedBest = std::nan("");
    // The old curves go under, dimmed, so that a peak does not stand over
    // the new best; a gap separates each from its new one.
    for (const Lane &lane : qAsConst(lanes)) {
        QCPGraph *curve = lane.curve;
        if (curve->data()->isEmpty())
            continue;
        lane.beforeReset->data()->add(*curve->data());
        lane.beforeReset->addData((curve->data()->constEnd() - 1)->key, std::nan(""));
        curve->data()->clear();
        lane.warnings->data()->clear();
    }
    showBest();
    customPlot->replot(QCustomPlot::rpQueuedReplot);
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

void TrendPlot::addReadings(const QVector<TimedReading> &readings, double best)
{
    if (readings.isEmpty())
        return;
    bestValue = best;
    for (const TimedReading &r : readings) {
        // Focus passed: the shown value fell clearly below its best.
        const Reading shownReading = r.at(shownIndex);
        if (shownReading.state() == Reading::State::Valid && best > 0
            && ValueText::shownPercent(shownReading.value, best) < nearBestShare * 100)
            passedBest = best;
        for (int i = 0; i < lanes.size(); ++i) {
            const Lane &lane = lanes[i];
            // An area the reading does not hold (added since its frame) has
            // no value there.
            const Reading reading = r.at(i);
            // A reading without value is a gap, never a point.
            lane.curve->addData(r.seconds, reading.hasValue() ? reading.value : std::nan(""));
            // A warning's point again over the curve, in its colour; a gap
            // ends a run of them.
            const auto warned = lane.warnings->data();
            if (reading.state() == Reading::State::Warning)
                lane.warnings->addData(r.seconds, reading.value);
            else if (!warned->isEmpty() && !std::isnan((warned->constEnd() - 1)->value))
                lane.warnings->addData(r.seconds, std::nan(""));
        }
    }
    const double seconds = readings.last().seconds;

    // Drop what has scrolled out of view, but keep the last point before the
    // left edge so that the line entering the box is drawn as before.
    for (const Lane &lane : qAsConst(lanes))
        for (QCPGraph *g : {lane.curve, lane.warnings, lane.beforeReset}) {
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
    const TimedReading &newest = readings.last();
    setLiveTexts(newest.at(shownIndex));
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void TrendPlot::setShownArea(int area, const QString &label)
{
    const int index = area >= 0 && area < lanes.size() ? area : 0;
    const bool moved = index != shownIndex;
    shownIndex = index;
    shownLabel = index == area ? label : QString();
    if (moved)
        passedBest = std::nan(""); // another area's best
    if (moved)
        dressLanes();
}

void TrendPlot::setPixelPitch(double um)
{
    pitchUm = um > 0 ? um : 0;
}


QString TrendPlot::linePairs(const Reading &reading) const
{
    if (!reading.hasValue() || lanes[shownIndex].area.kind != AreaKind::Edge)
        return QString();
    return ValueText::formatLinePairs(reading.value, pitchUm);
}

QString TrendPlot::stateLine(const QString &reason, const QString &idle) const
{
    if (shownLabel.isEmpty())
        return reason.isEmpty() ? idle : reason;
    return reason.isEmpty() ? shownLabel : shownLabel + QStringLiteral("  \u00b7  ") + reason;
}

// Each value axis spans what the visible curves of its kind hold, and the
// best line when it is on that axis, with a margin, never below 0 and never
// narrower than its minimum span; with nothing to show it stays as it was.
void TrendPlot::followValues()
{
    const QCPRange keys = customPlot->xAxis->range();
    for (const AreaKind kind : {AreaKind::Contrast, AreaKind::Edge}) {
        const double share = kind == AreaKind::Edge ? edgeAxisShare : 1.0;
        double low = lanes[shownIndex].area.kind == kind ? bestValue : std::nan("");
        double high = low;
        for (const Lane &lane : qAsConst(lanes)) {
            if (lane.area.kind != kind)
                continue;
            for (const QCPGraph *g : {lane.curve, lane.warnings, lane.beforeReset}) {
                const auto data = g->data();
                for (auto it = data->findBegin(keys.lower), end = data->findEnd(keys.upper); it != end; ++it) {
                    if (std::isnan(it->value))
                        continue;
                    low = std::isnan(low) ? it->value : std::min(low, it->value);
                    high = std::isnan(high) ? it->value : std::max(high, it->value);
                }
            }
        }
        if (std::isnan(low))
            continue;
        const double span = minimumValueSpan * share;
        const double step = valueAxisStep * share;
        const double margin = std::max(span / 10, (high - low) / 10);
        double lower = std::max(0.0, low - margin);
        double upper = high + margin;
        if (upper - lower < span) {
            lower = std::max(0.0, (lower + upper - span) / 2);
            upper = lower + span;
        }
        (kind == AreaKind::Edge ? edgeAxis() : contrastAxis())
            ->setRange(std::floor(lower / step) * step, std::ceil(upper / step) * step);
    }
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
    value->setText(has ? ValueText::formatValue(reading->value) : dash);
    state->setTextColor(stoppedColor);
    const QString reason = reading ? reading->text() : QString();
    const QString units = reading ? linePairs(*reading) : QString();
    const QString line = stateLine(units.isEmpty() || reason.isEmpty() ? units + reason
                                                                      : units + QStringLiteral("  \u00b7  ") + reason,
                                   QString());
    state->setText(line.isEmpty() ? QStringLiteral("Stopped") : QStringLiteral("Stopped  \u00b7  ") + line);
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
        value->setText(ValueText::formatValue(reading.value));
        state->setTextColor(validColor);
        state->setText(stateLine(linePairs(reading), QStringLiteral(" ")));
        break;
    case Reading::State::Warning:
        value->setTextColor(warningColor);
        value->setText(ValueText::formatValue(reading.value));
        state->setTextColor(warningColor);
        state->setText(stateLine(linePairs(reading).isEmpty() ? reading.text()
                                                              : linePairs(reading) + QStringLiteral("  \u00b7  ") + reading.text(),
                                 QString()));
        break;
    case Reading::State::NoValue:
        value->setTextColor(noValueColor);
        value->setText(dash);
        state->setTextColor(noValueColor);
        state->setText(stateLine(reading.text(), QString()));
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
    bestLabel->setText(ValueText::formatBest(bestValue, std::nan("")));
    percent->setText(ValueText::formatPercent(currentValue, bestValue));
    // Only a live valid value can be at the best, and only once focus has
    // been passed at that best: a value still rising towards focus (as
    // every value is right after the best starts again) is at its best so
    // far, not at the lens's.
    const bool atBest = live && shown && shown->state() == Reading::State::Valid && bestValue > 0
                        && passedBest >= nearBestShare * bestValue
                        && ValueText::shownPercent(currentValue, bestValue) >= nearBestShare * 100;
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

void TrendPlot::fitWindow(const QSize &window, int normalWidth, int widest)
{
    windowSize = window;
    panelWidth = normalWidth;
    widestPanel = std::max(normalWidth, widest);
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
        double digits = std::ceil(windowSize.height() / 4.0) + 2;
        const QString widestNumber = QStringLiteral("0.0000");
        valueFont.setPixelSize(pixelSizeForDigits(valueFont, digits));
        // Smaller where the panel may not be as wide as such digits need.
        for (int tries = 0; tries < 8; ++tries) {
            const int needed = QFontMetrics(valueFont).horizontalAdvance(widestNumber) + 24;
            if (needed <= widestPanel || digits <= 8)
                break;
            digits = std::max(8.0, std::floor(digits * (widestPanel - 24) / double(needed - 24)));
            valueFont.setPixelSize(pixelSizeForDigits(valueFont, digits));
        }
        percentFont.setPixelSize(pixelSizeForDigits(percentFont, std::ceil(digits / 2) + 1));
        smallFont.setPixelSize(std::max(14, int(digits / 7)));
        width = std::min(widestPanel, std::max(width, QFontMetrics(valueFont).horizontalAdvance(widestNumber) + 24));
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



